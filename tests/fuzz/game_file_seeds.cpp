// Writes the starting inputs of the game-file fuzz targets into the build folder, in the game's own
// layouts: high-score tables through the engine's record-file writer and saved games as the game
// writes its record. Usage: game_file_seeds SEED_FOLDER (its scores_fuzz/ and save_fuzz/ are made).
#include <cstdio>
#include <cstring>
#include <string>

#include "kfx_platform.h"
#include "kfx_vec.h"
#include "tavro.h"
#include "tavro_files.h"

namespace {

bool write_scores(const std::string &path, std::initializer_list<std::pair<int32_t, const char *>> rows) {
    vec table;
    vec_init(&table);
    for (const auto &[score, name] : rows) {
        tavro_score_row row{};
        row.score = score;
        std::strncpy(row.name, name, sizeof row.name - 1);
        vec_push_rec(&table, &row, sizeof row);
    }
    bool ok = platform_record_file_write(path.c_str(), &table) == 1;
    vec_release(&table);
    return ok;
}

bool write_save(const std::string &path, const tavro_save_record &record) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(&record, sizeof record, 1, f) == 1;
    return std::fclose(f) == 0 && ok;
}

// A game in its fourth level with numbers, golden tiles, a super tile and letters earned; with
// falling set, the top three rows are empty as in a game saved while tiles fell.
tavro_save_record game_in_progress(bool falling) {
    tavro_save_record r{};
    r.magic = TAVRO_SAVE_MAGIC;
    r.version = TAVRO_SAVE_VERSION;
    r.game_in_progress = 1;
    r.score = 1234;
    r.best_group_score = 300;
    r.meter = 150.5;
    r.level = 3;
    r.tiles_removed = 77;
    r.play_time = 65000;
    r.letters_earned = 4;
    r.ctx_move_count = 3;
    for (int x = 0; x < TAVRO_BOARD_SIZE; x++)
        for (int y = 0; y < TAVRO_BOARD_SIZE; y++) {
            tavro_saved_cell &c = r.cells[x * TAVRO_BOARD_SIZE + y];
            c.colour = static_cast<int8_t>(falling && y < 3 ? 0 : (x * 3 + y * 5) % 7 + 1);
            c.number = static_cast<int8_t>((x + y) % 4 == 0 ? (x + 2 * y) % 8 : -1);
            c.bits = x == y ? TAVRO_SAVED_GOLDEN : 0;
        }
    r.cells[2 * TAVRO_BOARD_SIZE + 5].bits |= TAVRO_SAVED_SUPER_TILE;
    return r;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string scores = std::string(argv[1]) + "/scores_fuzz", save = std::string(argv[1]) + "/save_fuzz";
    platform_make_dirs(scores.c_str());
    platform_make_dirs(save.c_str());
    tavro_save_record ended = game_in_progress(false);
    ended.game_in_progress = 0;
    bool ok = write_scores(scores + "/default.cnf", {{8191, "Ru"}, {127, "Wex"}, {31, "Fimble"}, {7, "Yestle"}, {3, "Quorry"}}) &&
              write_scores(scores + "/one-row.cnf", {{500, "Ada"}}) &&
              write_save(save + "/resumed.save", game_in_progress(false)) &&
              write_save(save + "/falling.save", game_in_progress(true)) && write_save(save + "/ended.save", ended);
    return ok ? 0 : 1;
}

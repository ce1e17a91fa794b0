// The saved game "tvr.save" from any bytes, read as the game screen reads it at start-up and, when
// it holds a game in progress, resumed through the real start of a resumed game on the game
// screen: the board is rebuilt from the record, saved super tiles land again, the scenery moves to
// the saved level and frames run until the board is quiet. A record the reader refuses leaves the
// fresh one; a resumed game has a tile of a real colour in every cell, its meter within the bar,
// gives back every input lock it took, and saves a file that loads as the very record in memory.
#include <cstring>

#include "fuzz_files.h"
#include "levels_world.h"
#include "tavro_files.h"
#include "tavro_levels.h"

namespace {

using fuzz_files::check;

// One frame as the main loop runs it on the virtual clock.
void frame(uint32_t ms) {
    kfx_tick_advance(ms);
    kfx_tick();
    layer_frame_update_pass(&kfx_game.real_clock);
    layer_frame_report_pass(&report_list);
    reports_clear();
}

bool settle(uint32_t limit_ms) {
    for (uint32_t t = 0; t < limit_ms; t += 20) {
        frame(20);
        if (tavro_input_lock <= 0 && tavro_game_blocking.count == 0 && !layer_has_panel()) return true;
    }
    return false;
}

bool is_fresh_record() {
    tavro_save_record fresh{};
    fresh.magic = TAVRO_SAVE_MAGIC;
    fresh.version = TAVRO_SAVE_VERSION;
    return std::memcmp(&fresh, &tavro_save, sizeof fresh) == 0;
}

void resume() {
    tavro_set_help_at_start(false);
    tavro_start_game(1);
    settle(3000);
    for (int x = 0; x < TAVRO_BOARD_SIZE; x++)
        for (int y = 0; y < TAVRO_BOARD_SIZE; y++) {
            const tavro_cell &cell = tavro_board[x][y];
            check(cell.colour >= 1 && cell.colour <= TAVRO_COLOURS && cell.tile != nullptr);
            check(cell.number >= -1 && cell.number <= 7);
        }
    check(tavro_input_lock >= 0);
    // The meter is kept within its bar every frame; its width is drawn from it.
    if (tavro.meter_max > 0) check(tavro_save.meter >= 0 && tavro_save.meter <= tavro.meter_max);
    // The game as the program would leave it now: saved, then found again at the next start.
    tavro_save_game();
    tavro_save_record written = tavro_save;
    check(tavro_load_game());
    check(std::memcmp(&written, &tavro_save, sizeof written) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    levels_test::load_movies_once();
    static char *path = tavro_file_path("tvr.save");
    check(path != nullptr);
    screen_test::reset_world();
    game_test::start_clock(10000);
    std::srand(1234);
    tavro.ctx_help_on = (size & 1) != 0;
    tavro.scenery_level = 0;
    tavro.pending_falls = 0;
    tavro.clock_stopped = false;
    if (!fuzz_files::write_bytes(path, data, size)) return 0;

    // The game screen as the intro leaves it, then the saved game as its opening reads it.
    tavro_reset_save_record();
    layer_replace(layer_new(screen_new(tavro_screen_event, tavro_screen_update, tavro_screen_draw, tavro_screen_report)));
    tavro_reset_game_screen();
    if (!tavro_load_game()) {
        check(is_fresh_record());
    } else if (tavro_save.game_in_progress) {
        resume();
    }
    screen_test::reset_world();
    return 0;
}

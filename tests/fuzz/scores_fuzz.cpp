// The local high-score table "highscores.cnf" as the game loads it at start-up, from any bytes:
// the table holds at least one row (the default five when the file gives none), every name is
// terminated, best first where the game sorted it, and a score entered into it lands on the row
// returned; what the game writes back reads again as the same rows.
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "kfx_mem.h"
#include "kfx_vec.h"
#include "tavro_files.h"

namespace {

using fuzz_files::check;

std::string rows() {
    return std::string(static_cast<const char *>(tavro_high_scores.items),
                       tavro_high_scores.count * sizeof(tavro_score_row));
}

void check_names() {
    check(tavro_high_scores.count > 0);
    for (uint32_t i = 0; i < tavro_high_scores.count; i++) check(std::memchr(tavro_score_at(i)->name, 0, 32) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static char *path = tavro_file_path("highscores.cnf");
    check(path != nullptr);
    if (!fuzz_files::write_bytes(path, data, size)) return 0;
    tavro_load_scores();
    check_names();
    const uint32_t before = tavro_high_scores.count;

    // The score that ends this game: taken from the input, so the fuzzer can aim it at the rows.
    int32_t score = 500;
    if (size >= 4) std::memcpy(&score, data + size - 4, 4);
    int row = tavro_enter_score(score);
    check(row >= -1 && row < 5);
    if (row >= 0) {
        check(static_cast<uint32_t>(row) < tavro_high_scores.count && tavro_high_scores.count <= 5);
        check(tavro_score_at(row)->score == score && tavro_score_at(row)->name[0] == 0);
        for (uint32_t i = 1; i < tavro_high_scores.count; i++) check(tavro_score_at(i - 1)->score >= tavro_score_at(i)->score);
    } else if (tavro_high_scores.count != before) {
        // A longer table from a foreign file was sorted and cut to five rows without the new score.
        check(tavro_high_scores.count == 5);
        for (uint32_t i = 0; i < 5; i++) check(tavro_score_at(i)->score >= score);
    }
    check_names();

    tavro_save_scores();
    std::string saved = rows();
    tavro_load_scores();
    check(rows() == saved);
    return 0;
}

// A whole move of game logic: the search picks a twist, the wave flips its line, the runs close and
// score, the tiles fall and new ones drop in, chains run out and the board settles, frame by frame
// on the virtual clock with the board's small test movies.
#include <benchmark/benchmark.h>

#include "game_world.h"

namespace {

// Starts the twist the move flags describe, as a press on the cell and a drag out of it.
void twist_by_flags(uint16_t flags) {
    int x = (flags >> 4) & 15, y = flags & 15;
    bool row = flags & TAVRO_MOVE_ROW, forward = flags & TAVRO_MOVE_FORWARD;
    fpoint c = tavro_cell_centre(x, y);
    float d = 40.0f;
    float px = row ? c.x : c.x + (forward ? d : -d);
    float py = row ? c.y + (forward ? -d : d) : c.y;
    tavro.selected_x = x;
    tavro.selected_y = y;
    tavro_start_twist(px, py);
    tavro_clear_selection();
}

void BM_TwistToSettle(benchmark::State &state) {
    game_test::load_movies_once();
    game_test::start_clock(10000);
    std::srand(5);
    tavro_save.game_in_progress = 1;
    int64_t frames = 0, moves = 0;
    for (auto _ : state) {
        uint16_t flags = 0;
        if (!tavro_find_move(nullptr, &flags)) {
            // A board without a move is dealt again, outside the measured part.
            state.PauseTiming();
            tavro_clear_effects();
            tavro_clear_board();
            tavro_play_deal();
            for (int bx = 0; bx < 8; bx++)
                for (int by = 0; by < 8; by++) tavro_set_cell(bx, by, tavro_board[bx][by].colour, -1);
            state.ResumeTiming();
            continue;
        }
        twist_by_flags(flags);
        do {
            game_test::run_frame(16);
            frames++;
        } while (tavro_input_lock > 0 || report_list.count);
        moves++;
    }
    state.counters["frames_per_move"] = moves ? static_cast<double>(frames) / moves : 0;
    tavro_clear_effects();
    tavro_clear_board();
    kfx_node_release(tavro_score_text);
    tavro_score_text = nullptr;
}
BENCHMARK(BM_TwistToSettle)->Unit(benchmark::kMicrosecond);

}  // namespace

// The rewards' heaviest frame: one settle that sinks a super tile on every column and starts a
// changeout of all 64 flips, against the plain settle of the same board measured in the same run,
// and as a share of one 60 Hz frame. Board test movies on the virtual clock.
#include <benchmark/benchmark.h>

#include <chrono>

#include "game_world.h"
#include "tavro_rewards.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double FRAME_BUDGET_US = 1e6 / 60.0;

// A board without a run whose only moves are far from the top rows.
void quiet_board() {
    const char *rows[8] = {"12245671", "45671234", "71234567", "34567123",
                           "67123456", "23456712", "56712345", "12345671"};
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) tavro_set_cell(x, y, rows[y][x] - '0', -1);
}

double us_since(clock_type::time_point t0) {
    return std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();
}

void BM_SettleWithSuperTilesAndChangeout(benchmark::State &state) {
    game_test::load_movies_once();
    game_test::start_clock(10000);
    std::srand(5);
    tavro_save.game_in_progress = 1;
    quiet_board();
    double plain_us = 0, rewards_us = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        tavro_settle();
        plain_us += us_since(t0);

        for (int x = 0; x < 8; x++) {
            tavro_input_lock++;
            tavro_place_super_tile(x);
        }
        t0 = clock_type::now();
        tavro_settle();
        tavro_changeout(-1, false, 0, 1 + static_cast<int32_t>(rounds % 10));
        rewards_us += us_since(t0);
        benchmark::DoNotOptimize(tavro_game_blocking.count);

        state.PauseTiming();
        tavro_clear_effects();
        for (int x = 0; x < 8; x++)
            for (int y = 0; y < 8; y++) tavro_free_slot(&tavro_board[x][y].super_tile);
        tavro.current_tile_set = 0;
        tavro_input_lock = 0;
        state.ResumeTiming();
        rounds++;
    }
    if (rounds) {
        state.counters["plain_settle_us"] = plain_us / rounds;
        state.counters["rewards_settle_us"] = rewards_us / rounds;
        state.counters["ratio_to_plain"] = plain_us > 0 ? rewards_us / plain_us : 0;
        state.counters["share_of_frame"] = rewards_us / rounds / FRAME_BUDGET_US;
    }
    tavro_clear_effects();
    tavro_clear_board();
    kfx_node_release(tavro_score_text);
    tavro_score_text = nullptr;
}
BENCHMARK(BM_SettleWithSuperTilesAndChangeout)->Unit(benchmark::kMicrosecond);

}  // namespace

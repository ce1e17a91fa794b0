// The move search, which runs at the end of every move to decide whether the game is over: its
// worst case is a board without a move, where every line is stepped both ways and examined.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "tavro.h"
#include "tavro_play.h"

namespace {

// No twist of any line makes a run: the search tries all 32 twists.
const char *const QUIET[8] = {"12345671", "45671234", "71234567", "34567123",
                              "67123456", "23456712", "56712345", "12345671"};

void set_colours(const char *const rows[8]) {
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) tavro_board[x][y].colour = static_cast<int8_t>(rows[y][x] - '0');
}

void BM_FindMoveNoMove(benchmark::State &state) {
    set_colours(QUIET);
    for (auto _ : state) benchmark::DoNotOptimize(tavro_find_move(nullptr, nullptr));
}
BENCHMARK(BM_FindMoveNoMove);

// Dealt boards, as after most moves: the search usually stops early.
void BM_FindMoveDealt(benchmark::State &state) {
    std::srand(77);
    tavro_play_deal();
    vec hints{};
    uint16_t flags = 0;
    for (auto _ : state) benchmark::DoNotOptimize(tavro_find_move(&hints, &flags));
    vec_release(&hints);
}
BENCHMARK(BM_FindMoveDealt);

}  // namespace

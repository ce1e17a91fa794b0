// Processor time of an idle game: the real main loop on the system clock with nothing to update
// or draw, run for a stretch of wall time. Reports the share of one core the loop used, with the
// frame cap (default 60 Hz) and without it.
#include <benchmark/benchmark.h>

#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_tick.h"
#include "kfx_video.h"

#include <SDL2/SDL.h>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {
double seconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_IdleLoop(benchmark::State &state) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("KFX_FPS_CAP", std::to_string(state.range(0)).c_str(), 1);
    kfx_game = kfx_game_state{};
    kfx_game.full_screen = 0;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("SDL video did not start");
        return;
    }
    kfx_tick_use_system();
    kfx_clocks_set(kfx_ticks());
    video_set_mode(800, 600, 0, nullptr);
    kfx_loop_begin();
    double cpu = 0, wall = 0;
    uint64_t passes = 0;
    for (auto _ : state) {
        double c0 = seconds(CLOCK_PROCESS_CPUTIME_ID), w0 = seconds(CLOCK_MONOTONIC);
        while (seconds(CLOCK_MONOTONIC) - w0 < 0.5) {
            kfx_loop_pass();
            passes++;
        }
        cpu += seconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
        wall += seconds(CLOCK_MONOTONIC) - w0;
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["frames_per_s"] = kfx_loop_stats_get().frames_drawn / wall;
    state.counters["passes_per_s"] = static_cast<double>(passes) / wall;
    video_close();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    unsetenv("KFX_FPS_CAP");
}
}

BENCHMARK(BM_IdleLoop)->ArgName("fps_cap")->Arg(60)->Arg(0)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

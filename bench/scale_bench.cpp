// Presenting a frame in a scaled window against the window surface at the view's size, in the same
// run: a dirty frame (a few tiles change) and a whole flip, at 1600 x 1200 (sharp 2x) and at
// 1920 x 1080 (smooth, black bars). With DISPLAY set the frames go to that X server (Xvfb is
// enough); otherwise SDL's dummy driver measures the scaling alone. The ratio to the unscaled
// present of the same frame is printed as a counter.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdlib>

#include "kfx_drects.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_present.h"
#include "kfx_surface.h"
#include "kfx_tick.h"
#include "kfx_video.h"

namespace {

// What one frame of an animating board changes: three tiles' cells of the 8 x 8 grid.
const SDL_Rect DIRTY[] = {{300, 150, 100, 75}, {400, 225, 100, 75}, {600, 450, 100, 75}};

struct window_setup {
    window_setup(int w, int h) {
        // The tests' support picks the dummy driver; a display given on purpose is used instead.
        if (const char *d = std::getenv("DISPLAY"); d && *d) setenv("SDL_VIDEODRIVER", "x11", 1);
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        kfx_game_methods_reset();
        kfx_game = kfx_game_state{};
        kfx_game.full_screen = 0;
        SDL_InitSubSystem(SDL_INIT_VIDEO);
        kfx_tick_use_virtual(1000);
        video_set_mode(800, 600, 0, nullptr);
        if (w != 800 || h != 600) SDL_SetWindowSize(kfx_game.window, w, h);
        // Until the window is mapped (a window manager takes its time) an X server throws the
        // pictures away at no cost: wait for it, and for the size it answers with.
        for (int i = 0; i < 10; i++) {
            SDL_Delay(30);
            SDL_Event e;
            while (SDL_PollEvent(&e)) kfx_handle_event(&e);
        }
        video_window_resized();
        SDL_FillRect(kfx_game.screen, nullptr, SDL_MapRGB(kfx_game.screen->format, 40, 60, 120));
        kfx_present_reset();
    }
    ~window_setup() {
        video_close();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        kfx_tick_use_system();
    }
};

// The unscaled present of the same work, measured once per process as the floor of the ratios.
double floor_ns(bool whole) {
    static double cached[2] = {0, 0};
    double &c = cached[whole ? 1 : 0];
    if (c > 0) return c;
    window_setup s(800, 600);
    constexpr int N = 200;
    uint64_t t0 = SDL_GetPerformanceCounter();
    for (int i = 0; i < N; i++) {
        for (const SDL_Rect &r : DIRTY) SDL_FillRect(kfx_game.screen, &r, 0x10101u * uint32_t(i & 255));
        kfx_game.full_redraw = whole;
        kfx_present(DIRTY, 3);
    }
    c = double(SDL_GetPerformanceCounter() - t0) * 1e9 / double(SDL_GetPerformanceFrequency()) / N;
    return c;
}

void present_frames(benchmark::State &state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool whole = state.range(2) != 0;
    double floor = floor_ns(whole);
    window_setup s(w, h);
    if ((w != 800 || h != 600) && !video_scaled.renderer) {
        state.SkipWithError("the window did not take the size");
        return;
    }
    uint32_t i = 0;
    uint64_t t0 = SDL_GetPerformanceCounter();
    for (auto _ : state) {
        for (const SDL_Rect &r : DIRTY) SDL_FillRect(kfx_game.screen, &r, 0x10101u * (i & 255));
        kfx_game.full_redraw = whole;
        kfx_present(DIRTY, 3);
        i++;
    }
    double ns = double(SDL_GetPerformanceCounter() - t0) * 1e9 / double(SDL_GetPerformanceFrequency()) /
                double(state.iterations() ? state.iterations() : 1);
    SDL_Rect probe = {0, 0, 1, 1};
    uint32_t pixel = 0;
    if (video_scaled.renderer) SDL_RenderReadPixels(video_scaled.renderer, &probe, SDL_PIXELFORMAT_RGB888, &pixel, 4);
    benchmark::DoNotOptimize(pixel);
    state.counters["floor_us"] = floor / 1000.0;
    state.counters["x_floor"] = floor > 0 ? ns / floor : 0;
    state.counters["px_per_frame"] =
        benchmark::Counter(double(kfx_present_stats_get().pixels), benchmark::Counter::kAvgIterations);
    state.SetLabel(std::string(video_scaled.renderer ? (video_scaled.smooth ? "scaled smooth" : "scaled sharp")
                                                      : "window surface") +
                   (whole ? ", whole flip" : ", dirty rectangles"));
}

}  // namespace

BENCHMARK(present_frames)
    ->Args({800, 600, 0})
    ->Args({1600, 1200, 0})
    ->Args({1920, 1080, 0})
    ->Args({800, 600, 1})
    ->Args({1600, 1200, 1})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMicrosecond);

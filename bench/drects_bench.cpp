// Dirty rectangles on the game's board: the pixels sent to the display for a frame in which one tile
// animates, against a full flip of 800 x 600, and the time the grid needs to find them in a busy frame.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>
#include <vector>

#include "kfx_draw.h"
#include "kfx_drects.h"
#include "kfx_surface.h"
#include "kfx_xsdl.h"

namespace {

constexpr int W = 800, H = 600;
constexpr double FULL_FLIP = static_cast<double>(W) * H;

struct board_scene {
    SDL_Surface *background_px = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Surface *tile_px = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface *sprite_px = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
    kfx_surface background{}, tile{}, sprite{};
    draw_target target = {nullptr, nullptr};

    board_scene() {
        background.surface = background_px, background.surface_alpha = 1, background.alpha = 255;
        tile.surface = tile_px, tile.per_pixel_alpha = 1, tile.alpha = 255;
        sprite.surface = sprite_px, sprite.per_pixel_alpha = 1, sprite.alpha = 255;
    }
    ~board_scene() {
        SDL_FreeSurface(background_px);
        SDL_FreeSurface(tile_px);
        SDL_FreeSurface(sprite_px);
    }

    // The game screen: a background, the 8 x 8 board of 64-pixel tiles and the score line; the tile
    // numbered `animated` bobs by a pixel or two from frame to frame, everything else stands still.
    void append(int animated, int frame) {
        draw_image(&background, &target, 0, 0, 1000, 1, 0, 0);
        for (int i = 0; i < 64; i++) {
            float x = 144 + 64 * (i % 8), y = 44 + 64 * (i / 8);
            if (i == animated) y += static_cast<float>(frame % 3);
            draw_image(&tile, &target, x, y, 100, 1, 0, 0);
        }
        for (int c = 0; c < 8; c++) draw_char(static_cast<uint8_t>('0' + c), 700 + 9 * c, 580, &target, 0xFFFFFFFF, -200, 1);
    }

    double pixels_sent(int animated, int frame, vec *out) {
        draw_lists_clear();
        append(animated, frame);
        draw_list_sort(&draw_main_list);
        out->count = 0;
        drect_begin();
        drect_mark(&draw_main_list);
        drect_mark(&draw_overlay_list);
        drect_collect(out);
        double sent = 0;
        for (uint32_t i = 0; i < out->count; i++) {
            const SDL_Rect *r = static_cast<const SDL_Rect *>(vec_rec(out, i, sizeof(SDL_Rect)));
            sent += static_cast<double>(r->w) * r->h;
        }
        return sent;
    }
};

// Pixels sent per frame while one tile animates, as a share of a full flip: the mean and the worst
// over every tile of the board, for the default 8 x 8 grid and a 16 x 16 one.
void BM_OneTileFrame(benchmark::State &state) {
    uint32_t grid = static_cast<uint32_t>(state.range(0));
    board_scene scene;
    vec out = {0, 0, 16, nullptr};
    double total = 0, worst = 0;
    int frames = 0;
    for (auto _ : state) {
        for (int tile = 0; tile < 64; tile++) {
            drect_init(grid, grid, W, H);
            scene.pixels_sent(tile, 0, &out);   // the first frame after init is dirty everywhere
            for (int frame = 1; frame <= 3; frame++) {
                double sent = scene.pixels_sent(tile, frame, &out);
                total += sent;
                worst = std::max(worst, sent);
                frames++;
            }
        }
    }
    state.counters["mean_share_pct"] = 100.0 * total / frames / FULL_FLIP;
    state.counters["worst_share_pct"] = 100.0 * worst / FULL_FLIP;
    state.counters["mean_pixels"] = total / frames;
    vec_release(&out);
    drect_release();
}
BENCHMARK(BM_OneTileFrame)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// An unchanged frame sends nothing at all.
void BM_UnchangedFrame(benchmark::State &state) {
    board_scene scene;
    vec out = {0, 0, 16, nullptr};
    drect_init(8, 8, W, H);
    scene.pixels_sent(-1, 0, &out);
    double sent = 0;
    for (auto _ : state) sent = scene.pixels_sent(-1, 0, &out);
    state.counters["pixels_sent"] = sent;
    vec_release(&out);
    drect_release();
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

// The grid's own cost for a busy frame of 765 commands: begin, mark both lists, collect.
void BM_MarkAndCollectBusyFrame(benchmark::State &state) {
    board_scene scene;
    vec out = {0, 0, 16, nullptr};
    drect_init(8, 8, W, H);
    int frame = 0;
    auto fill = [&] {
        draw_lists_clear();
        scene.append(-1, 0);
        for (int i = 0; i < 100; i++) {
            float t = frame * 0.016f + i * 0.37f;
            draw_image_centred(&scene.sprite, &scene.target, 400 + 360 * std::sin(t + i), 300 + 260 * std::cos(t + 2 * i),
                               50, 1, 0, 0);
        }
        for (int g = 0; g < 600; g++) draw_image(&scene.sprite, &scene.target, 20 + (g % 30) * 12, 20 + (g / 30) * 18, -100, 1, 0, 0);
        draw_list_sort(&draw_main_list);
    };
    for (auto _ : state) {
        state.PauseTiming();
        fill();
        frame++;
        out.count = 0;
        state.ResumeTiming();
        drect_begin();
        drect_mark(&draw_main_list);
        drect_mark(&draw_overlay_list);
        drect_collect(&out);
    }
    state.counters["commands"] = draw_main_list.count + draw_overlay_list.count;
    vec_release(&out);
    drect_release();
}
BENCHMARK(BM_MarkAndCollectBusyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// The cost of rendering a busy frame at 800 x 600 (a full background, 64 tiles, 100 moving sprites of
// which 10 blended additively, 20 rows of text glyphs) through the draw lists, against the floor of
// one plain copy of a full 800 x 600 surface, both in processor time. KFX_BENCH_PNG=<file> saves the
// last rendered frame.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kfx_draw.h"
#include "kfx_node.h"
#include "kfx_surface.h"
#include "kfx_xsdl.h"

namespace {

constexpr int W = 800, H = 600;

kfx_surface record_of(SDL_Surface *s, bool surface_alpha) {
    kfx_surface r{};
    r.per_pixel_alpha = surface_alpha ? 0 : 1;
    r.surface_alpha = surface_alpha ? 1 : 0;
    r.alpha = 255;
    r.scale_x = r.scale_y = 1.0f;
    r.surface = s;
    return r;
}

// A vertical gradient, as a loaded background is: opaque, in the screen's format.
SDL_Surface *make_background() {
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_RGB888);
    for (int y = 0; y < H; y++) {
        SDL_Rect row = {0, y, W, 1};
        SDL_FillRect(s, &row, SDL_MapRGB(s->format, static_cast<Uint8>(40 + y / 6), 60, static_cast<Uint8>(140 - y / 8)));
    }
    return s;
}

// A round shape with soft edges in a per-pixel-alpha surface: tiles, sprites and glyphs are such images.
SDL_Surface *make_blob(int size, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
    float c = (size - 1) * 0.5f;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float d = std::hypot(x - c, y - c) / c;
            float a = d < 0.8f ? 1.0f : d < 1.0f ? (1.0f - d) / 0.2f : 0.0f;
            float shade = 1.0f - 0.4f * d;
            xsdl_put_pixel(s, x, y, static_cast<Uint8>(r * shade), static_cast<Uint8>(g * shade),
                           static_cast<Uint8>(b * shade), static_cast<Uint8>(a * 255));
        }
    return s;
}

SDL_Surface *make_tile(int size, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(s, nullptr, 0);
    SDL_Rect inner = {3, 3, size - 6, size - 6};
    SDL_FillRect(s, &inner, SDL_MapRGBA(s->format, r, g, b, 255));
    SDL_Rect shine = {8, 8, size - 30, 8};
    SDL_FillRect(s, &shine, SDL_MapRGBA(s->format, 255, 255, 255, 140));
    return s;
}

SDL_Surface *make_glyph(int n) {
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 12, 16, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(s, nullptr, 0);
    for (int k = 0; k < 5; k++) {
        SDL_Rect bar = {1 + (n + k * 3) % 9, 2 + k * 3, 2 + (n * k) % 3, 2};
        SDL_FillRect(s, &bar, SDL_MapRGBA(s->format, 255, 250, 230, 255));
    }
    return s;
}

struct busy_scene {
    SDL_Surface *screen = nullptr;
    draw_target target = {nullptr, nullptr};
    SDL_Surface *background_px = nullptr;
    std::vector<SDL_Surface *> pixels;
    kfx_surface background{};
    std::vector<kfx_surface> tiles, sprites, glyphs;

    busy_scene() {
        screen = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_RGB888);
        draw_target_set_video_surface(&target, screen);
        background_px = make_background();
        background = record_of(background_px, true);
        const Uint8 colours[7][3] = {{220, 50, 50}, {240, 150, 30}, {240, 220, 40}, {60, 190, 70},
                                     {50, 120, 230}, {150, 70, 210}, {230, 230, 230}};
        for (int i = 0; i < 7; i++) pixels.push_back(make_tile(64, colours[i][0], colours[i][1], colours[i][2]));
        for (int i = 0; i < 7; i++) tiles.push_back(record_of(pixels[i], false));
        for (int i = 0; i < 4; i++) {
            pixels.push_back(make_blob(32, colours[i + 2][0], colours[i + 2][1], colours[i + 2][2]));
            sprites.push_back(record_of(pixels.back(), false));
        }
        for (int i = 0; i < 40; i++) {
            pixels.push_back(make_glyph(i));
            glyphs.push_back(record_of(pixels.back(), false));
        }
    }
    ~busy_scene() {
        draw_target_set_video_surface(&target, nullptr);
        for (SDL_Surface *s : pixels) SDL_FreeSurface(s);
        SDL_FreeSurface(background_px);
        SDL_FreeSurface(screen);
    }

    // What the movies of a busy frame append: depths as a screen uses them, back to front.
    void append(int frame) {
        draw_image(&background, &target, 0, 0, 1000, 1, 0, 0);
        for (int i = 0; i < 64; i++) {
            float x = 144 + 64 * (i % 8), y = 44 + 64 * (i / 8);
            draw_image(&tiles[(i * 5 + i / 8) % 7], &target, x, y, 100, 1, 0, 0);
        }
        for (int i = 0; i < 100; i++) {
            float t = frame * 0.016f + i * 0.37f;
            float x = 400 + 360 * std::sin(t * 0.9f + i), y = 300 + 260 * std::cos(t * 0.7f + 2 * i);
            uint32_t blend = i % 10 == 0 ? static_cast<uint32_t>(BLEND_ADDITIVE) : 0u;
            draw_image_centred(&sprites[i % 4], &target, x, y, 50, 1, 0, blend);
        }
        for (int row = 0; row < 20; row++)
            for (int col = 0; col < 30; col++)
                draw_image(&glyphs[(row * 7 + col) % 40], &target, 20 + col * 12, 20 + row * 18, -100, 1, 0, 0);
    }

    void render(int frame) {
        draw_lists_clear();
        append(frame);
        draw_list_sort(&draw_main_list);
        draw_list_render(&draw_main_list);
        draw_list_render(&draw_overlay_list);
    }
};

// Processor time of this thread: the machine is shared, so wall time would also count other work.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds_per_copy(SDL_Surface *from, SDL_Surface *to, int n) {
    double start = cpu_seconds();
    for (int i = 0; i < n; i++) SDL_BlitSurface(from, nullptr, to, nullptr);
    return (cpu_seconds() - start) / n;
}

void BM_FullSurfaceCopy(benchmark::State &state) {
    busy_scene scene;
    for (auto _ : state) {
        SDL_BlitSurface(scene.background_px, nullptr, scene.screen, nullptr);
        benchmark::DoNotOptimize(scene.screen->pixels);
    }
}
BENCHMARK(BM_FullSurfaceCopy)->Unit(benchmark::kMicrosecond);

void BM_BusyFrame(benchmark::State &state) {
    busy_scene scene;
    int frame = 0;
    scene.render(frame++);   // lets the lists reach their size
    double start = cpu_seconds();
    for (auto _ : state) {
        scene.render(frame++);
        benchmark::DoNotOptimize(scene.screen->pixels);
    }
    double frame_s = (cpu_seconds() - start) / static_cast<double>(state.iterations());
    if (const char *png = std::getenv("KFX_BENCH_PNG")) IMG_SavePNG(scene.screen, png);
    double copy_s = seconds_per_copy(scene.background_px, scene.screen, 200);
    state.counters["commands"] = draw_main_list.count + draw_overlay_list.count;
    state.counters["frame_cpu_ms"] = frame_s * 1e3;
    state.counters["copy_cpu_ms"] = copy_s * 1e3;
    state.counters["ratio_to_copy"] = frame_s / copy_s;
}
BENCHMARK(BM_BusyFrame)->Unit(benchmark::kMicrosecond);

// The parts of the frame on their own: building and sorting the lists without rendering.
void BM_BusyFrameListsOnly(benchmark::State &state) {
    busy_scene scene;
    int frame = 0;
    for (auto _ : state) {
        draw_lists_clear();
        scene.append(frame++);
        draw_list_sort(&draw_main_list);
        benchmark::DoNotOptimize(draw_main_list.items);
    }
}
BENCHMARK(BM_BusyFrameListsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

// The scheduler's cost per running instance and frame: 500 instances of a typical movie (a looping
// sequence of tweens over displays and a label) are updated and drawn once per 16 ms frame. The
// frame counters also show that the walks grew no array once they were warm.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cctype>
#include <vector>

#include "kfx_clone.h"
#include "kfx_draw.h"
#include "kfx_game.h"
#include "kfx_sched.h"
#include "kfx_reports.h"
#include "kfx_str.h"
#include "kfx_surface.h"
#include "kfx_text.h"
#include "kfx_xsdl.h"

namespace {

constexpr int INSTANCES = 500;
constexpr uint32_t FRAME_MS = 16;

kfx_node *def(int kind, uint32_t duration = 0) {
    kfx_node *n = kfx_node_new(kind);
    n->duration = duration;
    return n;
}

kfx_node *display(kfx_surface *image, float x, float y) {
    kfx_node *n = def(NODE_DISPLAY);
    n->surface = image;
    n->motion.start_pos = {x, y};
    return n;
}

// A glyph-set of small images for the letters and digits.
kfx_node *font(kfx_surface *letter) {
    kfx_node *set = def(NODE_GLYPH_SET);
    for (int c = '0'; c <= 'z'; c++)
        if (std::isalnum(c)) vec_set(&set->glyphs, static_cast<uint32_t>(c), display(letter, 0, 0));
    return set;
}

// sequence (looping): slide in a tile with its label, fade it, hold it tinted, then a pause.
kfx_node *typical_movie(kfx_surface *tile, kfx_node *glyphs) {
    kfx_node *label = def(NODE_DISPLAY_TEXT);
    label->font = glyphs;
    label->box_size = {80, 20};
    label->text = str_dup("Score 1200");
    label->text_len = 10;
    label->motion.start_pos = {0, 24};

    kfx_node *slide = def(NODE_TWEEN_LINEAR, 600);
    slide->motion.start_pos = {-40, 0};
    slide->to = {40, 10};
    slide->motion.gravity = {0, 50};
    kfx_node_add_child(slide, display(tile, 0, 0));
    kfx_node_add_child(slide, label);

    kfx_node *fade = def(NODE_TWEEN_ALPHA, 400);
    kfx_node_add_child(fade, display(tile, 40, 10));

    kfx_node *tint = def(NODE_TWEEN_COLOR, 500);
    kfx_node *rect = def(NODE_FILL_RECT);
    rect->size = {30, 30};
    kfx_node_add_child(tint, rect);
    kfx_node_add_child(tint, display(tile, 40, 10));

    kfx_node *seq = def(NODE_SEQUENCE);
    seq->loops = 0;
    kfx_node_add_child(seq, slide);
    kfx_node_add_child(seq, fade);
    kfx_node_add_child(seq, tint);
    kfx_node_add_child(seq, def(NODE_DELAY, 100));
    return seq;
}

struct Scene {
    SDL_Surface *pixels = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface *glyph_pixels = SDL_CreateRGBSurfaceWithFormat(0, 8, 12, 32, SDL_PIXELFORMAT_ARGB8888);
    kfx_surface tile{};
    kfx_surface letter{};
    kfx_node *glyphs;
    kfx_node *movie;
    std::vector<kfx_node *> running;
    kfx_frame_context clock{};

    Scene() {
        tile.surface = pixels;
        letter.surface = glyph_pixels;
        tile.alpha = letter.alpha = 255;
        glyphs = font(&letter);
        movie = typical_movie(&tile, glyphs);
        // Instances start spread over one loop, so every stage of the movie is always in play.
        for (int i = 0; i < INSTANCES; i++) {
            kfx_node *n = kfx_instantiate(movie);
            n->motion.start_pos = {static_cast<float>(40 + (i % 25) * 28), static_cast<float>(30 + (i / 25) * 27)};
            clock.now = static_cast<uint32_t>(i * 3);
            node_start(n, &clock);
            running.push_back(n);
        }
    }

    ~Scene() {
        for (kfx_node *n : running) kfx_node_release(n);
        kfx_node_free_definition(movie);   // the label's font goes with it
        SDL_FreeSurface(pixels);
        SDL_FreeSurface(glyph_pixels);
        draw_lists_clear();
        reports_clear();
    }

    void frame() {
        clock.now += FRAME_MS;
        draw_lists_clear();
        for (kfx_node *n : running) node_update(n, &clock);
        for (kfx_node *n : running) node_draw(n, &kfx_screen_context);
    }
};

void BM_UpdateAndDraw500(benchmark::State &state) {
    Scene scene;
    for (int i = 0; i < 200; i++) scene.frame();   // warm: every array has grown
    uint32_t stack_cap = placement_stack.capacity, list_cap = draw_main_list.capacity;
    size_t commands = 0;
    for (auto _ : state) {
        scene.frame();
        commands += draw_main_list.count;
    }
    state.counters["per_instance"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * INSTANCES,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["commands_per_frame"] = static_cast<double>(commands) / static_cast<double>(state.iterations());
    state.counters["arrays_grew"] =
        (placement_stack.capacity != stack_cap || draw_main_list.capacity != list_cap) ? 1.0 : 0.0;
}
BENCHMARK(BM_UpdateAndDraw500)->Unit(benchmark::kMicrosecond);

void BM_UpdateOnly500(benchmark::State &state) {
    Scene scene;
    for (int i = 0; i < 200; i++) scene.frame();
    for (auto _ : state) {
        scene.clock.now += FRAME_MS;
        for (kfx_node *n : scene.running) node_update(n, &scene.clock);
    }
    state.counters["per_instance"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * INSTANCES,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UpdateOnly500)->Unit(benchmark::kMicrosecond);

}  // namespace

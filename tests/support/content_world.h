// The game's real content for tests: the build's data.wad opened and every script loaded into the
// movie registry once per test program, the window at 800 x 600 on the dummy driver, and a player
// that runs one movie on its own layer through the real main loop on a virtual clock.
#pragma once
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kfx_diag.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_layers.h"
#include "kfx_movie.h"
#include "kfx_sched.h"
#include "kfx_node.h"
#include "kfx_reports.h"
#include "kfx_snd.h"
#include "kfx_tick.h"
#include "kfx_video.h"
#include "kfx_wad.h"

namespace content_world {

constexpr uint32_t STEP_MS = 16;

// The outcome of run: finished_at is in ms since the movie started, and reports holds each report
// text seen during the run, in order.
struct played {
    bool finished = false;
    uint32_t finished_at = 0;
    std::vector<std::string> reports;
};

struct play_state {
    const char *movie = nullptr;
    kfx_node *instance = nullptr;
    uint32_t start = 0;
    bool started = false;
    played *out = nullptr;
};
// A single inline object shared by every translation unit; run resets it before each play.
inline play_state play;

inline void play_update(kfx_frame_context *clock) {
    // The movie starts at the first update, so start is read from the clock the loop passes in;
    // pushing the instance onto the top layer's base screen is what keeps it playing.
    if (!play.started) {
        play.started = true;
        play.start = clock->now;
        play.instance = kfx_start_movie(play.movie);
        vec_push(&layer_top()->base->instances, play.instance);
    }
    fork_list_update(clock);
    // Reaping after the update takes ended instances out of fork_list; run's end test waits for
    // its count to reach zero.
    kfx_reap_instances(&fork_list);
}
inline void play_draw(draw_target *target) { fork_list_draw(target); }
inline int play_report(vec *reports) {
    for (uint32_t i = 0; i < reports->count; i++) {
        const auto *r = static_cast<const report_record *>(vec_rec(reports, i, sizeof(report_record)));
        // Records without text are counted but not stored.
        if (r->text) play.out->reports.push_back(r->text);
    }
    // Returns the number of records given, with or without text.
    return static_cast<int>(reports->count);
}
inline void play_event(const SDL_Event *) {}

// The resolver for movie_resolve_references; the context pointer is ignored.
inline kfx_node *lookup(const char *name, void *) { return kfx_methods->find_movie(name); }

// A movie of the content by name; a test failure when it is missing.
inline kfx_node *movie(const char *name) {
    kfx_node *definition = kfx_methods->find_movie(name);
    EXPECT_NE(definition, nullptr) << name;
    return definition;
}

// Plays one movie on its own layer until it and everything it forked have ended, or for limit ms.
inline played run(const char *movie, uint32_t limit_ms) {
    played result;
    play = play_state{};
    play.movie = movie;
    play.out = &result;
    layer_push(layer_new(screen_new(play_event, play_update, play_draw, play_report)));
    kfx_tick_advance(1);
    for (;;) {
        kfx_loop_pass();
        uint32_t t = kfx_game.real_clock.now - play.start;
        // Both the root instance and every fork must be done, so a movie that forks something
        // endless runs to the limit with finished false.
        if (play.instance && node_is_finished(play.instance) && fork_list.count == 0) {
            result.finished = true;
            result.finished_at = t;
            break;
        }
        // With STEP_MS 16 and a 100 ms limit, checks fall at t = 0, 16, ..., 96, 112 when the
        // movie starts at t 0, so a run can overshoot the limit by up to one step.
        if (t >= limit_ms) break;
        kfx_tick_advance(STEP_MS);
    }
    layer_pop();
    return result;
}

inline void walk(kfx_node *node, std::set<const kfx_node *> &seen, const std::function<void(kfx_node *)> &visit) {
    // seen stops shared nodes and cycles, so each node is visited once.
    if (!node || !seen.insert(node).second) return;
    visit(node);
    if (node->kind == NODE_REFERENCE) walk(node->target, seen, visit);
    if (node->kind == NODE_BOX) walk(node->child, seen, visit);
    if (node->kind == NODE_DISPLAY_TEXT) walk(node->font, seen, visit);
    if (const vec *children = kfx_node_children(node))
        for (uint32_t i = 0; i < children->count; i++) walk(vec_at<kfx_node>(children, i), seen, visit);
}
inline std::vector<std::string> reports_in(kfx_node *node) {
    std::vector<std::string> found;
    std::set<const kfx_node *> seen;
    walk(node, seen, [&](kfx_node *n) {
        // Report nodes with no command are skipped.
        if (n->kind == NODE_REPORT && n->command) found.push_back(n->command);
    });
    return found;
}
inline kfx_node *child(kfx_node *node, uint32_t i) {
    const vec *children = kfx_node_children(node);
    // Null when the node has no children or i is out of range.
    return children && i < children->count ? vec_at<kfx_node>(children, i) : nullptr;
}
inline bool has_cargo_entry(kfx_node *root, const char *name) {
    kfx_node *cargo = kfx_node_cargo(root);
    return cargo && cargo_find(cargo, name) != nullptr;
}

class ContentWorld : public testing::Test {
protected:
    static void SetUpTestSuite() { set_up(nullptr); }
    // The engine's method table in front of the game's node when install is the game's.
    static void set_up(void (*install)()) {
        // The method table comes first; lookup and movie() later call find_movie through
        // kfx_methods.
        kfx_game_methods_inherit(install);
        layers_install();
        kfx_game.wad = wad_open(KFX_BINARY_DIR "/data.wad");
        ASSERT_NE(kfx_game.wad, nullptr) << "the build makes data.wad in " KFX_BINARY_DIR;
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        kfx_game.sdl_started = 1;
        kfx_game.no_audio = 1;
        snd_set_enabled(0);
        kfx_game.full_screen = 0;
        video_set_mode(800, 600, 0, nullptr);

        vec *scripts = wad_match(kfx_game.wad, "mvs/.+\\.kmv$");
        ASSERT_NE(scripts, nullptr);
        for (uint32_t i = 0; i < scripts->count; i++) {
            auto *entry = static_cast<wad_entry *>(vec_get(scripts, i));
            if (!wad_open_entry(kfx_game.wad, entry)) continue;
            if (vec *nodes = movie_load_entry(entry)) {
                // The nodes move into movie_registry, then the emptied vector is destroyed.
                vec_move_append(nodes, &movie_registry);
                vec_destroy(nodes);
            }
        }
        vec_destroy(scripts);
        // Filled once all scripts are in the registry, before references are resolved.
        movie_fast_table_fill(&movie_registry);
        ASSERT_NE(movie_resolve_references(&movie_registry, lookup, nullptr), 0);
        // Any diagnostic raised while loading fails the whole suite.
        ASSERT_EQ(diag_list()->count, 0u);

        // From here on, only explicit tick advances move time; the game clocks are synced to the
        // virtual tick before the loop begins.
        kfx_tick_use_virtual(1000);
        kfx_clocks_set(kfx_ticks());
        kfx_loop_begin();
    }
    static void TearDownTestSuite() {
        layers_reset();
        reports_clear();
        kfx_shutdown_close(0);
        kfx_tick_use_system();
    }
};

}  // namespace content_world

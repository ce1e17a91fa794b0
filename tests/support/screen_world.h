// The game screen's small world: the game's test script of game_world.h loaded once into the movie
// registry with the game's method table, and everything the screen holds reset between tests.
#pragma once
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_world.h"
#include "kfx_draw.h"
#include "kfx_drects.h"
#include "kfx_layers.h"
#include "kfx_snd.h"
#include "kfx_video.h"
#include "tavro_files.h"
#include "tavro_game_methods.h"
#include "tavro_menus.h"
#include "tavro_game_over.h"
#include "tavro_keys.h"
#include "tavro_play.h"
#include "tavro_screen.h"
#include "tavro_stage.h"

namespace screen_test {

// The game's test script: the board's, which holds the screen's movies too.
inline std::string script() { return game_test::script(); }

// Loads a test program's script once (a program loads one), with the game's method table and the
// start-up steps that read the tile names and the layout.
inline void load_script_once(const std::string &text, const char *what) {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    game_test::register_test_movies(text, what);
    kfx_game_methods_reset();
    kfx_game_methods_inherit(tavro_game_methods_install);
    kfx_methods->after_init();
    kfx_methods->after_preload();
}

inline void load_movies_once() { load_script_once(script(), "the game screen's test script"); }

inline void remove_file(const char *name) {
    if (char *path = tavro_file_path(name)) {
        std::remove(path);
        mem_free(path);
    }
}

// Everything the game screen, the board, the dialogs and (unless kept, as for the next start of a
// run) the files hold goes, so the next test starts from nothing.
inline void reset_world(bool remove_files = true) {
    layers_reset();
    tavro_clear_effects();
    tavro_clear_board();
    tavro_clear_selection();
    tavro_keys_reset();
    tavro_set_pose(nullptr);
    tavro_stage_release();
    for (kfx_node **slot : {&tavro_hover_mask, &tavro_score_text}) {
        kfx_node_release(*slot);
        *slot = nullptr;
    }
    kfx_release_all(&fork_list);
    reports_clear();
    placement_stack.count = 0;
    tavro_input_lock = 0;
    tavro.game_paused = tavro.modal_up = false;
    tavro_save = tavro_save_record{};
    kfx_game.real_clock.button = 0;
    kfx_game.paused = 0;
    snd_set_enabled(1);
    // The dialogs' state and the game's files.
    kfx_node_release(tavro_names_and_scores);
    tavro_names_and_scores = nullptr;
    tavro_editing_label = nullptr;
    tavro_music_grab = tavro_effects_grab = false;
    tavro_help_up = false;
    tavro_state_reset();
    tavro_game_kind = TAVRO_GAME_OWN;
    kfx_game.clock_speed = 1;
    tavro.hs_rank = -1;
    tavro.ctx_help_on = true;
    if (remove_files)
        for (const char *file : {"tvr.cnf", "highscores.cnf", "tvr.save"}) remove_file(file);
    tavro_set_help_at_start(true);
    kfx_game.music_volume = kfx_game.effects_volume = 0.75f;
    kfx_game.full_screen = 0;
    tavro_load_scores();
}

// The frame passes as the main loop runs them and the player's events, for the game's tests. Every
// report text a frame hands to the handlers is noted in seen; noted() runs after every step.
class ScreenFixture : public testing::Test {
protected:
    std::vector<std::string> seen;

    virtual void noted() {}
    void note_reports() {
        for (uint32_t i = 0; i < report_list.count; i++) {
            auto *r = static_cast<report_record *>(vec_rec(&report_list, i, sizeof(report_record)));
            if (r->text) seen.emplace_back(r->text);
        }
    }
    // One frame as the main loop runs it: tick, update pass, report pass, clearing.
    void frame(uint32_t ms = 10) {
        noted();
        kfx_tick_advance(ms);
        kfx_tick();
        layer_frame_update_pass(&kfx_game.real_clock);
        note_reports();
        layer_frame_report_pass(&report_list);
        reports_clear();
        noted();
    }
    void event(SDL_Event e) {
        if (kfx_handle_event(&e)) layer_frame_event_pass(&e);
        noted();
    }
    void key(int code) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = code;
        event(e);
    }
    void window_close() {
        SDL_Event e{};
        e.type = SDL_QUIT;
        event(e);
    }
    // No window here: the pointer's view position is set as the loop's motion intake would.
    void mouse(uint32_t type, float x, float y) {
        SDL_Event e{};
        e.type = type;
        for (kfx_frame_context *clock : {&kfx_game.real_clock, &kfx_game.game_clock}) {
            clock->view_x = x;
            clock->view_y = y;
        }
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = static_cast<int>(x);
            e.motion.y = static_cast<int>(y);
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = static_cast<int>(x);
            e.button.y = static_cast<int>(y);
        }
        event(e);
    }
    bool on_game_screen() const {
        kfx_layer *top = layer_top();
        return top && top->base->update == tavro_screen_update && top->panels.count == 0;
    }
};

// The game screen's world run by the real main loop on the virtual clock, in a window at the view's
// size (the first level's help panels off: the hints' own tests walk them).
class LoopFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
        kfx_tick_use_virtual(100000);
        kfx_clocks_set(kfx_ticks());
        load_movies_once();
        reset_world();
        tavro.ctx_help_on = false;
        video_apply_mode(0, 800, 600, 0);
        kfx_tick_advance(KFX_FOCUS_IGNORE_MS);   // past the mode change's guard time
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        layers_install();
        kfx_loop_begin();
    }
    void TearDown() override {
        reset_world();
        drect_release();
        draw_lists_clear();
        video_close();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        kfx_frame_passes = kfx_frame_hooks{};
        kfx_frame_passes.reports_clear = reports_clear;
        kfx_tick_use_system();
    }
};

}  // namespace screen_test

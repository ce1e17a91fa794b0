// The splash sequence: Escape before and after "begin-preload", the second preload and the game's
// hooks in order, a splash movie that ends by itself with or without the preload, the window's
// close request, and the black screen under the movie.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "kfx_assets.h"
#include "kfx_clone.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_layers.h"
#include "kfx_movie.h"
#include "kfx_movie_load.h"
#include "kfx_sched.h"
#include "kfx_reports.h"
#include "kfx_splash_screen.h"
#include "kfx_xsdl.h"

namespace {

// Each hook appends one entry, so a test can compare the whole ordered list of hook calls since
// SetUp cleared it.
std::vector<std::string> calls;
// The node lives at namespace scope because kfx_methods keeps pointing at it after SetUp returns.
kfx_game_methods game_node;

void on_preload() { calls.push_back("preload_after_splash"); }
void on_after_preload() { calls.push_back("after_preload"); }
// This records the layer count and whether splash_instance() is still set at the moment the hook
// runs, so "layers 0" shows the splash layer was already popped before splash_finished was called.
void on_finished() {
    calls.push_back("splash_finished, layers " + std::to_string(layer_stack.count) +
                    (splash_instance() ? ", instance kept" : ""));
}
void on_quit() { calls.push_back("quit"); }

// A splash that reports "begin-preload" (and a text nobody handles) after 100 ms and ends at 1100.
const char *const WITH_PRELOAD =
    "sequence REDADERIRAZO { delay { -dur 100 } report { -cmd begin-preload } report { -cmd hello }"
    " delay { -dur 1000 } }\n";
// This script never reports "begin-preload", so the movie ends after 100 ms without either preload
// hook being called.
const char *const WITHOUT_PRELOAD = "sequence REDADERIRAZO { delay { -dur 100 } }\n";

SDL_Event key_down(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    return e;
}

class Splash : public testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        layers_reset();
        reports_clear();
        placement_stack.count = 0;
        kfx_game = kfx_game_state{};
        kfx_display = kfx_display_state{};
        kfx_game_methods_reset();
        game_node = kfx_game_methods{};
        // The node is linked in front of the existing chain before kfx_methods points at it, and
        // kfx_game_methods_fill runs only after the four hooks are set.
        game_node.next = kfx_methods;
        game_node.preload_after_splash = on_preload;
        game_node.after_preload = on_after_preload;
        game_node.splash_finished = on_finished;
        game_node.quit = on_quit;
        kfx_methods = &game_node;
        kfx_game_methods_fill(&game_node);
    }
    void TearDown() override {
        layers_reset();
        kfx_node_release(splash_instance());
        reports_clear();
        movie_fast_table_clear();
        // Every loaded definition is freed one by one before the count is zeroed, so the next
        // test's load starts from an empty registry.
        for (uint32_t i = 0; i < movie_registry.count; i++) kfx_node_free_definition(vec_at<kfx_node>(&movie_registry, i));
        movie_registry.count = 0;
        kfx_game_methods_reset();
        placement_stack.count = 0;
    }
    void load(const char *script) {
        std::string bytes(script);
        // The buffer handed to movie_load_buffer ends in two NUL bytes, and they are counted in
        // its size.
        bytes.append(2, '\0');
        vec *nodes = movie_load_buffer(bytes.data(), bytes.size());
        ASSERT_NE(nodes, nullptr);
        // The parsed nodes move into movie_registry, then the emptied vec is destroyed and the
        // fast table is rebuilt from the registry.
        vec_move_append(nodes, &movie_registry);
        vec_destroy(nodes);
        movie_fast_table_fill(&movie_registry);
    }
    void start(uint32_t now) {
        // Both clocks are set to one value, so whichever clock the splash reads sees the same
        // time.
        kfx_game.real_clock.now = kfx_game.game_clock.now = now;
        kfx_methods->start_splash();
    }
    // One frame's update and report passes, as the main loop runs them.
    void frame(uint32_t now) {
        kfx_game.real_clock.now = kfx_game.game_clock.now = now;
        if (layer_frame_update_pass(&kfx_game.real_clock)) return;
        layer_frame_report_pass(&report_list);
        reports_clear();
    }
    void event(SDL_Event e) { layer_frame_event_pass(&e); }
};

TEST_F(Splash, EscapeEndsTheSplashOnlyAfterThePreload) {
    load(WITH_PRELOAD);
    start(1000);
    ASSERT_NE(splash_instance(), nullptr);
    EXPECT_EQ(layer_stack.count, 1u);
    frame(1050);
    event(key_down(SDLK_ESCAPE));
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(splash_instance(), nullptr);
    EXPECT_FALSE(splash_preload_done());

    frame(1100);   // "begin-preload" is reported in this frame
    EXPECT_EQ(calls, (std::vector<std::string>{"preload_after_splash", "after_preload"}));
    EXPECT_TRUE(splash_preload_done());
    // A key other than Escape is taken without popping the splash layer.
    event(key_down(SDLK_a));
    EXPECT_EQ(layer_stack.count, 1u);
    event(key_down(SDLK_ESCAPE));
    EXPECT_EQ(calls.back(), "splash_finished, layers 0");
    EXPECT_EQ(splash_instance(), nullptr);
    EXPECT_EQ(layer_top(), nullptr);
}

TEST_F(Splash, MovieEndEndsTheSplashWithOrWithoutThePreload) {
    load(WITH_PRELOAD);
    start(0);
    frame(100);
    frame(1099);
    EXPECT_EQ(layer_stack.count, 1u);
    // Started at 0, the sequence runs 100 + 1000 ms, so it is still on at 1099 and ends at 1100.
    // "begin-preload" was already reported at 100.
    frame(1100);
    EXPECT_EQ(calls, (std::vector<std::string>{"preload_after_splash", "after_preload", "splash_finished, layers 0"}));
    // Tearing down and setting up again resets every shared global, so a second scenario runs in
    // the same test.
    TearDown();
    SetUp();

    load(WITHOUT_PRELOAD);
    start(0);
    frame(50);
    EXPECT_EQ(layer_stack.count, 1u);
    kfx_game.real_clock.now = 100;
    EXPECT_EQ(layer_frame_update_pass(&kfx_game.real_clock), 1);   // the pass stops at the pop
    EXPECT_EQ(calls, (std::vector<std::string>{"splash_finished, layers 0"}));
    EXPECT_FALSE(splash_preload_done());
}

TEST_F(Splash, WindowCloseQuitsAndTheScreenIsBlack) {
    load(WITHOUT_PRELOAD);
    start(0);
    SDL_Event close{};
    close.type = SDL_QUIT;
    event(close);
    EXPECT_EQ(calls, (std::vector<std::string>{"quit"}));

    // The 16x8 surface is filled white first, so pixel 5 of the first row reading 0 after the pass
    // proves the pass painted it black.
    SDL_Surface *screen = SDL_CreateRGBSurfaceWithFormat(0, 16, 8, 32, SDL_PIXELFORMAT_RGB888);
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
    draw_target target = {screen, nullptr};
    // full_redraw is cleared first, so the later 1 shows that the draw pass set it.
    kfx_game.full_redraw = 0;
    layer_frame_draw_pass(&target);
    EXPECT_EQ(static_cast<uint32_t *>(screen->pixels)[5] & 0xFFFFFF, 0u);
    EXPECT_EQ(kfx_game.full_redraw, 1);
    SDL_FreeSurface(screen);
}

}  // namespace

// The online rankings in tests: the game over the real data.wad and main loop with a fresh client
// for a given service address, the buttons of the panels found and clicked as a player would, real
// time given to the service's answers between frames, and the rows' labels read back.
#pragma once
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "content_world.h"
#include "flow_world.h"
#include "game_player.h"
#include "kfx_mouse.h"
#include "kfx_sched.h"
#include "screen_world.h"
#include "tavro_files.h"
#include "tavro_levels.h"
#include "tavro_znet.h"
#include "znet.h"
#include "znet_client.h"

namespace znet_world {

using namespace game_player;

// What the player can click now: the top panel of the top layer, else its base screen's instances
// and the panels the game screen holds itself (side panel, online icon, compact panel).
inline std::vector<kfx_node *> clickable_roots() {
    std::vector<kfx_node *> roots;
    kfx_layer *layer = layer_top();
    if (!layer) return roots;
    kfx_screen *top = layer->panels.count ? vec_at<kfx_screen>(&layer->panels, layer->panels.count - 1) : layer->base;
    for (uint32_t j = 0; j < top->instances.count; j++) roots.push_back(vec_at<kfx_node>(&top->instances, j));
    if (!layer->panels.count && layer_stack.count == 1) {
        roots.push_back(tavro_side_panel);
        if (tavro_znet.mode == TAVRO_ZNET_ICON) roots.push_back(tavro_znet_icon);
        if (tavro_znet.mode == TAVRO_ZNET_COMPACT) roots.push_back(tavro_znet.tiny);
    }
    return roots;
}

// The centre of the clickable button whose children send the command; false when none shows.
inline bool button_centre(const char *command, fpoint *centre) {
    return flow_world::button_centre_in(clickable_roots(), command, centre);
}

// One frame, and a little real time for the service's answers to arrive.
inline void net_pass() {
    SDL_Delay(2);
    pass();
}

// Frames until pred holds, at most limit_ms of real time.
inline bool wait_until(const std::function<bool()> &pred, uint32_t limit_ms = 15000) {
    uint32_t start = SDL_GetTicks();
    while (!pred()) {
        if (SDL_GetTicks() - start > limit_ms) return false;
        net_pass();
    }
    return true;
}

// Whether the top layer shows a panel or base screen playing the movie.
inline bool shows(const std::string &movie) {
    kfx_layer *layer = layer_top();
    if (!layer) return false;
    std::vector<kfx_screen *> screens{layer->base};
    for (uint32_t i = 0; i < layer->panels.count; i++) screens.push_back(vec_at<kfx_screen>(&layer->panels, i));
    for (kfx_screen *s : screens)
        for (uint32_t j = 0; j < s->instances.count; j++) {
            kfx_node *n = vec_at<kfx_node>(&s->instances, j);
            if (n && n->name && movie == n->name) return true;
        }
    return false;
}

inline bool click_button(const char *command) {
    fpoint c{};
    if (!wait_until([&] { return button_centre(command, &c); }, 4000)) return false;
    click(c.x, c.y);
    // A button's release plays its click sound first: the command follows a frame later.
    passes(2);
    return true;
}

// The text of a row's n-th label.
inline std::string label_text(kfx_node *row, uint32_t n) {
    const vec *children = kfx_node_children(row);
    if (!children || n >= children->count) return "<none>";
    kfx_node *label = vec_at<kfx_node>(children, n);
    return label && label->text ? std::string(label->text) : std::string();
}

inline std::string row_movie(const vec *rows, uint32_t i) {
    kfx_node *row = vec_at<kfx_node>(rows, i);
    return row && row->name ? row->name : "";
}

// The game's client made anew for the address at its next first use.
inline void use_service(const std::string &url) {
    znet_client_free(znet_client_current());
    setenv("TAVRO_SCORE_URL", url.c_str(), 1);
}

inline void type_keys(const std::vector<SDL_Keycode> &keys) {
    for (SDL_Keycode k : keys) key(k);
    pass();
}

// With TAVRO_SCREENSHOT set to a path prefix, the frame on screen goes to <prefix>-<test>-<what>.png.
inline void snap(const char *what) {
    const char *shot = std::getenv("TAVRO_SCREENSHOT");
    if (!shot || !*shot || !kfx_game.screen) return;
    std::string name = std::string(shot) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                       what + ".png";
    IMG_SavePNG(kfx_game.screen, name.c_str());
}

// The game over the real content with the game's own method table; each test starts from a
// clean game screen, empty files and no client.
class ZnetWorld : public content_world::ContentWorld {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(znet_global_init(), 0) << "the HTTP library, as the program's entry starts it";
        ContentWorld::set_up(tavro_game_methods_install);
        kfx_methods->after_init();
        kfx_methods->after_preload();
    }
    void SetUp() override {
        screen_test::reset_world();
        tavro_znet_reset();
        znet_client_free(znet_client_current());
        strtab_clear(&tavro_pref_table, 1);
        tavro_set_screen_name(nullptr);
        tavro_set_location(nullptr);
        for (const char *file : {"tvr.cnf", "highscores.cnf", "tvr.save"}) screen_test::remove_file(file);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        screen_test::reset_world();
        tavro_znet_reset();
        znet_client_free(znet_client_current());
    }
    // The game screen after the intro, and a new game through the main menu and the help.
    static void start_game() {
        tavro_load_prefs();
        tavro_load_scores();
        tavro.ctx_help_on = false;   // the tips during play are not what these tests look at
        tavro_open_game_screen();
        pass();
        ASSERT_TRUE(click_button("newgame/mainmenu"));
        ASSERT_TRUE(click_button("helpcontinue/help"));
        ASSERT_TRUE(wait_until([] { return !tavro_modal_up(); }, 10000));
        ASSERT_TRUE(settle()) << "the entry animation";
        passes(10);
        ASSERT_TRUE(wait_until([] { return !tavro_modal_up(); }, 10000)) << "the scenery's transition";
    }
};

}  // namespace znet_world

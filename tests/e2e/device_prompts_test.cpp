// The prompts that tell how to go on name what the player used last: the intro's line and the pause
// cover's say click, key or button as the player moves the mouse, presses a key or uses a pad, over
// the real content and main loop with SDL's virtual joystick as the pad.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "flow_world.h"
#include "pad_player.h"

namespace {

using namespace flow_world;
using pad_player::virtual_pad;

// The texts of the running display-texts under root that draw something now.
std::vector<std::string> shown_texts(kfx_node *root) {
    std::vector<kfx_node *> path;
    std::vector<std::vector<kfx_node *>> paths;
    running_paths(root, path, paths);
    std::vector<std::string> texts;
    for (const auto &p : paths) {
        kfx_node *node = p.back();
        if (node->kind != NODE_DISPLAY_TEXT) continue;
        draw_lists_clear();
        placement_stack.count = 0;
        node_draw(node, &kfx_screen_context);
        if (draw_main_list.count + draw_overlay_list.count > 0) texts.emplace_back(node->text ? node->text : "");
    }
    draw_lists_clear();
    placement_stack.count = 0;
    return texts;
}

// How wide a text node draws its line: from its first glyph's left edge to its last one's.
float drawn_width(kfx_node *text) {
    draw_lists_clear();
    placement_stack.count = 0;
    node_draw(text, &kfx_screen_context);
    float x0 = 1e9f, x1 = -1e9f;
    for (uint32_t i = 0; i < draw_main_list.count; i++) {
        const auto *cmd = static_cast<const draw_cmd *>(vec_rec(&draw_main_list, i, sizeof(draw_cmd)));
        x0 = std::min(x0, cmd->x);
        x1 = std::max(x1, cmd->x);
    }
    draw_lists_clear();
    placement_stack.count = 0;
    return x1 - x0;
}

class DevicePrompts : public PadFlowWorld {
protected:
    void SetUp() override {
        FlowWorld::SetUp();
        pad = pad_player::attach();
        pass();
    }
    void TearDown() override {
        pad_player::detach(pad);
        pass();
        kfx_set_last_device(KFX_DEVICE_MOUSE);
        FlowWorld::TearDown();
    }
    virtual_pad pad;

    // A use of one device, and the line it should leave on the screen.
    struct use {
        const char *what;
        std::function<void()> act;
        const char *shown;
    };
    void the_mouse() {
        motion(200, 200);
        pass();
    }
    void the_d_pad() { pad_player::tap(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, [] { pass(); }); }
};

// Pausing, then the mouse, a lone Shift (which does not go on), the pad's d-pad (nor does it) and the
// mouse again: the cover's line follows each, and the game stays paused throughout.
TEST_F(DevicePrompts, ThePauseCoverNamesTheDeviceUsedLast) {
    open_game_screen();
    start_game_on_board();
    ASSERT_FALSE(HasFatalFailure());
    tavro_dispatch_command("pause-button-clicked");
    ASSERT_TRUE(wait_until([] { return kfx_game.paused != 0; }, 5000)) << "the pause screen came to rest";
    const use uses[] = {
        {"the mouse", [this] { the_mouse(); }, "Click to go on"},
        {"a lone Shift", [] { key(SDLK_LSHIFT); pass(); }, "Press any key to go on"},
        {"the d-pad", [this] { the_d_pad(); }, "Press any button to go on"},
        {"the mouse again", [this] { the_mouse(); }, "Click to go on"},
    };
    for (const use &u : uses) {
        SCOPED_TRACE(u.what);
        u.act();
        pass();   // events come at the end of a pass; the next one shows what they changed
        EXPECT_EQ(shown_texts(top_panel_instance()), std::vector<std::string>{u.shown});
        // 14 pixels a letter, drawn in their places although the game sleeps.
        EXPECT_GT(drawn_width(tavro_instance("%Pause-Prompt")), 10.0f * (std::strlen(u.shown) - 2));
        EXPECT_TRUE(tavro.game_paused);
        snap(u.what);
    }
}

// The intro's blinking line does the same (a key would end the intro, so the keys are made the
// device used last without one), and a pad's button ends the intro as a key or a click does.
TEST_F(DevicePrompts, TheIntroNamesTheDeviceUsedLastAndAPadButtonEndsIt) {
    tavro_load_prefs();
    tavro_show_intro();
    ASSERT_TRUE(wait_until([] { return !shown_texts(top_panel_instance()).empty(); }, 8000)) << "the line shows";
    const use uses[] = {
        {"the d-pad", [this] { the_d_pad(); }, "Press any button to play"},
        {"the mouse", [this] { the_mouse(); }, "Click to play"},
        {"the keys", [] { kfx_set_last_device(KFX_DEVICE_KEYS); pass(); }, "Press any key to play"},
    };
    for (const use &u : uses) {
        SCOPED_TRACE(u.what);
        u.act();
        pass();   // events come at the end of a pass; the next one shows what they changed
        EXPECT_EQ(shown_texts(top_panel_instance()), std::vector<std::string>{u.shown});
        EXPECT_TRUE(panel_shows("Intro-Main"));
    }
    pad_player::tap(pad, SDL_CONTROLLER_BUTTON_A, [] { pass(); });
    EXPECT_TRUE(wait_for_panel("MainMenu")) << "after the intro:" << joined(panel_movies());
}

}  // namespace

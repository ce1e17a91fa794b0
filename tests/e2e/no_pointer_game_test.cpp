// A whole game without a pointer, over the real content and main loop: from the main menu through
// the help, a seeded game, its end, the game-over card and the name entry to the name in
// highscores.cnf, once with a pad alone (the name picked letter by letter) and once with keys alone,
// with not one mouse event on the way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "flow_world.h"
#include "kfx_focus.h"
#include "kfx_pad.h"
#include "pad_player.h"
#include "tavro_keys.h"
#include "tavro_menus.h"

namespace {

using namespace flow_world;
using pad_player::virtual_pad;

// The characters the name picker steps through, in the order up steps.
constexpr const char PICKER_CHARS[] = "abcdefghijklmnopqrstuvwxyz0123456789 ";
constexpr int PICKER_COUNT = sizeof PICKER_CHARS - 1;

// Counts every mouse event that enters SDL's queue (pushed ones too).
int mouse_events = 0;
int count_mouse(void *, SDL_Event *e) {
    if (e->type == SDL_MOUSEMOTION || e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP ||
        e->type == SDL_MOUSEWHEEL)
        mouse_events++;
    return 1;
}

std::string field_text(const kfx_node *field) { return field && field->text ? field->text : ""; }

class NoPointerGame : public PadFlowWorld, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FlowWorld::SetUp();
        tavro_keys_reset();
        mouse_events = 0;
        SDL_AddEventWatch(count_mouse, nullptr);
    }
    void TearDown() override {
        SDL_DelEventWatch(count_mouse, nullptr);
        FlowWorld::TearDown();
        tavro_keys_reset();
    }

    // The player's hands: the pad when one is attached, else the keys.
    virtual_pad pad;
    bool by_pad() const { return pad.joystick != nullptr; }
    void tap(SDL_GameControllerButton b) { pad_player::tap(pad, b, [] { pass(); }); }
    // Once the screen's buttons are live and its focus stands on the choice that sends the command
    // (its most likely one), the press of that choice.
    void press_on(const char *command) {
        auto on = [command] {
            int i = focus_index();
            return i >= 0 && std::strcmp(focus_choice_command(static_cast<uint32_t>(i)), command) == 0;
        };
        ASSERT_TRUE(wait_until(on, 4000)) << "the focus never stood on \"" << command << "\"";
        press();
    }
    void press() {
        if (by_pad()) {
            tap(SDL_CONTROLLER_BUTTON_A);
        } else {
            key(SDLK_RETURN);
            passes(2);
        }
    }
    void twist_by_hand(uint16_t move) {
        if (by_pad())
            twist_by_pad(pad, move, [] { pass(); });
        else
            twist_by_keys(move, [] { pass(); });
    }

    // The name picked on the pad: the field emptied by west, then each letter stepped to from the
    // "a" that up (the first) or right (every other) puts there, the shorter way round.
    void pick_name(const std::string &name) {
        for (int i = 0; i < 20 && !field_text(tavro_editing_label).empty(); i++) tap(SDL_CONTROLLER_BUTTON_X);
        ASSERT_EQ(field_text(tavro_editing_label), "");
        for (size_t i = 0; i < name.size(); i++) {
            tap(i == 0 ? SDL_CONTROLLER_BUTTON_DPAD_UP : SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
            ASSERT_EQ(field_text(tavro_editing_label), name.substr(0, i) + "a");
            int steps = static_cast<int>(std::strchr(PICKER_CHARS, name[i]) - PICKER_CHARS);
            bool up = steps <= PICKER_COUNT / 2;
            for (int n = up ? steps : PICKER_COUNT - steps; n > 0; n--)
                tap(up ? SDL_CONTROLLER_BUTTON_DPAD_UP : SDL_CONTROLLER_BUTTON_DPAD_DOWN);
            ASSERT_EQ(field_text(tavro_editing_label), name.substr(0, i + 1));
        }
    }
    void type_name(const std::string &name) {
        for (char c : name) key(c == ' ' ? SDLK_SPACE : static_cast<SDL_Keycode>(c));
        passes(2);
    }
};

TEST_P(NoPointerGame, AWholeGameFromTheMainMenuToTheNameInTheTable) {
    if (GetParam()) {
        pad = pad_player::attach("Couch pad");
        pass();
    }
    std::srand(13);
    open_game_screen();
    // The main menu starts on a new game and the help on play.
    ASSERT_TRUE(wait_for_panel("MainMenu"));
    press_on("newgame/mainmenu");
    ASSERT_TRUE(wait_for_panel("HelpMain"));
    press_on("helpcontinue/help");
    ASSERT_TRUE(wait_for_board());
    ASSERT_TRUE(tavro_save.game_in_progress);
    ASSERT_TRUE(settle()) << "the entry animation";
    for (int i = 0; i < 4; i++) {
        uint16_t move = 0;
        ASSERT_TRUE(tavro_find_move(nullptr, &move));
        int32_t before = tavro_save.score;
        twist_by_hand(move);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(settle()) << "the board never settled";
        EXPECT_GT(tavro_save.score, before);
    }
    ASSERT_GT(tavro_save.score, 3) << "the score beats the lowest default entry";
    int32_t score = tavro_save.score;
    // The deal runs dry, as in the game flow: no twist of any line makes a run.
    for (int x = 0; x < TAVRO_BOARD_SIZE; x++)
        for (int y = 0; y < TAVRO_BOARD_SIZE; y++) tavro_set_cell(x, y, (x + 2 * y) % TAVRO_COLOURS + 1, -1);
    tavro_settle();
    ASSERT_TRUE(wait_for_panel("Game-Over-Dialog"));
    ASSERT_GE(tavro.hs_rank, 0);
    press_on("game-over-continue");
    ASSERT_TRUE(wait_for_panel("HighScoresDialog"));
    ASSERT_TRUE(wait_until([] { return focus_index() >= 0; }, 4000)) << "the name entry's buttons never went live";
    ASSERT_NE(tavro_editing_label, nullptr);
    std::string name;
    if (by_pad()) {
        // Picked to "zoe 7" (z and the digit by down, round past the space), then left twice onto
        // the e and west deletes it.
        pick_name("zoe 7");
        ASSERT_FALSE(HasFatalFailure());
        tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        tap(SDL_CONTROLLER_BUTTON_X);
        name = "zo 7";
        snap("picked-name");
    } else {
        name = "kai 42";
        type_name(name);
    }
    EXPECT_EQ(field_text(tavro_editing_label), name);
    EXPECT_TRUE(panel_shows("HighScoresDialog")) << "the name entry stays up while the name is typed";
    press_on("hscontinue");
    passes(4);
    EXPECT_FALSE(panel_shows("HighScoresDialog"));
    bool found = false;
    for (const auto &[row_score, row_name] : scores_in_file()) found |= row_score == score && row_name == name;
    EXPECT_TRUE(found) << "no row " << score << " \"" << name << "\" in highscores.cnf";
    EXPECT_EQ(kfx_last_device(), by_pad() ? KFX_DEVICE_PAD : KFX_DEVICE_KEYS);
    EXPECT_EQ(mouse_events, 0);
    if (by_pad()) pad_player::detach(pad);
}

INSTANTIATE_TEST_SUITE_P(Hands, NoPointerGame, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Pad" : "Keys"; });

}  // namespace

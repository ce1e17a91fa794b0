// Pad play over the real content and main loop, with SDL's virtual joystick as the pad: a seeded game
// played with the pad alone to its first cascade scores as the mouse's drags do, pulling the pad out
// mid-game pauses it (under a level change, once the board is back) and a pad attached again resumes
// it, and the pause (whether a lost focus, the pad's Start or a pulled-out pad opened it) goes back
// to the game on one click, key or button.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "flow_world.h"
#include "pad_player.h"
#include "tavro_hints.h"
#include "tavro_keys.h"
#include "tavro_levels.h"

namespace {

using namespace flow_world;
using pad_player::virtual_pad;

// A seeded game shows its first cascade within this many twists (it usually takes a few).
constexpr int MOVE_LIMIT = 40;

class PadFlow : public PadFlowWorld {
protected:
    void SetUp() override {
        FlowWorld::SetUp();
        tavro_keys_reset();
        // Focus changes count again: the window's mode was set long enough ago.
        if (kfx_game.real_clock.now < kfx_game.focus_ignore_until)
            pass(kfx_game.focus_ignore_until - kfx_game.real_clock.now);
    }
    void TearDown() override {
        FlowWorld::TearDown();
        tavro_keys_reset();
    }


    // A pad attached once the loop has heard of it: a button held before the game opened the pad
    // would be a state it found, not a press.
    static virtual_pad attach_pad(const char *name = "Test pad") {
        virtual_pad pad = pad_player::attach(name);
        pass();
        return pad;
    }

    // The pass of a pad twist at which the wave starts: two passes a step of the cursor (and one
    // step first to show a hidden cursor), two for the pick, then the turn. A drag starts it at its
    // fifth pass. Tiles refill with random colours and movies draw random values as they start, so
    // the same game needs each twist to start at the same frame whatever the hands.
    struct cursor_at {
        int x = 3, y = 3;
        bool shown = false;
    };
    static int pad_twist_start(const cursor_at &cursor, uint16_t move) {
        int x = (move >> 4) & 15, y = move & 15;
        int steps = (cursor.shown ? 0 : 1) + std::abs(x - cursor.x) + std::abs(y - cursor.y);
        return 2 * steps + 3;
    }
    static constexpr int DRAG_TWIST_START = 5;

    struct game_record {
        std::vector<uint16_t> moves;
        std::vector<int32_t> scores;   // after every twist
        int longest_chain = 0;
    };
    // A seeded game from its start to the first twist whose removal makes the fallen tiles close
    // another run, every twist by the mouse or by the pad (the d-pad and the stick in turn).
    static game_record play_to_first_cascade(unsigned seed, const virtual_pad *pad) {
        game_record rec;
        std::srand(seed);
        open_game_screen();
        start_game_on_board();
        cursor_at cursor;
        uint16_t move = 0;
        while (rec.longest_chain < 2 && static_cast<int>(rec.moves.size()) < MOVE_LIMIT &&
               tavro_find_move(nullptr, &move)) {
            int32_t before = tavro_save.score;
            int pad_start = pad_twist_start(cursor, move);
            if (pad) {
                passes(std::max(0, DRAG_TWIST_START - pad_start));
                twist_by_pad(*pad, move, [] { pass(); }, rec.moves.size() % 2 == 1);
            } else {
                passes(std::max(0, pad_start - DRAG_TWIST_START));
                twist(move, [] { pass(); });
            }
            if (testing::Test::HasFatalFailure()) return rec;
            cursor = {(move >> 4) & 15, move & 15, true};
            EXPECT_TRUE(settle_board()) << "the board never settled";
            EXPECT_GT(tavro_save.score, before) << "a twist the search chose scored nothing";
            rec.moves.push_back(move);
            rec.scores.push_back(tavro_save.score);
            rec.longest_chain = std::max(rec.longest_chain, static_cast<int>(tavro.chain));
        }
        return rec;
    }

    // The pause screen is up and the loop waits for input there.
    static void expect_paused() {
        ASSERT_TRUE(wait_for_panel("Pause-Screen"));
        EXPECT_TRUE(tavro.game_paused);
        for (int i = 0; i < 200 && !kfx_game.paused; i++) pass();
        EXPECT_EQ(kfx_game.paused, 1) << "the pause screen leaves the loop waiting for input";
    }
};

// The same seeded game to its first cascade, by the mouse and by the pad alone: the same twists
// score the same, twist for twist.
TEST_F(PadFlow, APadPlaysASeededGameToItsFirstCascadeAsTheMouseDoes) {
    virtual_pad pad = attach_pad();
    for (unsigned seed : {11u, 2027u, 31u}) {
        SCOPED_TRACE(seed);
        screen_test::reset_world();
        tavro_keys_reset();
        game_record mouse = play_to_first_cascade(seed, nullptr);
        ASSERT_FALSE(HasFatalFailure());
        screen_test::reset_world();
        tavro_keys_reset();
        game_record by_pad = play_to_first_cascade(seed, &pad);
        ASSERT_FALSE(HasFatalFailure());
        snap("first-cascade");
        EXPECT_GE(by_pad.longest_chain, 2) << "no cascade within " << MOVE_LIMIT << " twists";
        EXPECT_EQ(by_pad.moves, mouse.moves);
        EXPECT_EQ(by_pad.scores, mouse.scores);
        EXPECT_EQ(kfx_last_device(), KFX_DEVICE_PAD);
        std::printf("seed %u: first cascade after %zu twists, score %d\n", seed, by_pad.moves.size(),
                    by_pad.scores.empty() ? 0 : by_pad.scores.back());
    }
    pad_player::detach(pad);
}

// The pad's other buttons on the board: south picks up and puts down, east puts a picked tile
// down and otherwise leaves for the menu, north asks for a hint, Start pauses and resumes.
TEST_F(PadFlow, ThePadsButtonsOnTheBoard) {
    std::srand(7);
    open_game_screen();
    start_game_on_board();
    virtual_pad pad = attach_pad();
    auto one_pass = [] { pass(); };
    pad_player::step(pad, pad_player::right, false, one_pass);   // shows the cursor
    ASSERT_TRUE(tavro_keys.shown);
    for (SDL_GameControllerButton put_down : {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B}) {
        pad_player::tap(pad, SDL_CONTROLLER_BUTTON_A, one_pass);
        EXPECT_TRUE(tavro_keys.picked);
        pad_player::tap(pad, put_down, one_pass);
        EXPECT_FALSE(tavro_keys.picked);
        EXPECT_EQ(tavro.selected_x, -1);
        EXPECT_FALSE(tavro_modal_up()) << "putting a tile down stays on the board";
    }
    tavro_save.score = tavro_rules.score = 1000;
    pad_player::tap(pad, SDL_CONTROLLER_BUTTON_Y, one_pass);
    ASSERT_TRUE(settle_board());
    EXPECT_EQ(tavro_save.score, 1000 - TAVRO_HINT_COST) << "the hint costs what the hint button's does";
    pad_player::tap(pad, SDL_CONTROLLER_BUTTON_START, one_pass);
    expect_paused();
    pad_player::tap(pad, SDL_CONTROLLER_BUTTON_START, one_pass);
    ASSERT_TRUE(wait_for_board());
    EXPECT_FALSE(tavro.game_paused);
    pad_player::tap(pad, SDL_CONTROLLER_BUTTON_B, one_pass);
    EXPECT_TRUE(wait_for_panel("MainBack")) << "east with nothing picked leaves the board for the menu";
    pad_player::detach(pad);
}

// Pulling out the pad in use mid-game pauses it as a lost focus does; another pad pulled out does
// not. A pad attached again resumes the game from the pause screen and plays on.
TEST_F(PadFlow, PullingOutThePadMidGamePausesAndAPadAttachedAgainResumes) {
    std::srand(5);
    open_game_screen();
    start_game_on_board();
    virtual_pad pad = attach_pad("Player pad");
    virtual_pad spare = attach_pad("Spare pad");
    uint16_t move = 0;
    ASSERT_TRUE(tavro_find_move(nullptr, &move));
    twist_by_pad(pad, move, [] { pass(); });
    ASSERT_TRUE(settle_board());
    pad_player::detach(spare);
    passes(10);
    EXPECT_FALSE(tavro_modal_up()) << "a pad not in use is not missed";
    uint32_t play_time = tavro_save.play_time;
    pad_player::detach(pad);
    expect_paused();
    snap("pad-pulled-out");
    pass(30000);
    EXPECT_TRUE(panel_shows("Pause-Screen"));
    pad = attach_pad("Player pad");
    passes(2);
    EXPECT_TRUE(panel_shows("Pause-Screen")) << "attaching alone does not resume";
    pad_player::tap(pad, SDL_CONTROLLER_BUTTON_A, [] { pass(); });
    ASSERT_TRUE(wait_for_board());
    EXPECT_LT(tavro_save.play_time - play_time, 10000u) << "the paused time is not play time";
    ASSERT_TRUE(settle_board());
    int32_t score = tavro_save.score;
    ASSERT_TRUE(tavro_find_move(nullptr, &move));
    twist_by_pad(pad, move, [] { pass(); });
    ASSERT_TRUE(settle_board());
    EXPECT_GT(tavro_save.score, score) << "the game plays on with the pad attached again";
    pad_player::detach(pad);
}

// The pad in use pulled out while the new scenery sweeps in (a layer over the board that takes no
// input): the sweep plays on, and the game pauses once the board is back. Pulled out under the
// new-game question that the player then answers by a click, it is not missed: the player went on.
TEST_F(PadFlow, APadPulledOutUnderALevelChangePausesOnceTheBoardIsBack) {
    std::srand(6);
    open_game_screen();
    start_game_on_board();
    auto one_pass = [] { pass(); };
    virtual_pad pad = attach_pad();
    pad_player::step(pad, pad_player::right, false, one_pass);
    tavro_level_up();
    passes(10);
    ASSERT_TRUE(panel_shows("Level_Trans"));
    pad_player::detach(pad);
    passes(10);
    EXPECT_TRUE(panel_shows("Level_Trans")) << "the sweep plays on";
    EXPECT_FALSE(tavro.game_paused);
    ASSERT_TRUE(wait_until([] { return !panel_shows("Level_Trans"); }, 10000)) << "the sweep ends";
    expect_paused();
    snap("paused-after-the-sweep");
    click(400, 300);
    ASSERT_TRUE(wait_for_board());
    EXPECT_FALSE(tavro.game_paused);

    pad = attach_pad();
    pad_player::step(pad, pad_player::left, false, one_pass);
    click_button("newgame-button-clicked");
    ASSERT_TRUE(wait_for_panel("NewGameDialog"));
    passes(20);
    pad_player::detach(pad);
    passes(5);
    click_button("newgame/cancel");
    ASSERT_TRUE(wait_for_board());
    passes(20);
    EXPECT_FALSE(tavro.game_paused) << "the click went on without the pad";
    EXPECT_FALSE(tavro_modal_up());
}

// A lost focus in play opens the pause screen, and the loop then waits for input; focus coming
// back leaves the pause screen up, and one click, any key or any pad button goes back to the game.
TEST_F(PadFlow, AfterALostFocusOneClickKeyOrButtonResumes) {
    std::srand(9);
    open_game_screen();
    start_game_on_board();
    virtual_pad pad = attach_pad();
    auto window = [](uint8_t what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        e.window.windowID = SDL_GetWindowID(kfx_game.window);
        push(e);
    };
    struct way {
        const char *name;
        std::function<void()> resume;
    };
    auto tap = [&pad](SDL_GameControllerButton b) { return [&pad, b] { pad_player::tap(pad, b, [] { pass(); }); }; };
    auto press = [](SDL_Keycode k) { return [k] { key(k); pass(); }; };
    const way ways[] = {{"click", [] { click(400, 300); }},       {"P", press(SDLK_p)},
                        {"Space", press(SDLK_SPACE)},               {"Enter", press(SDLK_RETURN)},
                        {"Esc", press(SDLK_ESCAPE)},                {"a letter", press(SDLK_a)},
                        {"south", tap(SDL_CONTROLLER_BUTTON_A)},    {"east", tap(SDL_CONTROLLER_BUTTON_B)},
                        {"Start", tap(SDL_CONTROLLER_BUTTON_START)}};
    for (const way &w : ways) {
        SCOPED_TRACE(w.name);
        window(SDL_WINDOWEVENT_FOCUS_LOST);
        expect_paused();
        window(SDL_WINDOWEVENT_FOCUS_GAINED);
        passes(3);
        EXPECT_EQ(kfx_game.paused, 0) << "focus back: the loop runs again";
        EXPECT_TRUE(panel_shows("Pause-Screen")) << "focus back does not resume by itself";
        // A pad's direction, a key's repeat or a modifier alone is no answer.
        pad_player::flick(pad, pad_player::left, [] { pass(); });
        SDL_Event repeat{};
        repeat.type = SDL_KEYDOWN;
        repeat.key.keysym.sym = SDLK_p;
        repeat.key.repeat = 1;
        push(repeat);
        key(SDLK_LALT);
        passes(2);
        EXPECT_TRUE(panel_shows("Pause-Screen"));
        w.resume();
        ASSERT_TRUE(wait_for_board());
        EXPECT_FALSE(tavro.game_paused);
        ASSERT_TRUE(settle_board());
    }
    pad_player::detach(pad);
}

}  // namespace

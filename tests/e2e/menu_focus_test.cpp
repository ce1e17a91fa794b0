// Every screen by keys alone, over the real content and main loop: walks from the main menu (or the
// resume question) to each menu, dialog and panel and back, moving the focus with Tab and the arrows
// and pressing with Enter, Space or Esc, each screen starting on its most likely choice; the help's
// pages turned by keys; the focus kept per screen and hidden by the mouse; and a few focused
// screens looked at (TAVRO_SCREENSHOT).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow_world.h"
#include "kfx_focus.h"
#include "pad_player.h"
#include "tavro_keys.h"
#include "znet_testkit.h"
#include "znet_world.h"

// The pool poisons the blocks on its free lists; the leak checker must still follow their links.
extern "C" const char *__lsan_default_options() { return "use_poisoned=1"; }

namespace {

using namespace game_player;
using znet_world::wait_until;

// The command of the focused choice, "" when it sends none, "<none>" with no focus.
std::string focused() {
    int i = focus_index();
    return i < 0 ? "<none>" : focus_choice_command(static_cast<uint32_t>(i));
}

std::string choices() {
    std::string all;
    for (uint32_t i = 0; i < focus_choice_count(); i++) all += std::string(" \"") + focus_choice_command(i) + "\"";
    return all.empty() ? " none" : all;
}

// The top layer plays the movie, as its base screen or as a panel (or a part of a panel's group).
bool on_screen(const std::string &movie) { return znet_world::shows(movie) || flow_world::panel_shows(movie); }

// The screen's buttons are live (a dialog's buttons are pictures while it drops in, the game's
// panel rolls in), and one sends the command when one is named.
bool choices_live(const char *command = nullptr) {
    return wait_until(
        [&] {
            bool found = !command;
            for (uint32_t i = 0; !found && i < focus_choice_count(); i++) found = std::string(focus_choice_command(i)) == command;
            return found && focus_index() >= 0;
        },
        4000);
}

// One step of a walk.
enum class act {
    shows,     // the movie comes up (within 20 s: a login may take its time) and comes to rest
    focus,     // the focused choice sends the command (before any move: the screen's default)
    choose,    // Tab until the focused choice sends the command, then Enter
    key,       // one key press
    pad,       // one press of a pad's button (the d-pad's too)
    pad_choose,   // the pad's back (select) button until the focused choice sends the command, then south
    board,     // no panel covers the game any more
    type,      // letters typed, one key each
    twist,     // one twist that scores, played by keys
    dry,       // the board runs dry: the game ends
    named,     // a row of the high-score file has the name
};
struct step {
    act what;
    const char *arg;
    SDL_Keycode sym;
};
step shows(const char *movie) { return {act::shows, movie, 0}; }
step focus(const char *command) { return {act::focus, command, 0}; }
step choose(const char *command) { return {act::choose, command, 0}; }
step press(SDL_Keycode sym) { return {act::key, nullptr, sym}; }
step board() { return {act::board, nullptr, 0}; }
step tap(SDL_GameControllerButton button) { return {act::pad, nullptr, static_cast<SDL_Keycode>(button)}; }
step pad_choose(const char *command) { return {act::pad_choose, command, 0}; }
step type(const char *text) { return {act::type, text, 0}; }
step twist() { return {act::twist, nullptr, 0}; }
step dry() { return {act::dry, nullptr, 0}; }
step named(const char *name) { return {act::named, name, 0}; }

// The pad of the walks played by pad.
pad_player::virtual_pad walk_pad;

void run_step(const step &s) {
    switch (s.what) {
    case act::shows:
        ASSERT_TRUE(wait_until([&] { return on_screen(s.arg); }, 20000))
            << "\"" << s.arg << "\" never came; panels:" << flow_world::joined(flow_world::panel_movies());
        passes(20);   // at rest, its buttons live
        break;
    case act::focus:
        ASSERT_TRUE(choices_live()) << "no choice to focus; panels:" << flow_world::joined(flow_world::panel_movies());
        // A dialog's buttons go live as its parts come to rest; the focus follows the default.
        wait_until([&] { return focused() == s.arg; }, 2000);
        EXPECT_TRUE(focus_shown());
        EXPECT_EQ(focused(), s.arg) << "choices:" << choices();
        pass();
        znet_world::snap(s.arg[0] ? s.arg : "unnamed");
        break;
    case act::choose: {
        ASSERT_TRUE(choices_live(s.arg)) << "no choice to focus; panels:" << flow_world::joined(flow_world::panel_movies());
        for (uint32_t n = 0; focused() != s.arg; n++) {
            ASSERT_LE(n, focus_choice_count()) << "Tab never reaches \"" << s.arg << "\"; choices:" << choices();
            key(SDLK_TAB);
            pass();
        }
        key(SDLK_RETURN);
        passes(3);
        break;
    }
    case act::key:
        key(s.sym);
        passes(3);
        break;
    case act::pad:
        ASSERT_NE(walk_pad.joystick, nullptr) << "the walk has no pad";
        pad_player::tap(walk_pad, static_cast<SDL_GameControllerButton>(s.sym), [] { pass(); });
        passes(2);
        break;
    case act::pad_choose: {
        ASSERT_NE(walk_pad.joystick, nullptr) << "the walk has no pad";
        ASSERT_TRUE(choices_live(s.arg)) << "no choice to focus; panels:" << flow_world::joined(flow_world::panel_movies());
        for (uint32_t n = 0; !focus_shown() || focused() != s.arg; n++) {
            ASSERT_LE(n, focus_choice_count()) << "the pad never reaches \"" << s.arg << "\"; choices:" << choices();
            pad_player::tap(walk_pad, SDL_CONTROLLER_BUTTON_BACK, [] { pass(); });
        }
        znet_world::snap(s.arg);
        pad_player::tap(walk_pad, SDL_CONTROLLER_BUTTON_A, [] { pass(); });
        passes(2);
        break;
    }
    case act::board:
        ASSERT_TRUE(wait_until([] { return !tavro_modal_up() && board_settled(); }, 20000))
            << "the game is still covered; panels:" << flow_world::joined(flow_world::panel_movies());
        passes(2);
        break;
    case act::type:
        for (const char *c = s.arg; *c; c++) key(*c == ' ' ? SDLK_SPACE : static_cast<SDL_Keycode>(*c));
        pass();
        break;
    case act::dry:
        for (int x = 0; x < TAVRO_BOARD_SIZE; x++)
            for (int y = 0; y < TAVRO_BOARD_SIZE; y++) tavro_set_cell(x, y, (x + 2 * y) % TAVRO_COLOURS + 1, -1);
        tavro_settle();
        break;
    case act::twist: {
        uint16_t move = 0;
        ASSERT_TRUE(tavro_find_move(nullptr, &move));
        twist_by_keys(move, [] { pass(); });
        ASSERT_TRUE(settle());
        EXPECT_GT(tavro_save.score, 0);
        break;
    }
    case act::named: {
        bool found = false;
        for (const auto &row : flow_world::scores_in_file()) found |= row.second == s.arg;
        EXPECT_TRUE(found) << "no row named \"" << s.arg << "\"";
        break;
    }
    }
}

// Where a walk starts: the main menu with no game, or the resume question over a saved game.
enum class start { menu, saved_game };
// Which score service the online panels reach.
enum class service { none, stopped, running };

struct walk {
    const char *name;
    start from;
    service online;
    std::vector<step> steps;
    bool by_pad = false;
    bool tips = false;   // the first level's tips during play
};

// From the main menu into a game, through the help shown before every game.
std::vector<step> into_game(std::vector<step> then) {
    std::vector<step> steps = {shows("MainMenu"), focus("newgame/mainmenu"), press(SDLK_RETURN), shows("HelpMain"),
                               focus("helpcontinue/help"), press(SDLK_SPACE), board()};
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

const std::vector<walk> &walks() {
    static const std::vector<walk> table = {
        {"high scores and back by their button", start::menu, service::none,
         {shows("MainMenu"), focus("newgame/mainmenu"), choose("highscores/mainmenu"), shows("HighScoresDialog"),
          focus("hscontinue"), press(SDLK_RETURN), shows("MainMenu"), focus("highscores/mainmenu")}},
        {"high scores and back by Esc", start::menu, service::none,
         {shows("MainMenu"), focus("newgame/mainmenu"), press(SDLK_DOWN), focus("daily/mainmenu"), press(SDLK_DOWN),
          focus("highscores/mainmenu"), press(SDLK_SPACE),
          shows("HighScoresDialog"), press(SDLK_ESCAPE), shows("MainMenu")}},
        {"options, every choice, and back by OK", start::menu, service::none,
         {shows("MainMenu"), choose("options/mainmenu"), shows("Options-Dialog"), focus("music-slider-release"),
          press(SDLK_DOWN), focus("effects-slider-release"), press(SDLK_DOWN), focus("toggle-fullscreen"),
          press(SDLK_DOWN), focus("toggle-help"), press(SDLK_END), focus("language/options"), press(SDLK_LEFT),
          focus("accept/options"), press(SDLK_HOME), focus("music-slider-release"), choose("accept/options"),
          shows("MainMenu"), focus("options/mainmenu")}},
        {"options and back by Esc", start::menu, service::none,
         {shows("MainMenu"), choose("options/mainmenu"), shows("Options-Dialog"), press(SDLK_ESCAPE), shows("MainMenu")}},
        {"the main menu's last choice is Quit", start::menu, service::none,
         {shows("MainMenu"), focus("newgame/mainmenu"), press(SDLK_END), focus("quit/mainmenu"), press(SDLK_UP), focus("updates-button-clicked")}},
        {"a game, the pause and back", start::menu, service::none,
         into_game({press(SDLK_p), shows("Pause-Screen"), press(SDLK_RETURN), board()})},
        {"the main menu over the game and back by Esc", start::menu, service::none,
         into_game({press(SDLK_ESCAPE), shows("MainBack"), focus("backtogame/mainmenu"), press(SDLK_ESCAPE), board(),
                    press(SDLK_ESCAPE), shows("MainBack"), press(SDLK_RETURN), board()})},
        {"the new-game question from the game's panel, cancelled", start::menu, service::none,
         into_game({press(SDLK_TAB), choose("newgame-button-clicked"), shows("NewGameDialog"), focus("newgame/newgame"),
                    press(SDLK_RIGHT), focus("newgame/cancel"), press(SDLK_RETURN), board()})},
        {"the help from the game's panel, closed by Esc", start::menu, service::none,
         into_game({press(SDLK_TAB), choose("help-button-clicked"), shows("HelpMain"), focus("helpcontinue/help"),
                    press(SDLK_ESCAPE), board()})},
        {"the online panels when the service cannot be reached", start::menu, service::stopped,
         into_game({press(SDLK_TAB), choose("znet_icon_clicked"), shows("ZNet_Name_Dlg"), focus("znet_dlg_continue"),
                    press(SDLK_RETURN), shows("ZNet_Loc_Dlg"), focus("znet_dlg_continue"), press(SDLK_RETURN),
                    shows("ZNet_Fail_Dlg"), focus("znet_dlg_continue"), press(SDLK_SPACE), shows("ZNet_Max"),
                    focus("znet_max_back_to_game"), press(SDLK_RETURN), board()})},
        // The name and place are those the walk before gave: the daily logs in with them at once.
        {"the daily challenge when the service cannot be reached, and back", start::menu, service::stopped,
         {shows("MainMenu"), focus("newgame/mainmenu"), press(SDLK_DOWN), focus("daily/mainmenu"), press(SDLK_RETURN),
          shows("Daily_Panel"), focus("daily_menu"), press(SDLK_RETURN), shows("MainMenu"), focus("newgame/mainmenu")}},
        {"the online panels with the service", start::menu, service::running,
         into_game({press(SDLK_TAB), choose("znet_icon_clicked"), shows("ZNet_Name_Dlg"), press(SDLK_RETURN),
                    shows("ZNet_Loc_Dlg"), press(SDLK_RETURN), shows("ZNet_Success_Dlg"), focus("znet_dlg_continue"),
                    press(SDLK_RETURN), shows("ZNet_Max"), focus("znet_max_back_to_game"), press(SDLK_SPACE), board(),
                    press(SDLK_TAB), choose("znet_disconnect"), board()})},
        {"game over, the name entry and the next game", start::menu, service::none,
         into_game({twist(), dry(), shows("Game-Over-Dialog"), focus("game-over-continue"), press(SDLK_RETURN),
                    shows("HighScoresDialog"), focus("hscontinue"), type("al b"), press(SDLK_RETURN),
                    named("al b"), shows("HelpMain"), press(SDLK_RETURN), board()})},
        {"the resume question, yes", start::saved_game, service::none,
         {shows("ResumeGameDialog"), focus("yes-resume-game"), press(SDLK_RETURN), shows("HelpMain"),
          press(SDLK_RETURN), board()}},
        {"the resume question, no", start::saved_game, service::none,
         {shows("ResumeGameDialog"), focus("yes-resume-game"), press(SDLK_RIGHT), focus("no-resume-game"),
          press(SDLK_RETURN), shows("MainMenu"), focus("newgame/mainmenu")}},
        {"a tip during play, left by Esc", start::menu, service::none,
         {shows("MainMenu"), focus("newgame/mainmenu"), press(SDLK_RETURN), shows("HelpMain"), press(SDLK_RETURN),
          shows("Ctx-Help-On-Move-0"), focus("ctx-help-continue"), press(SDLK_ESCAPE), board()},
         false, true},
        // The same moves by a pad alone: the d-pad moves, south presses, east goes back.
        {"high scores and back, by pad", start::menu, service::none,
         {shows("MainMenu"), focus("newgame/mainmenu"), tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN), focus("daily/mainmenu"),
          tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN), focus("highscores/mainmenu"),
          tap(SDL_CONTROLLER_BUTTON_A), shows("HighScoresDialog"), focus("hscontinue"), tap(SDL_CONTROLLER_BUTTON_B),
          shows("MainMenu"), focus("highscores/mainmenu"), tap(SDL_CONTROLLER_BUTTON_A), shows("HighScoresDialog"),
          tap(SDL_CONTROLLER_BUTTON_A), shows("MainMenu")},
         true},
        {"options and back, by pad", start::menu, service::none,
         {shows("MainMenu"), focus("newgame/mainmenu"), tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
          tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN), tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN), focus("options/mainmenu"), tap(SDL_CONTROLLER_BUTTON_A),
          shows("Options-Dialog"), focus("music-slider-release"), tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
          focus("effects-slider-release"), tap(SDL_CONTROLLER_BUTTON_B), shows("MainMenu"), focus("options/mainmenu")},
         true},
        {"into a game through the help, by pad", start::menu, service::none,
         {shows("MainMenu"), focus("newgame/mainmenu"), tap(SDL_CONTROLLER_BUTTON_A), shows("HelpMain"),
          focus("helpcontinue/help"), tap(SDL_CONTROLLER_BUTTON_A), board()},
         true},
        {"the pause and the main menu over the game, by pad", start::menu, service::none,
         {shows("MainMenu"), focus("newgame/mainmenu"), tap(SDL_CONTROLLER_BUTTON_A), shows("HelpMain"),
          tap(SDL_CONTROLLER_BUTTON_A), board(), tap(SDL_CONTROLLER_BUTTON_START), shows("Pause-Screen"),
          tap(SDL_CONTROLLER_BUTTON_A), board(), tap(SDL_CONTROLLER_BUTTON_B), shows("MainBack"),
          focus("backtogame/mainmenu"), tap(SDL_CONTROLLER_BUTTON_B), board()},
         true},
        {"the game's panel, the new-game question and the help, by pad", start::menu, service::none,
         {shows("MainMenu"), focus("newgame/mainmenu"), tap(SDL_CONTROLLER_BUTTON_A), shows("HelpMain"),
          tap(SDL_CONTROLLER_BUTTON_A), board(), pad_choose("newgame-button-clicked"), shows("NewGameDialog"),
          focus("newgame/newgame"), tap(SDL_CONTROLLER_BUTTON_B), board(), pad_choose("help-button-clicked"),
          shows("HelpMain"), tap(SDL_CONTROLLER_BUTTON_DPAD_UP), tap(SDL_CONTROLLER_BUTTON_A),
          tap(SDL_CONTROLLER_BUTTON_B), board()},
         true},
        {"the resume question, no, by pad", start::saved_game, service::none,
         {shows("ResumeGameDialog"), focus("yes-resume-game"), tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
          focus("no-resume-game"), tap(SDL_CONTROLLER_BUTTON_A), shows("MainMenu")},
         true},
    };
    return table;
}

class MenuFocus : public znet_world::ZnetWorld {
protected:
    static void SetUpTestSuite() {
        ZnetWorld::SetUpTestSuite();
        pad_player::start_pads();
    }
    void SetUp() override {
        ZnetWorld::SetUp();
        tavro_keys_reset();
        tavro_prefs.help_at_start = true;
        kfx_game.music_volume = kfx_game.effects_volume = 0.75f;
        kfx_game.full_screen = 0;
    }
    void TearDown() override {
        ZnetWorld::TearDown();
        tavro_keys_reset();
    }

    static void open_game_screen() {
        tavro_load_prefs();
        tavro.ctx_help_on = false;   // the first level's tips are not on these walks
        tavro_load_scores();
        tavro_open_game_screen();
        pass();
    }

    // A game in progress left in its file, and the game screen opened anew over it.
    static void leave_a_saved_game() {
        open_game_screen();
        for (const step &s : into_game({})) {
            run_step(s);
            if (testing::Test::HasFatalFailure()) return;
        }
        kfx_methods->before_exit();   // what quitting does before the program ends
        screen_test::reset_world(false);
        open_game_screen();
    }
};

TEST_F(MenuFocus, EveryScreenIsReachedAndLeftByKeysAlone) {
    for (const walk &w : walks()) {
        SCOPED_TRACE(w.name);
        screen_test::reset_world();
        tavro_znet_reset();
        tavro_keys_reset();
        for (const char *file : {"tvr.cnf", "highscores.cnf", "tvr.save"}) screen_test::remove_file(file);
        znet_test::service online;
        if (w.online != service::none) {
            ASSERT_TRUE(online.start(znet_test::store::sqlite)) << online.error;
            if (w.online == service::stopped) online.stop();
        }
        znet_world::use_service(w.online == service::none ? "http://127.0.0.1:9/" : online.url);
        std::srand(11);
        if (w.by_pad) {
            walk_pad = pad_player::attach();
            pass();   // the loop hears of it before its first press
        }
        if (w.from == start::saved_game)
            leave_a_saved_game();
        else
            open_game_screen();
        tavro.ctx_help_on = w.tips;
        if (HasFatalFailure()) return;
        for (size_t i = 0; i < w.steps.size(); i++) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            run_step(w.steps[i]);
            if (HasFatalFailure()) break;
        }
        pad_player::detach(walk_pad);
        pass();
        if (HasFatalFailure()) return;
    }
}

// The pointer hides the focus and a click still does what it did; the first key after it shows the
// focus where it was without moving it, and Enter presses even a hidden focus on a dialog. On the
// game's own screen the arrows and Enter are the board's until Tab shows the focus on its panel,
// and Esc gives them back.
TEST_F(MenuFocus, ThePointerHidesTheFocusAndTheFirstKeyShowsIt) {
    open_game_screen();
    run_step(shows("MainMenu"));
    run_step(focus("newgame/mainmenu"));
    run_step(press(SDLK_DOWN));
    run_step(press(SDLK_DOWN));
    motion(100, 100);
    pass();
    EXPECT_FALSE(focus_shown());
    key(SDLK_DOWN);
    pass();
    EXPECT_TRUE(focus_shown());
    EXPECT_EQ(focused(), "highscores/mainmenu") << "shown where it was, not moved";
    motion(100, 100);
    pass();
    key(SDLK_RETURN);
    passes(3);
    ASSERT_NO_FATAL_FAILURE(run_step(shows("HighScoresDialog")));
    run_step(press(SDLK_ESCAPE));

    // Back on the main menu, its focus as it was left; into a game.
    for (const step &s : {shows("MainMenu"), focus("highscores/mainmenu"), choose("newgame/mainmenu"), shows("HelpMain"),
                          press(SDLK_RETURN), board()}) {
        run_step(s);
        if (HasFatalFailure()) return;
    }
    EXPECT_FALSE(focus_shown()) << "the board has the keys";
    key(SDLK_RIGHT);
    pass();
    EXPECT_TRUE(tavro_keys.shown) << "an arrow shows the board's cursor";
    key(SDLK_TAB);
    pass();
    EXPECT_TRUE(focus_shown());
    int cursor_x = tavro_keys.cursor_x;
    key(SDLK_DOWN);
    pass();
    EXPECT_EQ(tavro_keys.cursor_x, cursor_x);
    EXPECT_EQ(tavro_keys.cursor_y, 3) << "the arrows move the panel's focus, not the cursor";
    key(SDLK_ESCAPE);
    pass();
    EXPECT_FALSE(focus_shown());
    EXPECT_FALSE(tavro_modal_up()) << "Esc left the panel's focus, not the game";
    key(SDLK_DOWN);
    pass();
    EXPECT_EQ(tavro_keys.cursor_y, 4) << "the arrows are the board's again";
}

// Left and Right step the focused volume knob a tenth of its track, as a drag would set it, and
// leave the focus on the knob; with the sound off the first step turns it on from silence.
TEST_F(MenuFocus, TheVolumeKnobsStepByLeftAndRight) {
    open_game_screen();
    for (const step &s : {shows("MainMenu"), choose("options/mainmenu"), shows("Options-Dialog"),
                          focus("music-slider-release")}) {
        run_step(s);
        if (HasFatalFailure()) return;
    }
    kfx_node *knob = tavro_shown_node(nullptr, "%Music-Slider");
    const kfx_node *track = kfx_methods->find_movie("%Music-Slider-Params");
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(track, nullptr);
    auto knob_at = [&](float volume) { return track->motion.start_pos.x + (track->size.x - track->motion.start_pos.x) * volume; };

    for (int i = 0; i < 9; i++) key(SDLK_LEFT);
    passes(2);
    EXPECT_FLOAT_EQ(kfx_game.music_volume, 0.0f) << "stops at the left end";
    key(SDLK_RIGHT);
    key(SDLK_RIGHT);
    passes(2);
    EXPECT_NEAR(kfx_game.music_volume, 0.2f, 1e-5);
    EXPECT_NEAR(knob->motion.pos.x, knob_at(0.2f), 0.01f);
    EXPECT_EQ(focused(), "music-slider-release") << "the focus stays on the knob it moved";
    key(SDLK_DOWN);
    key(SDLK_RIGHT);
    passes(2);
    EXPECT_NEAR(kfx_game.effects_volume, 0.85f, 1e-5);
    EXPECT_NEAR(kfx_game.music_volume, 0.2f, 1e-5);

    snd_set_enabled(0);
    key(SDLK_UP);
    key(SDLK_RIGHT);
    passes(2);
    EXPECT_TRUE(snd_enabled());
    EXPECT_NEAR(kfx_game.music_volume, 0.1f, 1e-5);
    EXPECT_FLOAT_EQ(kfx_game.effects_volume, 0.0f);
    pass();
    znet_world::snap("volume-stepped");
    run_step(press(SDLK_ESCAPE));
    run_step(shows("MainMenu"));
    tavro_load_prefs();
    EXPECT_NEAR(kfx_game.music_volume, 0.1f, 1e-5) << "kept as the options close";
}

}  // namespace

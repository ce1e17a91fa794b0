// The menus and dialogs through the layer stack's frame passes: events go through the event pass,
// commands through the report pass, on the virtual clock; the preferences, the high-score table and
// the saved game are real files in the test program's own data folder.
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <functional>

#include "game_fixture.h"
#include "kfx_layers.h"
#include "kfx_rand.h"
#include "kfx_surface.h"
#include "kfx_video.h"
#include "menus_world.h"
#include "tavro_levels.h"

namespace {

using game_test::start_clock;

class MenusTest : public screen_test::ScreenFixture {
protected:
    std::vector<std::string> music;   // every music movie started, in order
    static inline bool mixer_open = false;

    static void SetUpTestSuite() {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        mixer_open = SDL_Init(SDL_INIT_AUDIO) == 0 && Mix_OpenAudioDevice(22050, AUDIO_S16LSB, 2, 1024, nullptr, 0) == 0;
    }
    static void TearDownTestSuite() {
        if (mixer_open) Mix_CloseAudio();
        SDL_Quit();
    }

    void SetUp() override {
        menus_test::load_movies_once();
        menus_test::reset_world();
        start_clock(10000);
        std::srand(1234);
    }
    void TearDown() override { menus_test::reset_world(); }

    void note_music() {
        for (uint32_t i = 0; i < tavro_music_started.count; i++) music.emplace_back(vec_at<kfx_node>(&tavro_music_started, i)->name);
    }
    void noted() override { note_music(); }
    void frames(int n) {
        for (int i = 0; i < n; i++) frame();
    }
    // A command as the dialog's movie would send it, through the report pass.
    void command(const char *text) {
        reports_append(text, nullptr, 0, 0, 0);
        note_reports();
        layer_frame_report_pass(&report_list);
        reports_clear();
        note_music();
    }
    kfx_screen *top_panel() const {
        kfx_layer *top = layer_top();
        return top && top->panels.count ? static_cast<kfx_screen *>(vec_get(&top->panels, top->panels.count - 1)) : nullptr;
    }
    kfx_node *top_instance() const {
        kfx_screen *panel = top_panel();
        return panel && panel->instances.count ? vec_at<kfx_node>(&panel->instances, 0) : nullptr;
    }
    // The movie the top panel plays ("" for a built sequence or no panel).
    std::string top_movie() const {
        kfx_node *n = top_instance();
        return n && n->name ? n->name : "";
    }
    bool run_until_top(const std::string &name, int limit = 300) {
        for (int i = 0; i < limit && top_movie() != name; i++) frame();
        return top_movie() == name;
    }
    bool settle_game() {
        for (int i = 0; i < 6000; i++) {
            frame();
            if (on_game_screen() && tavro_input_lock <= 0 && tavro_game_blocking.count == 0) return true;
        }
        return false;
    }
    // The main menu's new game, without the help before it: the board dealt and quiet.
    void start_game() {
        tavro_set_help_at_start(false);
        tavro.ctx_help_on = false;   // the first level's help panels have tests of their own
        tavro_open_game_screen();
        ASSERT_EQ(top_movie(), "MainMenu");
        command("newgame/mainmenu");
        ASSERT_TRUE(settle_game());
        ASSERT_EQ(tavro_save.game_in_progress, 1);
        seen.clear();
        music.clear();
    }
    bool saw(const std::string &text) const { return std::find(seen.begin(), seen.end(), text) != seen.end(); }
    std::string last_music() const { return music.empty() ? "" : music.back(); }

    // The preferences file's lines, unmasked.
    static std::string prefs_text() {
        std::string bytes = menus_test::read_file("tvr.cnf");
        for (char &c : bytes) c = static_cast<char>(c & 0x7f);
        return bytes;
    }
};

// A score that takes a row of the table: the statistics fill the dialog, which continues to the name
// entry; 20 typed characters keep 16, Q types, Backspace removes, Esc closes and the name is saved;
// a new game follows at once.
TEST_F(MenusTest, RankingGameOverLeadsThroughTheDialogToTheNameEntry) {
    start_game();
    tavro_save.score = 500;
    tavro_save.tiles_removed = 42;
    tavro_save.best_group_score = -7;
    tavro_save.super_tiles_exploded = 3;
    tavro_save.play_time = 3725000;
    tavro.play_tick = kfx_game.real_clock.now;
    tavro_game_over();
    EXPECT_EQ(tavro_save.game_in_progress, 0);
    EXPECT_EQ(tavro.hs_rank, 1) << "8191, 500, 127, 31, 7";
    EXPECT_FALSE(menus_test::file_exists("tvr.save"));
    EXPECT_EQ(top_movie(), "Game-Over-Sequence");

    ASSERT_TRUE(run_until_top("Game-Over-Dialog-Down"));
    EXPECT_TRUE(saw("Game-Over-Sequence")) << "the dialog slides down after the sequence";
    ASSERT_TRUE(run_until_top("Game-Over-Dialog"));
    frames(20);
    EXPECT_EQ(top_movie(), "Game-Over-Dialog") << "the dialog waits for the player";
    struct label { const char *name, *text; } labels[] = {
        {"%GO-Tiles", "42"}, {"%GO-Time", "1h 2m 5s"}, {"%GO-BScore", "-7"}, {"%GO-STiles", "3"}, {"%GO-Score", "500"}};
    for (const label &l : labels) EXPECT_STREQ(tavro_instance(l.name)->text, l.text) << l.name;

    key(SDLK_ESCAPE);
    ASSERT_TRUE(run_until_top("HighScoresDialog"));
    EXPECT_TRUE(saw("Game-Over-Dialog-Up"));
    ASSERT_NE(tavro_editing_label, nullptr);
    EXPECT_STREQ(tavro_editing_label->name, "%HS-Name-1");
    EXPECT_TRUE(tavro_editing_label->text_flags & TEXT_EDITABLE);
    EXPECT_STREQ(tavro_editing_label->text, "");
    EXPECT_STREQ(movie_find_in(tavro_names_and_scores, "%HS-Score-1")->text, "500");
    EXPECT_STREQ(movie_find_in(tavro_names_and_scores, "%HS-Score-0")->text, "8191");

    for (char c : std::string("abcdefghijklmnopqrst")) key(c);
    EXPECT_STREQ(tavro_editing_label->text, "abcdefghijklmnop");
    key(SDLK_BACKSPACE);
    key(SDLK_DELETE);
    key(SDLK_q);
    key(SDLK_SPACE);
    key(SDLK_F1);
    EXPECT_STREQ(tavro_editing_label->text, "abcdefghijklmnq ");
    EXPECT_EQ(top_movie(), "HighScoresDialog") << "Q types here";

    key(SDLK_ESCAPE);
    EXPECT_EQ(tavro_editing_label, nullptr);
    EXPECT_EQ(tavro.hs_rank, -1);
    std::string file = menus_test::read_file("highscores.cnf");
    ASSERT_EQ(file.size(), 4u + 5 * 40);
    tavro_score_row row;
    std::memcpy(&row, file.data() + 4 + 40, sizeof row);
    EXPECT_EQ(row.score, 500);
    EXPECT_STREQ(row.name, "abcdefghijklmnq ");
    ASSERT_TRUE(settle_game());
    EXPECT_TRUE(saw("HighScoresDialog-Up"));
    EXPECT_TRUE(saw("newgame-confirmed"));
    EXPECT_EQ(tavro_save.game_in_progress, 1) << "the next game follows the name entry";
}

// A score below every entry goes from the dialog straight back to the main menu and its music,
// however the player continues.
TEST_F(MenusTest, GameOverBelowTheTableGoesToTheMainMenu) {
    enum class way { command, escape, q };
    for (way w : {way::command, way::escape, way::q}) {
        SCOPED_TRACE(static_cast<int>(w));
        menus_test::reset_world();
        start_game();
        tavro_save.score = 2;
        tavro_game_over();
        EXPECT_EQ(tavro.hs_rank, -1);
        ASSERT_TRUE(run_until_top("Game-Over-Dialog"));
        switch (w) {
        case way::command: command("game-over-continue"); break;
        case way::escape: key(SDLK_ESCAPE); break;
        case way::q: key(SDLK_q); break;
        }
        EXPECT_NE(top_movie(), "Game-Over-Dialog");
        ASSERT_TRUE(run_until_top("MainMenu"));
        frame();
        EXPECT_EQ(last_music(), "Music-Menu");
        EXPECT_FALSE(saw("HighScoresDialog-Up"));
        EXPECT_EQ(tavro_names_and_scores, nullptr) << "no table was shown";
        for (uint32_t i = 0; i < tavro_high_scores.count; i++) EXPECT_NE(tavro_score_at(i)->score, 2);
        EXPECT_FALSE(menus_test::file_exists("highscores.cnf"));
    }
}

// Grabbing the music knob with the sound off turns it on with both volumes at 0; the drag follows
// the pointer along the track and the mixer with it; accepting writes the volumes.
TEST_F(MenusTest, OptionsSlidersSetTheVolumesAndAcceptSavesThem) {
    tavro_open_game_screen();
    snd_set_enabled(0);
    command("options/mainmenu");
    ASSERT_EQ(top_movie(), "Options-Dialog");
    kfx_node *knob = movie_find_in(top_instance(), "%Music-Slider");
    ASSERT_NE(knob, nullptr);
    EXPECT_FLOAT_EQ(knob->motion.start_pos.x, menus_test::TRACK_MIN) << "silent: the knob stands at 0";
    frame();

    mouse(SDL_MOUSEMOTION, menus_test::TRACK_MIN, menus_test::MUSIC_Y);
    frame();
    mouse(SDL_MOUSEBUTTONDOWN, menus_test::TRACK_MIN, menus_test::MUSIC_Y);
    frames(2);
    EXPECT_TRUE(saw("music-slider-grab"));
    EXPECT_TRUE(tavro_music_grab);
    mouse(SDL_MOUSEMOTION, 300, menus_test::MUSIC_Y + 5);
    EXPECT_EQ(snd_enabled(), 1);
    EXPECT_EQ(kfx_game.effects_volume, 0.0f);
    EXPECT_FLOAT_EQ(kfx_game.music_volume, 0.25f);
    EXPECT_EQ(last_music(), "Music-Menu");
    EXPECT_FLOAT_EQ(knob->motion.pos.y, menus_test::MUSIC_Y) << "the knob stays on its track";
    frame();

    // A slow drag still reaches the mixer.
    for (float x = 300; x <= 340; x += 1) mouse(SDL_MOUSEMOTION, x, menus_test::MUSIC_Y);
    EXPECT_FLOAT_EQ(kfx_game.music_volume, 0.35f);
    if (mixer_open) {
        EXPECT_NEAR(Mix_VolumeMusic(-1), 44, 1);
    }
    mouse(SDL_MOUSEMOTION, 900, menus_test::MUSIC_Y);
    EXPECT_FLOAT_EQ(kfx_game.music_volume, 1.0f);
    EXPECT_FLOAT_EQ(knob->motion.start_pos.x, menus_test::TRACK_MAX);
    if (mixer_open) {
        EXPECT_EQ(Mix_VolumeMusic(-1), 128);
    }
    frame();
    mouse(SDL_MOUSEBUTTONUP, 900, menus_test::MUSIC_Y);
    EXPECT_FALSE(tavro_music_grab) << "no button held, no grab";
    mouse(SDL_MOUSEMOTION, 100, menus_test::MUSIC_Y);
    EXPECT_FLOAT_EQ(kfx_game.music_volume, 1.0f);

    // The effects knob, from 0: its release plays a sample at the new volume.
    mouse(SDL_MOUSEMOTION, menus_test::TRACK_MIN, menus_test::EFFECTS_Y);
    frame();
    mouse(SDL_MOUSEBUTTONDOWN, menus_test::TRACK_MIN, menus_test::EFFECTS_Y);
    frames(2);
    EXPECT_TRUE(tavro_effects_grab);
    mouse(SDL_MOUSEMOTION, 400, menus_test::EFFECTS_Y);
    EXPECT_FLOAT_EQ(kfx_game.effects_volume, 0.5f);
    EXPECT_FLOAT_EQ(kfx_game.music_volume, 1.0f);
    frame();
    mouse(SDL_MOUSEBUTTONUP, 400, menus_test::EFFECTS_Y);
    frames(3);
    EXPECT_TRUE(saw("effects-slider-release"));
    EXPECT_TRUE(saw("Audio-Button"));

    key(SDLK_ESCAPE);
    std::string prefs = prefs_text();
    EXPECT_NE(prefs.find("pref-music-volume=1.000\n"), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("pref-effects-volume=0.500\n"), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("pref-audio=true\n"), std::string::npos) << prefs;
    ASSERT_TRUE(run_until_top("MainMenu"));
    EXPECT_TRUE(saw("Options-Dialog-Up"));
}

// The options open with the knobs at the volumes and the toggles at the settings; the help toggle
// turns context help off and on with its counters.
TEST_F(MenusTest, OptionsShowTheSettingsAndToggleContextHelp) {
    tavro_open_game_screen();
    kfx_game.music_volume = 0.5f;
    kfx_game.effects_volume = 0.25f;
    command("options/mainmenu");
    kfx_node *dialog = top_instance();
    EXPECT_FLOAT_EQ(movie_find_in(dialog, "%Music-Slider")->motion.start_pos.x, 400);
    EXPECT_FLOAT_EQ(movie_find_in(dialog, "%Effects-Slider")->motion.start_pos.x, 300);
    EXPECT_EQ(movie_find_in(dialog, "%Fullscreen-Toggle")->toggle_set, 0);
    EXPECT_EQ(movie_find_in(dialog, "%Help-Toggle")->toggle_set, 1);
    command("toggle-help");
    EXPECT_FALSE(tavro.ctx_help_on);
    EXPECT_EQ(tavro_save.ctx_move_count, 99u);
    EXPECT_EQ(tavro_save.ctx_placed_shown, 1u);
    command("toggle-help");
    EXPECT_TRUE(tavro.ctx_help_on);
    EXPECT_EQ(tavro_save.ctx_vaporize_count, 0u);
    EXPECT_EQ(tavro_save.ctx_earned_shown, 0u);
    command("no-such-option");
    EXPECT_EQ(top_movie(), "Options-Dialog");
    command("accept/options");
    EXPECT_NE(prefs_text().find("pref-ctx-help=true\n"), std::string::npos);
}

// The full-screen toggle switches the window of the current size to full screen and back.
TEST_F(MenusTest, OptionsToggleFullScreen) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    video_apply_mode(0, 800, 600, 0);
    ASSERT_NE(kfx_game.screen, nullptr);
    tavro_open_game_screen();
    command("options/mainmenu");
    EXPECT_EQ(movie_find_in(top_instance(), "%Fullscreen-Toggle")->toggle_set, 0);
    command("toggle-fullscreen");
    EXPECT_EQ(kfx_game.full_screen, 1);
    EXPECT_TRUE(SDL_GetWindowFlags(kfx_game.window) & SDL_WINDOW_FULLSCREEN);
    command("toggle-fullscreen");
    EXPECT_EQ(kfx_game.full_screen, 0);
    EXPECT_FALSE(SDL_GetWindowFlags(kfx_game.window) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(kfx_game.screen->w, 800) << "back to the window the game was set to";
    EXPECT_EQ(kfx_game.screen->h, 600);
    command("accept/options");
    EXPECT_NE(prefs_text().find("pref-fullscreen=false\n"), std::string::npos);
    video_close();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The pause stops the play clock; the paused minute counts as no play time (on which the rules run
// the meter and a bonus round's countdown), and a click resumes the game with its music.
TEST_F(MenusTest, PauseSkipsThePausedSpan) {
    start_game();
    frames(5);
    uint32_t played = tavro_save.play_time;
    command("pause-button-clicked");
    EXPECT_TRUE(tavro.game_paused);
    EXPECT_TRUE(tavro.clock_stopped);
    EXPECT_EQ(top_movie(), "Pause-Screen");
    EXPECT_EQ(last_music(), "Music-On-Pause");
    frames(15);
    EXPECT_TRUE(saw("set-passive-mode/pause"));
    EXPECT_EQ(kfx_game.paused, 1) << "the engine waits for input";
    frame(60000);
    mouse(SDL_MOUSEBUTTONDOWN, 10, 10);
    EXPECT_TRUE(tavro.game_paused) << "a press does not resume";
    mouse(SDL_MOUSEBUTTONUP, 10, 10);
    EXPECT_FALSE(tavro.game_paused);
    EXPECT_EQ(kfx_game.paused, 0);
    EXPECT_FALSE(tavro.clock_stopped);
    EXPECT_EQ(last_music(), "Music-In-Game-Resume");
    ASSERT_TRUE(settle_game());
    EXPECT_TRUE(saw("Pause-Screen-Up"));
    frames(10);
    EXPECT_LT(tavro_save.play_time - played, 1000u);
}

// Cancelling the new-game question resumes the game with the in-game music even in a bonus round;
// confirming hides the tiles and starts a new game.
TEST_F(MenusTest, NewGameQuestionCancelsOrStartsAGame) {
    start_game();
    tavro.bonus_round_active = true;
    command("newgame-button-clicked");
    EXPECT_EQ(top_movie(), "NewGameDialog");
    EXPECT_TRUE(tavro.clock_stopped);
    EXPECT_EQ(last_music(), "Music-Menu");
    key(SDLK_ESCAPE);
    EXPECT_FALSE(tavro.clock_stopped);
    EXPECT_EQ(last_music(), "Music-In-Game-Resume");
    ASSERT_TRUE(settle_game());
    EXPECT_FALSE(saw("newgame-confirmed"));
    EXPECT_FALSE(saw("Hide-All-Tiles"));

    tavro.bonus_round_active = false;
    command("newgame-button-clicked");
    command("newgame/newgame");
    EXPECT_NE(top_movie(), "NewGameDialog");
    ASSERT_TRUE(settle_game());
    EXPECT_TRUE(saw("Hide-All-Tiles"));
    EXPECT_TRUE(saw("newgame-confirmed"));
    EXPECT_EQ(tavro_save.game_in_progress, 1);
}

// Answering no deletes the saved game and shows the main menu under the question's exit; quitting
// from there leaves no saved game.
TEST_F(MenusTest, DecliningToResumeDeletesTheSavedGame) {
    enum class way { command, escape, q };
    for (way w : {way::command, way::escape, way::q}) {
        SCOPED_TRACE(static_cast<int>(w));
        menus_test::reset_world();
        tavro_save_record saved{};
        saved.magic = TAVRO_SAVE_MAGIC;
        saved.version = TAVRO_SAVE_VERSION;
        saved.game_in_progress = 1;
        saved.score = 777;
        tavro_save = saved;
        tavro_save_game();
        ASSERT_TRUE(menus_test::file_exists("tvr.save"));
        tavro_save = tavro_save_record{};

        tavro_open_game_screen();
        EXPECT_EQ(tavro.shown_score, 777);
        EXPECT_EQ(top_movie(), "ResumeGameDialog-Down");
        ASSERT_TRUE(run_until_top("ResumeGameDialog"));
        switch (w) {
        case way::command: command("no-resume-game"); break;
        case way::escape: key(SDLK_ESCAPE); break;
        case way::q: key(SDLK_q); break;
        }
        EXPECT_FALSE(menus_test::file_exists("tvr.save"));
        EXPECT_EQ(tavro_save.score, 0);
        EXPECT_EQ(tavro.shown_score, 0);
        frame();
        ASSERT_NE(movie_find_in(top_instance(), "MainMenu"), nullptr);
        EXPECT_NE(movie_find_in(top_instance(), "ResumeGameDialog-Covered"), nullptr);
    }
    EXPECT_EXIT(command("quit/mainmenu"), testing::ExitedWithCode(0), "");
    EXPECT_FALSE(menus_test::file_exists("tvr.save"));
}

// Answering yes starts the saved game, after the help when the help comes before every game.
TEST_F(MenusTest, ResumingShowsTheHelpAndThenStartsTheGame) {
    tavro_save.magic = TAVRO_SAVE_MAGIC;
    tavro_save.version = TAVRO_SAVE_VERSION;
    tavro_save.game_in_progress = 1;
    tavro_save_game();
    tavro_save = tavro_save_record{};
    tavro_open_game_screen();
    ASSERT_TRUE(run_until_top("ResumeGameDialog"));
    command("yes-resume-game");
    ASSERT_TRUE(run_until_top("HelpMain"));
    EXPECT_TRUE(saw("ResumeGameDialog-Up"));
    EXPECT_TRUE(tavro_help_up);
    EXPECT_TRUE(tavro.clock_stopped);
    EXPECT_EQ(tavro_instance("%HelpAtStart-Toggle")->toggle_set, 1);
    command("toggle-HelpAtStart");
    EXPECT_FALSE(tavro_help_at_start());
    EXPECT_NE(prefs_text().find("pref-help-at-start=false\n"), std::string::npos);
    command("helpcontinue/help");
    EXPECT_FALSE(tavro_help_up);
    EXPECT_FALSE(tavro.clock_stopped);
    EXPECT_EQ(tavro_save.game_in_progress, 1);
    EXPECT_TRUE(settle_game());
}

// The main menu: back to the game resumes it; the table opens for viewing and closes back to the
// menu; a new game starts without a question.
TEST_F(MenusTest, MainMenuCommands) {
    start_game();
    key(SDLK_ESCAPE);
    ASSERT_EQ(top_movie(), "MainBack");
    EXPECT_TRUE(tavro.clock_stopped);
    command("backtogame/mainmenu");
    EXPECT_FALSE(tavro.clock_stopped);
    EXPECT_EQ(last_music(), "Music-In-Game-Resume");
    ASSERT_TRUE(settle_game());
    EXPECT_TRUE(saw("MainBack-Up"));

    command("main-menu-button-clicked");
    ASSERT_EQ(top_movie(), "MainBack");
    command("highscores/mainmenu");
    ASSERT_EQ(top_movie(), "HighScoresDialog");
    EXPECT_EQ(tavro.hs_rank, -1);
    EXPECT_EQ(tavro_editing_label, nullptr);
    EXPECT_STREQ(movie_find_in(tavro_names_and_scores, "%HS-Score-0")->text, "8191");
    EXPECT_STREQ(movie_find_in(tavro_names_and_scores, "%HS-Score-4")->text, "3");
    key(SDLK_q);
    EXPECT_EQ(top_movie(), "HighScoresDialog") << "Q does not close the table";
    command("hscontinue");
    ASSERT_TRUE(run_until_top("MainBack"));
    EXPECT_TRUE(saw("HighScoresEndGame-Up"));
    EXPECT_FALSE(menus_test::file_exists("highscores.cnf")) << "viewing writes nothing";

    command("newgame/mainmenu");
    ASSERT_TRUE(settle_game());
    EXPECT_TRUE(saw("MainBack-Up"));
    EXPECT_TRUE(saw("newgame-confirmed"));
}

// Esc and Q close or answer a dialog where they have a meaning there, and nothing else: the main
// menu and the pause screen stay, the table keeps Q for typing. The window's close request quits
// from every one of them (the quit test checks what each leaves on disk).
TEST_F(MenusTest, CloseRequestsPerDialog) {
    struct row {
        const char *name;
        bool in_game;
        std::function<void()> open;
        const char *dialog;
        bool escape, q;
    };
    const row rows[] = {
        {"main menu", false, [] {}, "MainMenu", false, false},
        {"options", false, [this] { command("options/mainmenu"); }, "Options-Dialog", true, true},
        {"high scores", false, [this] { command("highscores/mainmenu"); }, "HighScoresDialog", true, false},
        {"new game", true, [this] { command("newgame-button-clicked"); }, "NewGameDialog", true, true},
        {"help", true, [this] { command("help-button-clicked"); }, "HelpMain", true, true},
        // Any key goes on from the pause, Esc and Q among them.
        {"pause", true, [this] { command("pause-button-clicked"); }, "Pause-Screen", true, true},
    };
    auto open = [this](const row &r) {
        menus_test::reset_world();
        if (r.in_game)
            start_game();
        else
            tavro_open_game_screen();
        r.open();
    };
    for (const row &r : rows) {
        for (int code : {SDLK_ESCAPE, SDLK_q}) {
            SCOPED_TRACE(std::string(r.name) + " " + std::to_string(code));
            open(r);
            ASSERT_EQ(top_movie(), r.dialog);
            key(code);
            bool closes = code == SDLK_ESCAPE ? r.escape : r.q;
            EXPECT_EQ(top_movie() != r.dialog, closes);
        }
    }
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        open(r);
        ASSERT_EQ(top_movie(), r.dialog);
        EXPECT_EXIT(window_close(), testing::ExitedWithCode(0), "");
    }
    // Closing the window on the pause screen saves the game on the way out.
    menus_test::reset_world();
    start_game();
    command("pause-button-clicked");
    ASSERT_EQ(top_movie(), "Pause-Screen");
    // A forked child writes into this program's data folder, where the file can be looked for.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(window_close(), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_TRUE(menus_test::file_exists("tvr.save"));
}

// Each showing of the credits puts the three name strips of the image itself in a random order, so
// a second showing reorders the first one's result.
TEST_F(MenusTest, CreditsShuffleTheNameStripsOfTheShownImage) {
    const char *image = "img/main/credits.png";
    kfx_surface *record = surface_find(image, 0, 1, 1);
    if (!record) record = surface_add(image, 0, 1, 1);
    SDL_Surface *pixels = SDL_CreateRGBSurfaceWithFormat(0, 260, 180, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(pixels, nullptr);
    const uint32_t strip_colour[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (int i = 0; i < 3; i++) {
        SDL_Rect r = {37, 86 + 29 * i, 210, 29};
        SDL_FillRect(pixels, &r, strip_colour[i]);
    }
    record->surface = pixels;
    // Which strip each row shows, by its colour.
    auto rows = [&] {
        std::vector<int> out;
        SDL_Surface *s = record->surface;
        for (int i = 0; i < 3; i++)
            for (int y : {86 + 29 * i, 86 + 29 * i + 28})
                for (int x : {37, 246}) {
                    uint32_t p = static_cast<uint32_t *>(s->pixels)[y * s->pitch / 4 + x] | 0xFF000000;
                    int k = static_cast<int>(std::find(strip_colour, strip_colour + 3, p) - strip_colour);
                    if (x == 37 && y == 86 + 29 * i) out.push_back(k);
                    else if (out.back() != k) out.back() = -1;   // a row shows one strip, edge to edge
                }
        return out;
    };
    // The two orders the engine's shuffle draws after this seed.
    std::vector<std::vector<int>> drawn;
    std::srand(77);
    for (int n = 0; n < 2; n++) {
        uint16_t y[3] = {86, 115, 144};
        rand_shuffle_u16(y, 3);
        drawn.push_back({(y[0] - 86) / 29, (y[1] - 86) / 29, (y[2] - 86) / 29});
    }
    tavro_open_game_screen();
    std::srand(77);
    tavro_show_credits();
    std::vector<int> first = rows();
    EXPECT_EQ(first, drawn[0]);
    EXPECT_EQ(tavro_input_lock, 1) << "the credits play as a blocking animation";
    tavro_show_credits();
    std::vector<int> second = rows();
    std::vector<int> expected = {first[drawn[1][0]], first[drawn[1][1]], first[drawn[1][2]]};
    EXPECT_EQ(second, expected);
    EXPECT_NE(drawn[1], expected) << "the seed must tell the two ways apart";
    frames(40);
    EXPECT_EQ(tavro_input_lock, 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Credits"), 2);
    surface_free_pixels(record);
}

}  // namespace

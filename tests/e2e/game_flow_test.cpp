// The game around the board, played end to end over the real content (flow_world.h): a game to its
// end and the name entry, quitting and resuming, the options, the pause, the dialogs' close keys,
// the scenery at a new game, and menus opened and closed many times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "flow_world.h"
#include "kfx_mem.h"
#include "tavro_levels.h"

namespace {

using namespace flow_world;

// Rounds of the menus' open-and-close test: a few hundred, as a long session would (fewer under the
// sanitizers, which make each round many times slower).
#if defined(__SANITIZE_ADDRESS__)
constexpr int ROUNDS = 30;
#else
constexpr int ROUNDS = 200;
#endif

class GameFlow : public FlowWorld {};

TEST_F(GameFlow, AGameIsPlayedToGameOverAndTheTypedNameIsSaved) {
    std::srand(11);
    open_game_screen();
    start_new_game();
    ASSERT_TRUE(settle()) << "the entry animation";
    play_moves(4);
    ASSERT_GT(tavro_save.score, 3) << "the score beats the lowest default entry";
    int32_t score = tavro_save.score;
    // The deal runs dry: a board on which no twist of any line makes a run (colours step by one
    // along a row and by two down a column), found by the settle that follows every move. Played
    // out, a game takes hundreds of moves; the play test plays whole games.
    for (int x = 0; x < TAVRO_BOARD_SIZE; x++)
        for (int y = 0; y < TAVRO_BOARD_SIZE; y++) tavro_set_cell(x, y, (x + 2 * y) % TAVRO_COLOURS + 1, -1);
    ASSERT_FALSE(tavro_find_move(nullptr, nullptr));
    tavro_settle();
    // The game is over and its statistics come up.
    ASSERT_TRUE(wait_for_panel("Game-Over-Dialog"));
    EXPECT_FALSE(tavro_save.game_in_progress);
    EXPECT_FALSE(game_file_exists("tvr.save"));
    EXPECT_GE(tavro.hs_rank, 0);
    passes(40);
    snap("statistics");
    click_button("game-over-continue");
    ASSERT_TRUE(wait_for_panel("HighScoresDialog"));
    // Typed keys arrive lower-case; Q types into the name instead of closing the table.
    for (SDL_Keycode k : {SDLK_t, SDLK_a, SDLK_v, SDLK_r, SDLK_o, SDLK_SPACE, SDLK_q, SDLK_x, SDLK_BACKSPACE})
        key(k);
    passes(2);
    EXPECT_TRUE(panel_shows("HighScoresDialog")) << "Q typed, not closed";
    passes(30);
    snap("name-entry");
    key(SDLK_RETURN);
    passes(2);
    EXPECT_FALSE(panel_shows("HighScoresDialog"));
    bool found = false;
    for (const auto &[row_score, name] : scores_in_file()) found |= row_score == score && name == "tavro q";
    EXPECT_TRUE(found) << "the entry with its typed name is in highscores.cnf";
}

// Closing the window in the middle of a game saves it; the next start asks, and "yes" puts the
// board, the score and the level back as they were.
TEST_F(GameFlow, QuittingMidGameSavesItAndTheNextStartResumesIt) {
    // The child shares the parent's data folder (a forked child, not a new run of the program).
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            std::srand(5);
            open_game_screen();
            start_new_game();
            play_moves(2);
            close_window();
            passes(5);
        },
        testing::ExitedWithCode(0), "");
    std::string bytes = read_game_file("tvr.save");
    ASSERT_EQ(bytes.size(), sizeof(tavro_save_record));
    tavro_save_record saved;
    std::memcpy(&saved, bytes.data(), sizeof saved);
    ASSERT_EQ(saved.magic, TAVRO_SAVE_MAGIC);
    ASSERT_EQ(saved.game_in_progress, 1);
    ASSERT_GT(saved.score, 0);

    ASSERT_NO_FATAL_FAILURE(resume_saved_game());
    ASSERT_TRUE(settle());
    EXPECT_EQ(tavro_save.score, saved.score);
    EXPECT_EQ(tavro_save.level, saved.level);
    EXPECT_EQ(tavro_save.tiles_removed, saved.tiles_removed);
    for (int x = 0; x < TAVRO_BOARD_SIZE; x++)
        for (int y = 0; y < TAVRO_BOARD_SIZE; y++) {
            EXPECT_EQ(tavro_board[x][y].colour, saved.cells[x * 8 + y].colour) << x << "," << y;
            EXPECT_EQ(tavro_board[x][y].golden != 0, (saved.cells[x * 8 + y].bits & TAVRO_SAVED_GOLDEN) != 0);
        }
    EXPECT_FALSE(game_file_exists("tvr.save")) << "a started game deletes its saved copy";
    EXPECT_TRUE(tavro_save.game_in_progress);
}

TEST_F(GameFlow, DecliningToResumeDeletesTheSavedGame) {
    std::srand(9);
    open_game_screen();
    start_new_game();
    play_moves(1);
    kfx_methods->before_exit();   // what quitting does before the program ends
    ASSERT_TRUE(game_file_exists("tvr.save"));

    screen_test::reset_world(false);
    open_game_screen();
    ASSERT_TRUE(wait_for_panel("ResumeGameDialog"));
    click_button("no-resume-game");
    ASSERT_TRUE(wait_for_panel("MainMenu"));
    EXPECT_FALSE(game_file_exists("tvr.save"));
    EXPECT_FALSE(tavro_save.game_in_progress);
    kfx_methods->before_exit();
    EXPECT_FALSE(game_file_exists("tvr.save")) << "leaving from the menu saves no game";
}

TEST_F(GameFlow, OptionsChangeTheVolumesAndKeepThemInThePreferences) {
    open_game_screen();
    ASSERT_TRUE(wait_for_panel("MainMenu"));
    click_button("options/mainmenu");
    ASSERT_TRUE(wait_for_panel("Options-Dialog"));
    passes(40);   // the dialog has come to rest
    snap("options");
    kfx_node *params = kfx_methods->find_movie("%Music-Slider-Params");
    ASSERT_NE(params, nullptr);
    float right_end = params->size.x;
    fpoint knob{};
    ASSERT_TRUE(button_centre("music-slider-grab", &knob));
    motion(knob.x, knob.y);
    pass();
    button(SDL_MOUSEBUTTONDOWN, knob.x, knob.y);
    pass();
    for (float x = knob.x; x < right_end + 40; x += 20) {
        motion(x, knob.y);
        pass();
    }
    button(SDL_MOUSEBUTTONUP, right_end + 40, knob.y);
    pass();
    EXPECT_FLOAT_EQ(kfx_game.music_volume, 1.0f);
    // Escape accepts the options, which writes the preferences.
    key(SDLK_ESCAPE);
    passes(2);
    EXPECT_FALSE(panel_shows("Options-Dialog"));
    EXPECT_EQ(pref_in_file("pref-music-volume"), "1.000");
    EXPECT_EQ(pref_in_file("pref-effects-volume"), "0.750");
    EXPECT_EQ(pref_in_file("pref-audio"), "true");
}

TEST_F(GameFlow, PauseStopsThePlayClock) {
    std::srand(3);
    open_game_screen();
    start_new_game();
    play_moves(1);
    uint32_t before = tavro_save.play_time;
    click_button("pause-button-clicked");
    ASSERT_TRUE(wait_for_panel("Pause-Screen"));
    for (int i = 0; i < 200 && !kfx_game.paused; i++) pass();
    ASSERT_EQ(kfx_game.paused, 1) << "the pause screen leaves the loop waiting for input";
    pass(60000);   // a minute away from the game
    EXPECT_EQ(kfx_game.paused, 1);
    click(400, 300);
    ASSERT_TRUE(wait_for_board());
    passes(4);
    uint32_t counted = tavro_save.play_time - before;
    EXPECT_LT(counted, 10000u) << "the paused minute is not play time";
    EXPECT_GT(counted, 0u) << "play time goes on after the pause";
}

// Esc and Q close dialogs as a cancel or an accept; the new-game question cancelled goes back to
// the same game.
TEST_F(GameFlow, CloseKeysCancelTheNewGameQuestionAndTheHelp) {
    std::srand(4);
    open_game_screen();
    start_new_game();
    play_moves(1);
    int32_t score = tavro_save.score;
    for (SDL_Keycode close_key : {SDLK_q, SDLK_ESCAPE}) {
        click_button("newgame-button-clicked");
        ASSERT_TRUE(wait_for_panel("NewGameDialog"));
        key(close_key);
        ASSERT_TRUE(wait_for_board());
        EXPECT_EQ(tavro_save.score, score) << "the same game goes on";
        click_button("help-button-clicked");
        ASSERT_TRUE(wait_for_panel("HelpMain"));
        key(close_key);
        ASSERT_TRUE(wait_for_board());
        EXPECT_EQ(tavro_save.score, score);
    }
}

// A new game after one that ended in a later level sweeps from that level's scenery to the first
// one's, over the board, and then shows the first scenery's background.
TEST_F(GameFlow, ANewGameSweepsTheSceneryBackToTheFirstLevel) {
    std::srand(8);
    open_game_screen();
    start_new_game();
    play_moves(1);
    tavro_save.level = tavro_rules.level = 4;   // the game reached its fifth level
    tavro.scenery_level = 4;
    tavro_set_level_background();
    click_button("newgame-button-clicked");
    ASSERT_TRUE(wait_for_panel("NewGameDialog"));
    click_button("newgame/newgame");
    ASSERT_TRUE(wait_for_panel("HelpMain"));
    click_button("helpcontinue/help");
    ASSERT_TRUE(wait_for_panel("Level_Trans", 3000));
    EXPECT_STREQ(tavro_mascot_pose ? tavro_mascot_pose->name : "", "Tavro-Level-Trans");
    for (int i = 0; i < 40; i++) pass();
    snap("sweep");
    ASSERT_TRUE(wait_for_board(5000)) << "the sweep ends";
    pass();   // the sweep's last report reaches the game with the next frame
    ASSERT_NE(tavro_level_background, nullptr);
    EXPECT_STREQ(tavro_level_background->name, "Level1_background");
    EXPECT_EQ(tavro_save.level, 0u);
}

// The menus' whooshes are forked: every detached copy is freed when it has played, so opening and
// closing the menus again and again leaves the fork list and the allocator where they were.
TEST_F(GameFlow, MenusOpenedAndClosedManyTimesLeaveNothingBehind) {
    std::srand(5);
    open_game_screen();
    start_new_game();
    ASSERT_TRUE(settle()) << "the entry animation";
    int peak_forks = 0;
    auto round = [&peak_forks] {
        key(SDLK_ESCAPE);
        ASSERT_TRUE(wait_for_panel("MainBack"));
        peak_forks = std::max(peak_forks, static_cast<int>(fork_list.count));
        click_button("backtogame/mainmenu");
        ASSERT_TRUE(wait_for_board());
        passes(40);   // the side panel rolls back in, the whooshes play out
    };
    // The board's own effects (a sheen, the mascot's idle play) come and go on their own clock: the
    // counts are compared when no effect runs.
    auto quiet = [] {
        auto running = [] { return tavro_game_effects.count + tavro_game_blocking.count + fork_list.count; };
        for (int i = 0; i < 800 && running() > 0; i++) pass();
        return running() == 0;
    };
    // A few rounds first, so that everything made once for the whole run (shared instances, loaded
    // pictures and sounds, each whoosh the menus draw at random) exists before counting.
    for (int i = 0; i < 10; i++) round();
    ASSERT_TRUE(quiet());
    const size_t blocks = mem_live_count();
    for (int i = 0; i < ROUNDS && !HasFatalFailure(); i++) round();
    EXPECT_GT(peak_forks, 0) << "the menus fork their whooshes";
    EXPECT_TRUE(quiet()) << fork_list.count << " forked copies left";
    EXPECT_EQ(mem_live_count(), blocks);
}

}  // namespace

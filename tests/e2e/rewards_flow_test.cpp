// The rewards played end to end over the real content: the build's data.wad, the game's own method
// table, the real game screen and main loop on the virtual clock, and the player's mouse. A run of
// five earns a super tile that Tavro throws and that a later twist matches; a full meter plays the
// bonus round to the next level's scenery; a resumed game completes its logo into golden tiles.
#include <gtest/gtest.h>

#include <SDL2/SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "flow_world.h"
#include "game_player.h"
#include "kfx_mem.h"
#include "screen_world.h"
#include "tavro_files.h"
#include "tavro_levels.h"
#include "tavro_play.h"
#include "tavro_rewards.h"

namespace {

using namespace flow_world;

// The colour of a board without a run and without a move: one step along a row, two down a column.
int plain(int x, int y) { return (x + 2 * y) % TAVRO_COLOURS + 1; }
int shifted(int colour, int by) { return (colour - 1 + by + 7 * TAVRO_COLOURS) % TAVRO_COLOURS + 1; }

class RewardsFlow : public flow_world::FlowWorld {
protected:
    // The game screen after the intro, and a game started from the main menu without the help.
    static void open_game_screen() {
        tavro_load_prefs();
        tavro.ctx_help_on = false;   // the first level's help panels have their own tests
        tavro_set_help_at_start(false);
        tavro_load_scores();
        tavro_open_game_screen();
        pass();
    }
    static void start_game(const char *command) {
        reports_append(command, nullptr, 0, 0, 0);
        for (int i = 0; i < 200 && tavro_modal_up(); i++) pass();
        ASSERT_FALSE(tavro_modal_up());
        ASSERT_TRUE(settle()) << "the entry animation";
    }

    // Frames until the condition holds, at most limit_ms of play; snaps the frame once at snap_at ms.
    template <typename Cond> static bool play_until(Cond &&cond, uint32_t limit_ms, const char *what = nullptr,
                                                    uint32_t snap_at = 0) {
        for (uint32_t t = 0; t < limit_ms; t += FRAME_MS) {
            if (what && t == snap_at) snap(what);
            if (cond()) return true;
            pass();
        }
        return cond();
    }

    // The whole board plain but for one spare move in the bottom row (column 5 forward), which the
    // crafted moves above leave alone, so the game goes on after them.
    static void set_board() {
        for (int x = 0; x < TAVRO_BOARD_SIZE; x++)
            for (int y = 0; y < TAVRO_BOARD_SIZE; y++) tavro_set_cell(x, y, plain(x, y), -1);
        tavro_set_cell(7, 7, plain(6, 7), -1);
    }

    // A board whose only move, column 2 forward, turns row 3 into a run of five.
    static uint16_t run_of_five_board() {
        set_board();
        const int c = 5;
        for (int x : {0, 1, 3, 4}) tavro_set_cell(x, 3, c, -1);
        tavro_set_cell(2, 3, shifted(c, -1), -1);
        tavro_set_cell(5, 3, 1, -1);
        tavro_play_adopt();   // the rules take the crafted board
        return static_cast<uint16_t>((2 << 4) | 3 | TAVRO_MOVE_FORWARD);
    }

    // A board on which row 2 forward makes a run of three down column k through its top cell (where
    // the super tile rests).
    static uint16_t top_cell_match_board(int k) {
        set_board();
        const int c = plain(k, 0);
        tavro_set_cell(k, 1, c, -1);
        tavro_set_cell(k, 2, shifted(c, -1), -1);
        tavro_play_adopt();
        return static_cast<uint16_t>((k << 4) | 2 | TAVRO_MOVE_ROW | TAVRO_MOVE_FORWARD);
    }

    static int super_tile_column() {
        for (int x = 0; x < TAVRO_BOARD_SIZE; x++)
            if (tavro_board[x][0].super_tile) return x;
        return -1;
    }
};

// A run of five: Tavro builds the super tile and throws it onto the top of a column; the next twist
// matches it before it sinks away, it explodes for 5000 more and its letter flies into the logo.
TEST_F(RewardsFlow, ASuperTileIsEarnedThrownLandedAndMatched) {
    std::srand(14);
    open_game_screen();
    start_game("newgame/mainmenu");
    uint16_t move = run_of_five_board();
    ASSERT_FALSE(tavro_board_has_match());
    twist(move, [] { pass(); });
    ASSERT_TRUE(play_until([] { return tavro.super_tile_earning; }, 5000)) << "the run of five earns";
    EXPECT_TRUE(play_until([] { return tavro_rewards.build_steps == 1; }, 5000, "building", 1500));
    ASSERT_TRUE(play_until([] { return super_tile_column() >= 0; }, 10000, "throw", 600)) << "the throw lands";
    int k = super_tile_column();
    EXPECT_EQ(tavro_input_lock, 0) << "the landing unlocks the board";
    ASSERT_TRUE(settle());
    passes(20);
    snap("landed");

    int32_t score = tavro_save.score;
    twist(top_cell_match_board(k), [] { pass(); });
    ASSERT_TRUE(play_until([] { return tavro_save.super_tiles_exploded == 1; }, 5000));
    passes(8);
    snap("explosion");
    ASSERT_TRUE(settle());
    EXPECT_GE(tavro_save.score - score, 5000 + 45);
    EXPECT_EQ(tavro_save.letters_earned, 1u);
    ASSERT_NE(tavro_logo, nullptr);
    EXPECT_STREQ(tavro_logo->name, "Logo-1");
    passes(20);
    snap("logo");
}

// A full meter: the settle of the move that fills it starts the bonus round with its own tiles and music; the countdown
// drains the meter, the level-up turns the tiles back, and the game goes on in level 1 with the
// second scenery and the meter empty.
TEST_F(RewardsFlow, AFullMeterPlaysTheBonusRoundToTheNextLevel) {
    std::srand(3);
    open_game_screen();
    start_game("newgame/mainmenu");
    tavro_rules.meter_milli = (tavro.meter_max - 2) * 1000;
    uint16_t move = 0;
    ASSERT_TRUE(tavro_find_move(nullptr, &move));
    twist(move, [] { pass(); });
    ASSERT_TRUE(play_until([] { return tavro.bonus_round_active; }, 20000));
    passes(16);
    snap("bonus-go");
    ASSERT_TRUE(play_until([] { return tavro.current_tile_set == 1; }, 8000)) << "the first round's tiles";
    passes(40);
    snap("bonus-tiles");
    EXPECT_FALSE(tavro.hints_available);
    EXPECT_NE(movie_find_in_list(&tavro_game_effects, "Bonus-Sign"), nullptr);
    ASSERT_TRUE(play_until([] { return tavro.level_up_pending; }, 40000, "countdown", 10000));
    ASSERT_TRUE(play_until([] { return tavro_save.level == 1; }, 8000, "level-up", 1000));
    ASSERT_TRUE(play_until([] { return !tavro.bonus_round_active && !tavro_modal_up(); }, 15000, "scenery", 800));
    ASSERT_TRUE(settle());
    passes(20);
    snap("level-1");
    EXPECT_EQ(tavro.current_tile_set, 0);
    EXPECT_EQ(tavro.bonus_rounds_completed, 1);
    EXPECT_TRUE(tavro.hints_available);
    EXPECT_FALSE(tavro.clock_stopped);
    EXPECT_EQ(movie_find_in_list(&tavro_game_effects, "Bonus-Sign"), nullptr);
    ASSERT_NE(tavro_level_background, nullptr);
    EXPECT_STREQ(tavro_level_background->name, "Level2_background");
    EXPECT_LT(tavro_save.meter, 5.0);
}

// Only the elimination holds the input lock: a letters' logo movie that ends (the content may end
// one) is freed without giving back a lock it never took, so the next blocking animation still
// holds the board; the elimination's own end gives back its one lock.
TEST_F(RewardsFlow, OnlyTheLogoEliminationGivesBackALockWhenItsMovieEnds) {
    std::srand(6);
    open_game_screen();
    start_game("newgame/mainmenu");
    tavro_save.letters_earned = 3;
    reports_append("give-letter", nullptr, 0, 0, 0);
    pass();
    ASSERT_NE(tavro_logo, nullptr);
    ASSERT_STREQ(tavro_logo->name, "Logo-3");
    node_finish(tavro_logo);
    passes(2);
    EXPECT_EQ(tavro_logo, nullptr) << "a finished logo is freed";
    EXPECT_EQ(tavro_input_lock, 0);
    tavro_play_blocking(kfx_new_delay(500));
    pass();
    EXPECT_FALSE(tavro_input_unlocked()) << "a blocking animation holds the board";
    ASSERT_TRUE(settle());

    reports_append("request-eliminate-logo", nullptr, 0, 0, 0);
    pass();
    ASSERT_NE(tavro_logo, nullptr);
    ASSERT_STREQ(tavro_logo->name, "Eliminate-Logo-Letters");
    EXPECT_EQ(tavro_input_lock, 1);
    ASSERT_TRUE(play_until([] { return tavro_logo == nullptr; }, 10000)) << "the elimination ends";
    ASSERT_TRUE(settle());
    EXPECT_EQ(tavro_input_lock, 0);
}

// A saved game with five letters and a super tile resumes with both; matching the super tile
// completes the logo, which is eliminated into a golden board.
TEST_F(RewardsFlow, AResumedGameCompletesItsLogoIntoGoldenTiles) {
    std::srand(21);
    open_game_screen();
    start_game("newgame/mainmenu");
    tavro_save.letters_earned = 5;
    tavro_board[6][4].super_tile = tavro_instance("Supertile");
    tavro_save_game();
    screen_test::reset_world(false);   // the next start, with the saved game kept
    tavro_reset_save_record();

    open_game_screen();
    ASSERT_TRUE(tavro_save.game_in_progress);
    passes(80);   // the question rolls down
    start_game("yes-resume-game");
    EXPECT_EQ(tavro_save.letters_earned, 5u);
    ASSERT_NE(tavro_logo, nullptr);
    EXPECT_STREQ(tavro_logo->name, "Logo-5");
    EXPECT_EQ(super_tile_column(), 6) << "the saved super tile lands again on its column";
    EXPECT_EQ(tavro_input_lock, 0);
    snap("resumed");

    twist(top_cell_match_board(6), [] { pass(); });
    ASSERT_TRUE(play_until([] { return tavro_save.letters_earned == 6; }, 5000));
    ASSERT_TRUE(play_until([] { return tavro_logo && std::string(tavro_logo->name) == "Eliminate-Logo-Letters"; },
                           8000, "logo-complete", 600));
    ASSERT_TRUE(play_until([] { return tavro_board[0][0].golden != 0; }, 8000, "eliminating", 200));
    ASSERT_TRUE(settle());
    passes(20);
    snap("golden");
    EXPECT_EQ(tavro_save.letters_earned, 0u);
    EXPECT_EQ(tavro.current_tile_set, 0);
    for (int x = 0; x < TAVRO_BOARD_SIZE; x++)
        for (int y = 0; y < TAVRO_BOARD_SIZE; y++) EXPECT_TRUE(tavro_board[x][y].golden) << x << "," << y;
    EXPECT_EQ(tavro_input_lock, 0);
    EXPECT_TRUE(tavro_save.game_in_progress);
}

}  // namespace

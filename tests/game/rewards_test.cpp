// The rewards over the real module: a super tile earned, thrown, landed, sinking and exploding good or
// bad; letters flying into the logo and its elimination into golden tiles; the bonus meter, the timed
// bonus round and its level-up; and the changeout's patterns and variations.
#include "rewards_world.h"

#include <cmath>

#include "kfx_movie.h"

using namespace game_test;
using namespace rewards_test;

namespace {

// A board without a run but with moves (twisting column 0 forward makes 222 in the top row).
const std::vector<std::string> QUIET = {
    "12245671", "45671234", "71234567", "34567123", "67123456", "23456712", "56712345", "12345671",
};

const char *blocking_name(uint32_t i) {
    kfx_node *n = vec_at<kfx_node>(&tavro_game_blocking, i);
    if (n->kind == NODE_BOX && n->child) n = n->child;
    return n->name ? n->name : "";
}

int count_blocking(const char *name) {
    int k = 0;
    for (uint32_t i = 0; i < tavro_game_blocking.count; i++) k += std::strcmp(blocking_name(i), name) == 0;
    return k;
}

bool effects_hold(const char *name) { return movie_find_in_list(&tavro_game_effects, name) != nullptr; }

class Rewards : public RewardsTest {};

// Earning raises the lock and queues the cheer; two build steps later the mascot throws to a column;
// the landing gives the lock back and leaves the super tile on that column's top cell.
TEST_F(Rewards, EarnedSuperTileIsThrownAndLands) {
    board(QUIET);
    tavro_earn_super_tile();
    tavro_earn_super_tile();   // a second run of five while earning changes nothing
    EXPECT_EQ(tavro_input_lock, 1);
    EXPECT_TRUE(tavro.super_tile_earning);
    play(10);
    EXPECT_EQ(count_seen("Tavro-M5"), 1u);

    tavro_build_step();
    EXPECT_TRUE(tavro.super_tile_earning) << "one step is left";
    tavro_build_step();
    EXPECT_FALSE(tavro.super_tile_earning);
    int column = -1;
    for (int t = 0; t < 300 && column < 0; t++) {
        play(10);
        for (int k = 0; k < 8; k++)
            if (super_tile(k, 0)) column = k;
    }
    ASSERT_GE(column, 0) << "the throw landed";
    play(10);
    EXPECT_EQ(count_seen("Tavro-Throw-Super-Tile-" + std::to_string(column)), 1u);
    EXPECT_EQ(count_seen("Audio-Super-Tile-Placed"), 1u);
    EXPECT_EQ(tavro_input_lock, 0);
    for (int y = 1; y < 8; y++) EXPECT_EQ(super_tile(column, y), nullptr);
}

// A super tile on column 4 that is never matched moves one row per settle and explodes bad at the
// settle of the eighth move after it landed, giving nothing.
TEST_F(Rewards, UnmatchedSuperTileSinksAndExplodesAtTheBottom) {
    board(QUIET);
    ASSERT_TRUE(tavro_find_move(nullptr, nullptr));
    tavro_input_lock = 1;
    tavro_place_super_tile(4);
    EXPECT_EQ(tavro_input_lock, 0);
    for (int move = 1; move <= 8; move++) {
        tavro_settle();
        for (int y = 0; y < 8; y++)
            EXPECT_EQ(super_tile(4, y) != nullptr, move < 8 && y == move) << "move " << move << " row " << y;
        EXPECT_EQ(count_blocking("Supertile-Explode-Bad"), move == 8 ? 1 : 0) << "move " << move;
        ASSERT_TRUE(play_until_quiet());
    }
    EXPECT_EQ(tavro_save.super_tiles_exploded, 0);
    EXPECT_EQ(tavro_save.letters_earned, 0u);
}

// Several super tiles sink together without catching one another.
TEST_F(Rewards, SuperTilesInOneColumnSinkTogether) {
    board(QUIET);
    tavro_input_lock = 2;
    tavro_place_super_tile(2);
    tavro_sink_super_tiles();
    tavro_place_super_tile(2);
    tavro_sink_super_tiles();
    EXPECT_EQ(super_tile(2, 0), nullptr);
    EXPECT_NE(super_tile(2, 1), nullptr);
    EXPECT_NE(super_tile(2, 2), nullptr);
}

// A good explosion: +1 exploded and a letter flight while fewer than six are held (its meter units
// are the rules').
TEST_F(Rewards, GoodExplosionFliesALetterUntilTheLogoIsComplete) {
    struct row {
        uint32_t letters_before;
        uint32_t letters_after;
        int flights;
    };
    for (row r : {row{0, 1, 1}, row{5, 6, 1}, row{6, 6, 0}}) {
        SCOPED_TRACE(r.letters_before);
        SetUp();
        board(QUIET);
        tavro_save.letters_earned = r.letters_before;
        tavro_input_lock = 1;
        tavro_place_super_tile(3);
        tavro_sink_super_tiles();
        tavro_sink_super_tiles();
        tavro_explode_super_tile_good(3, 2);
        EXPECT_EQ(super_tile(3, 2), nullptr);
        EXPECT_EQ(tavro_save.super_tiles_exploded, 1);
        EXPECT_EQ(tavro_save.letters_earned, r.letters_after);
        EXPECT_EQ(count_blocking("Logo-Letter-Tween"), r.flights);
        EXPECT_TRUE(movie_find_in_list(&tavro_game_effects, "Supertile-Explode-Good"));
        TearDown();
    }
}

// The letter starts at the exploding cell and is aimed at its socket, carrying its own letter; when
// it lands the logo shows the letters held.
TEST_F(Rewards, LetterFliesFromTheCellIntoItsSocket) {
    board(QUIET);
    tavro_save.letters_earned = 2;
    tavro_input_lock = 1;
    tavro_place_super_tile(5);
    tavro_explode_super_tile_good(5, 0);
    ASSERT_EQ(count_blocking("Logo-Letter-Tween"), 1);
    kfx_node *flight = vec_at<kfx_node>(&tavro_game_blocking, tavro_game_blocking.count - 1);
    kfx_node *tween = movie_find_kind_in(flight, NODE_TWEEN_LINEAR);
    ASSERT_NE(tween, nullptr);
    fpoint c = tavro_cell_centre(5, 0);
    EXPECT_FLOAT_EQ(tween->motion.start_pos.x, c.x);
    EXPECT_FLOAT_EQ(tween->motion.start_pos.y, c.y);
    EXPECT_FLOAT_EQ(tween->to.x, 100.0f) << "socket 3";
    EXPECT_FLOAT_EQ(tween->to.y, 500.0f);
    EXPECT_NE(movie_find_in(flight, "Logo-Letter-3"), nullptr);
    ASSERT_TRUE(play_until_quiet());
    EXPECT_EQ(count_seen("give-letter"), 1u);
    EXPECT_EQ(count_seen("Logo-3"), 1u);
    ASSERT_NE(tavro_logo, nullptr);
    EXPECT_STREQ(tavro_logo->name, "Logo-3");
}

TEST_F(Rewards, LogoShowsTheLettersHeld) {
    for (uint32_t n = 0; n <= 6; n++) {
        tavro_save.letters_earned = n;
        tavro_show_logo();
        if (n == 0) {
            EXPECT_EQ(tavro_logo, nullptr);
            continue;
        }
        ASSERT_NE(tavro_logo, nullptr);
        EXPECT_EQ(std::string(tavro_logo->name), "Logo-" + std::to_string(n));
    }
}

// A complete logo asks for its elimination, which holds the board until it has played and then
// turns every cell golden through the changeout; the letters start again from none.
TEST_F(Rewards, CompleteLogoTurnsTheBoardGolden) {
    board(QUIET);
    tavro_save.letters_earned = 6;
    tavro_show_logo();
    for (int i = 0; i < 30; i++) play(10);
    EXPECT_EQ(tavro_input_lock, 1) << "the elimination holds the board";
    ASSERT_TRUE(play_until_quiet());
    EXPECT_EQ(count_seen("request-eliminate-logo"), 1u);
    EXPECT_EQ(count_seen("Eliminate-Logo-Letters"), 1u);
    EXPECT_EQ(count_seen("Audio-Golden-Tiles"), 1u);
    EXPECT_EQ(tavro_save.letters_earned, 0u);
    EXPECT_EQ(tavro.current_tile_set, 0);
    EXPECT_EQ(tavro_input_lock, 0);
    EXPECT_EQ(tavro_logo, nullptr);
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++) EXPECT_TRUE(tavro_board[x][y].golden) << x << "," << y;
    EXPECT_EQ(rows(), QUIET) << "the colours stay";
}

// During a bonus round the request only waits; the round's cleanup eliminates the logo.
TEST_F(Rewards, LogoCompletedInABonusRoundWaitsForTheCleanup) {
    board(QUIET);
    tavro.bonus_round_active = true;
    tavro_save.letters_earned = 6;
    tavro_show_logo();
    tavro_request_logo_elimination();
    EXPECT_TRUE(tavro.logo_elimination_pending);
    EXPECT_STREQ(tavro_logo->name, "Logo-6");
    EXPECT_EQ(tavro_input_lock, 0);

    tavro.level_up_pending = true;
    tavro_finish_bonus();
    EXPECT_FALSE(tavro.logo_elimination_pending);
    ASSERT_NE(tavro_logo, nullptr);
    EXPECT_STREQ(tavro_logo->name, "Eliminate-Logo-Letters");
    EXPECT_EQ(tavro_input_lock, 1);
    ASSERT_TRUE(play_until_quiet());
    EXPECT_TRUE(tavro_board[0][0].golden);
}

// The bar shows the rules' meter on the play clock: it grows by a unit a frame towards a higher
// value and follows a lower one at once; from the second level on the rules drain it a unit a second.
TEST_F(Rewards, MeterBarShowsTheRulesMeter) {
    board(QUIET);
    tavro_save.game_in_progress = 1;
    ASSERT_EQ(tavro.meter_width, 300.0f);
    tavro_free_slot(&tavro_meter_bar);
    tavro_meter_bar = tavro_instance("%Bonus-Meter");
    const uint32_t now = tavro_play_now();
    tavro_rules.meter_milli = 10000;
    tavro_rules.meter_at_ms = now;
    for (int i = 0; i < 4; i++) tavro_update_meter(&kfx_game.real_clock);
    EXPECT_FLOAT_EQ(tavro_meter_bar->size.x, 4.0f) << "a unit a frame";
    EXPECT_DOUBLE_EQ(tavro_save.meter, 10.0) << "the saved meter is the rules' at once";
    for (int i = 0; i < 10; i++) tavro_update_meter(&kfx_game.real_clock);
    EXPECT_FLOAT_EQ(tavro_meter_bar->size.x, 10.0f);

    tavro_rules.level = 1;
    tavro_rules.meter_milli = 100000;
    tavro_rules.meter_at_ms = now;
    tavro_save.play_time = now + 40000;
    tavro_update_meter(&kfx_game.real_clock);
    EXPECT_DOUBLE_EQ(tavro_save.meter, 60.0);
    tavro_save.play_time = now + 100000;
    tavro_update_meter(&kfx_game.real_clock);
    EXPECT_FLOAT_EQ(tavro_meter_bar->size.x, 0.0f) << "a lower meter at once";
}

// The twist that fills the meter starts the bonus round at its settle. The round holds the meter
// full for 5 s of play, drains it by 28.2 s and then plays the level-up; the changeouts go to the
// round's set and back.
TEST_F(Rewards, BonusRoundRunsItsCountdownToTheLevelUp) {
    ASSERT_EQ(tavro.meter_max, 300);
    board(QUIET);
    tavro_save.game_in_progress = 1;
    tavro_rules.meter_milli = 299000;
    twist_column_forward(0);
    ASSERT_TRUE(play_until([] { return tavro.bonus_round_active; }, 10000));
    const uint32_t start = tavro_rules.bonus_start_ms;
    EXPECT_FALSE(tavro.hints_available);
    EXPECT_TRUE(effects_hold("Bonus-Sign"));
    ASSERT_TRUE(play_until_quiet());
    EXPECT_EQ(count_seen("Audio-Changeout-Tiles"), 1u);
    EXPECT_EQ(tavro.current_tile_set, 1) << "the first round's set";
    auto run_to = [&](uint32_t ms) {
        while (tavro_play_now() < start + ms) play(10);
    };
    run_to(4900);
    EXPECT_DOUBLE_EQ(tavro_save.meter, 300.0);
    run_to(5600);
    EXPECT_LT(tavro_save.meter, 300.0);
    run_to(28100);
    EXPECT_TRUE(tavro.bonus_round_active);
    EXPECT_FALSE(tavro.level_up_pending);
    run_to(28300);
    EXPECT_TRUE(tavro.level_up_pending);
    EXPECT_DOUBLE_EQ(tavro_save.meter, 0.0);
    EXPECT_EQ(count_seen("Level-Up"), 1u);
    ASSERT_TRUE(play_until_quiet());
    EXPECT_EQ(tavro.current_tile_set, 0) << "the level-up changeout";
    tavro_finish_bonus();
    EXPECT_FALSE(tavro.bonus_round_active);
    EXPECT_TRUE(tavro.hints_available);
    EXPECT_FALSE(effects_hold("Bonus-Sign"));
    EXPECT_EQ(tavro.bonus_rounds_completed, 1);
}

// A pause during the level-up resumes the play clock; the ended round stays ended and levels up once.
TEST_F(Rewards, PauseDuringTheLevelUpDoesNotEndTheRoundTwice) {
    board(QUIET);
    tavro_save.game_in_progress = 1;
    tavro_rules.meter_milli = 299000;
    twist_column_forward(0);
    ASSERT_TRUE(play_until([] { return tavro.bonus_round_active; }, 10000));
    for (int i = 0; i < 3000 && !tavro.level_up_pending; i++) play(10);
    ASSERT_TRUE(tavro.level_up_pending);
    tavro.clock_stopped = false;   // the pause screen closed: the clock resumes
    for (int i = 0; i < 100; i++) play(10);
    EXPECT_EQ(count_seen("Level-Up"), 1u);
    EXPECT_DOUBLE_EQ(tavro_save.meter, 0.0);
}

// A stop of the play clock (a panel over the game) holds the round's countdown, which goes on from
// where it stood when the clock resumes.
TEST_F(Rewards, StoppedClockHoldsTheCountdown) {
    board(QUIET);
    tavro_save.game_in_progress = 1;
    tavro_rules.meter_milli = 299000;
    twist_column_forward(0);
    ASSERT_TRUE(play_until([] { return tavro.bonus_round_active; }, 10000));
    for (int i = 0; i < 800; i++) play(10);
    const double at_stop = tavro_save.meter;
    ASSERT_LT(at_stop, 300.0);
    tavro.modal_up = true;
    tavro_stop_clock();
    for (int i = 0; i < 1000; i++) play(10);
    EXPECT_DOUBLE_EQ(tavro_save.meter, at_stop);
    tavro_resume_clock();
    tavro.modal_up = false;
    play(10);
    EXPECT_NEAR(tavro_save.meter, at_stop, 1.0);
}

// The changeout's flips: the unit and letter of every cell under the patterns and variations the
// cases name, read through the stored state.
TEST_F(Rewards, ChangeoutFlipsFollowPatternAndVariations) {
    struct flip {
        int x, y, units;
        char letter;
    };
    struct row {
        const char *what;
        tavro_rewards_state state;
        std::vector<flip> flips;
    };
    auto st = [](int p, bool lr, bool ud, bool tr, bool rev) {
        tavro_rewards_state s{};
        s.changeout_pattern = p;
        s.mirror_lr = lr;
        s.mirror_ud = ud;
        s.transpose = tr;
        s.reverse = rev;
        return s;
    };
    const row rows[] = {
        {"pattern 0: a diagonal sweep", st(0, false, false, false, false), {{0, 0, 0, 'R'}, {7, 7, 14, 'R'}, {3, 5, 8, 'R'}}},
        {"pattern 0 reversed: (0, 0) last, flipping left", st(0, false, false, false, true),
         {{0, 0, 14, 'L'}, {7, 7, 0, 'L'}}},
        {"pattern 8: even columns from the top, odd from the bottom", st(8, false, false, false, false),
         {{0, 0, 0, 'D'}, {0, 7, 7, 'D'}, {1, 7, 9, 'U'}, {1, 0, 16, 'U'}, {6, 3, 3, 'D'}}},
        {"pattern 4 transposed", st(4, false, false, true, false), {{1, 0, 13, 'L'}, {0, 1, 1, 'D'}, {7, 1, 6, 'U'}}},
        {"pattern 4 mirrored both ways", st(4, true, true, false, false), {{0, 1, 13, 'D'}, {7, 1, 8, 'U'}, {0, 7, 7, 'R'}}},
        {"pattern 5 reversed", st(5, false, false, false, true), {{3, 3, 11, 'D'}, {0, 0, 0, 'R'}, {7, 7, 0, 'L'}}},
        {"pattern 1: the meander", st(1, false, false, false, false), {{4, 4, 28, 'L'}, {0, 1, 15, 'L'}, {7, 7, 0, 'L'}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        tavro_rewards = r.state;
        for (const flip &f : r.flips) {
            int u = -1;
            char l = 0;
            tavro_changeout_flip(f.x, f.y, &u, &l);
            EXPECT_EQ(u, f.units) << f.x << "," << f.y;
            EXPECT_EQ(l, f.letter) << f.x << "," << f.y;
        }
    }
    EXPECT_EQ(tavro_changeout_max_units(4), 31);
    EXPECT_EQ(tavro_changeout_max_units(1), 28);
}

// Drawing a pattern: 0 clears every variation, another adds at most one and keeps those set; keep
// plays the stored pattern again. Every cell flips once after its delay, then the final step.
TEST_F(Rewards, ChangeoutPlaysEveryCellOnceThenSetsTheSet) {
    board(QUIET);
    tavro_rewards.reverse = tavro_rewards.transpose = true;
    tavro_changeout(0, false, 0, 5);
    EXPECT_EQ(tavro_rewards.changeout_pattern, 0);
    EXPECT_FALSE(tavro_rewards.reverse || tavro_rewards.transpose || tavro_rewards.mirror_lr || tavro_rewards.mirror_ud);
    ASSERT_EQ(tavro_game_blocking.count, 65u);
    EXPECT_EQ(tavro_input_lock, 65);
    for (uint32_t i = 0; i < 64; i++) {
        kfx_node *seq = vec_at<kfx_node>(&tavro_game_blocking, i);
        kfx_node *delay = vec_at<kfx_node>(&seq->children, 0);
        int x = static_cast<int>(i / 8), y = static_cast<int>(i % 8);
        EXPECT_EQ(delay->duration, static_cast<uint32_t>((x + y) * 72 + 1)) << x << "," << y;
    }
    EXPECT_EQ(vec_at<kfx_node>(&vec_at<kfx_node>(&tavro_game_blocking, 64)->children, 0)->duration, 1152u);
    play(10 * 72 + 2);
    EXPECT_EQ(tavro.current_tile_set, 0) << "the set changes for good only at the end";
    ASSERT_TRUE(play_until_quiet());
    EXPECT_EQ(tavro.current_tile_set, 5);
    EXPECT_EQ(rows(), QUIET);

    tavro_rewards.mirror_ud = true;
    tavro_changeout(7, false, 5, 0);
    EXPECT_EQ(tavro_rewards.changeout_pattern, 7);
    EXPECT_TRUE(tavro_rewards.mirror_ud) << "a set flag stays until a pattern 0";
    int set = (tavro_rewards.mirror_lr ? 1 : 0) + (tavro_rewards.transpose ? 1 : 0) + (tavro_rewards.reverse ? 1 : 0);
    EXPECT_LE(set, 1);
    tavro_rewards_state before = tavro_rewards;
    ASSERT_TRUE(play_until_quiet());
    tavro_changeout(3, true, 0, TAVRO_SET_GAME_OVER);
    EXPECT_EQ(tavro_rewards.changeout_pattern, 7);
    EXPECT_EQ(tavro_rewards.mirror_lr, before.mirror_lr);
    EXPECT_EQ(tavro_rewards.transpose, before.transpose);
    ASSERT_TRUE(play_until_quiet());
    EXPECT_EQ(tavro.current_tile_set, TAVRO_SET_GAME_OVER);
}

// A game that starts again while a super tile is on its way gives the throw's lock back.
TEST_F(Rewards, ResetGivesBackTheLocksOfAThrowAndAnElimination) {
    board(QUIET);
    tavro_earn_super_tile();
    tavro_save.letters_earned = 6;
    tavro_request_logo_elimination();
    EXPECT_EQ(tavro_input_lock, 2);
    tavro_clear_effects();
    tavro_rewards_reset();
    EXPECT_EQ(tavro_input_lock, 0);
    EXPECT_FALSE(tavro.super_tile_earning);
    EXPECT_EQ(tavro_logo, nullptr);
    tavro_rewards_reset();
    EXPECT_EQ(tavro_input_lock, 0) << "only once";
}

}  // namespace

// The twist and its cascade in the rules core: the wave's timing, the play-back of a twist without a
// run, the awards of each removal, the falls and refills, the end of the game, the input lock, and
// that a game is a function of its seed and its timed actions alone.
#include <cstring>
#include <map>

#include "rules_fixtures.h"

namespace {

constexpr uint32_t T = 10000;   // when the tests' first action is made

std::vector<rules_event> apply_ok(rules_state *s, const rules_action &a, uint32_t t) {
    std::vector<rules_event> events;
    EXPECT_EQ(rules_apply(s, a, t, &events), RULES_OK);
    return events;
}

// The chain: a vertical run in column 2 (rows 3 to 5, made by twisting row 5 forward) is removed,
// column 2 falls three rows and its top tile, a 4, lands between two 4s in row 3.
rules_action plant_chain(rules_state *s) {
    rules_quiet(s);
    s->colour[2][3] = s->colour[2][4] = 3;
    s->colour[2][5] = 2;
    s->colour[0][3] = s->colour[1][3] = 4;
    s->colour[2][0] = 4;
    return rules_twist_at(2, 5, true, 1);
}

}  // namespace

TEST(RulesCascade, TheWaveSpreadsFromThePressedTileAndABadTwistPlaysBack) {
    struct wave_case {
        rules_action twist;
        int far;   // the largest distance from the pressed tile
    };
    const wave_case cases[] = {
        {rules_twist_at(0, 0, true, 1), 7},    // the top row, drag up
        {rules_twist_at(0, 0, true, -1), 7},   // the top row, drag down
        {rules_twist_at(3, 4, false, 1), 4},   // column 3, drag right
    };
    for (const wave_case &c : cases) {
        rules_state s = rules_game();
        rules_quiet(&s);
        const rules_state before = s;
        std::vector<rules_event> events = apply_ok(&s, c.twist, T);
        const bool row = c.twist.vertical;
        const uint32_t done = T + static_cast<uint32_t>(c.far) * RULES_TWIST_DELAY_MS + RULES_TWIST_TILE_MS;
        int forward = 0, back = 0;
        for (const rules_event &e : rules_of_kind(events, RULES_EV_COLOUR)) {
            EXPECT_EQ(row ? e.y : e.x, row ? c.twist.y : c.twist.x);
            const int d = std::abs(row ? e.x - c.twist.x : e.y - c.twist.y);
            if (e.b == 0) {
                forward++;
                EXPECT_EQ(e.t_ms, T + static_cast<uint32_t>(d) * RULES_TWIST_DELAY_MS + RULES_TWIST_HALF_MS);
                const int was = before.colour[e.x][e.y];
                EXPECT_EQ(e.a, c.twist.dir > 0 ? was % 7 + 1 : rules_back(was));
            } else {
                // The way back waits 200 ms, starts at the far ends and ends on the pressed tile.
                back++;
                EXPECT_EQ(e.t_ms, done + RULES_REVERSE_PAUSE_MS + static_cast<uint32_t>(7 - d) * RULES_TWIST_DELAY_MS +
                                      RULES_TWIST_HALF_MS);
                EXPECT_EQ(e.a, before.colour[e.x][e.y]);
            }
        }
        EXPECT_EQ(forward, 8);
        EXPECT_EQ(back, 8);
        ASSERT_EQ(rules_of_kind(events, RULES_EV_BAD_TWIST).size(), 1u);
        EXPECT_EQ(rules_of_kind(events, RULES_EV_BAD_TWIST)[0].t_ms, done);
        EXPECT_TRUE(rules_of_kind(events, RULES_EV_SETTLE).empty());
        EXPECT_EQ(std::memcmp(s.colour, before.colour, sizeof s.colour), 0);
        EXPECT_EQ(s.lock_until_ms, done + RULES_REVERSE_PAUSE_MS + 7 * RULES_TWIST_DELAY_MS + RULES_TWIST_TILE_MS);
        EXPECT_EQ(events.back().t_ms, s.lock_until_ms - RULES_TWIST_HALF_MS);
    }
}

TEST(RulesCascade, ABadTwistCostsOnlyOnceTwoBonusRoundsAreDone) {
    for (int rounds : {0, 1, 2, 5}) {
        rules_state s = rules_game();
        rules_quiet(&s);
        s.score = 1000;
        s.bonus_rounds_completed = rounds;
        std::vector<rules_event> events = apply_ok(&s, rules_twist_at(4, 4, true, 1), T);
        const int32_t cost = rounds >= 2 ? 250 : 0;
        EXPECT_EQ(s.score, 1000 - cost);
        EXPECT_EQ(rules_of_kind(events, RULES_EV_BAD_TWIST)[0].value, cost);
        EXPECT_EQ(s.twists, 1u);
    }
}

TEST(RulesCascade, RefusedActionsChangeNothing) {
    rules_state s = rules_game();
    rules_quiet(&s);
    EXPECT_EQ(rules_apply(&s, rules_twist_at(1, 1, true, 1), 0, nullptr), RULES_ERR_LOCKED);   // the board is still landing
    std::vector<rules_event> events = apply_ok(&s, rules_twist_at(4, 4, true, 1), T);
    const uint32_t free_at = s.lock_until_ms;
    const uint64_t hash = rules_state_hash(&s);
    struct refusal {
        rules_action action;
        uint32_t t;
        int result;
    };
    const refusal cases[] = {
        {rules_twist_at(1, 1, true, 1), free_at - 1, RULES_ERR_LOCKED},
        {rules_hint_action(), free_at - 1, RULES_ERR_LOCKED},
        {rules_twist_at(1, 1, true, 1), T - 1, RULES_ERR_TIME},
        {rules_twist_at(1, 1, true, 1), RULES_MAX_TIME_MS + 1, RULES_ERR_TIME},
        {rules_twist_at(8, 1, true, 1), free_at, RULES_ERR_CELL},
        {rules_twist_at(1, 8, false, 1), free_at, RULES_ERR_CELL},
        {rules_twist_at(1, 1, true, 0), free_at, RULES_ERR_CELL},
        {rules_twist_at(1, 1, true, 2), free_at, RULES_ERR_CELL},
        {rules_action{7, 0, 0, false, 1}, free_at, RULES_ERR_KIND},
        {rules_hint_action(), free_at, RULES_ERR_NO_MOVE},   // the quiet board has no move to show
    };
    for (const refusal &r : cases) {
        std::vector<rules_event> out;
        EXPECT_EQ(rules_apply(&s, r.action, r.t, &out), r.result);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(rules_state_hash(&s), hash);
        EXPECT_EQ(s.now_ms, T);
    }
    EXPECT_EQ(rules_apply(&s, rules_twist_at(1, 1, true, 1), free_at, nullptr), RULES_OK);
}

TEST(RulesCascade, ARunOfThreeScoresFortyFivePlusAThousandAGoldenTile) {
    struct award_case {
        bool golden;
        bool bonus;
        int32_t award;
        int32_t meter;   // units the removal adds (level 0: (chain + tiles) x 8)
    };
    const award_case cases[] = {{false, false, 45, 24}, {true, false, 1045, 24}, {false, true, 1450, 0}, {true, true, 1450, 0}};
    for (const award_case &c : cases) {
        rules_state s = rules_game();
        const rules_action twist = rules_plant_run_of_three(&s);
        rules_plant_reserve(&s);
        s.golden[4][3] = c.golden ? 1 : 0;
        if (c.bonus) {
            s.bonus_active = true;
            s.hints_available = false;
            s.bonus_start_ms = T - 1000;
            s.bonus_end_ms = T + 100000;
        }
        std::vector<rules_event> events = apply_ok(&s, twist, T);
        const uint32_t removal = T + 4 * RULES_TWIST_DELAY_MS + RULES_TWIST_TILE_MS;
        std::vector<rules_event> first = rules_of_link(events, RULES_EV_GROUP, 0);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].t_ms, removal);
        EXPECT_EQ(first[0].value, c.award);
        EXPECT_EQ(first[0].a, 3);
        EXPECT_EQ(first[0].b, c.golden ? 1 : 0);
        EXPECT_EQ(rules_of_link(events, RULES_EV_CLOSE, 0).size(), 3u);
        EXPECT_GE(s.best_group_score, c.award);
        std::vector<rules_event> meter = rules_of_link(events, RULES_EV_METER, 0);
        if (c.meter) {
            ASSERT_EQ(meter.size(), 1u);
            EXPECT_EQ(meter[0].value, c.meter);
        } else {
            EXPECT_TRUE(meter.empty());
        }
        // The tiles above fall one row once the closers are done, and one new tile drops into each column.
        const uint32_t falls = removal + RULES_REMOVAL_PAUSE_MS + RULES_CLOSER_MS;
        for (int x = 3; x <= 5; x++) {
            bool refilled = false;
            for (const rules_event &e : rules_of_kind(events, RULES_EV_REFILL))
                if (e.x == x && e.t_ms == falls) refilled = refilled || (e.y == 0 && e.a == 1);
            EXPECT_TRUE(refilled) << "column " << x;
        }
        const std::vector<rules_event> settles = rules_of_kind(events, RULES_EV_SETTLE);
        ASSERT_EQ(settles.size(), 1u);
        EXPECT_GE(settles[0].t_ms, falls + RULES_FALL_MS[1]);
        EXPECT_EQ(settles[0].value, s.score);
        EXPECT_FALSE(s.game_over);
    }
}

TEST(RulesCascade, TheFirstCascadeDoublesTheAward) {
    rules_state s = rules_game(3);
    const rules_action twist = plant_chain(&s);
    rules_plant_reserve(&s);
    ASSERT_FALSE(rules_board_has_match(s.colour));
    std::vector<rules_event> events = apply_ok(&s, twist, T);
    const uint32_t first = T + 5 * RULES_TWIST_DELAY_MS + RULES_TWIST_TILE_MS;
    const uint32_t falls = first + RULES_REMOVAL_PAUSE_MS + RULES_CLOSER_MS;
    const std::vector<rules_event> removals = rules_of_kind(events, RULES_EV_REMOVAL);
    ASSERT_GE(removals.size(), 2u);
    EXPECT_EQ(removals[0].t_ms, first);
    EXPECT_EQ(removals[0].a, 0);
    EXPECT_EQ(removals[1].t_ms, falls + RULES_FALL_MS[3]);
    EXPECT_EQ(removals[1].a, 1);
    EXPECT_EQ(rules_of_link(events, RULES_EV_GROUP, 0)[0].value, 45);
    // The 4 from the top of column 2 lands in row 3, three rows down.
    bool fell = false;
    for (const rules_event &e : rules_of_kind(events, RULES_EV_FALL))
        fell = fell || (e.x == 2 && e.y == 3 && e.a == 3 && e.b == 4 && e.t_ms == falls);
    EXPECT_TRUE(fell);
    const std::vector<rules_event> second = rules_of_link(events, RULES_EV_GROUP, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].x, 0);
    EXPECT_EQ(second[0].y, 3);
    EXPECT_EQ(second[0].value, 90);
    // Level 0 meter: (0 + 3) x 8, then (1 + 3) x 8.
    EXPECT_EQ(rules_of_link(events, RULES_EV_METER, 1)[0].value, 24 + 32);
}

TEST(RulesCascade, GroupsGrowOnlyRightAndDown) {
    // Twisting column 3 forward makes 6s at x 3..5 in row 4 and at x 1..3 in row 5: the group found
    // first, at (3, 4), grows right and down to (3, 5); the arm reaching left from there is a group of
    // its own, of two tiles.
    rules_state s = rules_game();
    rules_quiet(&s);
    rules_plant_reserve(&s);
    s.colour[4][4] = s.colour[5][4] = s.colour[1][5] = s.colour[2][5] = 6;
    s.colour[3][4] = s.colour[3][5] = 5;
    ASSERT_FALSE(rules_board_has_match(s.colour));
    std::vector<rules_event> events = apply_ok(&s, rules_twist_at(3, 4, false, 1), T);
    std::vector<rules_event> groups = rules_of_link(events, RULES_EV_GROUP, 0);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].x, 3);
    EXPECT_EQ(groups[0].y, 4);
    EXPECT_EQ(groups[0].x2, 5);
    EXPECT_EQ(groups[0].y2, 5);
    EXPECT_EQ(groups[0].a, 4);
    EXPECT_EQ(groups[0].value, 60);
    EXPECT_EQ(groups[1].x, 1);
    EXPECT_EQ(groups[1].x2, 2);
    EXPECT_EQ(groups[1].a, 2);
    EXPECT_EQ(groups[1].value, 30);
    EXPECT_EQ(rules_of_link(events, RULES_EV_CLOSE, 0).size(), 6u);
    EXPECT_EQ(rules_of_kind(events, RULES_EV_REMOVAL)[0].b, 3);   // the longest straight run
}

TEST(RulesCascade, WholeColumnsRefillFromEightRowsUp) {
    // Column 6 repeats column 5, so twisting column 4 forward makes a run of three in every row: the
    // three columns close entirely and eight new tiles fall eight rows into each.
    rules_state s = rules_game();
    rules_quiet(&s);
    for (int y = 0; y < 8; y++) s.colour[6][y] = s.colour[5][y];
    rules_plant_reserve(&s);
    ASSERT_FALSE(rules_board_has_match(s.colour));
    std::vector<rules_event> events = apply_ok(&s, rules_twist_at(4, 0, false, 1), T);
    const std::vector<rules_event> groups = rules_of_link(events, RULES_EV_GROUP, 0);
    ASSERT_EQ(groups.size(), 8u);
    for (const rules_event &g : groups) EXPECT_EQ(g.value, 45);
    EXPECT_EQ(rules_of_kind(events, RULES_EV_REMOVAL)[0].value, 8);
    std::map<int, int> refills;
    for (const rules_event &e : rules_of_kind(events, RULES_EV_REFILL)) {
        if (e.t_ms != rules_of_kind(events, RULES_EV_REMOVAL)[0].t_ms + RULES_REMOVAL_PAUSE_MS + RULES_CLOSER_MS) continue;
        EXPECT_EQ(e.a, 8);
        refills[e.x]++;
    }
    EXPECT_EQ(refills, (std::map<int, int>{{4, 8}, {5, 8}, {6, 8}}));
    EXPECT_EQ(rules_of_link(events, RULES_EV_METER, 0)[0].value, 8 * 3 * 8);
}

TEST(RulesCascade, FallingTilesCarryTheirGoldAndLoseTheirSuperTiles) {
    for (bool bonus : {false, true}) {
        rules_state s = rules_game();
        const rules_action twist = rules_plant_run_of_three(&s);
        rules_plant_reserve(&s);
        s.golden[4][1] = 1;       // falls to (4, 2)
        s.golden[3][0] = 1;       // a new tile takes (3, 0)
        s.super_tile[5][2] = 1;   // its tile falls to (5, 3): lost
        s.super_tile[6][2] = 1;   // column 6 does not fall: the tile sinks at the settle
        if (bonus) {
            s.bonus_active = true;
            s.bonus_start_ms = T - 1000;
            s.bonus_end_ms = T + 100000;
        }
        std::vector<rules_event> events = apply_ok(&s, twist, T);
        const uint32_t falls = T + 4 * RULES_TWIST_DELAY_MS + RULES_TWIST_TILE_MS + RULES_REMOVAL_PAUSE_MS + RULES_CLOSER_MS;
        bool golden_fall = false, carried = false;
        for (const rules_event &e : rules_of_kind(events, RULES_EV_FALL)) {
            if (e.t_ms != falls) continue;
            if (e.x == 4 && e.y == 2) golden_fall = e.x2 == 1;
            if (e.x == 5 && e.y == 3) carried = e.y2 == 1;
        }
        // Inside a bonus round golden tiles show no gold, and the flags stay where they are.
        EXPECT_EQ(golden_fall, !bonus);
        EXPECT_TRUE(carried);
        bool lost = false;
        for (const rules_event &e : rules_of_kind(events, RULES_EV_SUPER_LOST))
            lost = lost || (e.x == 5 && e.y == 3 && e.t_ms == falls + RULES_FALL_MS[1]);
        EXPECT_TRUE(lost);
        const std::vector<rules_event> removals = rules_of_kind(events, RULES_EV_REMOVAL);
        if (removals.size() == 1) {
            EXPECT_EQ(s.golden[4][2], bonus ? 0 : 1);
            EXPECT_EQ(s.golden[4][1], bonus ? 1 : 0);
            EXPECT_EQ(s.golden[3][0], bonus ? 1 : 0);
            EXPECT_EQ(s.super_tile[5][3], 0);
            EXPECT_EQ(s.super_tile[6][3], 1);
            EXPECT_EQ(s.super_tile[6][2], 0);
        }
    }
}

TEST(RulesCascade, TheGameEndsAtTheSettleWhenNoTwistCanMakeARun) {
    // A vertical run at the top of column 0 (made by twisting row 2 forward) on the quiet board: its
    // three new tiles decide whether a move is left; look for seeds of both.
    bool ended = false, went_on = false;
    for (uint64_t seed = 1; seed < 200 && !(ended && went_on); seed++) {
        rules_state s = rules_game(seed);
        rules_quiet(&s);
        s.colour[0][0] = s.colour[0][1] = 4;
        s.colour[0][2] = 3;
        const rules_action twist = rules_twist_at(0, 2, true, 1);
        std::vector<rules_event> events = apply_ok(&s, twist, T);
        const std::vector<rules_event> over = rules_of_kind(events, RULES_EV_GAME_OVER);
        EXPECT_EQ(s.game_over, !over.empty());
        EXPECT_EQ(s.game_over, !rules_find_move(s.colour, nullptr));
        if (!s.game_over) {
            went_on = true;
            continue;
        }
        ended = true;
        EXPECT_EQ(over[0].t_ms, rules_of_kind(events, RULES_EV_SETTLE)[0].t_ms);
        EXPECT_EQ(over[0].t_ms, events.back().t_ms);
        const uint64_t hash = rules_state_hash(&s);
        EXPECT_EQ(rules_apply(&s, rules_twist_at(0, 0, true, 1), T + 100000, nullptr), RULES_ERR_GAME_OVER);
        EXPECT_EQ(rules_apply(&s, rules_hint_action(), T + 100000, nullptr), RULES_ERR_GAME_OVER);
        std::vector<rules_event> later;
        rules_advance(&s, T + 200000, &later);
        EXPECT_TRUE(later.empty());
        EXPECT_EQ(rules_state_hash(&s), hash);
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(went_on);
}

TEST(RulesCascade, ADailyGameEndsWhenItsTwistsAreUsedUpGoodOrBad) {
    // The last twist planted as a bad twist (the quiet board) or as a run of three in column 0.
    struct row { bool daily; uint32_t made_before; bool good; bool over; };
    const row cases[] = {
        {true, RULES_DAILY_TWISTS - 1, false, true},  {true, RULES_DAILY_TWISTS - 1, true, true},
        {true, RULES_DAILY_TWISTS - 2, true, false},  {false, RULES_DAILY_TWISTS - 1, true, false},
    };
    for (const row &c : cases) {
        rules_state s;
        rules_new_game(&s, 3, rules_options{false, c.daily});
        rules_quiet(&s);
        s.twists = c.made_before;
        if (c.good) {
            s.colour[0][0] = s.colour[0][1] = 4;
            s.colour[0][2] = 3;
        }
        std::vector<rules_event> events = apply_ok(&s, c.good ? rules_twist_at(0, 2, true, 1) : rules_twist_at(4, 4, true, 1), T);
        if (c.good && !c.over && s.game_over) continue;   // the refills left no move: not this case
        SCOPED_TRACE(testing::Message() << "daily " << c.daily << ", twists before " << c.made_before << ", good " << c.good);
        EXPECT_EQ(s.game_over, c.over);
        const std::vector<rules_event> over = rules_of_kind(events, RULES_EV_GAME_OVER);
        ASSERT_EQ(over.size(), c.over ? 1u : 0u);
        if (c.over) {
            EXPECT_EQ(over[0].t_ms, events.back().t_ms);   // when the last twist has played out
            EXPECT_EQ(over[0].t_ms, s.lock_until_ms);
            EXPECT_EQ(rules_apply(&s, rules_hint_action(), T + 100000, nullptr), RULES_ERR_GAME_OVER);
        }
    }
}

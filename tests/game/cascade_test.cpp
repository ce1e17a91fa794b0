// Removal and its consequences: group finding (L and T shapes), the award formulas by chain, bonus
// twist, golden tiles and exploded super tiles, the sounds and reactions of each link, falls and new
// tiles, lost super tiles, the counting score display and the reaction queue.
#include "game_fixture.h"
#include "kfx_movie.h"

using namespace game_test;

namespace {

const std::vector<std::string> QUIET = {
    "12345671", "45671234", "71234567", "34567123", "67123456", "23456712", "56712345", "12345671",
};
// QUIET with a run of three 5s in row 3 at columns 0 to 2.
const std::vector<std::string> RUN3 = {
    "12345671", "45671234", "71234567", "55567123", "67123456", "23456712", "56712345", "12345671",
};

class Cascade : public GameTest {
protected:
    void mark(const std::vector<std::pair<int, int>> &cells, int colour = 3) {
        for (int x = 0; x < 8; x++)
            for (int y = 0; y < 8; y++) tavro_board[x][y].matched = 0;
        for (auto [x, y] : cells) {
            tavro_board[x][y].colour = static_cast<int8_t>(colour);
            tavro_board[x][y].matched = 1;
        }
    }

    // The texts of the rising scores now playing, in order.
    std::vector<std::string> rising_texts(std::vector<std::string> *fonts = nullptr) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < tavro_game_effects.count; i++) {
            kfx_node *box = vec_at<kfx_node>(&tavro_game_effects, i);
            if (box->kind != NODE_BOX || !box->child || std::strcmp(box->child->name, "Rising-Score") != 0) continue;
            kfx_node *text = movie_find_kind_in(box->child, NODE_DISPLAY_TEXT);
            if (!text) continue;
            out.push_back(text->text ? text->text : "");
            if (fonts) fonts->push_back(text->name);
        }
        return out;
    }

    int fall_count(const char *name) {
        int n = 0;
        for (uint32_t i = 0; i < tavro_game_blocking.count; i++) {
            kfx_node *seq = vec_at<kfx_node>(&tavro_game_blocking, i);
            if (seq->kind == NODE_SEQUENCE && seq->children.count && vec_at<kfx_node>(&seq->children, 0)->name &&
                std::strcmp(vec_at<kfx_node>(&seq->children, 0)->name, name) == 0)
                n++;
        }
        return n;
    }
};

TEST_F(Cascade, GroupsGrowOnlyRightAndDown) {
    struct shape {
        const char *what;
        std::vector<std::pair<int, int>> cells;
        std::vector<int> sizes;
    } shapes[] = {
        {"L with its foot to the right", {{2, 0}, {2, 1}, {2, 2}, {3, 2}, {4, 2}}, {5}},
        {"L with its foot to the left", {{4, 0}, {4, 1}, {4, 2}, {3, 2}, {2, 2}}, {3, 2}},
        {"T", {{1, 0}, {2, 0}, {3, 0}, {2, 1}, {2, 2}}, {5}},
        {"upside-down T", {{2, 0}, {2, 1}, {2, 2}, {1, 2}, {3, 2}}, {4, 1}},
        {"run of eight", {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}, {8}},
    };
    for (const shape &s : shapes) {
        board(QUIET);
        mark(s.cells);
        tavro_group groups[64];
        int n = tavro_find_groups(groups, 64);
        ASSERT_EQ(n, static_cast<int>(s.sizes.size())) << s.what;
        for (int i = 0; i < n; i++) EXPECT_EQ(groups[i].cells, s.sizes[i]) << s.what << " group " << i;
    }
    // Neighbouring runs of different colours are different groups.
    board(QUIET);
    mark({{0, 0}, {1, 0}, {2, 0}});
    tavro_board[3][0].colour = 4;
    tavro_board[4][0].colour = 4;
    tavro_board[5][0].colour = 4;
    for (int x = 3; x < 6; x++) tavro_board[x][0].matched = 1;
    tavro_group groups[64];
    EXPECT_EQ(tavro_find_groups(groups, 64), 2);
}

TEST_F(Cascade, LongestMatchedRunCountsAcrossColours) {
    board(QUIET);
    mark({{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}});
    tavro_board[1][1].colour = 6;   // a different colour still counts towards a straight run
    int x = -1, y = -1;
    EXPECT_EQ(tavro_longest_matched_run(&x, &y), 5);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 1);
}

struct award_case {
    const char *what;
    int chain;
    bool bonus_twist, bonus_round, super_tile;
    int golden;
    int32_t award;
    bool yellow;
    std::vector<std::string> played, not_played;
};

TEST_F(Cascade, AwardsSoundsAndReactionsFollowTheChain) {
    const award_case cases[] = {
        {"own match", 0, false, false, false, 0, 45, false, {"Audio-Match-3", "Tavro-M3"},
         {"Audio-Match-4", "Audio-Cascade-1", "Tavro-C1"}},
        {"first cascade", 1, false, false, false, 0, 90, false, {"Audio-Cascade-1", "Tavro-C1"},
         {"Audio-Match-3", "Audio-Match-4", "Tavro-M3"}},
        {"fifth cascade", 5, false, false, false, 0, 15 * 6 * 3, false, {"Audio-Cascade-5", "Tavro-C5"}, {}},
        {"seventh removal", 6, false, false, false, 0, 15 * 7 * 3, false, {"Audio-Cascade-6"},
         {"Tavro-C5", "Tavro-M3"}},
        {"tenth removal", 9, false, false, false, 0, 15 * 10 * 3, false, {},
         {"Audio-Cascade-8", "Tavro-M3"}},
        {"golden tiles", 0, false, false, false, 2, 45 + 2000, true, {"Audio-Match-3"}, {}},
        {"bonus twist", 0, true, true, false, 1, 150 * 3 + 1000, false, {"Audio-Match-3"}, {}},
        {"bonus twist in a cascade", 2, true, true, false, 0, 150 * 3 * 3 + 1000, false, {"Audio-Cascade-2"}, {}},
        {"exploded super tile", 0, false, false, true, 0, 45 + 5000, true, {"Audio-Match-3"}, {}},
    };
    for (const award_case &k : cases) {
        SetUp();
        board(RUN3);
        tavro_save.game_in_progress = 1;
        tavro.chain = k.chain;
        tavro.twist_in_bonus = k.bonus_twist;
        tavro.bonus_round_active = k.bonus_round;
        for (int g = 0; g < k.golden; g++) tavro_board[g][3].golden = 1;
        if (k.super_tile) tavro_board[1][3].super_tile = tavro_wrapped_at("Supertile", tavro_cell_centre(1, 3));
        tavro_save.score = 100;
        // The rules' award of the group (their own tests hold how much each case is worth).
        rules_event award{};
        award.kind = RULES_EV_GROUP;
        award.a = 3;
        award.b = static_cast<int8_t>(k.golden);
        award.value = k.award;
        tavro_play_events({award});
        tavro_vaporize();
        EXPECT_EQ(tavro_save.score, 100 + k.award) << k.what;
        EXPECT_EQ(tavro.chain, k.chain + 1) << k.what;
        std::vector<std::string> fonts;
        EXPECT_EQ(rising_texts(&fonts), std::vector<std::string>{"+" + std::to_string(k.award)}) << k.what;
        ASSERT_EQ(fonts.size(), 1u);
        EXPECT_EQ(fonts[0], k.yellow ? "RScore-Yellow-Text" : "RScore-Text") << k.what;
        frame(1);
        for (const std::string &p : k.played) EXPECT_EQ(count_seen(p), 1u) << k.what << ": " << p;
        for (const std::string &p : k.not_played) EXPECT_EQ(count_seen(p), 0u) << k.what << ": " << p;
        TearDown();
    }
}

// The rules' events of a removal a test lays out by hand: each group's award in turn (tiles, award),
// and the new tiles dropped into column x, top row first.
void rules_awards(std::initializer_list<std::pair<int, int32_t>> groups) {
    std::vector<rules_event> events;
    for (const auto &[tiles, award] : groups) {
        rules_event e{};
        e.kind = RULES_EV_GROUP;
        e.a = static_cast<int8_t>(tiles);
        e.value = award;
        events.push_back(e);
    }
    tavro_play_events(events);
}

void rules_refills(int x, const std::vector<int> &colours) {
    std::vector<rules_event> events;
    for (size_t y = 0; y < colours.size(); y++) {
        rules_event e{};
        e.kind = RULES_EV_REFILL;
        e.x = static_cast<int8_t>(x);
        e.y = static_cast<int8_t>(y);
        e.b = static_cast<int8_t>(colours[y]);
        events.push_back(e);
    }
    tavro_play_events(events);
}

TEST_F(Cascade, SeveralGroupsScoreApartAndPlayTheirMultiMatch) {
    // Two runs of three and one of four in different places: three groups.
    board({"12345671", "45671234", "71234567", "55567123", "67123456", "23456712", "56777745", "12345671"});
    tavro.chain = 0;
    tavro_board[7][0].colour = 2;
    tavro_board[7][1].colour = 2;
    tavro_board[7][2].colour = 2;
    rules_awards({{3, 45}, {3, 45}, {4, 60}});
    tavro_vaporize();
    EXPECT_EQ(rising_texts(), (std::vector<std::string>{"+45", "+45", "+60"}));
    EXPECT_EQ(tavro_save.score, 150);
    EXPECT_EQ(tavro_save.best_group_score, 60);
    frame(1);
    EXPECT_EQ(count_seen("Match-3"), 1u);
    EXPECT_EQ(count_seen("Audio-Match-4"), 1u) << "the largest group has four tiles";
    EXPECT_EQ(count_seen("Tavro-M4"), 1u) << "the longest straight run is four";
}

TEST_F(Cascade, AFullColumnFallsEightRowsAndTheBoardSettlesCovered) {
    board(QUIET);
    for (int y = 0; y < 8; y++) tavro_set_cell(3, y, 1, -1);
    tavro_save.game_in_progress = 1;
    rules_awards({{8, 120}});
    rules_refills(3, {4, 7, 3, 6, 2, 5, 1, 4});
    tavro_vaporize();
    EXPECT_EQ(tavro_save.score, 120);
    // Run until the closers are done: the falls then hold the lock.
    for (int i = 0; i < 100 && count_seen("closers-done") == 0; i++) frame(10);
    ASSERT_EQ(count_seen("closers-done"), 1u);
    EXPECT_EQ(fall_count("Fall_8"), 8);
    EXPECT_EQ(fall_count("Fall_1"), 0);
    EXPECT_EQ(tavro.pending_falls, 8);
    for (int y = 0; y < 8; y++) {
        EXPECT_NE(tavro_board[3][y].overlay, nullptr) << "row " << y << " is covered while tiles fall";
        EXPECT_GE(tavro_board[3][y].colour, 1);
        EXPECT_EQ(tavro_board[3][y].matched, 0u);
        EXPECT_EQ(tavro_board[2][y].overlay, nullptr);
    }
    frame(1);
    EXPECT_EQ(count_seen("L01debris"), 1u);
    ASSERT_TRUE(settle());
    EXPECT_EQ(tavro.pending_falls, 0);
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++) EXPECT_EQ(tavro_board[x][y].overlay, nullptr);
    EXPECT_FALSE(tavro_board_has_match());
    EXPECT_EQ(tavro_input_lock, 0);
}

TEST_F(Cascade, TilesAboveFallByTheMatchesBelowThemCarryingGoldAndLosingSuperTiles) {
    board(QUIET);
    tavro_save.game_in_progress = 1;
    // Column 5: rows 5 to 7 close; the tiles of rows 0 to 4 fall three rows.
    const int colours[] = {6, 2, 5, 1, 4};
    for (int y = 0; y < 5; y++) tavro_set_cell(5, y, colours[y], -1);
    for (int y = 5; y < 8; y++) tavro_set_cell(5, y, 3, -1);
    tavro_board[5][2].golden = 1;
    tavro_board[5][4].super_tile = tavro_wrapped_at("Supertile", tavro_cell_centre(5, 4));
    ASSERT_TRUE(tavro_match_at(5, 6));
    rules_awards({{3, 45}});
    rules_refills(5, {2, 4, 7});
    tavro_vaporize();
    for (int i = 0; i < 100 && count_seen("closers-done") == 0; i++) frame(10);
    EXPECT_EQ(fall_count("Fall_3"), 8) << "five tiles and three new ones";
    for (int y = 0; y < 5; y++) EXPECT_EQ(tavro_board[5][y + 3].colour, colours[y]);
    EXPECT_EQ(tavro_board[5][5].golden, 1u) << "the golden tile keeps its flag where it lands";
    EXPECT_EQ(tavro_board[5][0].golden, 0u);
    EXPECT_EQ(tavro_board[5][4].super_tile, nullptr) << "a super tile whose tile falls is lost";
    EXPECT_EQ(tavro_board[5][7].super_tile, nullptr);
    ASSERT_TRUE(settle());
    EXPECT_EQ(count_seen("Supertile-Explode-Bad"), 1u);
}

TEST_F(Cascade, ScoreDisplayCountsDownInShrinkingStepsAndTurnsNegative) {
    tavro_save.score = 30;
    tavro.shown_score = 30;
    tavro_add_score(-250);
    std::vector<int32_t> shown;
    for (int i = 0; i < 100 && tavro.shown_score != tavro_save.score; i++) {
        tavro_update_score_display();
        shown.push_back(tavro.shown_score);
    }
    ASSERT_EQ(shown.back(), -220);
    // 27 while more than 100 remain, then 7 while more than 10 remain, then single points.
    EXPECT_EQ(shown.size(), 6u + 12u + 4u);
    EXPECT_EQ(shown[0], 3);
    EXPECT_EQ(shown[1], -24);
    EXPECT_EQ(shown[6], -220 + 81);
    EXPECT_EQ(shown[shown.size() - 2], -219);
    EXPECT_STREQ(tavro_score_text->name, "Score-Text-Negative");
    EXPECT_STREQ(tavro_score_text->text, "-220");
    tavro_update_score_display();
    EXPECT_EQ(shown.back(), tavro.shown_score) << "nothing moves once shown";
    tavro_save.score = 5000;
    tavro_update_score_display();
    EXPECT_EQ(tavro.shown_score, -220 + 271);
    EXPECT_STREQ(tavro_score_text->name, "Score-Text");
    EXPECT_STREQ(tavro_score_text->text, "+51");
}

TEST_F(Cascade, ReactionsPlayOneAfterAnother) {
    tavro_queue_reaction(tavro_instance("Tavro-M3"));
    tavro_queue_reaction(tavro_instance("Tavro-C1"));
    EXPECT_EQ(tavro_reaction_queue.count, 2u);
    frame(1);
    EXPECT_EQ(count_seen("Tavro-M3"), 1u);
    EXPECT_EQ(count_seen("Tavro-C1"), 0u);
    for (int i = 0; i < 30 && count_seen("Tavro-C1") == 0; i++) frame(10);
    EXPECT_EQ(count_seen("next-chain"), 1u);
    EXPECT_EQ(count_seen("Tavro-C1"), 1u);
    for (int i = 0; i < 30 && tavro_reaction_queue.count; i++) frame(10);
    EXPECT_EQ(tavro_reaction_queue.count, 0u);
    EXPECT_EQ(count_seen("next-chain"), 2u);
}

}  // namespace

namespace {

// Moves chosen by the game's own search, from a dealt board, until none is left or 40 were made.
TEST_F(Cascade, MovesFoundByTheSearchAlwaysScoreAndSettleCleanly) {
    std::srand(99);
    tavro_play_deal();
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++) tavro_set_cell(x, y, tavro_board[x][y].colour, -1);
    tavro_save.game_in_progress = 1;
    tavro_sprinkle_board();
    ASSERT_TRUE(settle());
    int moves = 0;
    uint16_t flags = 0;
    while (moves < 40 && tavro_find_move(nullptr, &flags)) {
        int x = (flags >> 4) & 15, y = flags & 15;
        bool row = flags & TAVRO_MOVE_ROW, forward = flags & TAVRO_MOVE_FORWARD;
        fpoint c = tavro_cell_centre(x, y);
        kfx_game.real_clock.button = 1;
        tavro_pointer_pressed(c.x, c.y);
        float px = row ? c.x : c.x + (forward ? 40 : -40), py = row ? c.y + (forward ? -40 : 40) : c.y;
        tavro_pointer_moved(px, py);
        kfx_game.real_clock.button = 0;
        tavro_pointer_released(px, py);
        int32_t before = tavro_save.score;
        size_t reversed = count_seen("Audio-Bad-Twist");
        ASSERT_TRUE(settle()) << "move " << moves;
        EXPECT_EQ(count_seen("Audio-Bad-Twist"), reversed) << "the search's move always makes a run";
        EXPECT_GE(tavro_save.score - before, 45) << "move " << moves;
        EXPECT_FALSE(tavro_board_has_match());
        EXPECT_EQ(tavro_input_lock, 0);
        EXPECT_EQ(tavro.pending_falls, 0);
        for (int bx = 0; bx < 8; bx++)
            for (int by = 0; by < 8; by++) {
                EXPECT_EQ(tavro_board[bx][by].overlay, nullptr);
                EXPECT_NE(tavro_board[bx][by].tile, nullptr);
            }
        moves++;
    }
    EXPECT_GT(moves, 5);
    EXPECT_GE(tavro_save.tiles_removed, 3 * moves);
}

}  // namespace

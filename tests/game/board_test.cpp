// The board: dealing without matches, cell hit areas, tile instances and their looks (numbered and
// golden), covers, the entry animation, the periodic sheen, and the input lock the blocking list holds.
#include "game_fixture.h"

using namespace game_test;

namespace {

const char *tile_name(int x, int y) {
    kfx_node *box = tavro_board[x][y].tile;
    return box && box->child ? box->child->name : nullptr;
}

class Board : public GameTest {};

TEST_F(Board, DealtBoardsNeverHoldAMatchAndUseEveryColour) {
    for (unsigned seed : {1u, 7u, 42u, 99u, 2024u, 31337u}) {
        std::srand(seed);
        tavro_clear_board();
        tavro_play_deal();
        int used[8] = {};
        for (int x = 0; x < 8; x++)
            for (int y = 0; y < 8; y++) {
                int c = tavro_board[x][y].colour;
                ASSERT_GE(c, 1);
                ASSERT_LE(c, 7);
                used[c]++;
                EXPECT_LT(tavro_run_length(x, y, true), 3) << "seed " << seed << " at " << x << "," << y;
                EXPECT_LT(tavro_run_length(x, y, false), 3) << "seed " << seed << " at " << x << "," << y;
            }
        for (int c = 1; c <= 7; c++) EXPECT_GT(used[c], 0) << "seed " << seed;
        EXPECT_FALSE(tavro_board_has_match());
    }
}

TEST_F(Board, LayoutComesFromTheNamedElements) {
    EXPECT_FLOAT_EQ(tavro.tile_size, 52);
    EXPECT_FLOAT_EQ(tavro.tile_gap, 4);
    EXPECT_EQ(tavro.twist_delay, 50u);
    EXPECT_EQ(tavro.meter_max, 300);
    ASSERT_NE(tavro_board_background, nullptr);
    EXPECT_FLOAT_EQ(tavro.drag_area.x, 300);
    EXPECT_FLOAT_EQ(tavro.drag_area.w, 484);
    // A drag area drawn from its centre is centred on its position, as the fill itself shows it.
    kfx_node *drag = kfx_find_movie("%Grid-Drag-Area");
    drag->fill_flags &= ~FILL_TOPLEFT;
    tavro_read_layout();
    drag->fill_flags |= FILL_TOPLEFT;
    EXPECT_FLOAT_EQ(tavro.drag_area.x, 300 - 242);
    EXPECT_FLOAT_EQ(tavro.drag_area.y, 100 - 242);
    tavro_read_layout();
    EXPECT_FLOAT_EQ(tavro.drag_area.x, 300);
}

TEST_F(Board, ALayoutElementOfTheWrongKindIsFatal) {
    kfx_node *twist = kfx_find_movie("%Twist-Delay");
    twist->kind = NODE_FILL_RECT;
    EXPECT_EXIT(tavro_read_layout(), ::testing::ExitedWithCode(1), "Layout element \"%Twist-Delay\" is a fill-rect");
    twist->kind = NODE_DELAY;
}

TEST_F(Board, CellHitAreasIncludeTheGapToTheRightAndBelow) {
    frect board = tavro_board_rect();
    EXPECT_FLOAT_EQ(board.x, 320);
    EXPECT_FLOAT_EQ(board.w, 8 * 52 + 7 * 4);
    fpoint c = tavro_cell_centre(2, 3);
    EXPECT_FLOAT_EQ(c.x, 320 + 2 * 56 + 26);
    EXPECT_FLOAT_EQ(c.y, 120 + 3 * 56 + 26);
    struct probe {
        float px, py;
        bool hit;
        int x, y;
    } probes[] = {
        {320, 120, true, 0, 0},             // the board's corner
        {320 + 53, 120 + 10, true, 0, 0},   // in the gap right of (0, 0)
        {320 + 56, 120 + 10, true, 1, 0},   // the next tile starts at the pitch
        {330, 120 + 54, true, 0, 0},        // in the gap below
        {319.9f, 130, false, 0, 0},         // left of the board
        {330, 119, false, 0, 0},            // above it
        {320 + 8 * 56, 130, false, 0, 0},   // beyond the last tile's gap
        {320 + 8 * 56 - 1, 120 + 8 * 56 - 1, true, 7, 7},
    };
    for (const probe &p : probes) {
        int x = -1, y = -1;
        EXPECT_EQ(tavro_cell_at(p.px, p.py, &x, &y), p.hit) << p.px << "," << p.py;
        if (p.hit) {
            EXPECT_EQ(x, p.x);
            EXPECT_EQ(y, p.y);
        }
    }
}

TEST_F(Board, CellsOwnTheirInstancesAndColourZeroHasNone) {
    tavro_set_cell(4, 5, 3, -1);
    ASSERT_NE(tavro_board[4][5].tile, nullptr);
    EXPECT_STREQ(tile_name(4, 5), "TB0_3");
    fpoint c = tavro_cell_centre(4, 5);
    EXPECT_FLOAT_EQ(tavro_board[4][5].tile->motion.pos.x, c.x);
    EXPECT_FLOAT_EQ(tavro_board[4][5].tile->motion.start_pos.y, c.y);
    tavro_cover_cell(4, 5);
    ASSERT_NE(tavro_board[4][5].overlay, nullptr);
    EXPECT_STREQ(tavro_board[4][5].overlay->child->name, "Tile-Blank");
    tavro_set_cell(4, 5, 0, -1);
    EXPECT_EQ(tavro_board[4][5].tile, nullptr);
    EXPECT_EQ(tavro_board[4][5].overlay, nullptr);
    // Outside the board nothing happens and queries answer with nothing.
    tavro_set_cell(8, 0, 3, -1);
    tavro_set_cell(-1, 2, 3, -1);
    EXPECT_FALSE(tavro_match_at(8, 0));
    EXPECT_EQ(tavro_run_length(-1, 0, true), 1);
    EXPECT_EQ(tavro_pattern_number(0, 8), -1);
}

TEST_F(Board, NumberedLooksFollowTheTileSetPattern) {
    struct look_case {
        int set, x, y, colour;
        uint32_t fill;
        const char *digit;
    } cases[] = {
        {6, 0, 1, 4, 0xFF0000FF, "TNum-Black-4"},   // set 6 puts a red square at (0, 1)
        {2, 0, 0, 2, 0xFFFFFFFF, "TNum-Black-2"},   // white square, black digit
        {2, 1, 0, 5, 0x000000FF, "TNum-White-5"},   // black square, white digit
        {9, 3, 6, 7, 0xFFFF00FF, "TNum-Black-7"},   // set 9 goes by column
        {8, 7, 7, 1, 0xFF0000FF, "TNum-Black-1"},
    };
    for (const look_case &k : cases) {
        tavro.current_tile_set = k.set;
        tavro_set_cell(k.x, k.y, k.colour, tavro_pattern_number(k.x, k.y));
        kfx_node *look = tavro_board[k.x][k.y].tile->child;
        ASSERT_STREQ(look->name, "3-Layer-Burrito-Tile");
        EXPECT_EQ(vec_at<kfx_node>(&look->children, 0)->color, k.fill) << "set " << k.set;
        EXPECT_STREQ(vec_at<kfx_node>(&look->children, 1)->name, k.digit) << "set " << k.set;
    }
    // Without a pattern number, or in a set without numbers, the set's plain tile shows.
    tavro.current_tile_set = 6;
    tavro_set_cell(1, 1, 3, -1);
    EXPECT_STREQ(tile_name(1, 1), "TB6_3");
    tavro.current_tile_set = 4;
    EXPECT_EQ(tavro_pattern_number(1, 1), -1);
    tavro_set_cell(1, 1, 3, 5);
    EXPECT_STREQ(tile_name(1, 1), "TB4_3");
}

TEST_F(Board, GoldenTilesLoseTheirLookOnlyWhileABonusRoundRuns) {
    tavro_save.game_in_progress = 1;
    tavro_board[2][2].golden = 1;
    tavro_set_cell(2, 2, 6, -1);
    EXPECT_STREQ(tile_name(2, 2), "TB11_6");
    tavro.bonus_round_active = true;
    tavro.current_tile_set = 3;
    tavro_set_cell(2, 2, 6, -1);
    EXPECT_STREQ(tile_name(2, 2), "TB3_6");
    tavro.level_up_pending = true;   // the round has ended
    tavro_set_cell(2, 2, 6, -1);
    EXPECT_STREQ(tile_name(2, 2), "TB11_6");
    tavro_save.game_in_progress = 0;
    tavro_set_cell(2, 2, 6, -1);
    EXPECT_STREQ(tile_name(2, 2), "TB3_6");
}

TEST_F(Board, EntryAnimationLocksInputUntilEveryTileHasLanded) {
    tavro_play_deal();
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++) tavro_set_cell(x, y, tavro_board[x][y].colour, -1);
    tavro_sprinkle_board();
    EXPECT_EQ(tavro_game_blocking.count, 65u);
    EXPECT_EQ(tavro_input_lock, 65);
    EXPECT_EQ(tavro_game_effects.count, 1u);
    // Each cell's fall sits in the cargo at its depth, nearer for lower rows.
    kfx_node *first = vec_at<kfx_node>(&tavro_game_blocking, 0);   // row 7, column 0
    kfx_node *fall = vec_at<kfx_node>(&vec_at<kfx_node>(&first->children, 1)->children, 1);
    EXPECT_STREQ(fall->name, "Fall_8");
    EXPECT_EQ(fall->z, -27);
    ASSERT_TRUE(settle());
    EXPECT_EQ(count_seen("Audio-Sprinkle-Tiles"), 1u);
    EXPECT_EQ(count_seen("sprinkle-done"), 1u);
    EXPECT_EQ(tavro_input_lock, 0);
    // The last report comes after the slowest column: at most 8 steps of 140 ms.
    EXPECT_LE(kfx_game.real_clock.now - 10000, 8u * 141 + 600);
}

TEST_F(Board, SheenRunsEveryFifteenSecondsOnlyWhileTheBoardIsFree) {
    tavro_save.game_in_progress = 1;
    tavro.last_sheen_time = kfx_game.game_clock.now;
    kfx_game.game_clock.now += 15000;
    tavro_sheen_timer();
    EXPECT_EQ(tavro_game_effects.count, 0u) << "exactly 15 s is not more than 15 s";
    kfx_game.game_clock.now += 1;
    tavro.game_paused = true;
    tavro_sheen_timer();
    EXPECT_EQ(tavro_game_effects.count, 0u);
    tavro.game_paused = false;
    tavro_input_lock = 1;
    tavro_sheen_timer();
    EXPECT_EQ(tavro_game_effects.count, 0u);
    tavro_input_lock = 0;
    tavro_sheen_timer();
    ASSERT_EQ(tavro_game_effects.count, 64u);
    // The diagonal sweep: (x + y) * 20 + 1 ms before each cell's sheen.
    kfx_node *last = vec_at<kfx_node>(&tavro_game_effects, 63);
    EXPECT_EQ(vec_at<kfx_node>(&last->children, 0)->duration, 14u * 20 + 1);
    tavro_sheen_timer();
    EXPECT_EQ(tavro_game_effects.count, 64u) << "the timer restarts at each sheen";
}

TEST_F(Board, PruningLowersTheInputLockOncePerFinishedBlockingNode) {
    tavro_play_blocking(kfx_new_delay(100));
    tavro_play_blocking(kfx_new_delay(300));
    tavro_play_effect(kfx_new_delay(50));
    EXPECT_EQ(tavro_input_lock, 2);
    frame(150);
    EXPECT_EQ(tavro_input_lock, 1);
    EXPECT_EQ(tavro_game_effects.count, 0u);
    frame(200);
    EXPECT_EQ(tavro_input_lock, 0);
    EXPECT_EQ(tavro_game_blocking.count, 0u);
}

}  // namespace

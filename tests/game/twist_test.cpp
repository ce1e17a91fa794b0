// The twist: drag geometry and arrows, the wave's order and timing, the colour step and the reverse
// wave that restores the board after a twist without a run, the bad-twist cost, and the match rules.
#include <map>
#include <utility>

#include "game_fixture.h"

using namespace game_test;

namespace {

// No two equal neighbours in a line, and no twist of a line makes a run.
const std::vector<std::string> QUIET = {
    "12345671", "45671234", "71234567", "34567123", "67123456", "23456712", "56712345", "12345671",
};
// Twisting the top row forward closes column 2 over rows 0 to 2.
const std::vector<std::string> ONE_MOVE = {
    "12245671", "45371234", "71334567", "34567123", "67123456", "23456712", "56712345", "12345671",
};

class Twist : public GameTest {
protected:
    // Press on the cell's centre, drag by (dx, dy) and release there.
    void drag(int x, int y, float dx, float dy) {
        fpoint c = tavro_cell_centre(x, y);
        kfx_game.real_clock.button = 1;
        tavro_pointer_pressed(c.x, c.y);
        tavro_pointer_moved(c.x + dx, c.y + dy);
        kfx_game.real_clock.button = 0;
        tavro_pointer_released(c.x + dx, c.y + dy);
    }

    // The time after the twist's start at which each cell's colour-step report arrived.
    std::map<std::pair<int, int>, uint32_t> swap_times(char mode) {
        std::map<std::pair<int, int>, uint32_t> times;
        uint32_t start = kfx_game.real_clock.now;
        size_t from = seen.size();
        bool done = false;
        for (int i = 0; i < 400 && !done && (tavro_input_lock > 0 || report_list.count); i++) {
            frame(5);
            for (; from < seen.size(); from++) {
                const std::string &s = seen[from];
                if (s.rfind("t-swap-", 0) == 0 && s[7] == mode) times[{s[8] - '0', s[9] - '0'}] = kfx_game.real_clock.now - start;
                // The forward wave's tiles have all stepped when "t-done" arrives.
                if (s == "t-done" && mode == 'f') done = true;
            }
        }
        return times;
    }
};

TEST_F(Twist, DragGeometryPicksTheLineAndDirection) {
    struct drag_case {
        float dx, dy;
        int vertical, dir;
        char letter;
    } cases[] = {
        {0, -40, 1, 1, 'U'},    // up: the row, forward
        {0, 40, 1, -1, 'D'},    // down: the row, backward
        {40, 0, 0, 1, 'R'},     // right: the column, forward
        {-40, 0, 0, -1, 'L'},   // left: the column, backward
        {30, -29, 0, 1, 'R'},   // mostly right
        {20, 20, 0, -1, 'L'},   // the exact diagonal counts as horizontal and backward
        {-20, -20, 0, -1, 'L'},
        {20, -20, 0, 1, 'R'},
    };
    tavro.selected_x = 3;
    tavro.selected_y = 4;
    fpoint c = tavro_cell_centre(3, 4);
    for (const drag_case &k : cases) {
        int vertical = -1, dir = 0;
        tavro_drag_geometry(c.x + k.dx, c.y + k.dy, &vertical, &dir);
        EXPECT_EQ(vertical, k.vertical) << k.dx << "," << k.dy;
        EXPECT_EQ(dir, k.dir) << k.dx << "," << k.dy;
        EXPECT_EQ(tavro_drag_letter(dir, vertical), k.letter);
    }
}

TEST_F(Twist, ArrowsFollowTheDragAndReleaseInsideTheCellDoesNothing) {
    board(QUIET);
    fpoint c = tavro_cell_centre(2, 2);
    kfx_game.real_clock.button = 1;
    tavro_pointer_pressed(c.x, c.y);
    ASSERT_NE(tavro_selection_arrow, nullptr);
    EXPECT_STREQ(tavro_selection_arrow->child->name, "Arr");
    EXPECT_STREQ(tavro_mascot_pose->name, "Tavro-Squat");
    tavro_pointer_moved(c.x + 10, c.y + 10);   // still inside the cell
    EXPECT_STREQ(tavro_selection_arrow->child->name, "Arr");
    tavro_pointer_moved(c.x, c.y - 40);
    EXPECT_STREQ(tavro_selection_arrow->child->name, "Arr_U");
    ASSERT_NE(tavro_line_preview, nullptr);
    EXPECT_EQ(tavro_line_preview->children.count, 8u);
    tavro_pointer_moved(c.x - 40, c.y);
    EXPECT_STREQ(tavro_selection_arrow->child->name, "Arr_L");
    kfx_game.real_clock.button = 0;
    tavro_pointer_released(c.x + 5, c.y + 5);
    EXPECT_EQ(tavro_game_blocking.count, 0u) << "released inside the pressed tile";
    EXPECT_EQ(tavro_selection_arrow, nullptr);
    EXPECT_EQ(tavro_line_preview, nullptr);
    EXPECT_EQ(tavro.selected_x, -1);
    EXPECT_STREQ(tavro_mascot_pose->name, "Tavro-At-Ease");

    // Leaving the drag area while held cancels the selection; the later release does nothing.
    kfx_game.real_clock.button = 1;
    tavro_pointer_pressed(c.x, c.y);
    tavro_pointer_moved(10, 10);
    EXPECT_EQ(tavro.selected_x, -1);
    EXPECT_EQ(tavro_selection_arrow, nullptr);
    kfx_game.real_clock.button = 0;
    tavro_pointer_released(c.x, c.y - 40);
    EXPECT_EQ(tavro_game_blocking.count, 0u);
}

TEST_F(Twist, HoverMaskFollowsThePointerOnlyWhileTheBoardIsFree) {
    fpoint c = tavro_cell_centre(5, 1);
    tavro_pointer_moved(c.x, c.y);
    ASSERT_NE(tavro_hover_mask, nullptr);
    EXPECT_FLOAT_EQ(tavro_hover_mask->motion.pos.x, c.x);
    tavro_input_lock = 1;
    fpoint d = tavro_cell_centre(6, 1);
    tavro_pointer_moved(d.x, d.y);
    EXPECT_FLOAT_EQ(tavro_hover_mask->motion.pos.x, c.x);
    tavro_input_lock = 0;
    tavro_pointer_moved(5, 5);
    EXPECT_EQ(tavro_hover_mask, nullptr);
}

TEST_F(Twist, TheWaveSpreadsFromThePressedTileOneDelayStepPerCell) {
    board(QUIET);
    drag(3, 4, 40, 0);   // right: column 3 forward
    EXPECT_EQ(tavro.twist_vertical, 0);
    EXPECT_EQ(tavro.twist_dir, 1);
    EXPECT_EQ(tavro_game_blocking.count, 8u);
    EXPECT_EQ(tavro_input_lock, 9) << "the eight tiles and the rules' events";
    auto times = swap_times('f');
    ASSERT_EQ(times.size(), 8u);
    const uint32_t step = 50, frames = 5 * 20;   // "%Twist-Delay" and five 20 ms frames
    for (int y = 0; y < 8; y++) {
        uint32_t distance = static_cast<uint32_t>(std::abs(y - 4));
        EXPECT_NEAR(double(times[std::make_pair(3, y)]), double(frames + distance * step), 5) << "cell 3," << y;
    }
    // At "t-done" every tile of the column has stepped forward once, and nothing else has changed.
    for (int y = 0; y < 8; y++) {
        int before = QUIET[y][3] - '0';
        EXPECT_EQ(tavro_board[3][y].colour, before % 7 + 1);
        EXPECT_EQ(tavro_board[2][y].colour, QUIET[y][2] - '0');
    }
    ASSERT_TRUE(settle());
    EXPECT_EQ(rows(), QUIET);
}

TEST_F(Twist, TopRowDragUpAndDownStepColoursEachWay) {
    for (float dy : {-40.0f, 40.0f}) {
        SetUp();
        board(QUIET);
        drag(0, 0, 0, dy);
        EXPECT_EQ(tavro.twist_vertical, 1);
        auto times = swap_times('f');
        ASSERT_EQ(times.size(), 8u);
        EXPECT_NEAR(double(times[std::make_pair(7, 0)]) - times[std::make_pair(0, 0)], 7 * 50, 5) << "x 7 is reached after seven steps";
        TearDown();
    }
}

TEST_F(Twist, ColourStepAndItsReverseRestoreTheBoard) {
    board(QUIET);
    tavro.twist_dir = -1;
    tavro_on_swap("t-swap-f34");
    EXPECT_EQ(tavro_board[3][4].colour, (QUIET[4][3] - '0' + 5) % 7 + 1);
    tavro_on_swap("t-swap-r34");
    EXPECT_EQ(tavro_board[3][4].colour, QUIET[4][3] - '0');
    tavro.twist_dir = 1;
    tavro_set_cell(0, 0, 7, 3);
    tavro_on_swap("t-swap-f00");
    EXPECT_EQ(tavro_board[0][0].colour, 1) << "7 steps forward to 1";
    EXPECT_EQ(tavro_board[0][0].number, 3) << "the number stays";
    // Malformed or outside reports change nothing.
    for (const char *bad : {"t-swap-f9", "t-swap-f80", "t-swap-f0a", "t-swap-"}) tavro_on_swap(bad);
    EXPECT_EQ(rows()[0], "12345671");
}

TEST_F(Twist, ATwistWithoutARunIsPlayedBackAndCostsOnlyAfterTwoBonusRounds) {
    for (int rounds : {0, 2}) {
        SetUp();
        board(QUIET);
        tavro.bonus_rounds_completed = rounds;
        tavro_save.score = 1000;
        adopt();
        drag(5, 2, 0, 40);   // down: row 2 backward
        EXPECT_EQ(swap_times('f').size(), 8u);
        ASSERT_TRUE(settle());
        EXPECT_EQ(count_seen("t-done"), 1u);
        EXPECT_EQ(count_seen("Audio-Bad-Twist"), 1u);
        EXPECT_EQ(tavro_save.score, rounds >= 2 ? 750 : 1000);
        TearDown();
    }
}

TEST_F(Twist, TheReverseWaveClosesInOnThePressedTile) {
    board(QUIET);
    drag(5, 2, 0, 40);
    swap_times('f');
    ASSERT_TRUE(settle());
    std::vector<std::pair<int, int>> order;
    for (const std::string &s : seen)
        if (s.rfind("t-swap-r", 0) == 0) order.push_back({s[8] - '0', s[9] - '0'});
    ASSERT_EQ(order.size(), 8u);
    EXPECT_EQ(order.front(), std::make_pair(0, 2)) << "the far end first";
    EXPECT_EQ(order.back(), std::make_pair(5, 2)) << "the pressed tile last";
    EXPECT_EQ(rows(), QUIET) << "the board ends exactly as before";
    EXPECT_EQ(tavro_input_lock, 0);
    EXPECT_EQ(tavro_game_blocking.count, 0u);
}

TEST_F(Twist, ReverseWaveStartsTwoHundredMillisecondsAfterTheForwardWave) {
    board(QUIET);
    tavro.twist_x = 2;
    tavro.twist_y = 2;
    tavro.twist_vertical = 1;
    tavro.twist_dir = 1;
    tavro_build_wave(true);
    ASSERT_EQ(tavro_game_blocking.count, 8u);
    // The first tile built is the far end, x 7 at step 2 (steps 0 and 1 lie off the board).
    kfx_node *far = vec_at<kfx_node>(&tavro_game_blocking, 0);
    EXPECT_FLOAT_EQ(far->motion.pos.x, tavro_cell_centre(7, 2).x);
    EXPECT_EQ(vec_at<kfx_node>(&far->children, 0)->duration, 200u);
    EXPECT_EQ(vec_at<kfx_node>(&far->children, 1)->duration, 2u * 50);
    EXPECT_STREQ(vec_at<kfx_node>(&far->children, 2)->name, "TW_D0") << "reverse starts with the opposite letter";
    EXPECT_FLOAT_EQ(vec_at<kfx_node>(&tavro_game_blocking, 1)->motion.pos.x, tavro_cell_centre(6, 2).x);
    kfx_node *pressed = vec_at<kfx_node>(&tavro_game_blocking, 7);
    EXPECT_FLOAT_EQ(pressed->motion.pos.x, tavro_cell_centre(2, 2).x);
    EXPECT_EQ(vec_at<kfx_node>(&pressed->children, 1)->duration, 7u * 50) << "the pressed tile flips last";
}

TEST_F(Twist, AGoodTwistStartsTheRemovalAndIgnoresPressesWhileLocked) {
    board(ONE_MOVE);
    ASSERT_FALSE(tavro_board_has_match());
    drag(0, 0, 0, -40);   // up: row 0 forward
    // While the tiles flip, a new press selects nothing.
    fpoint c = tavro_cell_centre(4, 4);
    frame(30);
    kfx_game.real_clock.button = 1;
    tavro_pointer_moved(c.x, c.y - 40);
    EXPECT_EQ(tavro_selection_arrow, nullptr);
    kfx_game.real_clock.button = 0;
    ASSERT_TRUE(settle());
    EXPECT_EQ(count_seen("t-done"), 1u);
    EXPECT_GE(count_seen("closers-done"), 1u);
    EXPECT_EQ(count_seen("Audio-Bad-Twist"), 0u);
    EXPECT_EQ(count_seen("t-swap-r00"), 0u);
    EXPECT_GE(tavro_save.score, 45) << "one run of three, and whatever the new tiles chain";
    EXPECT_GT(tavro.last_move_time, 10000u);
}

TEST_F(Twist, MatchRulesMarkEveryCellOfEveryRunOnce) {
    // A vertical run of six in column 1 crossed by a horizontal run of three in row 3.
    board({"12345671", "41671234", "71234567", "11167123", "61123456", "21456712", "51712345", "12345671"});
    EXPECT_EQ(tavro_run_length(1, 3, false), 6);
    EXPECT_EQ(tavro_run_length(1, 3, true), 3);
    tavro_mark_matches();
    int marked = 0;
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++) marked += tavro_board[x][y].matched ? 1 : 0;
    EXPECT_EQ(marked, 8);
    EXPECT_TRUE(tavro_board[0][3].matched);
    EXPECT_FALSE(tavro_board[1][0].matched);
    // A full row of eight is one run; an empty cell never matches.
    board(QUIET);
    for (int x = 0; x < 8; x++) tavro_set_cell(x, 5, 4, -1);
    EXPECT_EQ(tavro_run_length(3, 5, true), 8);
    EXPECT_TRUE(tavro_board_has_match());
    board({"00045671", "00071234", "01234567", "34567123", "67123456", "23456712", "56712345", "12345671"});
    EXPECT_FALSE(tavro_match_at(0, 0));
    EXPECT_EQ(tavro_run_length(1, 0, true), 1);
}

}  // namespace

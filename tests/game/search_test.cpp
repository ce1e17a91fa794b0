// The move search: a board without any move, a board with exactly one, and dealt boards checked
// against trying every twist by hand; the flags and hint cells it reports, and the board left as found.
#include "game_fixture.h"

using namespace game_test;

namespace {

const std::vector<std::string> QUIET = {
    "12345671", "45671234", "71234567", "34567123", "67123456", "23456712", "56712345", "12345671",
};
const std::vector<std::string> ONE_MOVE = {
    "17345671", "41671234", "71234567", "34567123", "67123456", "23456712", "56712345", "12345671",
};

// Twists one line by hand: whether the board then holds a match (the board is restored).
bool twist_matches(bool row, int line, int step) {
    int8_t saved[8];
    for (int i = 0; i < 8; i++) {
        int8_t &c = row ? tavro_board[i][line].colour : tavro_board[line][i].colour;
        saved[i] = c;
        c = static_cast<int8_t>((c - 1 + step + 7) % 7 + 1);
    }
    bool match = tavro_board_has_match();
    for (int i = 0; i < 8; i++) (row ? tavro_board[i][line].colour : tavro_board[line][i].colour) = saved[i];
    return match;
}

std::vector<uint16_t> cells_of(const vec &v) {
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < v.count; i++) out.push_back(*static_cast<uint16_t *>(vec_rec(&v, i, sizeof(uint16_t))));
    return out;
}

class Search : public GameTest {
protected:
    vec hints{};
    void TearDown() override {
        vec_release(&hints);
        GameTest::TearDown();
    }
};

TEST_F(Search, ABoardWithoutAMoveIsReportedAndLeftAsItWas) {
    board(QUIET);
    uint16_t flags = 0xBEEF;
    for (int i = 0; i < 10; i++) EXPECT_FALSE(tavro_find_move(&hints, &flags));
    EXPECT_EQ(hints.count, 0u);
    EXPECT_EQ(rows(), QUIET);
    EXPECT_FALSE(tavro_find_move(nullptr, nullptr));
}

TEST_F(Search, TheOnlyMoveIsFoundWhateverTheOrder) {
    board(ONE_MOVE);
    // Which lines can make a run, by trying them all: only the top row forward.
    for (int line = 0; line < 8; line++)
        for (int step : {1, -1}) {
            EXPECT_EQ(twist_matches(true, line, step), line == 0 && step == 1) << "row " << line << " " << step;
            EXPECT_FALSE(twist_matches(false, line, step)) << "column " << line << " " << step;
        }
    for (unsigned seed = 1; seed <= 20; seed++) {
        std::srand(seed);
        uint16_t flags = 0;
        hints.count = 5;   // emptied by the search
        ASSERT_TRUE(tavro_find_move(&hints, &flags));
        EXPECT_EQ(flags, TAVRO_MOVE_ROW | TAVRO_MOVE_FORWARD | (1 << 4) | 0);
        EXPECT_EQ(cells_of(hints), (std::vector<uint16_t>{0x10, 0x11, 0x12}));
        EXPECT_EQ(rows(), ONE_MOVE);
    }
}

TEST_F(Search, DealtBoardsAgreeWithTryingEveryTwist) {
    int with_move = 0;
    for (unsigned seed = 1; seed <= 60; seed++) {
        std::srand(seed);
        tavro_clear_board();
        tavro_play_deal();
        bool any = false;
        for (int line = 0; line < 8; line++)
            for (int step : {1, -1}) any = any || twist_matches(true, line, step) || twist_matches(false, line, step);
        uint16_t flags = 0;
        bool found = tavro_find_move(&hints, &flags);
        ASSERT_EQ(found, any) << "seed " << seed;
        if (!found) continue;
        with_move++;
        // The reported twist makes a run through the reported cell.
        bool row = flags & TAVRO_MOVE_ROW;
        int x = (flags >> 4) & 15, y = flags & 15;
        int line = row ? y : x;
        int step = flags & TAVRO_MOVE_FORWARD ? 1 : -1;
        ASSERT_TRUE(twist_matches(row, line, step));
        for (int i = 0; i < 8; i++) {
            int8_t &c = row ? tavro_board[i][line].colour : tavro_board[line][i].colour;
            c = static_cast<int8_t>((c - 1 + step + 7) % 7 + 1);
        }
        EXPECT_TRUE(tavro_match_at(x, y)) << "seed " << seed;
        // Every hint cell belongs to a run of three through the matching cell.
        ASSERT_GE(hints.count, 3u);
        for (uint16_t h : cells_of(hints)) {
            int hx = h >> 4, hy = h & 15;
            EXPECT_TRUE(hx == x || hy == y) << "seed " << seed;
            EXPECT_EQ(tavro_board[hx][hy].colour, tavro_board[x][y].colour) << "seed " << seed;
        }
    }
    EXPECT_GT(with_move, 50) << "most dealt boards have a move";
}

}  // namespace

// Keyboard play on the game screen through the layer stack's event and frame passes: the cursor's
// moves and bounds, the pick, the twist by an arrow (the same twist as a drag the same way), putting
// the tile down, the keys the board ignores while it is busy, and the mouse taking over again.
#include <SDL2/SDL.h>

#include "game_fixture.h"
#include "screen_world.h"
#include "tavro_keys.h"

namespace {

using game_test::start_clock;

class KeysTest : public screen_test::ScreenFixture {
protected:
    void SetUp() override {
        screen_test::load_movies_once();
        fresh_game();
    }
    void TearDown() override { screen_test::reset_world(); }

    // A new game on the board, settled, with the cursor hidden on its first cell.
    void fresh_game() {
        screen_test::reset_world();
        start_clock(10000);
        std::srand(1234);
        tavro_open_game_screen();
        tavro_set_help_at_start(false);
        tavro.ctx_help_on = false;   // the first move's panel would take the keys once the deal settles
        reports_append("newgame/mainmenu", nullptr, 0, 0, 0);
        for (int i = 0; i < 50 && !on_game_screen(); i++) frame(10);
        ASSERT_TRUE(on_game_screen());
        ASSERT_TRUE(settle());
    }

    bool settle(uint32_t limit_ms = 60000) {
        for (uint32_t t = 0; t < limit_ms; t += 10) {
            frame(10);
            if (tavro_input_lock <= 0 && tavro_game_blocking.count == 0) return true;
        }
        return false;
    }
    void keys(std::initializer_list<int> codes) {
        for (int code : codes) key(code);
        frame(10);
    }
    std::string board_text() const {
        std::string out;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) out += static_cast<char>('0' + tavro_board[x][y].colour);
        return out;
    }
    // A board with no run anywhere whose row 4 twisted up gives a run in column 2 (its other twists
    // from (2, 4) are played back), so a twist's outcome shows on the board.
    static void deal_fixed_board() {
        for (int x = 0; x < 8; x++)
            for (int y = 0; y < 8; y++) tavro_set_cell(x, y, (x + 3 * y) % TAVRO_COLOURS + 1, -1);
        tavro_set_cell(2, 2, 2, -1);
        tavro_set_cell(2, 3, 2, -1);
    }
    fpoint cursor_pos() const {
        return tavro_key_cursor ? tavro_key_cursor->motion.pos : fpoint{-1, -1};
    }
};

// The keys the board knows, the keypad's alike; others are left to the screen.
TEST(KeyKinds, ArrowsKeypadPickAndDrop) {
    struct row {
        int code;
        tavro_key_kind kind;
    };
    for (row r : {row{SDLK_UP, TAVRO_KEY_UP}, {SDLK_DOWN, TAVRO_KEY_DOWN}, {SDLK_LEFT, TAVRO_KEY_LEFT},
                  {SDLK_RIGHT, TAVRO_KEY_RIGHT}, {264, TAVRO_KEY_UP}, {258, TAVRO_KEY_DOWN}, {260, TAVRO_KEY_LEFT},
                  {262, TAVRO_KEY_RIGHT}, {' ', TAVRO_KEY_PICK}, {13, TAVRO_KEY_PICK}, {SDLK_KP_ENTER, TAVRO_KEY_PICK},
                  {27, TAVRO_KEY_DROP}, {'h', TAVRO_KEY_OTHER}, {'p', TAVRO_KEY_OTHER}, {'q', TAVRO_KEY_OTHER},
                  {256, TAVRO_KEY_OTHER}, {265, TAVRO_KEY_OTHER}, {'8', TAVRO_KEY_OTHER}}) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(tavro_key_kind_of(r.code), r.kind);
    }
}

// The first arrow shows the cursor where it is; later ones move it a cell, never off the board.
TEST_F(KeysTest, CursorShowsMovesAndStaysOnTheBoard) {
    EXPECT_EQ(tavro_key_cursor, nullptr);
    keys({SDLK_RIGHT});
    ASSERT_TRUE(tavro_keys.shown);
    EXPECT_EQ(tavro_keys.cursor_x, 3);
    EXPECT_EQ(tavro_keys.cursor_y, 3);
    ASSERT_NE(tavro_key_cursor, nullptr);
    EXPECT_STREQ(tavro_key_cursor->child->name, "Board-Cursor");
    struct row {
        std::initializer_list<int> codes;
        int x, y;
    };
    for (const row &r : {row{{SDLK_RIGHT, 262}, 5, 3}, row{{SDLK_DOWN, SDLK_DOWN, 258}, 5, 6},
                         row{{SDLK_DOWN, SDLK_DOWN, SDLK_DOWN}, 5, 7}, row{{SDLK_RIGHT, SDLK_RIGHT, SDLK_RIGHT, 262}, 7, 7},
                         row{{SDLK_UP, 264, SDLK_UP, SDLK_UP, SDLK_UP, SDLK_UP, SDLK_UP, SDLK_UP, SDLK_UP}, 7, 0},
                         row{{SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, 260, 260, 260}, 0, 0}}) {
        keys(r.codes);
        EXPECT_EQ(tavro_keys.cursor_x, r.x);
        EXPECT_EQ(tavro_keys.cursor_y, r.y);
        fpoint c = tavro_cell_centre(r.x, r.y);
        EXPECT_EQ(cursor_pos().x, c.x);
        EXPECT_EQ(cursor_pos().y, c.y);
    }
    EXPECT_EQ(tavro.selected_x, -1) << "moving picks nothing up";
    EXPECT_TRUE(tavro_input_unlocked());
}

// Space, Enter or the keypad's Enter picks the tile up as a press would; an arrow then turns its line
// exactly as a drag that way does: the same twist, wave and outcome on the same board.
TEST_F(KeysTest, AnArrowTwistsThePickedTileAsADragDoes) {
    struct row {
        int pick, arrow;
        float dx, dy;   // the drag of the same twist, in tile pitches
    };
    float pitch = tavro.tile_size + tavro.tile_gap;
    for (row r : {row{' ', SDLK_UP, 0, -1}, {13, SDLK_DOWN, 0, 1}, {SDLK_KP_ENTER, 262, 1, 0}, {' ', 260, -1, 0}}) {
        SCOPED_TRACE(r.arrow);
        std::string after[2];
        int32_t score[2];
        for (int by_keys = 0; by_keys < 2; by_keys++) {
            fresh_game();
            if (HasFatalFailure()) return;
            deal_fixed_board();
            tavro_save.score = 0;
            std::srand(77);
            tavro_play_adopt();   // the same seed for the rules each time: the same new tiles
            fpoint c = tavro_cell_centre(2, 4);
            if (by_keys) {
                tavro_keys.cursor_x = 2;
                tavro_keys.cursor_y = 4;
                keys({r.pick});
                EXPECT_TRUE(tavro_keys.shown) << "a pick shows the cursor";
                ASSERT_TRUE(tavro_keys.picked);
                EXPECT_EQ(tavro.selected_x, 2);
                EXPECT_EQ(tavro.selected_y, 4);
                ASSERT_NE(tavro_selection_arrow, nullptr);
                EXPECT_STREQ(tavro_selection_arrow->child->name, "Arr") << "the pressed tile's ring";
                EXPECT_STREQ(tavro_mascot_pose->name, "Tavro-Squat");
                EXPECT_STREQ(tavro_key_cursor->child->name, "Board-Cursor-Picked");
                key(r.arrow);
            } else {
                mouse(SDL_MOUSEMOTION, c.x, c.y);
                mouse(SDL_MOUSEBUTTONDOWN, c.x, c.y);
                kfx_game.real_clock.button = 1;
                mouse(SDL_MOUSEMOTION, c.x + r.dx * pitch, c.y + r.dy * pitch);
                kfx_game.real_clock.button = 0;
                mouse(SDL_MOUSEBUTTONUP, c.x + r.dx * pitch, c.y + r.dy * pitch);
            }
            EXPECT_FALSE(tavro_input_unlocked()) << "the wave holds the board";
            EXPECT_EQ(tavro.twist_x, 2);
            EXPECT_EQ(tavro.twist_y, 4);
            EXPECT_EQ(tavro.twist_vertical, r.dy != 0 ? 1 : 0);
            EXPECT_EQ(tavro.twist_dir, r.dy < 0 || r.dx > 0 ? 1 : -1);
            EXPECT_EQ(tavro.selected_x, -1);
            EXPECT_STREQ(tavro_mascot_pose->name, "Tavro-At-Ease");
            ASSERT_TRUE(settle());
            for (int i = 0; i < 100; i++) frame(10);
            after[by_keys] = board_text();
            score[by_keys] = tavro_save.score;
        }
        EXPECT_EQ(after[1], after[0]);
        EXPECT_EQ(score[1], score[0]);
        if (r.arrow == SDLK_UP) {
            EXPECT_GT(score[1], 0) << "the row's twist makes the run";
        } else {
            EXPECT_EQ(score[1], 0) << "a twist with no run is played back";
        }
        EXPECT_FALSE(tavro_keys.picked);
        EXPECT_EQ(tavro_keys.cursor_x, 2) << "the cursor stays where the pick was";
        EXPECT_EQ(tavro_keys.cursor_y, 4);
    }
}

// A picked tile goes down again with Esc or a second Space; only an Esc with nothing picked leaves
// the board for the main menu.
TEST_F(KeysTest, EscOrASecondPickPutsTheTileDown) {
    for (int drop : {27, int(' '), 13}) {
        SCOPED_TRACE(drop);
        keys({' '});
        ASSERT_TRUE(tavro_keys.picked);
        keys({drop});
        EXPECT_FALSE(tavro_keys.picked);
        EXPECT_EQ(tavro.selected_x, -1);
        EXPECT_EQ(tavro_selection_arrow, nullptr);
        EXPECT_STREQ(tavro_mascot_pose->name, "Tavro-At-Ease");
        EXPECT_STREQ(tavro_key_cursor->child->name, "Board-Cursor");
        EXPECT_TRUE(on_game_screen());
        EXPECT_TRUE(tavro_input_unlocked()) << "nothing twisted";
    }
    keys({27});
    EXPECT_FALSE(on_game_screen()) << "the main menu";
}

// While the wave of a twist runs the board's keys change nothing, as presses do not.
TEST_F(KeysTest, BoardKeysWaitForTheBoard) {
    keys({SDLK_LEFT, ' '});
    keys({SDLK_UP});
    ASSERT_FALSE(tavro_input_unlocked());
    int x = tavro_keys.cursor_x, y = tavro_keys.cursor_y;
    for (int code : {int(SDLK_LEFT), 264, int(' '), 13}) {
        keys({code});
        EXPECT_EQ(tavro_keys.cursor_x, x);
        EXPECT_EQ(tavro_keys.cursor_y, y);
        EXPECT_FALSE(tavro_keys.picked);
        EXPECT_EQ(tavro.selected_x, -1);
    }
    keys({27});
    EXPECT_TRUE(on_game_screen()) << "Esc waits too";
    ASSERT_TRUE(settle());
    keys({SDLK_LEFT});
    EXPECT_EQ(tavro_keys.cursor_x, x - 1);
}

// The mouse takes over: its motion hides the cursor and puts a tile picked by keys down; the next
// arrow shows the cursor again where it was.
TEST_F(KeysTest, TheMouseHidesTheCursor) {
    keys({SDLK_DOWN, SDLK_DOWN, ' '});
    ASSERT_TRUE(tavro_keys.picked);
    mouse(SDL_MOUSEMOTION, 100, 100);
    frame(10);
    EXPECT_FALSE(tavro_keys.shown);
    EXPECT_FALSE(tavro_keys.picked);
    EXPECT_EQ(tavro.selected_x, -1);
    EXPECT_EQ(tavro_key_cursor, nullptr);
    keys({SDLK_RIGHT});
    EXPECT_TRUE(tavro_keys.shown);
    EXPECT_EQ(tavro_keys.cursor_x, 3);
    EXPECT_EQ(tavro_keys.cursor_y, 4);
    // A press on the board is the mouse's too.
    fpoint c = tavro_cell_centre(6, 6);
    mouse(SDL_MOUSEBUTTONDOWN, c.x, c.y);
    EXPECT_FALSE(tavro_keys.shown);
    EXPECT_EQ(tavro.selected_x, 6);
    mouse(SDL_MOUSEBUTTONUP, c.x, c.y);
}

// P pauses as the pause button does and, on the pause screen, goes back to the game.
TEST_F(KeysTest, PPausesAndGoesOn) {
    keys({'p'});
    EXPECT_TRUE(tavro.game_paused);
    EXPECT_FALSE(on_game_screen());
    for (int i = 0; i < 20; i++) frame(10);
    keys({'p'});
    EXPECT_FALSE(tavro.game_paused);
    for (int i = 0; i < 50 && !on_game_screen(); i++) frame(10);
    EXPECT_TRUE(on_game_screen());
}

}  // namespace

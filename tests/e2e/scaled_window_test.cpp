// The board in a resized window, through the real main loop on the virtual clock: a click at a
// tile's scaled place picks that tile in windows of several shapes, a click in a black bar picks
// nothing, and a drag in window units twists as it does in the view's.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "game_player.h"
#include "kfx_draw.h"
#include "kfx_drects.h"
#include "kfx_video.h"
#include "screen_world.h"

extern "C" const char *__lsan_default_options() { return "use_poisoned=1"; }

namespace {

using game_player::button;
using game_player::motion;

class ScaledWindow : public screen_test::LoopFixture {
protected:
    static void pass() { game_player::pass(); }

    // Straight onto a settled board, as the main menu's new game without the help.
    void start_game() {
        tavro_show_intro();
        pass();
        game_player::key(SDLK_SPACE);
        pass();
        tavro_set_help_at_start(false);
        reports_append("newgame/mainmenu", nullptr, 0, 0, 0);
        for (int i = 0; i < 100 && tavro_modal_up(); i++) pass();
        ASSERT_FALSE(tavro_modal_up());
        ASSERT_TRUE(game_player::settle()) << "the entry animation";
    }

    // A view point's place in a window whose view lands at dest.
    static fpoint window_point(fpoint view, const SDL_Rect &dest) {
        return {dest.x + view.x * dest.w / 800.0f, dest.y + view.y * dest.h / 600.0f};
    }

    static void click(fpoint p) {
        motion(p.x, p.y);
        pass();
        button(SDL_MOUSEBUTTONDOWN, p.x, p.y);
        pass();
    }
    // The button held for a few frames, as a hand does, then let go.
    static void release(fpoint p) {
        pass();
        pass();
        button(SDL_MOUSEBUTTONUP, p.x, p.y);
        pass();
    }
};

TEST_F(ScaledWindow, ClicksReachTheTileAtTheirScaledPlace) {
    start_game();
    if (HasFatalFailure()) return;
    struct row {
        int w, h;
        SDL_Rect dest;   // where the view lands, worked out by hand
    } rows[] = {
        {1600, 1200, {0, 0, 1600, 1200}},
        {1920, 1080, {240, 0, 1440, 1080}},
        {1000, 1000, {0, 125, 1000, 750}},
    };
    const std::pair<int, int> cells[] = {{0, 0}, {7, 7}, {2, 5}, {6, 1}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        SDL_SetWindowSize(kfx_game.window, r.w, r.h);
        pass();   // the loop takes the size change
        ASSERT_NE(video_scaled.renderer, nullptr);
        ASSERT_TRUE(game_player::board_settled());
        for (auto [x, y] : cells) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            // Near a corner of the cell as well as at its centre: the whole cell answers.
            frect cell = tavro_cell_rect(x, y);
            for (fpoint v : {tavro_cell_centre(x, y), fpoint{cell.x + 2, cell.y + tavro.tile_size - 3}}) {
                fpoint p = window_point(v, r.dest);
                click(p);
                EXPECT_EQ(tavro.selected_x, x);
                EXPECT_EQ(tavro.selected_y, y);
                release(p);
                EXPECT_EQ(tavro.selected_x, -1) << "a release inside the cell twists nothing";
                EXPECT_TRUE(game_player::board_settled());
            }
        }
        // In a black bar beside the board's first column, or above its first row: nothing.
        frect board = tavro_board_rect();
        fpoint in_bar = r.dest.x > 0 ? fpoint{r.dest.x / 2.0f, window_point({0, board.y + 5}, r.dest).y}
                      : r.dest.y > 0 ? fpoint{window_point({board.x + 5, 0}, r.dest).x, r.dest.y / 2.0f}
                                     : fpoint{-1, -1};
        if (in_bar.x >= 0) {
            click(in_bar);
            EXPECT_TRUE(kfx_game.real_clock.view_x < 0 || kfx_game.real_clock.view_y < 0)
                << kfx_game.real_clock.view_x << "," << kfx_game.real_clock.view_y;
            EXPECT_EQ(tavro.selected_x, -1);
            release(in_bar);
        }
    }

    // A twist dragged in window units at the smooth scale plays as in the view.
    const SDL_Rect dest = {240, 0, 1440, 1080};
    SDL_SetWindowSize(kfx_game.window, 1920, 1080);
    pass();
    uint16_t move = 0;
    ASSERT_TRUE(tavro_find_move(nullptr, &move));
    int x = (move >> 4) & 15, y = move & 15;
    bool along_row = move & TAVRO_MOVE_ROW, forward = move & TAVRO_MOVE_FORWARD;
    fpoint c = tavro_cell_centre(x, y);
    float d = tavro.tile_size * 0.75f;
    fpoint to = along_row ? fpoint{c.x, forward ? c.y - d : c.y + d} : fpoint{forward ? c.x + d : c.x - d, c.y};
    int32_t score = tavro_save.score;
    click(window_point(c, dest));
    ASSERT_EQ(tavro.selected_x, x);
    motion(window_point(to, dest).x, window_point(to, dest).y);
    pass();
    EXPECT_NE(tavro_selection_arrow, nullptr);
    release(window_point(to, dest));
    EXPECT_FALSE(tavro_input_unlocked()) << "the wave holds the board";
    ASSERT_TRUE(game_player::settle());
    EXPECT_GT(tavro_save.score, score) << "the move the search found made its run";

    // Back at the view's size the window surface is the screen again, and clicks are 1:1.
    SDL_SetWindowSize(kfx_game.window, 800, 600);
    pass();
    EXPECT_EQ(video_scaled.renderer, nullptr);
    click(tavro_cell_centre(3, 4));
    EXPECT_EQ(tavro.selected_x, 3);
    EXPECT_EQ(tavro.selected_y, 4);
    release(tavro_cell_centre(3, 4));
}

}  // namespace

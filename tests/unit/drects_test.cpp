// Dirty rectangles: the grid's cells, which frames mark which cells changed, how changed cells merge
// into row runs and column blocks, and which commands the renderer then skips.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kfx_draw.h"
#include "kfx_drects.h"
#include "kfx_surface.h"
#include "kfx_xsdl.h"

namespace {

struct surface_deleter {
    void operator()(SDL_Surface *s) const { SDL_FreeSurface(s); }
};
using surface_ptr = std::unique_ptr<SDL_Surface, surface_deleter>;

std::string text(const std::vector<SDL_Rect> &rects) {
    std::string s;
    for (const SDL_Rect &r : rects)
        s += "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
             std::to_string(r.h) + ")";
    return s;
}

class Drects : public ::testing::Test {
public:
    draw_target target = {nullptr, nullptr};
    surface_ptr tile_pixels{SDL_CreateRGBSurfaceWithFormat(0, 20, 20, 32, SDL_PIXELFORMAT_ARGB8888)};
    kfx_surface tile{};

    void SetUp() override {
        tile.surface = tile_pixels.get();
        tile.alpha = 255;
        tile.per_pixel_alpha = 1;
        drect_init(8, 8, 800, 600);
    }
    void TearDown() override {
        drect_release();
        draw_lists_clear();
    }

    // One frame as the main loop runs it: fill, sort, mark both lists, collect.
    std::vector<SDL_Rect> frame(const std::function<void()> &fill) {
        draw_lists_clear();
        fill();
        draw_list_sort(&draw_main_list);
        drect_begin();
        drect_mark(&draw_main_list);
        drect_mark(&draw_overlay_list);
        vec out = {0, 0, 16, nullptr};
        drect_collect(&out);
        const SDL_Rect *first = static_cast<const SDL_Rect *>(out.items);
        std::vector<SDL_Rect> rects(first, first + out.count);
        vec_release(&out);
        return rects;
    }

    void fill_at(float x, float y, uint32_t colour = 0xFF0000FF, float w = 10, float h = 10) {
        draw_fill(x, y, w, h, &target, colour, 0, 1, 0, 0);
    }
};

}  // namespace

TEST_F(Drects, CellsOfTheDefaultGrid) {
    ASSERT_EQ(drect_state.cols, 8u);
    ASSERT_EQ(drect_state.rows, 8u);
    const drect_cell &c = drect_state.cells[1 * 8 + 2];   // row 1, column 2
    EXPECT_EQ(c.rect.x, 200);
    EXPECT_EQ(c.rect.y, 75);
    EXPECT_EQ(c.rect.w, 100);
    EXPECT_EQ(c.rect.h, 75);
    EXPECT_GE(c.previous.capacity, 512u);
    EXPECT_GE(c.current.capacity, 512u);

    // A screen that is not a multiple of the grid leaves its right and bottom edge outside every cell.
    drect_init(8, 8, 805, 603);
    const drect_cell &last = drect_state.cells[63];
    EXPECT_EQ(last.rect.x + last.rect.w, 800);
    EXPECT_EQ(last.rect.y + last.rect.h, 600);
}

TEST_F(Drects, FirstFrameIsDirtyWhereverSomethingIsDrawnAndAnUnchangedFrameSendsNothing) {
    auto scene = [&] {
        fill_at(10, 10);
        draw_image(&tile, &target, 710, 530, 0, 1, 0, 0);
    };
    EXPECT_EQ(text(frame(scene)), "(0,0 100x75)(700,525 100x75)");
    EXPECT_EQ(text(frame(scene)), "");
    EXPECT_EQ(text(frame(scene)), "");
    // Nothing drawn any more: the cells that lost their commands are dirty once.
    EXPECT_EQ(text(frame([] {})), "(0,0 100x75)(700,525 100x75)");
    EXPECT_EQ(text(frame([] {})), "");
}

TEST_F(Drects, ChangesAndTheirMergedRectangles) {
    struct Case {
        const char *what;
        std::function<void(Drects *)> before, after;
        std::string want;
    };
    const Case cases[] = {
        {"an image moving inside one cell",
         [](Drects *t) { draw_image(&t->tile, &t->target, 110, 10, 0, 1, 0, 0); },
         [](Drects *t) { draw_image(&t->tile, &t->target, 120, 10, 0, 1, 0, 0); },
         "(100,0 100x75)"},
        {"an image moving across the boundary of two cells of a row",
         [](Drects *t) { draw_image(&t->tile, &t->target, 170, 10, 0, 1, 0, 0); },
         [](Drects *t) { draw_image(&t->tile, &t->target, 190, 10, 0, 1, 0, 0); },
         "(100,0 200x75)"},
        {"two cells of one column in consecutive rows",
         [](Drects *t) { t->fill_at(110, 70); },
         [](Drects *t) { t->fill_at(112, 70); },
         "(100,0 100x150)"},
        {"consecutive rows, different columns",
         [](Drects *t) { t->fill_at(110, 10), t->fill_at(210, 80); },
         [](Drects *t) { t->fill_at(111, 10), t->fill_at(211, 80); },
         "(100,0 100x75)(200,75 100x75)"},
        {"a block of two by two cells",
         [](Drects *t) { t->fill_at(195, 70); },
         [](Drects *t) { t->fill_at(196, 70); },
         "(100,0 200x150)"},
        {"runs of different widths stay apart",
         [](Drects *t) { t->fill_at(195, 10), t->fill_at(110, 80); },
         [](Drects *t) { t->fill_at(196, 10), t->fill_at(111, 80); },
         "(100,0 200x75)(100,75 100x75)"},
        {"the same commands in another order inside a cell",
         [](Drects *t) { t->fill_at(10, 10, 0xFF0000FF), t->fill_at(10, 10, 0x0000FFFF); },
         [](Drects *t) { t->fill_at(10, 10, 0x0000FFFF), t->fill_at(10, 10, 0xFF0000FF); },
         "(0,0 100x75)"},
        {"a command fewer",
         [](Drects *t) { t->fill_at(10, 10), t->fill_at(20, 20); },
         [](Drects *t) { t->fill_at(10, 10); },
         "(0,0 100x75)"},
        {"a new colour", [](Drects *t) { t->fill_at(10, 10); },
         [](Drects *t) { t->fill_at(10, 10, 0xFF0001FF); }, "(0,0 100x75)"},
        {"a turn alone is not a change",
         [](Drects *t) { draw_image(&t->tile, &t->target, 10, 10, 0, 1, 0, 0); },
         [](Drects *t) { draw_image(&t->tile, &t->target, 10, 10, 0, 1, 0.5f, 2); }, ""},
        {"an edge within two pixels of a cell reaches it (rounding, the far edge boxes paint)",
         [](Drects *t) { t->fill_at(90, 10); },
         [](Drects *t) { t->fill_at(90, 11); }, "(0,0 200x75)"},
        {"an edge three pixels short of a cell does not reach it",
         [](Drects *t) { t->fill_at(87, 10); },
         [](Drects *t) { t->fill_at(87, 11); }, "(0,0 100x75)"},
        {"overlay commands count too",
         [](Drects *t) { draw_char('a', 450, 300, &t->target, 0xFFFFFFFF, -30000, 1); },
         [](Drects *t) { draw_char('b', 450, 300, &t->target, 0xFFFFFFFF, -30000, 1); }, "(400,225 100x150)"},
    };
    for (const Case &c : cases) {
        drect_init(8, 8, 800, 600);
        frame([&] { c.before(this); });
        frame([&] { c.before(this); });
        EXPECT_EQ(text(frame([&] { c.after(this); })), c.want) << c.what;
        EXPECT_EQ(text(frame([&] { c.after(this); })), "") << c.what << ", repeated";
    }
}

TEST_F(Drects, OnlyCommandsOutsideEveryCellStaySkipped) {
    frame([&] {
        fill_at(10, 10);
        fill_at(-50, -50);              // entirely off screen
        fill_at(802, 10);              // right of the last cell
        draw_char('x', 400, 300, &target, 0xFF, -30000, 1);
    });
    // The same again: the cells are unchanged, but their commands are still drawn.
    frame([&] {
        fill_at(10, 10);
        fill_at(-50, -50);
        fill_at(802, 10);
        draw_char('x', 400, 300, &target, 0xFF, -30000, 1);
    });
    ASSERT_EQ(draw_main_list.count, 3u);
    for (uint32_t i = 0; i < draw_main_list.count; i++) {
        const draw_cmd *c = static_cast<const draw_cmd *>(vec_rec(&draw_main_list, i, sizeof(draw_cmd)));
        bool on_screen = c->rx == 10;
        EXPECT_EQ((c->flags & DRAW_SKIP) != 0, !on_screen) << "fill at " << c->rx;
    }
    const draw_cmd *ch = static_cast<const draw_cmd *>(vec_rec(&draw_overlay_list, 0, sizeof(draw_cmd)));
    EXPECT_EQ(ch->flags & DRAW_SKIP, 0u);
}

TEST_F(Drects, ReinitialisingWarnsAndStartsAFreshGrid) {
    frame([&] { fill_at(10, 10); });
    setenv("KFX_WARN", "1", 1);
    ::testing::internal::CaptureStderr();
    drect_init(16, 16, 1024, 768);
    std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("KFX_WARN");
    EXPECT_NE(err.find("Possible memory leak on drect_init() multiple calls.\n"), std::string::npos) << err;
    EXPECT_EQ(drect_state.cols, 16u);
    EXPECT_EQ(drect_state.cells[17].rect.x, 64);
    EXPECT_EQ(drect_state.cells[17].rect.y, 48);
    EXPECT_EQ(text(frame([&] { fill_at(10, 10); })), "(0,0 64x48)");   // nothing remembered
}

TEST_F(Drects, GridSizesFromTheCommandLineAreBounded) {
    struct Case { uint32_t cols, rows, w, h, want_cols, want_rows; };
    const Case cases[] = {
        {0, 0, 800, 600, 1, 1},
        {100000, 100000, 800, 600, 64, 64},
        {16, 16, 8, 4, 8, 4},
        {8, 8, 0, 0, 1, 1},
    };
    for (const Case &c : cases) {
        drect_init(c.cols, c.rows, c.w, c.h);
        EXPECT_EQ(drect_state.cols, c.want_cols);
        EXPECT_EQ(drect_state.rows, c.want_rows);
        frame([&] { fill_at(1, 1); });   // marks and collects without dividing by zero or overrunning
    }
}

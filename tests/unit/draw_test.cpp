// The draw lists: appending and list choice, the sort order, bounds and differs, rendering of the five
// kinds (alpha, rotation, blend modes, grayscale) on real SDL surfaces, and the display and fill-rect
// draw actions.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL2_gfxPrimitives.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

#include "kfx_draw.h"
#include "kfx_draw_nodes.h"
#include "kfx_game.h"
#include "kfx_node.h"
#include "kfx_surface.h"
#include "kfx_xsdl.h"

namespace {

// Lets unique_ptr release SDL surfaces with SDL_FreeSurface, so each test's surfaces go away when
// it ends.
struct surface_deleter {
    void operator()(SDL_Surface *s) const { SDL_FreeSurface(s); }
};
using surface_ptr = std::unique_ptr<SDL_Surface, surface_deleter>;

// The bit depth comes from the format, which defaults to RGB888, the format of the test screens.
surface_ptr make_surface(int w, int h, uint32_t format = SDL_PIXELFORMAT_RGB888) {
    return surface_ptr(SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(format), format));
}

// Fills the whole surface with one colour. On a format without alpha, such as the default RGB888,
// SDL_MapRGBA ignores p.a.
surface_ptr solid(int w, int h, xsdl_rgba p, uint32_t format = SDL_PIXELFORMAT_RGB888) {
    surface_ptr s = make_surface(w, h, format);
    SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, p.r, p.g, p.b, p.a));
    return s;
}

// Exactly one of the two alpha flags is set: true gives a surface-alpha record, false a
// per-pixel-alpha one. A null surface gives the unloaded record that the bounds, differs and skip
// tests use.
kfx_surface record_of(SDL_Surface *s, bool surface_alpha) {
    kfx_surface r{};
    r.name = nullptr;
    r.per_pixel_alpha = surface_alpha ? 0 : 1;
    r.surface_alpha = surface_alpha ? 1 : 0;
    r.alpha = 255;
    r.scale_x = r.scale_y = 1.0f;
    r.surface = s;
    return r;
}

// Treats the list's items as packed draw_cmd records and returns the i-th one.
draw_cmd *cmd_at(const vec &list, uint32_t i) { return static_cast<draw_cmd *>(vec_rec(&list, i, sizeof(draw_cmd))); }

// Every test draws into its own small screen with its own renderer.
class Draw : public ::testing::Test {
protected:
    // Freed after TearDown has unbound the target from it.
    surface_ptr screen;
    // Both pointers stay null until draw_target_set_video_surface binds the target to a surface.
    draw_target target = {nullptr, nullptr};

    void SetUp() override {
        // The "threadsafe" death-test style is for the EXPECT_EXIT checks in
        // DisplayOfAnImageNeverLoadedIsFatal. The draw lists and kfx_display are shared globals
        // that other tests change, so they are reset here: lists emptied, grayscale off, screen
        // scale 1. The screen is a 64 x 64 black surface, and the target is bound to it.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        draw_lists_clear();
        kfx_display.grayscale = 0;
        kfx_display.screen_scale_x = kfx_display.screen_scale_y = 1.0f;
        screen = solid(64, 64, {0, 0, 0, 255});
        draw_target_set_video_surface(&target, screen.get());
    }
    // Unbinds the target before the unique_ptr frees the screen. Puts the shared display settings
    // back to their defaults so the next test starts clean.
    void TearDown() override {
        draw_target_set_video_surface(&target, nullptr);
        draw_lists_clear();
        kfx_display.grayscale = 0;
        kfx_display.screen_scale_x = kfx_display.screen_scale_y = 1.0f;
    }
    // Only the main list is sorted. The overlay list is drawn after it, in the order its commands
    // were appended.
    void render() {
        draw_list_sort(&draw_main_list);
        draw_list_render(&draw_main_list);
        draw_list_render(&draw_overlay_list);
    }
    // Reads one pixel of this test's screen.
    xsdl_rgba px(int x, int y) { return xsdl_get_pixel(screen.get(), x, y); }
};

// Compares only red, green and blue, each within tol. Alpha is ignored. A tol of 0 means an exact
// match.
bool near_px(xsdl_rgba p, int r, int g, int b, int tol = 2) {
    return std::abs(p.r - r) <= tol && std::abs(p.g - g) <= tol && std::abs(p.b - b) <= tol;
}

}  // namespace

// Depths 7 and -29999 go to the main list, while -30000 and -32000 go to the overlay. So -30000
// and below are overlay depths. An image command keeps its blend shifted left by one in flags and
// has colour 255, zeroed rect fields and no character.
TEST_F(Draw, AppendingFillsTheCommandAndPicksTheListByDepth) {
    surface_ptr img = make_surface(20, 10);
    kfx_surface rec = record_of(img.get(), false);
    draw_image(&rec, &target, 3, 4, 7, 0.5f, 1.25f, BLEND_DODGE);
    draw_image(&rec, &target, 0, 0, -29999, 1, 0, 0);
    draw_fill(1, 2, 3, 4, &target, 0x11223344, -30000, 1, 0.5f, 0);
    draw_char('Q', 10, 20, &target, 0xFF0000FF, -32000, 0.25f);
    ASSERT_EQ(draw_main_list.count, 2u);
    ASSERT_EQ(draw_overlay_list.count, 2u);

    const draw_cmd *c = cmd_at(draw_main_list, 0);
    EXPECT_EQ(c->kind, DRAW_IMAGE);
    EXPECT_EQ(c->image, &rec);
    EXPECT_EQ(c->target, &target);
    EXPECT_EQ(c->x, 3);
    EXPECT_EQ(c->y, 4);
    EXPECT_EQ(c->depth, 7);
    EXPECT_EQ(c->colour, 255u);
    EXPECT_EQ(c->alpha, 0.5f);
    EXPECT_EQ(c->angle, 1.25f);
    EXPECT_EQ(c->flags, BLEND_DODGE << 1);
    EXPECT_EQ(draw_cmd_blend(c), BLEND_DODGE);
    EXPECT_EQ(c->rx + c->ry + c->rw + c->rh, 0);
    EXPECT_EQ(c->character, 0u);

    // Unlike an image, a fill keeps its rectangle in rx..rh and leaves x and y at zero.
    const draw_cmd *f = cmd_at(draw_overlay_list, 0);
    EXPECT_EQ(f->kind, DRAW_FILL);
    EXPECT_EQ(f->image, nullptr);
    EXPECT_EQ(f->rx, 1);
    EXPECT_EQ(f->ry, 2);
    EXPECT_EQ(f->rw, 3);
    EXPECT_EQ(f->rh, 4);
    EXPECT_EQ(f->colour, 0x11223344u);
    EXPECT_EQ(f->x + f->y, 0);

    const draw_cmd *ch = cmd_at(draw_overlay_list, 1);
    EXPECT_EQ(ch->kind, DRAW_CHAR);
    EXPECT_EQ(ch->x, 6);   // the 8 x 8 character centred on (10, 20)
    EXPECT_EQ(ch->y, 16);
    EXPECT_EQ(ch->character, static_cast<uint32_t>('Q'));

    draw_lists_clear();
    EXPECT_EQ(draw_main_list.count + draw_overlay_list.count, 0u);
}

// The loaded 20 x 10 image centred on (50, 50) starts at (40, 45). The unloaded record has no
// size, so it stays at (50, 50). Every rectangle kind centred on (100, 100) with size 20 x 10
// starts at (90, 95).
TEST_F(Draw, CentredAppends) {
    surface_ptr img = make_surface(20, 10);
    kfx_surface loaded = record_of(img.get(), false), unloaded = record_of(nullptr, false);
    draw_image_centred(&loaded, &target, 50, 50, 0, 1, 0, 0);
    draw_image_centred(&unloaded, &target, 50, 50, 0, 1, 0, 0);
    draw_fill_centred(100, 100, 20, 10, &target, 0xFF, 0, 1, 0.5f, 1);
    draw_outline_centred(100, 100, 20, 10, &target, 0xFF, 0, 1, 2);
    draw_box_centred(100, 100, 20, 10, &target, 0xFF, 0, 1, 4);
    ASSERT_EQ(draw_main_list.count, 5u);
    EXPECT_EQ(cmd_at(draw_main_list, 0)->x, 40);
    EXPECT_EQ(cmd_at(draw_main_list, 0)->y, 45);
    EXPECT_EQ(cmd_at(draw_main_list, 1)->x, 50);
    EXPECT_EQ(cmd_at(draw_main_list, 1)->y, 50);
    const int32_t kinds[] = {DRAW_FILL, DRAW_OUTLINE, DRAW_BOX};
    for (uint32_t i = 2; i < 5; i++) {
        const draw_cmd *c = cmd_at(draw_main_list, i);
        EXPECT_EQ(c->kind, kinds[i - 2]);
        EXPECT_EQ(c->rx, 90);
        EXPECT_EQ(c->ry, 95);
        EXPECT_EQ(c->rw, 20);
        EXPECT_EQ(c->rh, 10);
        EXPECT_EQ(c->angle, i == 2 ? 0.5f : 0.0f);   // only fills turn
    }
}

// The ints in images are never drawn. Their addresses serve only as distinct image pointers, and
// the loop below turns them back into indices. The order this test pins down: larger depth first;
// at one depth, images before fills before characters; among images, larger y and then larger x
// first; fills by larger ry first.
TEST_F(Draw, SortOrder) {
    int images[8];
    auto img = [&](int n, float x, float y, int16_t depth) {
        draw_image(reinterpret_cast<kfx_surface *>(&images[n]), &target, x, y, depth, 1, 0, 0);
    };
    img(0, 0, 50, 0);
    img(1, 0, 100, 0);       // same depth, lower on screen: drawn first
    img(2, 10, 100, 0);      // same y, further right: drawn before the one at x 0
    draw_fill(0, 500, 1, 1, &target, 0, 0, 1, 0, 0);   // same depth, higher kind: after every image
    draw_fill(0, 600, 1, 1, &target, 0, 0, 1, 0, 0);
    img(3, 0, 0, 9);         // farther back: first of all
    img(4, 0, 0, -5);        // nearer: last of all
    draw_char('a', 4, 4, &target, 0, 0, 1);             // kind 4 after the fills
    img(5, 0, 50, 0);        // equal to image 0 in every compared field: keeps its place after it
    draw_list_sort(&draw_main_list);

    std::vector<std::string> order;
    for (uint32_t i = 0; i < draw_main_list.count; i++) {
        const draw_cmd *c = cmd_at(draw_main_list, i);
        // Pointer subtraction turns each command's fake image pointer back into the index n given
        // to img.
        if (c->kind == DRAW_IMAGE) order.push_back("img" + std::to_string(reinterpret_cast<int *>(c->image) - images));
        else if (c->kind == DRAW_FILL) order.push_back("fill" + std::to_string(static_cast<int>(c->ry)));
        else order.push_back("char");
    }
    // img0 and img5 compare equal, so they keep their append order, as a stable sort would.
    const std::vector<std::string> want = {"img3", "img2", "img1", "img0", "img5", "fill600", "fill500", "char", "img4"};
    EXPECT_EQ(order, want);
}

// The fixed seed makes every run build the same lists. There are up to 299 commands, with depths
// -2..2 and x, y in 0..3, so many compare equal. Each command's alpha is its append index, a
// unique tag. Matching the tag order against std::stable_sort with draw_cmd_compare shows that
// draw_list_sort orders the same way and keeps ties in append order. A round with n 0 checks an
// empty list.
TEST_F(Draw, SortMatchesAStableSortOfAnyList) {
    std::srand(7);
    for (int round = 0; round < 20; round++) {
        draw_lists_clear();
        int n = std::rand() % 300;
        for (int i = 0; i < n; i++) {
            int16_t depth = static_cast<int16_t>(std::rand() % 5 - 2);
            float x = static_cast<float>(std::rand() % 4), y = static_cast<float>(std::rand() % 4);
            switch (std::rand() % 3) {
            case 0: draw_image(nullptr, &target, x, y, depth, static_cast<float>(i), 0, 0); break;
            case 1: draw_box(x, y, 1, 1, &target, 0, depth, static_cast<float>(i), 0); break;
            default: draw_char('x', x, y, &target, 0, depth, static_cast<float>(i)); break;
            }
        }
        // The copy is taken before draw_list_sort reorders the list in place.
        const draw_cmd *first = static_cast<const draw_cmd *>(draw_main_list.items);
        std::vector<draw_cmd> want(first, first + draw_main_list.count);
        std::stable_sort(want.begin(), want.end(),
                         [](const draw_cmd &a, const draw_cmd &b) { return draw_cmd_compare(&a, &b) < 0; });
        draw_list_sort(&draw_main_list);
        for (uint32_t i = 0; i < draw_main_list.count; i++)
            ASSERT_EQ(cmd_at(draw_main_list, i)->alpha, want[i].alpha) << "round " << round << " at " << i;
    }
}

// An image with a loaded surface is bounded by its top-left corner and the surface size, even when
// turned. Unloaded and null records give an empty box at the origin. A rectangle kind gives its
// own rectangle. A character gives its 8 x 8 cell, here centred on (14, 24), so it starts at (10,
// 20).
TEST_F(Draw, BoundsByKind) {
    surface_ptr img = make_surface(20, 10);
    kfx_surface loaded = record_of(img.get(), false), unloaded = record_of(nullptr, false);
    draw_image(&loaded, &target, 3, 4, 0, 1, 1.0f, 0);     // rotation is not taken into account
    draw_image(&unloaded, &target, 3, 4, 0, 1, 0, 0);
    draw_image(nullptr, &target, 3, 4, 0, 1, 0, 0);
    draw_fill(1, 2, 3, 4, &target, 0, 0, 1, 0, 0);
    draw_outline(1, 2, 3, 4, &target, 0, 0, 1, 0);
    draw_box(1, 2, 3, 4, &target, 0, 0, 1, 0);
    draw_char('x', 14, 24, &target, 0, 0, 1);
    const frect want[] = {{3, 4, 20, 10}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 4},
                          {1, 2, 3, 4},   {1, 2, 3, 4}, {10, 20, 8, 8}};
    for (uint32_t i = 0; i < draw_main_list.count; i++) {
        frect b = draw_cmd_bounds(cmd_at(draw_main_list, i));
        EXPECT_TRUE(b.x == want[i].x && b.y == want[i].y && b.w == want[i].w && b.h == want[i].h) << "command " << i;
    }
    // A copy of the loaded image command with an unknown kind checks that bounds fall back to all
    // zero.
    draw_cmd odd = *cmd_at(draw_main_list, 0);
    odd.kind = 9;
    frect b = draw_cmd_bounds(&odd);
    EXPECT_EQ(b.w + b.h + b.x + b.y, 0);
}

// The cases show that positions and alphas count as equal within 0.001. Two image records count as
// the same when they share one surface. Angle and blend are not compared. Two images that are both
// unloaded or both without a record are equal wherever they are. A change of kind always differs.
TEST_F(Draw, DiffersComparesWhatIsDrawn) {
    surface_ptr a_px = make_surface(4, 4), b_px = make_surface(4, 4);
    kfx_surface a = record_of(a_px.get(), false), a_twin = record_of(a_px.get(), true), b = record_of(b_px.get(), false);
    kfx_surface empty1 = record_of(nullptr, false), empty2 = record_of(nullptr, false);
    auto image = [&](kfx_surface *rec, float x, float y, float alpha, float angle, uint32_t blend) {
        draw_cmd c{};
        c.kind = DRAW_IMAGE, c.image = rec, c.x = x, c.y = y, c.alpha = alpha, c.angle = angle;
        c.flags = blend << 1, c.colour = 255;
        return c;
    };
    auto rect = [&](int32_t kind, float x, uint32_t colour, float alpha) {
        draw_cmd c{};
        c.kind = kind, c.rx = x, c.ry = 1, c.rw = 2, c.rh = 3, c.colour = colour, c.alpha = alpha;
        return c;
    };
    auto chr = [&](uint32_t ch, float x, uint32_t colour) {
        draw_cmd c{};
        c.kind = DRAW_CHAR, c.character = ch, c.x = x, c.y = 2, c.colour = colour, c.alpha = 1;
        return c;
    };
    struct Case { const char *what; draw_cmd a, b; int want; };
    const Case cases[] = {
        {"same image", image(&a, 1, 2, 1, 0, 0), image(&a, 1, 2, 1, 0, 0), 0},
        {"records sharing one surface", image(&a, 1, 2, 1, 0, 0), image(&a_twin, 1.0005f, 2, 1, 0, 0), 0},
        {"angle and blend are not compared", image(&a, 1, 2, 1, 0, 0), image(&a, 1, 2, 1, 2, 4), 0},
        {"moved by more than 0.001", image(&a, 1, 2, 1, 0, 0), image(&a, 1.01f, 2, 1, 0, 0), 1},
        {"moved down", image(&a, 1, 2, 1, 0, 0), image(&a, 1, 2.01f, 1, 0, 0), 1},
        {"other surface", image(&a, 1, 2, 1, 0, 0), image(&b, 1, 2, 1, 0, 0), 1},
        {"other alpha", image(&a, 1, 2, 1, 0, 0), image(&a, 1, 2, 0.5f, 0, 0), 1},
        {"both records unloaded, anywhere", image(&empty1, 1, 2, 1, 0, 0), image(&empty2, 50, 60, 0.2f, 0, 0), 0},
        {"both without a record", image(nullptr, 1, 2, 1, 0, 0), image(nullptr, 9, 9, 1, 0, 0), 0},
        {"loaded against unloaded", image(&a, 1, 2, 1, 0, 0), image(&empty1, 1, 2, 1, 0, 0), 1},
        {"same fill", rect(DRAW_FILL, 5, 0xFF, 1), rect(DRAW_FILL, 5.0009f, 0xFF, 1.0009f), 0},
        {"fill moved", rect(DRAW_FILL, 5, 0xFF, 1), rect(DRAW_FILL, 5.1f, 0xFF, 1), 1},
        {"fill colour", rect(DRAW_BOX, 5, 0xFF, 1), rect(DRAW_BOX, 5, 0xFE, 1), 1},
        {"fill alpha", rect(DRAW_OUTLINE, 5, 0xFF, 1), rect(DRAW_OUTLINE, 5, 0xFF, 0.9f), 1},
        {"different kinds", rect(DRAW_FILL, 5, 0xFF, 1), rect(DRAW_BOX, 5, 0xFF, 1), 1},
        {"same character", chr('a', 3, 0xFF), chr('a', 3, 0xFF), 0},
        {"other character", chr('a', 3, 0xFF), chr('b', 3, 0xFF), 1},
        {"character moved", chr('a', 3, 0xFF), chr('a', 4, 0xFF), 1},
        {"character colour", chr('a', 3, 0xFF), chr('a', 3, 0xFE), 1},
    };
    // Each pair is checked both ways, so draw_cmd_differs must be symmetric.
    for (const Case &c : cases) {
        EXPECT_EQ(draw_cmd_differs(&c.a, &c.b), c.want) << c.what;
        EXPECT_EQ(draw_cmd_differs(&c.b, &c.a), c.want) << c.what << " (swapped)";
    }
}

// The worked levels agree with weights of 30, 59 and 11 per hundred for red, green and blue,
// truncated. Since the weights add to 100, white stays 255. The low alpha byte is copied through
// unchanged.
TEST(DrawColour, Grayscale) {
    struct Case { uint32_t in, out; };
    const Case cases[] = {
        {0xFF0000FF, 0x4C4C4CFF},   // 30 x 255 / 100 = 76
        {0x00FF0080, 0x96969680},   // 150, alpha kept
        {0x0000FF00, 0x1C1C1C00},   // 28
        {0xFFFFFFFF, 0xFFFFFFFF},
        {0x000000FF, 0x000000FF},
        {0x6496C811, 0x8C8C8C11},   // (3000 + 8850 + 2200) / 100 = 140, truncated
    };
    for (const Case &c : cases) EXPECT_EQ(draw_grayscale(c.in), c.out) << std::hex << c.in;
}

// Position and size are rounded separately: 2.4 gives 2, 3.5 gives 4, 4.6 gives 5 and 2.0 gives 2.
// An opaque fill then covers columns x..x+w-1 and rows y..y+h-1. With grayscale on, the outline's
// pure green becomes level 150, the same weighting as the DrawColour cases.
TEST_F(Draw, OpaqueFillIsExactAndGrayscaleTurnsRedToLevel76) {
    draw_fill(2.4f, 3.5f, 4.6f, 2.0f, &target, 0xFF0000FF, 0, 1, 0, 0);
    render();
    // Rounded to (2, 4, 5, 2): columns 2..6, rows 4..5.
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
            EXPECT_EQ(px(x, y).r, (x >= 2 && x <= 6 && y >= 4 && y <= 5) ? 255 : 0) << x << "," << y;

    draw_lists_clear();
    kfx_display.grayscale = 1;
    draw_fill(20, 20, 4, 4, &target, 0xFF0000FF, 0, 1, 0, 0);
    draw_outline(30, 30, 4, 4, &target, 0x00FF00FF, 0, 1, 0);
    render();
    EXPECT_TRUE(near_px(px(21, 21), 76, 76, 76, 0));
    EXPECT_TRUE(near_px(px(30, 30), 150, 150, 150, 0));
}

// The reference is drawn with boxRGBA through a second target on its own surface. Its alpha is 128
// x 0.5 = 64, with corners (10, 10) and (20, 20) inclusive. Comparing every pixel of 8..22 takes
// in two pixels past each edge, so any spill shows.
TEST_F(Draw, TranslucentFillIsABoxWithTheAlphaByteWeighted) {
    // Alpha 0.5 on a colour whose alpha byte is 128 draws like a box of alpha 64.
    surface_ptr ref = solid(64, 64, {0, 0, 0, 255});
    draw_target ref_target = {nullptr, nullptr};
    draw_target_set_video_surface(&ref_target, ref.get());
    boxRGBA(ref_target.gfx, 10, 10, 20, 20, 200, 100, 0, 64);
    draw_target_set_video_surface(&ref_target, nullptr);

    draw_fill(10, 10, 10, 10, &target, 0xC8640080, 0, 0.5f, 0, 0);
    render();
    for (int y = 8; y < 23; y++)
        for (int x = 8; x < 23; x++) {
            xsdl_rgba a = px(x, y), b = xsdl_get_pixel(ref.get(), x, y);
            ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << "," << y;
        }
    // 200 x 64 / 255 is about 50, and 100 x 64 / 255 is about 25.
    EXPECT_TRUE(near_px(px(15, 15), 50, 25, 0));   // a quarter of the colour over black
    EXPECT_TRUE(near_px(px(20, 20), 50, 25, 0));   // both corners inclusive
}

// The red fill's depth of -30000 puts it in the overlay. It is drawn after both main-list fills,
// even the blue one at -29999 that sorts last among them, so red shows.
TEST_F(Draw, OverlayIsDrawnAfterTheMainListWhateverTheDepths) {
    draw_fill(0, 0, 8, 8, &target, 0xFF0000FF, -30000, 1, 0, 0);
    draw_fill(0, 0, 8, 8, &target, 0x0000FFFF, -29999, 1, 0, 0);
    draw_fill(0, 0, 8, 8, &target, 0x00FF00FF, 100, 1, 0, 0);
    render();
    EXPECT_TRUE(near_px(px(4, 4), 255, 0, 0, 0));
}

// The two 16 x 16 images overlap in rows 20..25. The main sort draws larger y first, so the red
// image at y 20 goes under the blue one at y 10.
TEST_F(Draw, AtEqualDepthTheHigherImageIsDrawnOnTop) {
    surface_ptr red = solid(16, 16, {255, 0, 0, 255}), blue = solid(16, 16, {0, 0, 255, 255});
    kfx_surface r = record_of(red.get(), true), b = record_of(blue.get(), true);
    draw_image(&b, &target, 0, 10, 3, 1, 0, 0);   // y 10: drawn second, on top
    draw_image(&r, &target, 0, 20, 3, 1, 0, 0);   // y 20: drawn first
    render();
    EXPECT_TRUE(near_px(px(5, 22), 0, 0, 255, 0));
    EXPECT_TRUE(near_px(px(5, 30), 255, 0, 0, 0));
}

// The 20 x 10 image placed at (22, 27) has its centre at (32, 32). Turned a quarter, it is 10 wide
// and 20 tall, spanning x 27..37 and y 22..42. The tolerance of 8 leaves room for smoothing by the
// rotation.
TEST_F(Draw, ImageTurnedClockwiseAboutItsCentre) {
    // Left half red, right half green; a quarter turn clockwise puts the green half at the bottom.
    surface_ptr img = make_surface(20, 10);
    SDL_Rect left = {0, 0, 10, 10}, right = {10, 0, 10, 10};
    SDL_FillRect(img.get(), &left, SDL_MapRGB(img->format, 255, 0, 0));
    SDL_FillRect(img.get(), &right, SDL_MapRGB(img->format, 0, 255, 0));
    SDL_FillRect(screen.get(), nullptr, SDL_MapRGB(screen->format, 40, 40, 40));
    kfx_surface rec = record_of(img.get(), true);
    draw_image(&rec, &target, 22, 27, 0, 1, std::numbers::pi_v<float> / 2, 0);   // centre (32, 32)
    render();
    EXPECT_TRUE(near_px(px(32, 38), 0, 255, 0, 8));
    EXPECT_TRUE(near_px(px(32, 26), 255, 0, 0, 8));
    EXPECT_TRUE(near_px(px(32, 32 - 12), 40, 40, 40, 0));   // beyond the turned image: untouched
    EXPECT_TRUE(near_px(px(22, 32), 40, 40, 40, 0));        // where the unturned image would reach
    // The turned copy's padding is black and keyed out, so it leaves the screen as it was.
    EXPECT_TRUE(near_px(px(26, 32), 40, 40, 40, 0));
    EXPECT_EQ(img->w, 20);   // the record's own surface is untouched
}

// The depth-1 command sorts before the depth-0 one, so the half-alpha command renders last. It
// leaves the record's alpha at 0.5 x 255 = 127.5, stored as 127. The 0.9995 command's pixels stay
// at exactly 200, as at full opacity. The half-alpha pixels come out near 100.
TEST_F(Draw, SurfaceAlphaRecordsTakeTheCommandAlpha) {
    surface_ptr img = solid(8, 8, {200, 200, 200, 255});
    SDL_FillRect(screen.get(), nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    kfx_surface rec = record_of(img.get(), true);
    draw_image(&rec, &target, 0, 0, 0, 0.5f, 0, 0);
    draw_image(&rec, &target, 20, 0, 1, 0.9995f, 0, 0);
    draw_list_sort(&draw_main_list);
    draw_list_render(&draw_main_list);
    EXPECT_EQ(rec.alpha, 127);   // the nearer command renders last
    EXPECT_TRUE(near_px(px(22, 2), 200, 200, 200, 0));
    EXPECT_TRUE(near_px(px(2, 2), 100, 100, 100, 2));

}

// A picture with its own alpha takes the command's opacity on top of it (an opaque pixel at half,
// a half-transparent one at a quarter), for that blit only: the shared picture drawn again at full
// opacity is whole, and the record and the surface keep their own alpha.
TEST_F(Draw, PerPixelAlphaPicturesTakeTheCommandAlphaToo) {
    // The left half is opaque red, and the right half is red at alpha 128.
    surface_ptr argb = make_surface(8, 8, SDL_PIXELFORMAT_ARGB8888);
    SDL_Rect left = {0, 0, 4, 8}, right = {4, 0, 4, 8};
    SDL_FillRect(argb.get(), &left, SDL_MapRGBA(argb->format, 200, 0, 0, 255));
    SDL_FillRect(argb.get(), &right, SDL_MapRGBA(argb->format, 200, 0, 0, 128));
    kfx_surface pp = record_of(argb.get(), false);
    draw_image(&pp, &target, 40, 0, 0, 0.5f, 0, 0);
    draw_image(&pp, &target, 40, 20, 0, 1.0f, 0, 0);
    render();
    // At command alpha 0.5, the opaque pixel gives 100 and the half-transparent one gives about
    // 50. At full opacity they give 200 exactly and about 100.
    EXPECT_TRUE(near_px(px(41, 2), 100, 0, 0));
    EXPECT_TRUE(near_px(px(46, 2), 50, 0, 0));
    EXPECT_TRUE(near_px(px(41, 22), 200, 0, 0, 0));
    EXPECT_TRUE(near_px(px(46, 22), 100, 0, 0));
    // Neither the record's alpha nor the surface's alpha mod is left changed by the half-alpha
    // blit.
    EXPECT_EQ(pp.alpha, 255);
    uint8_t mod = 0;
    SDL_GetSurfaceAlphaMod(argb.get(), &mod);
    EXPECT_EQ(mod, 255);
}

// For images, blend values are tested bit by bit: any value with bit 1 is additive (1, 3), then
// bit 2 multiply (2, 6), then bit 4 dodge. 16 has none of these bits and draws normally. For
// fills, only the exact values 1, 2 and 4 select a mode, so 3 is normal. The dodge levels agree
// with screen x 255 / (255 - colour), rounded and held at 255.
TEST_F(Draw, BlendModesOfImagesAreTestedBitByBitAndOfFillsExactly) {
    struct Case { const char *what; bool image; uint32_t blend; xsdl_rgba want; };
    // Screen (100, 100, 100); image and fill colour (128, 64, 255), opaque.
    const Case cases[] = {
        {"image additive", true, 1, {227, 163, 255, 0}},
        {"image 3 is additive", true, 3, {227, 163, 255, 0}},
        {"image multiply", true, 2, {50, 25, 99, 0}},
        {"image 6 is multiply", true, 6, {50, 25, 99, 0}},
        {"image dodge", true, 4, {201, 134, 255, 0}},
        {"image 16 draws normally", true, 16, {128, 64, 255, 0}},
        {"fill additive", false, 1, {228, 164, 255, 0}},
        {"fill multiply", false, 2, {50, 25, 99, 0}},
        {"fill dodge", false, 4, {201, 134, 255, 0}},
        {"fill 3 draws normally", false, 3, {128, 64, 255, 0}},
    };
    // The same opaque ARGB image serves every image case.
    surface_ptr img = solid(4, 4, {128, 64, 255, 255}, SDL_PIXELFORMAT_ARGB8888);
    kfx_surface rec = record_of(img.get(), false);
    // Each case repaints the screen and empties the lists, so no case sees the one before it.
    for (const Case &c : cases) {
        SDL_FillRect(screen.get(), nullptr, SDL_MapRGB(screen->format, 100, 100, 100));
        draw_lists_clear();
        if (c.image) draw_image(&rec, &target, 10, 10, 0, 1, 0, c.blend);
        else draw_fill(10, 10, 4, 4, &target, 0x8040FFFF, 0, 1, 0, c.blend);
        render();
        EXPECT_TRUE(near_px(px(11, 11), c.want.r, c.want.g, c.want.b, 0))
            << c.what << ": " << +px(11, 11).r << "," << +px(11, 11).g << "," << +px(11, 11).b;
        // (9, 9) lies just outside the 4 x 4 area drawn at (10, 10) and must keep the background.
        EXPECT_TRUE(near_px(px(9, 9), 100, 100, 100, 0)) << c.what;
    }
}

// The outline's x of 2.2 rounds to 2. Unlike the opaque fill, its far edges are x + w and y + h,
// so the edges run from 2 to 7 across and from 2 to 6 down. The character centred on (20, 20) must
// light only pixels of the cell 16..23. More than 8 lit pixels shows that a glyph was drawn.
TEST_F(Draw, OutlineBoxCharacterAndTurnedFill) {
    draw_outline(2.2f, 2, 5, 4, &target, 0xFFFFFFFF, 0, 1, 0);   // corners (2, 2) and (7, 6) inclusive
    render();
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            bool edge = (x >= 2 && x <= 7 && (y == 2 || y == 6)) || (y >= 2 && y <= 6 && (x == 2 || x == 7));
            EXPECT_EQ(px(x, y).r, edge ? 255 : 0) << x << "," << y;
        }

    // A pixel value of 0 clears the RGB888 screen to black.
    SDL_FillRect(screen.get(), nullptr, 0);
    draw_lists_clear();
    draw_char('A', 20, 20, &target, 0x00FF00FF, 0, 1);
    render();
    int lit = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            if (px(x, y).g == 0) continue;
            lit++;
            EXPECT_TRUE(x >= 16 && x < 24 && y >= 16 && y < 24) << x << "," << y;
        }
    EXPECT_GT(lit, 8);

    SDL_FillRect(screen.get(), nullptr, 0);
    draw_lists_clear();
    // The 40 x 4 fill centred on (32, 32), turned a quarter, becomes a 4 x 40 strip.
    draw_fill(12, 30, 40, 4, &target, 0xFF0000FF, 0, 1, std::numbers::pi_v<float> / 2, 1);   // blend ignored
    render();
    EXPECT_EQ(px(32, 14).r, 255);   // now a vertical strip through (32, 32)
    EXPECT_EQ(px(32, 50).r, 255);
    EXPECT_EQ(px(14, 32).r, 0);
    EXPECT_EQ(px(50, 32).r, 0);
}

// Four commands draw nothing: a fill marked DRAW_SKIP after appending, an unloaded record, a null
// record, and a box with no target. Rendering the main list must leave (5, 5) black.
TEST_F(Draw, SkippedAndEmptyCommandsDrawNothing) {
    kfx_surface unloaded = record_of(nullptr, false);
    draw_fill(0, 0, 10, 10, &target, 0xFFFFFFFF, 0, 1, 0, 0);
    cmd_at(draw_main_list, 0)->flags |= DRAW_SKIP;
    draw_image(&unloaded, &target, 0, 0, 0, 1, 0, 0);
    draw_image(nullptr, &target, 0, 0, 0, 1, 0, 0);
    draw_box(0, 0, 10, 10, nullptr, 0xFFFFFFFF, 0, 1, 0);   // no target
    draw_list_render(&draw_main_list);
    EXPECT_EQ(px(5, 5).r, 0);
}

TEST_F(Draw, DisplayDrawActionCentresOrPlacesTheImageOnTheScreen) {
    surface_ptr img = make_surface(20, 10);
    kfx_surface rec = record_of(img.get(), false);
    kfx_node *node = kfx_node_new(NODE_DISPLAY);
    node->surface = &rec;
    node->motion.angle = 0.75f;
    node->blend = BLEND_ADDITIVE;
    // The placement gives position (400, 300), depth 12, alpha 0.5 and a tint that is switched on.
    draw_placement p = {400, 300, 12, 0.5f, 0x123456FF, 1};

    // Three appends: centred at scale 1, centred at scale 1.28, and top-left at scale 1.28.
    draw_display_node(node, &p, &target);
    kfx_display.screen_scale_x = kfx_display.screen_scale_y = 1.28f;
    draw_display_node(node, &p, &target);
    node->topleft = 1;
    draw_display_node(node, &p, &target);
    ASSERT_EQ(draw_main_list.count, 3u);
    const draw_cmd *c = cmd_at(draw_main_list, 0);
    // Centring takes off half the 20 x 10 image, so the first command starts at 400 - 10 and 300 -
    // 5.
    EXPECT_FLOAT_EQ(c->x, 390);
    EXPECT_FLOAT_EQ(c->y, 295);
    EXPECT_EQ(c->depth, 12);
    EXPECT_EQ(c->alpha, 0.5f);
    EXPECT_EQ(c->angle, 0.75f);
    EXPECT_EQ(draw_cmd_blend(c), BLEND_ADDITIVE);
    EXPECT_EQ(c->colour, 255u);   // the tint is not used by images
    // At scale 1.28 the position becomes (512, 384), but the half size taken off stays 10 and 5,
    // so the image size is not scaled.
    EXPECT_FLOAT_EQ(cmd_at(draw_main_list, 1)->x + 10, 512);
    EXPECT_FLOAT_EQ(cmd_at(draw_main_list, 1)->y + 5, 384);
    EXPECT_FLOAT_EQ(cmd_at(draw_main_list, 2)->x, 512);
    EXPECT_FLOAT_EQ(cmd_at(draw_main_list, 2)->y, 384);
    kfx_node_free_definition(node);
}

// The cases show the rules. FILL_FILLED chooses a fill and its absence an outline. FILL_TOPLEFT
// keeps the placement point, while without it the 40 x 20 rectangle is centred, starting at (80,
// 40). Only fills take the node's angle. The blend comes from the bits above FILL_BLEND_SHIFT.
TEST_F(Draw, FillRectDrawActionByItsFlags) {
    kfx_node *node = kfx_node_new(NODE_FILL_RECT);
    node->color = 0xAABBCCFF;
    node->size = {40, 20};
    node->motion.angle = 0.3f;
    draw_placement p = {100, 50, -7, 0.25f, 0, 0};
    struct Case { uint32_t flags; int32_t kind; float x, y; float angle; uint32_t blend; };
    const Case cases[] = {
        {FILL_FILLED | FILL_TOPLEFT, DRAW_FILL, 100, 50, 0.3f, 0},
        {FILL_FILLED, DRAW_FILL, 80, 40, 0.3f, 0},
        {FILL_TOPLEFT | (BLEND_MULTIPLY << FILL_BLEND_SHIFT), DRAW_OUTLINE, 100, 50, 0, BLEND_MULTIPLY},
        {0, DRAW_OUTLINE, 80, 40, 0, 0},   // flags 0: a centred outline
        {FILL_FILLED | (BLEND_DODGE << FILL_BLEND_SHIFT), DRAW_FILL, 80, 40, 0.3f, BLEND_DODGE},
    };
    for (const Case &c : cases) {
        draw_lists_clear();
        node->fill_flags = c.flags;
        draw_fill_node(node, &p, &target);
        ASSERT_EQ(draw_main_list.count, 1u);
        const draw_cmd *d = cmd_at(draw_main_list, 0);
        EXPECT_EQ(d->kind, c.kind) << c.flags;
        EXPECT_EQ(d->rx, c.x) << c.flags;
        EXPECT_EQ(d->ry, c.y) << c.flags;
        EXPECT_EQ(d->rw, 40);
        EXPECT_EQ(d->rh, 20);
        EXPECT_EQ(d->angle, c.angle) << c.flags;
        EXPECT_EQ(draw_cmd_blend(d), c.blend) << c.flags;
        EXPECT_EQ(d->colour, 0xAABBCCFFu);
        EXPECT_EQ(d->depth, -7);
        EXPECT_EQ(d->alpha, 0.25f);
    }
    // Under a tween-color the tint replaces the node's colour; sizes scale with the screen.
    draw_lists_clear();
    // With the tint on, the tint becomes the colour. At scale 1.28, both position and size are
    // scaled: 100 to 128, 50 to 64, 40 to 51.2 and 20 to 25.6.
    p.tint = 0x10203040, p.has_tint = 1;
    kfx_display.screen_scale_x = kfx_display.screen_scale_y = 1.28f;
    node->fill_flags = FILL_FILLED | FILL_TOPLEFT;
    draw_fill_node(node, &p, &target);
    const draw_cmd *d = cmd_at(draw_main_list, 0);
    EXPECT_EQ(d->colour, 0x10203040u);
    EXPECT_FLOAT_EQ(d->rx, 128);
    EXPECT_FLOAT_EQ(d->ry, 64);
    EXPECT_FLOAT_EQ(d->rw, 51.2f);
    EXPECT_FLOAT_EQ(d->rh, 25.6f);
    kfx_node_free_definition(node);
}

// A display node whose image was never loaded ends the program with exit code 1. The message names
// the node's file, or "null" when it has none.
TEST_F(Draw, DisplayOfAnImageNeverLoadedIsFatal) {
    kfx_node *node = kfx_node_new(NODE_DISPLAY);
    draw_placement p = {0, 0, 0, 1, 0, 0};
    EXPECT_EXIT(draw_display_node(node, &p, &target), ::testing::ExitedWithCode(1),
                "Error: Error: image \"null\" was never loaded\\.\nSee the above stack trace to find the movie name\\.\n");
    // The array gives node->file the writable char storage its type needs.
    static char file[] = "gfx/tile.png";
    node->file = file;
    EXPECT_EXIT(draw_display_node(node, &p, &target), ::testing::ExitedWithCode(1),
                "image \"gfx/tile\\.png\" was never loaded");
    // Cleared so the node no longer points at the static array when its definition is freed.
    node->file = nullptr;
    kfx_node_free_definition(node);
}

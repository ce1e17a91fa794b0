// The software blenders: blend arithmetic and clipping as tables of pixels, fills, pixel access on
// 16- and 32-bit surfaces, and the screen context's renderer following its surface.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <cstring>
#include <memory>

#include "kfx_xsdl.h"

namespace {

// Lets unique_ptr free each test surface when it leaves scope, also when an ASSERT returns from
// the test early.
struct surface_deleter {
    void operator()(SDL_Surface *s) const { SDL_FreeSurface(s); }
};
using surface_ptr = std::unique_ptr<SDL_Surface, surface_deleter>;

surface_ptr make_surface(int w, int h, uint32_t format) {
    // The depth comes from the format, so RGB565 gives a 16-bit surface and RGB24 a 24-bit one.
    return surface_ptr(SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(format), format));
}

// Writes through xsdl_put_pixel, so the stored bits come from the same packing the tests read
// back; on a format without alpha, a reads back as 255.
void fill_all(SDL_Surface *s, xsdl_rgba p) {
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++) xsdl_put_pixel(s, x, y, p.r, p.g, p.b, p.a);
}

::testing::AssertionResult same(xsdl_rgba got, xsdl_rgba want) {
    if (got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
        return ::testing::AssertionSuccess();
    // Unary plus prints each uint8_t channel as a number instead of a character.
    return ::testing::AssertionFailure() << "got (" << +got.r << "," << +got.g << "," << +got.b << "," << +got.a
                                         << ") want (" << +want.r << "," << +want.g << "," << +want.b << ","
                                         << +want.a << ")";
}

using blit_fn = void (*)(SDL_Surface *, const SDL_Rect *, SDL_Surface *, const SDL_Rect *);
using fill_fn = void (*)(SDL_Surface *, const SDL_Rect *, uint32_t);

}  // namespace

// Each case fills both surfaces with one colour and blits the whole source, so every destination
// pixel must equal want. Additive expectations follow src * alpha / 256 rounded down, added and
// capped at 255: 200 * 128 / 256 = 100, plus 100 gives 200; 10 * 255 / 256 = 9 in the last case.
TEST(Xsdl, BlitArithmeticPerPixel) {
    struct Case { const char *what; blit_fn blit; xsdl_rgba src, dst, want; };
    // Multiply: 128 * 200 >> 8 = 100 and 255 * 100 >> 8 = 99. Dodge: 127 gives 100 * 256 / 128 =
    // 200, 200 gives 100 * 256 / 55 = 465, capped to 255, and 0 gives 100 * 256 / 255 = 100.
    const Case cases[] = {
        {"additive weighted by source alpha", xsdl_blit_additive, {200, 0, 0, 128}, {100, 100, 100, 255}, {200, 100, 100, 255}},
        {"additive caps at 255", xsdl_blit_additive, {255, 255, 255, 255}, {200, 10, 0, 255}, {255, 255, 254, 255}},
        {"additive with alpha 0 leaves the pixel", xsdl_blit_additive, {200, 200, 200, 0}, {1, 2, 3, 255}, {1, 2, 3, 255}},
        {"multiply is a shift by 8", xsdl_blit_multiply, {128, 255, 0, 255}, {200, 100, 50, 255}, {100, 99, 0, 255}},
        {"multiply ignores the weight of alpha", xsdl_blit_multiply, {128, 128, 128, 1}, {200, 200, 200, 255}, {100, 100, 100, 255}},
        {"multiply with alpha 0 leaves the pixel", xsdl_blit_multiply, {0, 0, 0, 0}, {9, 9, 9, 255}, {9, 9, 9, 255}},
        {"dodge of 255 is 255", xsdl_blit_dodge, {255, 255, 255, 255}, {0, 1, 200, 255}, {255, 255, 255, 255}},
        {"dodge scales by 256 / (255 - s)", xsdl_blit_dodge, {0, 127, 200, 255}, {100, 100, 100, 255}, {100, 200, 255, 255}},
        {"destination alpha is kept", xsdl_blit_additive, {10, 10, 10, 255}, {0, 0, 0, 77}, {9, 9, 9, 77}},
    };
    for (const Case &c : cases) {
        surface_ptr src = make_surface(3, 2, SDL_PIXELFORMAT_ARGB8888);
        surface_ptr dst = make_surface(3, 2, SDL_PIXELFORMAT_ARGB8888);
        fill_all(src.get(), c.src);
        fill_all(dst.get(), c.dst);
        // Null rects on both sides mean the whole source placed at the destination's origin.
        c.blit(src.get(), nullptr, dst.get(), nullptr);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) EXPECT_TRUE(same(xsdl_get_pixel(dst.get(), x, y), c.want)) << c.what;
    }
}

TEST(Xsdl, OpaqueSourceWithoutAlphaChannelBlendsAsFullyOpaque) {
    surface_ptr src = make_surface(2, 2, SDL_PIXELFORMAT_RGB888);
    surface_ptr dst = make_surface(2, 2, SDL_PIXELFORMAT_RGB888);
    fill_all(src.get(), {128, 0, 64, 0});
    fill_all(dst.get(), {10, 20, 30, 0});
    // RGB888 stores no alpha, so the 0 written above reads back as 255 and the source blends as
    // opaque.
    EXPECT_EQ(xsdl_get_pixel(src.get(), 0, 0).a, 255);
    xsdl_blit_additive(src.get(), nullptr, dst.get(), nullptr);
    // Each channel adds src * 255 / 256 rounded down: 128 adds 127, giving 10 + 127 = 137, and 64
    // adds 63, giving 30 + 63 = 93.
    EXPECT_TRUE(same(xsdl_get_pixel(dst.get(), 1, 1), {137, 20, 93, 255}));
}

TEST(Xsdl, BlendingOnSixteenBitSurfacesUsesTheChannelLosses) {
    surface_ptr src = make_surface(2, 1, SDL_PIXELFORMAT_ARGB8888);
    surface_ptr dst = make_surface(2, 1, SDL_PIXELFORMAT_RGB565);
    fill_all(src.get(), {80, 40, 16, 255});
    fill_all(dst.get(), {96, 64, 32, 255});
    // 96, 64 and 32 fit the 5, 6 and 5 bits exactly, so any loss seen below comes from the blend.
    EXPECT_TRUE(same(xsdl_get_pixel(dst.get(), 0, 0), {96, 64, 32, 255}));
    xsdl_blit_additive(src.get(), nullptr, dst.get(), nullptr);
    // 96 + 79 = 175 stored in 5 bits reads 168; 64 + 39 = 103 in 6 bits reads 100; 32 + 15 = 47 reads 40.
    EXPECT_TRUE(same(xsdl_get_pixel(dst.get(), 1, 0), {168, 100, 40, 255}));
}

// Lost low bits are cut by shifting, not rounded: RGB565 keeps 255 >> 3 = 31, read as 248;
// ARGB4444 keeps 200 >> 4 = 12, read as 192.
TEST(Xsdl, PixelAccessFollowsTheFormat) {
    struct Case { uint32_t format; xsdl_rgba put, want; };
    const Case cases[] = {
        {SDL_PIXELFORMAT_ARGB8888, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {SDL_PIXELFORMAT_ABGR8888, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {SDL_PIXELFORMAT_RGB888, {1, 2, 3, 4}, {1, 2, 3, 255}},
        {SDL_PIXELFORMAT_RGB565, {255, 128, 64, 9}, {248, 128, 64, 255}},
        {SDL_PIXELFORMAT_ARGB4444, {255, 128, 64, 200}, {240, 128, 64, 192}},
        {SDL_PIXELFORMAT_RGB24, {1, 2, 3, 4}, {127, 127, 127, 127}},
    };
    for (const Case &c : cases) {
        surface_ptr s = make_surface(4, 3, c.format);
        xsdl_put_pixel(s.get(), 2, 1, c.put.r, c.put.g, c.put.b, c.put.a);
        EXPECT_TRUE(same(xsdl_get_pixel(s.get(), 2, 1), c.want)) << SDL_GetPixelFormatName(c.format);
        // Column 4 is one past the right edge of the 4-wide surface; such reads, like reads of the
        // 24-bit format, give 127 in every channel.
        EXPECT_TRUE(same(xsdl_get_pixel(s.get(), 4, 1), {127, 127, 127, 127})) << "outside the surface";
    }
    // A 32-bit pixel is stored through the masks: ARGB8888 keeps alpha in the top byte.
    surface_ptr s = make_surface(1, 1, SDL_PIXELFORMAT_ARGB8888);
    xsdl_put_pixel(s.get(), 0, 0, 0x11, 0x22, 0x33, 0x44);
    // The packed word holds alpha, red, green, blue from the top byte down.
    EXPECT_EQ(*static_cast<uint32_t *>(s->pixels), 0x44112233u);
    // Surfaces of other depths are not written.
    surface_ptr rgb24 = make_surface(1, 1, SDL_PIXELFORMAT_RGB24);
    std::memset(rgb24->pixels, 0x5A, 3);
    xsdl_put_pixel(rgb24.get(), 0, 0, 0, 0, 0, 0);
    // The 0x5A fill marks the bytes, so an unchanged first byte shows the 24-bit pixel was not
    // written.
    EXPECT_EQ(static_cast<uint8_t *>(rgb24->pixels)[0], 0x5A);
}

// Each case asks for the rects a blit would use; ok false means nothing to draw. A destination's w
// and h are ignored, as the size comes from the source.
TEST(Xsdl, ClippingOfSourceAndDestination) {
    struct Case {
        const char *what;
        bool has_src; SDL_Rect src;
        bool has_dst; SDL_Rect dst;
        SDL_Rect clip;
        bool ok; SDL_Rect want_src, want_dst;
    };
    const SDL_Rect whole = {0, 0, 50, 40};
    // Source x -10 drops ten columns and moves the destination from 5 to 15, leaving 10. In the
    // clip case, destination x 5 is pushed to 10, so the source starts at 5, width min(15, 12) =
    // 12, height 10 - 5 = 5.
    const Case cases[] = {
        {"whole source at the origin", false, {}, false, {}, whole, true, {0, 0, 20, 10}, {0, 0, 20, 10}},
        {"negative source x moves the destination right", true, {-10, 0, 20, 10}, true, {5, 5, 0, 0}, whole, true, {0, 0, 10, 10}, {15, 5, 10, 10}},
        {"negative source y", true, {0, -4, 20, 10}, true, {0, 0, 0, 0}, whole, true, {0, 0, 20, 6}, {0, 4, 20, 6}},
        {"source rect cut at the source's edge", true, {15, 2, 20, 20}, true, {0, 0, 0, 0}, whole, true, {15, 2, 5, 8}, {0, 0, 5, 8}},
        {"destination left of and above the surface", false, {}, true, {-5, -3, 0, 0}, whole, true, {5, 3, 15, 7}, {0, 0, 15, 7}},
        {"destination past the right and bottom", false, {}, true, {45, 35, 0, 0}, whole, true, {0, 0, 5, 5}, {45, 35, 5, 5}},
        {"destination entirely to the right", false, {}, true, {50, 0, 0, 0}, whole, false, {}, {}},
        {"destination entirely above", false, {}, true, {0, -10, 0, 0}, whole, false, {}, {}},
        {"source rect outside the source", true, {30, 0, 5, 5}, false, {}, whole, false, {}, {}},
        {"clip rectangle of the destination", false, {}, true, {5, 5, 0, 0}, {10, 10, 12, 20}, true, {5, 5, 12, 5}, {10, 10, 12, 5}},
    };
    surface_ptr src = make_surface(20, 10, SDL_PIXELFORMAT_ARGB8888);
    surface_ptr dst = make_surface(50, 40, SDL_PIXELFORMAT_ARGB8888);
    for (const Case &c : cases) {
        // The clip rect stays on dst between iterations, so each case sets its own.
        SDL_SetClipRect(dst.get(), &c.clip);
        // -1 in every field exposes any field the function leaves unwritten.
        SDL_Rect out_src = {-1, -1, -1, -1}, out_dst = {-1, -1, -1, -1};
        bool ok = _xSDL_calc_src_dest_rects(src.get(), c.has_src ? &c.src : nullptr, dst.get(),
                                            c.has_dst ? &c.dst : nullptr, &out_src, &out_dst);
        ASSERT_EQ(ok, c.ok) << c.what;
        if (!ok) continue;
        EXPECT_TRUE(SDL_RectEquals(&out_src, &c.want_src))
            << c.what << ": src " << out_src.x << "," << out_src.y << " " << out_src.w << "x" << out_src.h;
        EXPECT_TRUE(SDL_RectEquals(&out_dst, &c.want_dst))
            << c.what << ": dst " << out_dst.x << "," << out_dst.y << " " << out_dst.w << "x" << out_dst.h;
    }
}

TEST(Xsdl, ClippedBlitTouchesOnlyTheClippedPixels) {
    // Source column x holds 12 (x + 1) in red; a source rect starting at x -10 draws column 0 at
    // destination x 10, ten pixels narrower.
    surface_ptr src = make_surface(20, 1, SDL_PIXELFORMAT_ARGB8888);
    surface_ptr dst = make_surface(40, 1, SDL_PIXELFORMAT_ARGB8888);
    for (int x = 0; x < 20; x++) xsdl_put_pixel(src.get(), x, 0, static_cast<uint8_t>(12 * (x + 1)), 0, 0, 255);
    // Opaque black, so any stray write shows as nonzero red.
    fill_all(dst.get(), {0, 0, 0, 255});
    SDL_Rect from = {-10, 0, 20, 1}, to = {0, 0, 0, 0};
    xsdl_blit_additive(src.get(), &from, dst.get(), &to);
    for (int x = 0; x < 40; x++) {
        // x 10 is source column 0, red 12, which adds 12 * 255 / 256 = 11.
        int want = (x >= 10 && x < 20) ? 12 * (x - 10 + 1) * 255 / 256 : 0;
        EXPECT_EQ(xsdl_get_pixel(dst.get(), x, 0).r, want) << "x " << x;
    }
}

// Colours are 0xRRGGBBAA; alpha only switches the fill on or off and never weights it, so
// 0x10203001 adds 16, 32 and 48 in full: 201 + 16 = 217.
TEST(Xsdl, FillArithmeticAndItsNoOps) {
    struct Case { const char *what; fill_fn fill; uint32_t colour; xsdl_rgba want; };
    const xsdl_rgba start = {201, 100, 50, 255};
    // Multiply by white is expected to keep 201, not the 200 of 201 * 255 >> 8; dodge by 0x7F
    // turns green 100 into 100 * 256 / 128 = 200.
    const Case cases[] = {
        {"additive adds the colour unweighted", xsdl_fill_additive, 0x10203001, {217, 132, 98, 255}},
        {"additive caps at 255", xsdl_fill_additive, 0x80FF00FF, {255, 255, 50, 255}},
        {"additive of black does nothing", xsdl_fill_additive, 0x000000FF, start},
        {"multiply by 0x80 halves, rounding down", xsdl_fill_multiply, 0x808080FF, {100, 50, 25, 255}},
        {"multiply by white does nothing", xsdl_fill_multiply, 0xFFFFFFFF, start},
        {"dodge", xsdl_fill_dodge, 0xFF7F00FF, {255, 200, 50, 255}},
        {"alpha 0 switches every fill off", xsdl_fill_multiply, 0x00000000, start},
        {"alpha 0 additive", xsdl_fill_additive, 0xFFFFFF00, start},
    };
    for (const Case &c : cases) {
        surface_ptr s = make_surface(4, 4, SDL_PIXELFORMAT_RGB888);
        fill_all(s.get(), start);
        c.fill(s.get(), nullptr, c.colour);
        // With a null rect the fill covers the whole surface, so one corner pixel stands for all.
        EXPECT_TRUE(same(xsdl_get_pixel(s.get(), 3, 3), c.want)) << c.what;
    }
}

TEST(Xsdl, FillAreaIsTheRectInsideTheSurface) {
    surface_ptr s = make_surface(6, 4, SDL_PIXELFORMAT_RGB888);
    fill_all(s.get(), {0, 0, 0, 255});
    // Inside the 6x4 surface this covers columns 0 and 1 of rows 2 and 3.
    SDL_Rect r = {-2, 2, 4, 10};
    xsdl_fill_additive(s.get(), &r, 0x100000FF);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(xsdl_get_pixel(s.get(), x, y).r, (x < 2 && y >= 2) ? 16 : 0) << x << "," << y;
    SDL_Rect outside = {10, 10, 5, 5};
    xsdl_fill_additive(s.get(), &outside, 0xFF0000FF);   // nothing to do, and no stray write
    EXPECT_EQ(xsdl_get_pixel(s.get(), 5, 3).r, 0);
}

// Rects that only touch give a zero width and false; disjoint ones give the larger x and y with
// size 0.
TEST(Xsdl, RectIntersect) {
    struct Case { SDL_Rect a, b, want; bool ok; };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, true},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}, false},
        {{0, 0, 10, 10}, {20, 20, 5, 5}, {20, 20, 0, 0}, false},
        {{-5, -5, 10, 10}, {0, 0, 800, 600}, {0, 0, 5, 5}, true},
        {{2, 3, 4, 5}, {2, 3, 4, 5}, {2, 3, 4, 5}, true},
    };
    for (const Case &c : cases) {
        SDL_Rect out;
        EXPECT_EQ(xsdl_rect_intersect(&c.a, &c.b, &out), c.ok);
        // Checked even when the result is false, since the output is written either way.
        EXPECT_TRUE(out.x == c.want.x && out.y == c.want.y && out.w == c.want.w && out.h == c.want.h)
            << out.x << "," << out.y << " " << out.w << "x" << out.h;
    }
}

TEST(XsdlDeathTest, NullSurfaceIsFatal) {
    // The threadsafe style re-runs the test binary from the start for each death check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    surface_ptr s = make_surface(2, 2, SDL_PIXELFORMAT_ARGB8888);
    // The pattern is a regular expression, hence the escaped parentheses and full stop.
    EXPECT_EXIT(xsdl_blit_additive(nullptr, nullptr, s.get(), nullptr), ::testing::ExitedWithCode(1),
                "Error: _xSDL_calc_src_dest_rects: passed NULL surface\\(s\\)\\.");
    SDL_Rect a, b;
    // A null destination alone fails the same way.
    EXPECT_EXIT(_xSDL_calc_src_dest_rects(s.get(), nullptr, nullptr, nullptr, &a, &b), ::testing::ExitedWithCode(1),
                "passed NULL surface");
}

TEST(Xsdl, ScreenContextRebuildsItsRendererWithTheSurface) {
    draw_target t = {nullptr, nullptr};
    surface_ptr a = make_surface(8, 8, SDL_PIXELFORMAT_RGB888);
    surface_ptr b = make_surface(16, 16, SDL_PIXELFORMAT_RGB888);
    draw_target_set_video_surface(&t, a.get());
    ASSERT_NE(t.gfx, nullptr);
    EXPECT_EQ(t.video_surface, a.get());
    draw_target_set_video_surface(&t, b.get());
    ASSERT_NE(t.gfx, nullptr);
    // The new renderer writes into the new surface.
    SDL_SetRenderDrawColor(t.gfx, 255, 0, 0, 255);
    SDL_RenderDrawPoint(t.gfx, 12, 12);
    // SDL can batch render commands; the flush makes the point land in the surface before it is
    // read.
    SDL_RenderFlush(t.gfx);
    EXPECT_EQ(xsdl_get_pixel(b.get(), 12, 12).r, 255);
    // A null surface clears both the renderer and the surface.
    draw_target_set_video_surface(&t, nullptr);
    EXPECT_EQ(t.gfx, nullptr);
    EXPECT_EQ(t.video_surface, nullptr);
}

// Geometry, colour interpolation, millisecond splitting and the random draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "kfx_geom.h"
#include "kfx_rand.h"

// Rectangles include their left and top edges and exclude the right and bottom, so overlap needs
// more than a shared edge; the nest of disjoint rectangles is all zeros, and equality tolerates
// 0.0005 but not 0.002.
TEST(Geom, RectanglePredicatesAtTheirEdges) {
    frect a{0, 0, 10, 10};
    EXPECT_FALSE(frect_overlap(a, {10, 0, 5, 5}));   // sharing an edge only
    EXPECT_TRUE(frect_overlap(a, {9.5f, 9.5f, 5, 5}));
    EXPECT_TRUE(frect_contains_point(a, {0, 0}));
    EXPECT_FALSE(frect_contains_point(a, {10, 5}));
    EXPECT_FALSE(frect_contains_point(a, {5, 10}));
    EXPECT_TRUE(frect_contains_rect({0, 0, 20, 20}, {1, 1, 5, 5}));
    EXPECT_FALSE(frect_contains_rect(a, {0, 0, 10, 10}));   // the far corner lies on the excluded edge
    frect inner{2, 2, 3, 3};
    EXPECT_TRUE(frect_equal(frect_nested(a, inner), inner));
    EXPECT_TRUE(frect_equal(frect_nested(inner, a), inner));
    EXPECT_TRUE(frect_equal(frect_nested(a, {20, 20, 1, 1}), {0, 0, 0, 0}));
    EXPECT_TRUE(frect_equal(a, {0.0005f, 0, 10, 10}));
    EXPECT_FALSE(frect_equal(a, {0.002f, 0, 10, 10}));
}

TEST(Geom, RectangleArithmetic) {
    // Inflating by 400 and 300 grows the size by those amounts and moves the origin back by half:
    // x -200, w 1200.
    EXPECT_TRUE(frect_equal(frect_inflate({0, 0, 800, 600}, 400, 300), {-200, -150, 1200, 900}));
    // Centring on (100, 50): x = 100 - 10/2 = 95, y = 50 - 4/2 = 48.
    EXPECT_TRUE(frect_equal(frect_center_on({5, 5, 10, 4}, 100, 50), {95, 48, 10, 4}));
    EXPECT_TRUE(frect_equal(frect_union({0, 0, 2, 2}, {5, -1, 1, 1}), {0, -1, 6, 3}));
    // Halves round up toward positive infinity: 1.5 gives 2, -0.5 gives 0 and -1.5 gives -1, while
    // 2.49 gives 2.
    irect r = frect_to_int({1.5f, -0.5f, 2.49f, 3.5f});
    EXPECT_EQ(r.x, 2);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.w, 2);
    EXPECT_EQ(r.h, 4);
    EXPECT_EQ(frect_to_int({-1.5f, 0, 0, 0}).x, -1);
}

TEST(Geom, PointsAndNormalizing) {
    EXPECT_TRUE(fpoint_equal(fpoint_normalize({3, 4}), {0.6f, 0.8f}));
    // A vector shorter than the equality tolerance normalizes to zero.
    EXPECT_TRUE(fpoint_equal(fpoint_normalize({0.0005f, 0.0005f}), {0, 0}));
    EXPECT_TRUE(fpoint_equal(fpoint_div({3, 6}, 3), {1, 2}));
    EXPECT_FALSE(fpoint_equal({0, 0}, {0, 0.002f}));
}

// t is clamped to 0..1 and each byte is floored: 0xFF at 0.5 is 127.5, so 0x7F; 0xFF to 0x00 at
// 0.25 is 191.25, so 0xBF.
TEST(Color, LerpClampsAndFloorsEachByte) {
    struct Case { uint32_t from, to; float t; uint32_t out; };
    for (Case c : {Case{0x00000000, 0xFFFFFFFF, 0.5f, 0x7F7F7F7F}, {0x10203040, 0xFFFFFFFF, 0.0f, 0x10203040},
                   {0x10203040, 0x50607080, 1.0f, 0x50607080}, {0x10203040, 0x50607080, -2.0f, 0x10203040},
                   {0x10203040, 0x50607080, 7.0f, 0x50607080}, {0xFF000000, 0x00FF0000, 0.25f, 0xBF3F0000}}) {
        EXPECT_EQ(color_lerp(c.from, c.to, c.t), c.out) << std::hex << c.from << " " << c.to << " " << c.t;
    }
}

TEST(Time, MillisecondsSplitIntoClockParts) {
    uint32_t ms = 2 * 3600000u + 59 * 60000u + 7 * 1000u + 999u;
    EXPECT_EQ(kfx_ms_hours(ms), 2u);
    EXPECT_EQ(kfx_ms_minutes(ms), 59u);
    EXPECT_EQ(kfx_ms_seconds(ms), 7u);
    // Hours are not wrapped to a day: 4294967295 ms is 1193.04 hours, so 1193.
    EXPECT_EQ(kfx_ms_hours(0xFFFFFFFFu), 1193u);
}

// Every draw lies in a half-open range, lower bound included and upper excluded.
TEST(Random, DrawsStayInTheirRanges) {
    std::srand(7);
    for (int i = 0; i < 20000; i++) {
        int n = 1 + i % 9;
        int b = rand_below(n);
        ASSERT_GE(b, 0);
        ASSERT_LT(b, n);
        float f = rand_float(3.0f);
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 3.0f);
        float u = rand_signed_unit();
        ASSERT_GE(u, -1.0f);
        ASSERT_LT(u, 1.0f);
        float r = rand_range(5.0f, 6.0f);
        ASSERT_GE(r, 5.0f);
        ASSERT_LT(r, 6.0f);
    }
    EXPECT_EQ(rand_below(100000) < 100000, true);
}

TEST(Random, PointsOnAndInsideEllipses) {
    std::srand(11);
    for (int i = 0; i < 2000; i++) {
        fpoint on = rand_point_on_ellipse(40, 10);
        EXPECT_NEAR((on.x / 40) * (on.x / 40) + (on.y / 10) * (on.y / 10), 1.0, 1e-4);
        fpoint ring = rand_point_in_ring(20, 20, 30, 30);
        float d = std::sqrt(ring.x * ring.x + ring.y * ring.y);
        EXPECT_GE(d, 20.0f - 1e-3f);
        EXPECT_LT(d, 30.0f + 1e-3f);
        fpoint in = rand_point_in_ellipse(5, 5);
        EXPECT_LE(std::sqrt(in.x * in.x + in.y * in.y), 5.0f + 1e-3f);
    }
}

// Shuffling zero or one element consumes no rand() draw, so the next value matches a fresh seed; a
// real shuffle keeps the same six values, summing to 21.
TEST(Random, ShufflesOfSmallArraysDrawNothing) {
    uint16_t one[1] = {4};
    std::srand(3);
    rand_shuffle_u16(one, 1);
    rand_shuffle_ptrs(nullptr, 0);
    int next = std::rand();
    std::srand(3);
    EXPECT_EQ(next, std::rand());
    uint16_t many[6] = {1, 2, 3, 4, 5, 6};
    rand_shuffle_u16(many, 6);
    int sum = 0;
    for (uint16_t v : many) sum += v;
    EXPECT_EQ(sum, 21);
}

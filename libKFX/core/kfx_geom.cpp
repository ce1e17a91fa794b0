// Float rectangles and points of the view, their integer screen form, and colour interpolation.
#include "kfx_geom.h"

#include <algorithm>
#include <cmath>

namespace {

// Tolerance shared by the equality tests and by fpoint_normalize's zero-length cutoff.
constexpr float EPSILON = 0.001f;

bool near(float a, float b) { return std::fabs(a - b) <= EPSILON; }

}  // namespace

// The centre stays put because half of each growth goes to each side, e.g. {10,10,20,20} inflated
// by 4 and 2 gives {8,9,24,22}.
frect frect_inflate(frect r, float dw, float dh) { return {r.x - dw / 2, r.y - dh / 2, r.w + dw, r.h + dh}; }

// Moves by the gap between the wanted and current centres and keeps the size, e.g. {0,0,10,10}
// centred on 20,20 gives {15,15,10,10}.
frect frect_center_on(frect r, float cx, float cy) {
    return {r.x + (cx - (r.x + r.w / 2)), r.y + (cy - (r.y + r.h / 2)), r.w, r.h};
}

frect frect_union(frect a, frect b) {
    float x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

bool frect_equal(frect a, frect b) { return near(a.x, b.x) && near(a.y, b.y) && near(a.w, b.w) && near(a.h, b.h); }

// The comparisons are strict, so rectangles that only share an edge do not overlap.
bool frect_overlap(frect a, frect b) {
    return a.x + a.w > b.x && b.x + b.w > a.x && a.y + a.h > b.y && b.y + b.h > a.y;
}

// Half-open: the left and top edges are inside, the right and bottom edges are not.
bool frect_contains_point(frect r, fpoint p) {
    return r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h;
}

bool frect_contains_rect(frect a, frect b) {
    return frect_contains_point(a, {b.x, b.y}) && frect_contains_point(a, {b.x + b.w, b.y + b.h});
}

// Returns whichever rectangle lies inside the other, and an all-zero rectangle when neither does.
frect frect_nested(frect a, frect b) {
    if (frect_contains_rect(a, b)) return b;
    if (frect_contains_rect(b, a)) return a;
    return {0, 0, 0, 0};
}

// floor(v + 0.5) rounds halves upward, so 2.5 gives 3 and -2.5 gives -2.
irect frect_to_int(frect r) {
    return {static_cast<int16_t>(std::floor(r.x + 0.5f)), static_cast<int16_t>(std::floor(r.y + 0.5f)),
            static_cast<uint16_t>(std::floor(r.w + 0.5f)), static_cast<uint16_t>(std::floor(r.h + 0.5f))};
}

SDL_Rect irect_to_sdl(irect r) { return {r.x, r.y, r.w, r.h}; }

bool fpoint_equal(fpoint a, fpoint b) { return near(a.x, b.x) && near(a.y, b.y); }

fpoint fpoint_div(fpoint v, float s) {
    float inv = 1.0f / s;
    return {v.x * inv, v.y * inv};
}

fpoint fpoint_normalize(fpoint v) {
    float len = std::sqrt(v.x * v.x + v.y * v.y);
    // A vector this short becomes zero instead of being divided by a near-zero length.
    if (len <= EPSILON) return {0, 0};
    return fpoint_div(v, len);
}

uint32_t color_lerp(uint32_t from, uint32_t to, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    uint32_t out = 0;
    // Each byte is blended from R down to A with t clamped, and floor drops the fraction: 0x00 to
    // 0xff at t 0.5 gives 0x7f.
    for (int shift = 24; shift >= 0; shift -= 8) {
        float a = static_cast<float>((from >> shift) & 0xff);
        float b = static_cast<float>((to >> shift) & 0xff);
        uint32_t v = static_cast<uint32_t>(std::floor((b - a) * t + a));
        out |= (v & 0xff) << shift;
    }
    return out;
}

// Float geometry in screen pixels of the 800 x 600 view, and packed 0xRRGGBBAA colours.
#pragma once
#include <cstdint>
#include <SDL2/SDL_rect.h>

struct frect { float x, y, w, h; };
struct fpoint { float x, y; };

// The display library's integer rectangle: 16-bit signed x, y and 16-bit unsigned w, h.
struct irect { int16_t x, y; uint16_t w, h; };

frect frect_inflate(frect r, float dw, float dh);
frect frect_center_on(frect r, float cx, float cy);
frect frect_union(frect a, frect b);
bool frect_equal(frect a, frect b);
bool frect_overlap(frect a, frect b);
bool frect_contains_point(frect r, fpoint p);
bool frect_contains_rect(frect a, frect b);
frect frect_nested(frect a, frect b);
irect frect_to_int(frect r);
SDL_Rect irect_to_sdl(irect r);
bool fpoint_equal(fpoint a, fpoint b);
fpoint fpoint_div(fpoint v, float s);
fpoint fpoint_normalize(fpoint v);

uint32_t color_lerp(uint32_t from, uint32_t to, float t);
inline uint8_t color_r(uint32_t c) { return static_cast<uint8_t>(c >> 24); }
inline uint8_t color_g(uint32_t c) { return static_cast<uint8_t>(c >> 16); }
inline uint8_t color_b(uint32_t c) { return static_cast<uint8_t>(c >> 8); }
inline uint8_t color_a(uint32_t c) { return static_cast<uint8_t>(c); }
inline uint32_t color_pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | a;
}

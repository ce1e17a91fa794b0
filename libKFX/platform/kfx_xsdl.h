// kfx_xsdl: the screen context every draw operation receives, and the engine's own software
// blenders (additive, multiplicative and dodge blits and fills) with their clipping and pixel access
// for 16- and 32-bit surfaces. Plain images and fills go through SDL's own blit and fill instead.
#pragma once
#include <cstdint>

struct SDL_Surface;
struct SDL_Renderer;
struct SDL_Rect;

// The screen context handed to every draw operation. The SDL2_gfx primitives need a renderer over
// the surface; it is rebuilt whenever the surface changes, because a mode change frees the old one.
struct draw_target {
    SDL_Surface *video_surface;   // the video surface (or any surface a test draws into)
    SDL_Renderer *gfx;            // software renderer writing straight into video_surface's pixels
};

// The one screen context of the engine.
extern draw_target kfx_screen_context;

// Points the context at a new surface (null to let go of the old one before a mode change frees
// it): drops the old renderer together with the glyph cache tied to it, and builds a new one.
void draw_target_set_video_surface(draw_target *target, SDL_Surface *surface);

// One pixel as its four 8-bit channels.
struct xsdl_rgba {
    uint8_t r, g, b, a;
};

// Clipping shared by the three blits: the parts of src and dst that a blit of src_rect (whole source
// when null) to the position of dst_rect (origin when null) touches inside dst's clip rectangle.
// False when nothing is left. A null surface is fatal.
bool _xSDL_calc_src_dest_rects(SDL_Surface *src, const SDL_Rect *src_rect, SDL_Surface *dst,
                               const SDL_Rect *dst_rect, SDL_Rect *out_src, SDL_Rect *out_dst);

// Blits weighted by the source's own alpha (additive) or not (multiply, dodge); the destination's
// alpha is kept. Same arguments as SDL's blit; only dst_rect's position is used.
void xsdl_blit_additive(SDL_Surface *src, const SDL_Rect *src_rect, SDL_Surface *dst, const SDL_Rect *dst_rect);
void xsdl_blit_multiply(SDL_Surface *src, const SDL_Rect *src_rect, SDL_Surface *dst, const SDL_Rect *dst_rect);
void xsdl_blit_dodge(SDL_Surface *src, const SDL_Rect *src_rect, SDL_Surface *dst, const SDL_Rect *dst_rect);

// Rectangle fills with colour 0xRRGGBBAA; rect null means the whole surface. The colour's alpha only
// switches the fill on (0 draws nothing), it does not weight it.
void xsdl_fill_additive(SDL_Surface *dst, const SDL_Rect *rect, uint32_t colour);
void xsdl_fill_multiply(SDL_Surface *dst, const SDL_Rect *rect, uint32_t colour);
void xsdl_fill_dodge(SDL_Surface *dst, const SDL_Rect *rect, uint32_t colour);

// Pixel access through the surface format's masks, shifts and losses, for 2- and 4-byte pixels.
// Other depths, and points outside the surface, read as mid-grey (127, 127, 127, 127) and are not
// written. A surface without an alpha channel reads as opaque.
xsdl_rgba xsdl_get_pixel(SDL_Surface *surface, int x, int y);
void xsdl_put_pixel(SDL_Surface *surface, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Intersection of integer rectangles; true when it has non-zero width and height.
bool xsdl_rect_intersect(const SDL_Rect *a, const SDL_Rect *b, SDL_Rect *out);

// The surface registry: one record per image variant (name, angle, x scale, y scale), created when
// a display node is first preloaded and kept for the whole run; only the pixels come and go.
#pragma once
#include <cstdint>

struct SDL_Surface;
struct wad_archive;

struct kfx_surface {
    char *name;             // owned: the image's archive path as the movie names it
    int per_pixel_alpha;    // keeps the alpha channel
    int surface_alpha;      // no alpha channel; blitted with `alpha` for the whole surface
    uint8_t alpha;          // 255 at creation; set before each blit by the draw list
    float angle;            // degrees, counter-clockwise as rotozoom defines it
    float scale_x;          // the node's own scale, 1.0 by default
    float scale_y;
    SDL_Surface *surface;   // the prepared pixels, or null while not loaded
};

// The surface registry: one record per image variant (name, angle, x scale, y scale), created when
// a display node is first preloaded and kept for the whole run; only the pixels come and go.
#pragma once
#include <cstdint>

#include "kfx_strtab.h"
#include "kfx_vec.h"

struct SDL_RWops;
struct SDL_Surface;
struct wad_archive;
struct wad_entry;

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

// Every record in creation order (kfx_surface pointers, step 1024) and the variant keys seen so far.
struct kfx_surface_registry {
    vec records;
    strtab keys;            // 43 buckets; variant key bytes with their terminating zero -> record
};
extern kfx_surface_registry surface_registry;

// Variants closer than this in angle and in each scale are the same variant.
constexpr float SURFACE_VARIANT_TOLERANCE = 0.001f;

// The record of the variant, or null: an exact key hit, else the first record in creation order
// within the tolerance, whose key is then remembered.
kfx_surface *surface_find(const char *name, float angle, float sx, float sy);
// A new record with the default flags (per-pixel alpha), alpha 255 and no pixels. A variant that
// already exists is fatal.
kfx_surface *surface_add(const char *name, float angle, float sx, float sy);
#define ADD_SURFACE surface_add

// Pictures with words in them are drawn once more for each language, under this folder:
// img/l10n/<language>/<name>.
constexpr const char *SURFACE_L10N_DIR = "img/l10n/";

// The opened archive entry a picture is read from: in a language other than English
// (lang_current), that language's own drawing of it where the archive has one; else the entry of
// that name. Null when the archive has neither.
wad_entry *surface_entry(wad_archive *wad, const char *name);

// Loads the pixels unless the record has them: from its archive entry (surface_entry), else
// (after a warning) from the file of that name in the working directory. Failures are fatal;
// returns 1.
int surface_load(kfx_surface *record, wad_archive *wad);
// The record's drawable pixels decoded from source, which it takes over and closes; null (SDL's
// error set, on the calling thread) when the image cannot be read or prepared. It reads only the
// record, the stream and the display settings, so loaders may run it on several threads at once.
SDL_Surface *surface_decode(const kfx_surface *record, SDL_RWops *source);
// Turns a freshly decoded surface into the record's drawable pixels: display format, alpha, zoom
// to the screen scale times the record's scale, rotation, grayscale. Takes over `decoded` and
// returns the surface to keep (possibly `decoded` itself).
SDL_Surface *surface_prepare(const kfx_surface *record, SDL_Surface *decoded);
// Frees the pixels; the record stays. A record without pixels is left alone.
void surface_free_pixels(kfx_surface *record);
// For a video mode change: frees the pixels of every record, calls set_mode (which changes the
// screen scale), then loads again every record that had pixels, in creation order.
void surface_reload_all(wad_archive *wad, void (*set_mode)(void *context), void *context);

// The pixel format images without per-pixel alpha are converted to: the video module passes the
// window surface's format after every mode change. Until then the 32-bit XRGB format that the
// window surface has under every driver we run on.
void surface_set_display_format(uint32_t sdl_pixel_format);
uint32_t surface_display_format();

// Frees every record, its name and its pixels, and forgets every key: for tools and tests that
// start over. The engine itself never removes a record.
void surface_registry_clear();

// The surface registry and image loading: finds or creates the record of an image variant, decodes
// the image from the archive or a loose file, and does all the conversion, zoom, rotation and gray
// filtering once at load time so that a frame only blits.
#include "kfx_surface.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL2_rotozoom.h>
#include <SDL2/SDL_image.h>

#include <cmath>
#include <cstring>

#include "kfx_error.h"
#include "kfx_frame.h"
#include "kfx_lang.h"
#include "kfx_mem.h"
#include "kfx_str.h"
#include "kfx_wad.h"

kfx_surface_registry surface_registry = {
    {0, 0, 1024, nullptr},
    {43, nullptr},
};

namespace {

uint32_t display_format = SDL_PIXELFORMAT_RGB888;

// Frees a char * made by str_printf when it goes out of scope.
struct owned_text {
    char *text;
    ~owned_text() { mem_free(text); }
};

char *variant_key(const char *name, float angle, float sx, float sy) {
    return str_printf("%s&%.4f&%.4f&%.4f", name, static_cast<double>(angle), static_cast<double>(sx),
                      static_cast<double>(sy));
}

bool close_to(float a, float b) { return std::fabs(a - b) <= SURFACE_VARIANT_TOLERANCE; }

// Converts to the drawing format: ARGB for per-pixel alpha, else the display format with the
// record's whole-surface alpha. SDL2 needs the blend mode as well as the alpha value for that.
// The usual case, an RGBA image drawn with its alpha, is the same pixel size in both formats: its
// red and blue bytes swap places in the decoded pixels, which a new surface then takes over.
// Converting into a fresh copy would touch twice the pages for every picture loaded.
SDL_Surface *rgba_to_argb_in_place(SDL_Surface *s) {
    SDL_Surface *out = SDL_CreateRGBSurfaceWithFormatFrom(s->pixels, s->w, s->h, 32, s->pitch, SDL_PIXELFORMAT_ARGB8888);
    if (!out) return nullptr;
    for (int y = 0; y < s->h; y++) {
        auto *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(s->pixels) + size_t(y) * size_t(s->pitch));
        for (int x = 0; x < s->w; x++) {
            const uint32_t v = row[x];
            row[x] = (v & 0xff00ff00u) | ((v & 0xffu) << 16) | ((v >> 16) & 0xffu);
        }
    }
    // The pixels change owner: the new surface frees them as SDL allocated them, the old one no longer.
    out->flags = (out->flags & ~uint32_t{SDL_PREALLOC}) | (s->flags & SDL_SIMD_ALIGNED);
    s->flags |= SDL_PREALLOC;
    SDL_FreeSurface(s);
    return out;
}

bool swaps_in_place(const kfx_surface *record, SDL_Surface *s) {
    return record->per_pixel_alpha && s->format->format == SDL_PIXELFORMAT_ABGR8888 && !(s->flags & SDL_PREALLOC) &&
           !(s->flags & SDL_RLEACCEL) && !SDL_HasColorKey(s) && s->pitch % 4 == 0;
}

SDL_Surface *to_display_format(const kfx_surface *record, SDL_Surface *s) {
    if (swaps_in_place(record, s)) return rgba_to_argb_in_place(s);
    const uint32_t format = record->per_pixel_alpha ? uint32_t{SDL_PIXELFORMAT_ARGB8888} : display_format;
    SDL_Surface *out = SDL_ConvertSurfaceFormat(s, format, 0);
    SDL_FreeSurface(s);
    if (out && record->surface_alpha) {
        SDL_SetSurfaceAlphaMod(out, record->alpha);
        SDL_SetSurfaceBlendMode(out, SDL_BLENDMODE_BLEND);
    }
    return out;
}

uint32_t read_pixel(const uint8_t *p, int bytes) {
    switch (bytes) {
    case 1: return *p;
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 3: return SDL_BYTEORDER == SDL_LIL_ENDIAN ? p[0] | p[1] << 8 | p[2] << 16 : p[2] | p[1] << 8 | p[0] << 16;
    default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

void write_pixel(uint8_t *p, int bytes, uint32_t v) {
    switch (bytes) {
    case 1: *p = static_cast<uint8_t>(v); break;
    case 2: { uint16_t w = static_cast<uint16_t>(v); std::memcpy(p, &w, 2); break; }
    case 3:
        if (SDL_BYTEORDER == SDL_LIL_ENDIAN) {
            p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); p[2] = static_cast<uint8_t>(v >> 16);
        } else {
            p[2] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); p[0] = static_cast<uint8_t>(v >> 16);
        }
        break;
    default: std::memcpy(p, &v, 4); break;
    }
}

// Gray by luminance weights, alpha untouched.
void make_gray(SDL_Surface *s) {
    bool locked = SDL_MUSTLOCK(s) && SDL_LockSurface(s) == 0;
    const int bytes = s->format->BytesPerPixel;
    for (int y = 0; y < s->h; y++) {
        uint8_t *row = static_cast<uint8_t *>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch;
        for (int x = 0; x < s->w; x++) {
            uint8_t *p = row + x * bytes;
            uint8_t r, g, b, a;
            SDL_GetRGBA(read_pixel(p, bytes), s->format, &r, &g, &b, &a);
            auto gray = static_cast<uint8_t>((30 * r + 59 * g + 11 * b) / 100);
            write_pixel(p, bytes, SDL_MapRGBA(s->format, gray, gray, gray, a));
        }
    }
    if (locked) SDL_UnlockSurface(s);
}


// Images are authored for an 800 x 600 screen; nothing the engine draws comes near these sizes.
// They stop a damaged header from making SDL allocate and clear gigabytes before the decoder
// notices that the pixel data is missing.
constexpr int64_t IMAGE_MAX_SIDE = 16384;
constexpr int64_t IMAGE_MAX_PIXELS = int64_t{1} << 26;

uint32_t be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t *p) { return be16(p) << 16 | be16(p + 2); }
int32_t le32(const uint8_t *p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

// The size a JPEG declares in its first frame header; false when none is found.
bool jpeg_size(SDL_RWops *rw, int64_t *w, int64_t *h) {
    uint8_t m[9];
    if (SDL_RWseek(rw, 2, RW_SEEK_CUR) < 0) return false;
    while (SDL_RWread(rw, m, 1, 4) == 4) {
        if (m[0] != 0xFF) return false;
        const uint8_t marker = m[1];
        const uint32_t length = be16(m + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (SDL_RWread(rw, m, 1, 5) != 5) return false;
            *h = be16(m + 1);
            *w = be16(m + 3);
            return true;
        }
        if (length < 2 || SDL_RWseek(rw, length - 2, RW_SEEK_CUR) < 0) return false;
    }
    return false;
}

// The size a PNG, BMP or JPEG header declares, read without decoding; the stream is left where it
// was. False for other formats and for headers too short to tell.
bool declared_size(SDL_RWops *rw, int64_t *w, int64_t *h) {
    const Sint64 start = SDL_RWtell(rw);
    if (start < 0) return false;
    uint8_t head[26] = {};
    const size_t got = SDL_RWread(rw, head, 1, sizeof head);
    bool known = false;
    if (got >= 24 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0) {
        *w = be32(head + 16);
        *h = be32(head + 20);
        known = true;
    } else if (got >= 26 && head[0] == 'B' && head[1] == 'M') {
        const int32_t header = le32(head + 14);
        *w = header == 12 ? int64_t(head[18] | head[19] << 8) : int64_t(le32(head + 18));
        *h = header == 12 ? int64_t(head[20] | head[21] << 8) : int64_t(le32(head + 22));
        if (*h < 0) *h = -*h;   // top-down rows
        known = true;
    } else if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8) {
        known = SDL_RWseek(rw, start, RW_SEEK_SET) >= 0 && jpeg_size(rw, w, h);
    }
    SDL_RWseek(rw, start, RW_SEEK_SET);
    return known;
}

// Fails (with SDL's error set) when the image claims a size beyond every image the engine draws.
bool size_acceptable(SDL_RWops *rw) {
    int64_t w = 0, h = 0;
    if (!declared_size(rw, &w, &h)) return true;
    if (w <= IMAGE_MAX_SIDE && h <= IMAGE_MAX_SIDE && w * h <= IMAGE_MAX_PIXELS) return true;
    SDL_SetError("Image of %lld x %lld pixels is larger than any image the engine draws", static_cast<long long>(w),
                 static_cast<long long>(h));
    return false;
}

// The record's drawable pixels made from a freshly decoded surface, which it takes over; null
// (SDL's error set) when a conversion fails. Touches nothing shared, so several threads may run it.
SDL_Surface *prepare_pixels(const kfx_surface *record, SDL_Surface *decoded) {
    if (!decoded || !decoded->w || !decoded->h || !decoded->pixels) return decoded;
    SDL_Surface *s = to_display_format(record, decoded);
    if (!s) return nullptr;

    const float zx = kfx_display.screen_scale_x * record->scale_x;
    const float zy = kfx_display.screen_scale_y * record->scale_y;
    if (!(close_to(zx, 1.0f) && close_to(zy, 1.0f) && close_to(record->angle, 0.0f))) {
        // Quarter turns at natural size map pixels one to one; filtering would only blur them.
        const bool exact = zx == 1.0f && zy == 1.0f && std::fmod(record->angle, 90.0f) == 0.0f;
        // rotozoom copies a surface that is not 32-bit through a blit, which would bake the
        // whole-surface alpha into the pixels; it is set again on the result.
        if (record->surface_alpha) {
            SDL_SetSurfaceAlphaMod(s, 255);
            SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
        }
        SDL_Surface *turned = rotozoomSurfaceXY(s, record->angle, zx, zy, exact ? SMOOTHING_OFF : SMOOTHING_ON);
        SDL_FreeSurface(s);
        if (!turned) return nullptr;
        s = to_display_format(record, turned);
        if (!s) return nullptr;
        // The corners rotozoom adds are black; for images without an alpha channel black is the
        // transparent colour, as the images were drawn for.
        if (s->format->Amask == 0) SDL_SetColorKey(s, SDL_TRUE, SDL_MapRGB(s->format, 0, 0, 0));
    }
    if (kfx_display.grayscale) make_gray(s);
    return s;
}

}  // namespace

void surface_set_display_format(uint32_t sdl_pixel_format) { display_format = sdl_pixel_format; }

uint32_t surface_display_format() { return display_format; }

kfx_surface *surface_find(const char *name, float angle, float sx, float sy) {
    owned_text key{variant_key(name, angle, sx, sy)};
    const uint32_t key_len = strtab_text_len(key.text);
    if (auto *hit = static_cast<kfx_surface *>(strtab_get(&surface_registry.keys, key.text, key_len))) return hit;
    for (uint32_t i = 0; i < surface_registry.records.count; i++) {
        auto *s = vec_at<kfx_surface>(&surface_registry.records, i);
        if (std::strcmp(s->name, name) == 0 && close_to(s->angle, angle) && close_to(s->scale_x, sx) &&
            close_to(s->scale_y, sy)) {
            strtab_insert(&surface_registry.keys, key.text, key_len, s);
            return s;
        }
    }
    return nullptr;
}

kfx_surface *surface_add(const char *name, float angle, float sx, float sy) {
    if (surface_find(name, angle, sx, sy)) KFX_FATAL("ADD_SURFACE name \"%s\" already added.", name);
    auto *s = mem_new_zero<kfx_surface>();
    s->name = str_dup(name);
    s->per_pixel_alpha = 1;
    s->surface_alpha = 0;
    s->alpha = 255;
    s->angle = angle;
    s->scale_x = sx;
    s->scale_y = sy;
    vec_push(&surface_registry.records, s);
    owned_text key{variant_key(name, angle, sx, sy)};
    strtab_insert(&surface_registry.keys, key.text, strtab_text_len(key.text), s);
    return s;
}

wad_entry *surface_entry(wad_archive *wad, const char *name) {
    const char *language = lang_current();
    if (*language) {
        owned_text localized{str_join(SURFACE_L10N_DIR, language, "/", name, nullptr)};
        if (wad_entry *entry = wad_find(wad, localized.text)) return entry;
    }
    return wad_find(wad, name);
}

namespace {
// The stream to read a record's image from: its archive entry, else the file of that name.
SDL_RWops *surface_source(const kfx_surface *record, wad_archive *wad) {
    if (wad) {
        if (wad_entry *entry = surface_entry(wad, record->name)) return wad_entry_stream(entry);
        KFX_WARN("Surface file \"%s\" not in wad.", record->name);
    }
    SDL_RWops *rw = SDL_RWFromFile(record->name, "rb");
    if (!rw) KFX_FATAL("Surface file \"%s\" not found on file system either! Aborting.", record->name);
    return rw;
}
}  // namespace

int surface_load(kfx_surface *record, wad_archive *wad) {
    if (record->surface) return 1;
    record->surface = surface_decode(record, surface_source(record, wad));
    if (!record->surface) KFX_FATAL("Failed to read image data for \"%s\". %s", record->name, SDL_GetError());
    return 1;
}

SDL_Surface *surface_decode(const kfx_surface *record, SDL_RWops *source) {
    if (!source) return nullptr;
    // SDL_image's own limits (libpng's 1,000,000-pixel side, a failed allocation) would still let
    // a damaged header below them make SDL allocate and clear the whole claimed surface.
    if (!size_acceptable(source)) {
        SDL_RWclose(source);
        return nullptr;
    }
    SDL_Surface *decoded = IMG_Load_RW(source, 1);
    return decoded ? prepare_pixels(record, decoded) : nullptr;
}

SDL_Surface *surface_prepare(const kfx_surface *record, SDL_Surface *decoded) {
    SDL_Surface *s = prepare_pixels(record, decoded);
    if (!s && decoded) KFX_FATAL("Failed to read image data for \"%s\". %s", record->name, SDL_GetError());
    return s;
}

void surface_free_pixels(kfx_surface *record) {
    if (!record || !record->surface) return;
    SDL_FreeSurface(record->surface);
    record->surface = nullptr;
}

void surface_reload_all(wad_archive *wad, void (*set_mode)(void *context), void *context) {
    vec loaded;
    vec_init(&loaded);
    vec *records = &surface_registry.records;
    for (uint32_t i = 0; i < records->count; i++) {
        if (vec_at<kfx_surface>(records, i)->surface) vec_push(&loaded, vec_get(records, i));
    }
    for (uint32_t i = 0; i < records->count; i++) surface_free_pixels(vec_at<kfx_surface>(records, i));
    if (set_mode) set_mode(context);
    for (uint32_t i = 0; i < loaded.count; i++) surface_load(vec_at<kfx_surface>(&loaded, i), wad);
    vec_release(&loaded);
}

void surface_registry_clear() {
    vec *records = &surface_registry.records;
    for (uint32_t i = 0; i < records->count; i++) {
        auto *s = vec_at<kfx_surface>(records, i);
        surface_free_pixels(s);
        mem_free(s->name);
        mem_free(s);
    }
    vec_release(records);
    records->step = 1024;
    strtab_clear(&surface_registry.keys, 0);
}

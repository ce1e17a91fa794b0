// kfx_xsdl: the screen context and the software blenders. The blenders work on raw pixels through
// the surface format's masks, so the same code serves 16- and 32-bit surfaces of any channel order.
#include "kfx_xsdl.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL2_gfxPrimitives.h>
#include <algorithm>

#include "kfx_error.h"
#include "kfx_geom.h"

// Starts with neither surface nor renderer; draw_target_set_video_surface sets both together, so a
// draw before the first call finds null pointers in both fields.
draw_target kfx_screen_context = {nullptr, nullptr};

// The old renderer is torn down before the surface pointer changes, so it never outlives the
// surface it wrote into. A null surface leaves gfx null, and so does a failed
// SDL_CreateSoftwareRenderer, which returns null.
void draw_target_set_video_surface(draw_target *target, SDL_Surface *surface) {
    if (target->gfx) {
        // The glyph cache of the character primitive holds textures of the renderer that drew
        // last; it must be emptied while that renderer still exists.
        gfxPrimitivesSetFont(nullptr, 0, 0);
        SDL_DestroyRenderer(target->gfx);
        target->gfx = nullptr;
    }
    target->video_surface = surface;
    if (surface) target->gfx = SDL_CreateSoftwareRenderer(surface);
}

namespace {

// Returned for pixels that cannot be read: depths other than 2 or 4 bytes, and points outside the
// surface.
constexpr xsdl_rgba MID_GREY = {127, 127, 127, 127};

// One surface's channel layout, read once per blit rather than once per pixel.
struct pixel_layout {
    uint8_t *pixels;
    int pitch;
    int bytes;          // 2 or 4; anything else is neither read nor written
    uint32_t mask[4];
    uint8_t shift[4];
    // Low bits an 8-bit channel loses in this format; for RGB565 red the mask is 0xF800, the shift
    // 11 and the loss 3.
    uint8_t loss[4];
    bool has_alpha;
};

pixel_layout layout_of(SDL_Surface *s) {
    const SDL_PixelFormat *f = s->format;
    pixel_layout l;
    l.pixels = static_cast<uint8_t *>(s->pixels);
    l.pitch = s->pitch;
    l.bytes = f->BytesPerPixel;
    l.mask[0] = f->Rmask, l.mask[1] = f->Gmask, l.mask[2] = f->Bmask, l.mask[3] = f->Amask;
    l.shift[0] = f->Rshift, l.shift[1] = f->Gshift, l.shift[2] = f->Bshift, l.shift[3] = f->Ashift;
    l.loss[0] = f->Rloss, l.loss[1] = f->Gloss, l.loss[2] = f->Bloss, l.loss[3] = f->Aloss;
    l.has_alpha = f->Amask != 0;
    return l;
}

// Isolates the channel, moves it down to bit 0 and scales it back to 8 bits: RGB565 pixel 0xF800
// gives (0xF800 >> 11) = 31, then 31 << 3 = 248, so the low bits read as zero.
inline uint8_t channel_read(const pixel_layout &l, uint32_t p, int c) {
    return static_cast<uint8_t>(((p & l.mask[c]) >> l.shift[c]) << l.loss[c]);
}

// Drops the lost bits and shifts into place: 255 >> 3 = 31, 31 << 11 = 0xF800 for RGB565 red. The
// mask zeroes a channel the format lacks, so an alpha value vanishes on a surface with Amask 0.
inline uint32_t channel_write(const pixel_layout &l, uint8_t v, int c) {
    return (static_cast<uint32_t>(v >> l.loss[c]) << l.shift[c]) & l.mask[c];
}

// No bounds check here: the blits rely on the rectangles from _xSDL_calc_src_dest_rects, the fills
// on the intersection with the whole surface, and the single-pixel calls on inside().
inline xsdl_rgba read_at(const pixel_layout &l, int x, int y) {
    // The row offset is computed in ptrdiff_t, so y * pitch is not limited to int.
    const uint8_t *row = l.pixels + static_cast<ptrdiff_t>(y) * l.pitch;
    uint32_t p;
    switch (l.bytes) {
    case 2: p = reinterpret_cast<const uint16_t *>(row)[x]; break;
    case 4: p = reinterpret_cast<const uint32_t *>(row)[x]; break;
    default: return MID_GREY;
    }
    // A surface without an alpha channel is opaque, as SDL itself reads it; a zero here would make
    // every blended blit of an opaque image skip all of its pixels.
    uint8_t a = l.has_alpha ? channel_read(l, p, 3) : 255;
    return {channel_read(l, p, 0), channel_read(l, p, 1), channel_read(l, p, 2), a};
}

inline void write_at(const pixel_layout &l, int x, int y, xsdl_rgba v) {
    // Alpha is always ORed in; on a surface without alpha its mask is zero, so it contributes
    // nothing.
    uint32_t p = channel_write(l, v.r, 0) | channel_write(l, v.g, 1) | channel_write(l, v.b, 2) | channel_write(l, v.a, 3);
    uint8_t *row = l.pixels + static_cast<ptrdiff_t>(y) * l.pitch;
    switch (l.bytes) {
    case 2: reinterpret_cast<uint16_t *>(row)[x] = static_cast<uint16_t>(p); break;
    case 4: reinterpret_cast<uint32_t *>(row)[x] = p; break;
    default: break;
    }
}

// Locks a surface for the length of a blit or fill when SDL requires it.
struct surface_lock {
    SDL_Surface *surface;
    bool ok;
    explicit surface_lock(SDL_Surface *s) : surface(s && SDL_MUSTLOCK(s) ? s : nullptr), ok(true) {
        if (surface && SDL_LockSurface(surface) != 0) {
            surface = nullptr;
            ok = false;
        }
    }
    ~surface_lock() {
        if (surface) SDL_UnlockSurface(surface);
    }
    surface_lock(const surface_lock &) = delete;
    surface_lock &operator=(const surface_lock &) = delete;
};

enum class blend_op { additive, multiply, dodge };

// One colour channel of the destination against the source value s. Additive weights s by the
// source alpha; the fills pass 256 there so that their colour is added unweighted.
template <blend_op op> inline uint8_t blend_channel(unsigned d, unsigned s, unsigned weight) {
    switch (op) {
    case blend_op::additive: return static_cast<uint8_t>(std::min(255u, d + s * weight / 256));
    case blend_op::multiply: return static_cast<uint8_t>((d * s) >> 8);
    case blend_op::dodge:
        if (s == 255) return 255;
        return static_cast<uint8_t>(std::min(255u, d * 256 / (255 - s)));
    }
    // Reached only if op were none of the three; the destination value is then returned unchanged.
    return static_cast<uint8_t>(d);
}

template <blend_op op>
void blend_blit(SDL_Surface *src, const SDL_Rect *src_rect, SDL_Surface *dst, const SDL_Rect *dst_rect) {
    // Both locks come before any pixel read and are released by their destructors on every return
    // path. A null surface passes the lock and is then rejected as fatal by the clipping call.
    surface_lock src_lock(src);
    if (!src_lock.ok) return;
    surface_lock dst_lock(dst);
    if (!dst_lock.ok) return;
    SDL_Rect s, d;
    if (!_xSDL_calc_src_dest_rects(src, src_rect, dst, dst_rect, &s, &d)) return;
    pixel_layout sl = layout_of(src), dl = layout_of(dst);
    for (int j = 0; j < s.h; j++) {
        for (int i = 0; i < s.w; i++) {
            xsdl_rgba sp = read_at(sl, s.x + i, s.y + j);
            // A transparent source pixel leaves the destination alone in all three modes. Multiply
            // and dodge otherwise ignore the alpha passed as weight.
            if (sp.a == 0) continue;
            xsdl_rgba dp = read_at(dl, d.x + i, d.y + j);
            dp.r = blend_channel<op>(dp.r, sp.r, sp.a);
            dp.g = blend_channel<op>(dp.g, sp.g, sp.a);
            dp.b = blend_channel<op>(dp.b, sp.b, sp.a);
            // dp.a is written back as read, so the destination keeps its alpha.
            write_at(dl, d.x + i, d.y + j, dp);
        }
    }
}

template <blend_op op> void blend_fill(SDL_Surface *dst, const SDL_Rect *rect, uint32_t colour) {
    SDL_Rect whole = {0, 0, dst->w, dst->h}, area;
    // Fills clip only against the surface bounds, not against dst's clip rectangle: rect {-10, 5,
    // 30, 20} on a 100x100 surface becomes {0, 5, 20, 20}.
    if (!xsdl_rect_intersect(rect ? rect : &whole, &whole, &area)) return;
    uint8_t r = color_r(colour), g = color_g(colour), b = color_b(colour);
    // These early returns leave the pixels untouched and also skip locking the surface.
    if (color_a(colour) == 0) return;
    if (op == blend_op::additive && r == 0 && g == 0 && b == 0) return;
    if (op == blend_op::multiply && r == 255 && g == 255 && b == 255) return;
    surface_lock lock(dst);
    if (!lock.ok) return;
    pixel_layout dl = layout_of(dst);
    for (int y = area.y; y < area.y + area.h; y++) {
        for (int x = area.x; x < area.x + area.w; x++) {
            xsdl_rgba dp = read_at(dl, x, y);
            dp.r = blend_channel<op>(dp.r, r, 256);
            dp.g = blend_channel<op>(dp.g, g, 256);
            dp.b = blend_channel<op>(dp.b, b, 256);
            write_at(dl, x, y, dp);
        }
    }
}

// Bounds check for the single-pixel calls.
bool inside(const SDL_Surface *s, int x, int y) { return x >= 0 && y >= 0 && x < s->w && y < s->h; }

}  // namespace

bool _xSDL_calc_src_dest_rects(SDL_Surface *src, const SDL_Rect *src_rect, SDL_Surface *dst,
                               const SDL_Rect *dst_rect, SDL_Rect *out_src, SDL_Rect *out_dst) {
    if (!src || !dst) KFX_FATAL("_xSDL_calc_src_dest_rects: passed NULL surface(s).");
    // Only the position of dst_rect is used; the copied size comes from the source rectangle.
    int dx = dst_rect ? dst_rect->x : 0, dy = dst_rect ? dst_rect->y : 0;
    int sx = 0, sy = 0, w = src->w, h = src->h;
    if (src_rect) {
        sx = src_rect->x, sy = src_rect->y, w = src_rect->w, h = src_rect->h;
        // A negative source origin moves the destination by the same amount and shortens the copy:
        // src_rect {-8, 0, 32, 32} drawn at x=10 becomes sx=0, dx=18, w=24.
        if (sx < 0) dx -= sx, w += sx, sx = 0;
        if (sy < 0) dy -= sy, h += sy, sy = 0;
        // Keeps the copy inside the source; a rectangle starting past the source's edge yields a
        // width below 1 and is rejected further down.
        w = std::min(w, src->w - sx);
        h = std::min(h, src->h - sy);
    }
    const SDL_Rect &clip = dst->clip_rect;
    if (dx < clip.x) {
        // Cutting at the clip's left edge advances the source by the same amount: dx=-5 with
        // clip.x=0 gives cut=5, dx=0, sx=5, w reduced by 5.
        int cut = clip.x - dx;
        dx = clip.x, sx += cut, w -= cut;
    }
    if (dx + w > clip.x + clip.w) w = clip.x + clip.w - dx;
    if (dy < clip.y) {
        int cut = clip.y - dy;
        dy = clip.y, sy += cut, h -= cut;
    }
    if (dy + h > clip.y + clip.h) h = clip.y + clip.h - dy;
    // Empty results return false and leave the out rectangles unwritten.
    if (w < 1 || h < 1) return false;
    *out_src = {sx, sy, w, h};
    *out_dst = {dx, dy, w, h};
    return true;
}

void xsdl_blit_additive(SDL_Surface *src, const SDL_Rect *src_rect, SDL_Surface *dst, const SDL_Rect *dst_rect) {
    blend_blit<blend_op::additive>(src, src_rect, dst, dst_rect);
}

void xsdl_blit_multiply(SDL_Surface *src, const SDL_Rect *src_rect, SDL_Surface *dst, const SDL_Rect *dst_rect) {
    blend_blit<blend_op::multiply>(src, src_rect, dst, dst_rect);
}

void xsdl_blit_dodge(SDL_Surface *src, const SDL_Rect *src_rect, SDL_Surface *dst, const SDL_Rect *dst_rect) {
    blend_blit<blend_op::dodge>(src, src_rect, dst, dst_rect);
}

void xsdl_fill_additive(SDL_Surface *dst, const SDL_Rect *rect, uint32_t colour) {
    blend_fill<blend_op::additive>(dst, rect, colour);
}

void xsdl_fill_multiply(SDL_Surface *dst, const SDL_Rect *rect, uint32_t colour) {
    blend_fill<blend_op::multiply>(dst, rect, colour);
}

void xsdl_fill_dodge(SDL_Surface *dst, const SDL_Rect *rect, uint32_t colour) {
    blend_fill<blend_op::dodge>(dst, rect, colour);
}

xsdl_rgba xsdl_get_pixel(SDL_Surface *surface, int x, int y) {
    // The point is checked before read_at, which does no check of its own; a null surface also
    // reads as mid-grey.
    if (!surface || !inside(surface, x, y)) return MID_GREY;
    return read_at(layout_of(surface), x, y);
}

void xsdl_put_pixel(SDL_Surface *surface, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (!surface || !inside(surface, x, y)) return;
    write_at(layout_of(surface), x, y, {r, g, b, a});
}

bool xsdl_rect_intersect(const SDL_Rect *a, const SDL_Rect *b, SDL_Rect *out) {
    SDL_Rect r;
    r.x = std::max(a->x, b->x);
    r.y = std::max(a->y, b->y);
    // Width and height are clamped at zero, so disjoint rectangles give an empty result rather
    // than a negative one: a={0,0,10,10}, b={5,5,10,10} gives {5,5,5,5}. out is written even when
    // the result is empty.
    r.w = std::max(0, std::min(a->x + a->w, b->x + b->w) - r.x);
    r.h = std::max(0, std::min(a->y + a->h, b->y + b->h) - r.y);
    *out = r;
    return r.w != 0 && r.h != 0;
}

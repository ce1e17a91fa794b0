// kfx_draw: building, ordering and rendering the per-frame draw lists. Images and plain fills use
// SDL's own blit and fill, blended ones the engine's blenders, and the translucent shapes, outlines
// and characters the SDL2_gfx primitives through the screen context's software renderer.
#include "kfx_draw.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL2_gfxPrimitives.h>
#include <SDL2/SDL2_rotozoom.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "kfx_game.h"
#include "kfx_node.h"
#include "kfx_surface.h"
#include "kfx_xsdl.h"

vec draw_main_list = {0, 0, 512, nullptr};
vec draw_overlay_list = {0, 0, 1024, nullptr};

namespace {

constexpr float EPSILON = 0.001f;

bool near(float a, float b) { return std::fabs(a - b) <= EPSILON; }

// Screen coordinates from floats that may lie far off screen: clamped into a range where the
// integer arithmetic of the blit and primitive calls cannot overflow.
int clamp_to_int(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::clamp(v, -1.0e6, 1.0e6));
}

int round_px(float v) { return clamp_to_int(std::floor(static_cast<double>(v) + 0.5)); }

// The primitives take 16-bit coordinates; clamping keeps far-off shapes off screen instead of
// letting them wrap around onto it.
Sint16 gfx_coord(int v) { return static_cast<Sint16>(std::clamp(v, -32768, 32767)); }

uint8_t scale_byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

void append(const draw_cmd &cmd) {
    vec *list = cmd.depth > DRAW_OVERLAY_DEPTH ? &draw_main_list : &draw_overlay_list;
    vec_push_rec(list, &cmd, sizeof cmd);
}

draw_cmd blank(int32_t kind, draw_target *target, int16_t depth, float alpha, uint32_t blend) {
    draw_cmd cmd;
    std::memset(&cmd, 0, sizeof cmd);
    cmd.kind = kind;
    cmd.target = target;
    cmd.depth = depth;
    cmd.alpha = alpha;
    cmd.flags = (blend & DRAW_BLEND_BITS) << DRAW_BLEND_SHIFT;
    return cmd;
}

draw_cmd rect_cmd(int32_t kind, float x, float y, float w, float h, draw_target *target, uint32_t colour,
                  int16_t depth, float alpha, float angle, uint32_t blend) {
    draw_cmd cmd = blank(kind, target, depth, alpha, blend);
    cmd.rx = x, cmd.ry = y, cmd.rw = w, cmd.rh = h;
    cmd.colour = colour;
    cmd.angle = angle;
    return cmd;
}

// The colour a shape is drawn in: gray in grayscale mode, its alpha byte weighted by the command's.
uint32_t command_colour(const draw_cmd *c) { return kfx_display.grayscale ? draw_grayscale(c->colour) : c->colour; }

uint32_t adjusted_colour(const draw_cmd *c) {
    uint32_t colour = command_colour(c);
    if (near(c->alpha, 1.0f)) return colour;
    return (colour & 0xFFFFFF00u) | scale_byte(static_cast<float>(color_a(colour)) * c->alpha);
}

SDL_Rect rounded_rect(const draw_cmd *c) { return {round_px(c->rx), round_px(c->ry), round_px(c->rw), round_px(c->rh)}; }

void gfx_box(SDL_Renderer *gfx, const SDL_Rect &r, uint32_t colour) {
    boxRGBA(gfx, gfx_coord(r.x), gfx_coord(r.y), gfx_coord(r.x + r.w), gfx_coord(r.y + r.h), color_r(colour),
            color_g(colour), color_b(colour), color_a(colour));
}

// The outline from corner (x1, y1) to corner (x2, y2), both inclusive. SDL2_gfx's own rectangle
// primitive stops one pixel short of the far corner, so the renderer's rectangle is used directly.
void gfx_outline(SDL_Renderer *gfx, int x1, int y1, int x2, int y2, uint32_t colour) {
    uint8_t a = color_a(colour);
    SDL_SetRenderDrawBlendMode(gfx, a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(gfx, color_r(colour), color_g(colour), color_b(colour), a);
    SDL_Rect r = {std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + 1, std::abs(y2 - y1) + 1};
    SDL_RenderDrawRect(gfx, &r);
}

void render_image(const draw_cmd *c, SDL_Surface *dst) {
    kfx_surface *rec = c->image;
    if (!rec) return;
    if (rec->surface_alpha) rec->alpha = near(c->alpha, 1.0f) ? 255 : scale_byte(c->alpha * 255.0f);
    SDL_Surface *s = rec->surface;
    if (!s) return;
    float x = c->x, y = c->y;
    SDL_Surface *rotated = nullptr;
    if (std::fabs(c->angle) > EPSILON) {
        double degrees = -static_cast<double>(c->angle) * 180.0 * (1.0 / std::numbers::pi);
        if (std::fabs(degrees) > EPSILON) rotated = rotozoomSurfaceXY(s, degrees, 1.0, 1.0, SMOOTHING_ON);
        if (rotated) {
            // Rotated opaque images keep transparent corners: black is their colour key.
            SDL_SetColorKey(rotated, SDL_TRUE, 0);
            x -= static_cast<float>(rotated->w - s->w) * 0.5f;
            y -= static_cast<float>(rotated->h - s->h) * 0.5f;
            s = rotated;
        }
    }
    SDL_Rect d = {round_px(x), round_px(y), s->w, s->h};
    // A picture with its own alpha takes the command's opacity on top of it for this blit only (the
    // surface is shared by every node that shows it), so soft-edged pictures fade as well.
    uint8_t faded = 255;
    if (rec->surface_alpha) {
        // An opaque image at full alpha is a plain copy; blending it would only cost time.
        SDL_SetSurfaceAlphaMod(s, rec->alpha);
        bool copy = rec->alpha == 255 && s->format->Amask == 0;
        SDL_SetSurfaceBlendMode(s, copy ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    } else if (!near(c->alpha, 1.0f)) {
        faded = scale_byte(c->alpha * 255.0f);
        SDL_SetSurfaceAlphaMod(s, faded);
    }
    uint32_t blend = draw_cmd_blend(c);
    if (blend & BLEND_ADDITIVE) {
        xsdl_blit_additive(s, nullptr, dst, &d);
    } else if (blend & BLEND_MULTIPLY) {
        xsdl_blit_multiply(s, nullptr, dst, &d);
    } else if (blend & BLEND_DODGE) {
        xsdl_blit_dodge(s, nullptr, dst, &d);
    } else {
        SDL_UpperBlit(s, nullptr, dst, &d);
    }
    if (faded != 255) SDL_SetSurfaceAlphaMod(s, 255);
    if (rotated) SDL_FreeSurface(rotated);
}

// The blended fills cover the whole surface whatever its clip rectangle, so the rectangle is cut
// to the clip here; SDL's own fill clips by itself.
void blend_fill(const draw_cmd *c, SDL_Surface *dst, const SDL_Rect &r, uint32_t colour) {
    SDL_Rect cut;
    if (!SDL_IntersectRect(&r, &dst->clip_rect, &cut)) return;
    switch (draw_cmd_blend(c)) {
    case BLEND_ADDITIVE: xsdl_fill_additive(dst, &cut, colour); break;
    case BLEND_MULTIPLY: xsdl_fill_multiply(dst, &cut, colour); break;
    case BLEND_DODGE: xsdl_fill_dodge(dst, &cut, colour); break;
    default: break;
    }
}

void render_fill(const draw_cmd *c, SDL_Surface *dst, SDL_Renderer *gfx) {
    if (near(c->angle, 0.0f)) {
        SDL_Rect r = rounded_rect(c);
        uint32_t colour = command_colour(c);
        if (near(c->alpha, 1.0f) && color_a(colour) == 255) {
            switch (draw_cmd_blend(c)) {
            case BLEND_ADDITIVE:
            case BLEND_MULTIPLY:
            case BLEND_DODGE: blend_fill(c, dst, r, colour); break;
            default:
                SDL_FillRect(dst, &r, SDL_MapRGBA(dst->format, color_r(colour), color_g(colour), color_b(colour), 255));
                break;
            }
        } else if (gfx) {
            gfx_box(gfx, r, adjusted_colour(c));
        }
        return;
    }
    if (!gfx) return;
    // Turned about its own centre; positive angles turn clockwise because screen y points down.
    double cx = c->rx + c->rw * 0.5, cy = c->ry + c->rh * 0.5;
    double hw = c->rw * 0.5, hh = c->rh * 0.5;
    double cs = std::cos(c->angle), sn = std::sin(c->angle);
    const double corner[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    Sint16 vx[4], vy[4];
    for (int i = 0; i < 4; i++) {
        vx[i] = gfx_coord(clamp_to_int(std::floor(cx + corner[i][0] * cs - corner[i][1] * sn + 0.5)));
        vy[i] = gfx_coord(clamp_to_int(std::floor(cy + corner[i][0] * sn + corner[i][1] * cs + 0.5)));
    }
    uint32_t colour = adjusted_colour(c);
    filledPolygonRGBA(gfx, vx, vy, 4, color_r(colour), color_g(colour), color_b(colour), color_a(colour));
}

// The character primitive caches its glyphs as textures of the renderer that drew last; a
// different renderer must start from an empty cache.
SDL_Renderer *glyph_cache_owner = nullptr;

void render_char(const draw_cmd *c, SDL_Renderer *gfx) {
    if (gfx != glyph_cache_owner) {
        gfxPrimitivesSetFont(nullptr, 0, 0);
        glyph_cache_owner = gfx;
    }
    uint32_t colour = adjusted_colour(c);
    characterRGBA(gfx, gfx_coord(clamp_to_int(std::trunc(c->x))), gfx_coord(clamp_to_int(std::trunc(c->y))),
                  static_cast<char>(c->character & 0xFF), color_r(colour), color_g(colour), color_b(colour),
                  color_a(colour));
}

void render_one(const draw_cmd *c) {
    if (!c->target || !c->target->video_surface) return;
    SDL_Surface *dst = c->target->video_surface;
    SDL_Renderer *gfx = c->target->gfx;
    switch (c->kind) {
    case DRAW_IMAGE: render_image(c, dst); break;
    case DRAW_FILL: render_fill(c, dst, gfx); break;
    case DRAW_OUTLINE:
        if (gfx) {
            SDL_Rect r = rounded_rect(c);
            gfx_outline(gfx, r.x, r.y, r.x + r.w, r.y + r.h, adjusted_colour(c));
        }
        break;
    case DRAW_BOX:
        if (gfx) gfx_box(gfx, rounded_rect(c), adjusted_colour(c));
        break;
    case DRAW_CHAR:
        if (gfx) render_char(c, gfx);
        break;
    default: break;
    }
}

// Points the target's surface and its primitives' renderer at one clip rectangle (null: none).
void set_clip(draw_target *t, const SDL_Rect *clip) {
    if (!t || !t->video_surface) return;
    SDL_SetClipRect(t->video_surface, clip);
    if (t->gfx) SDL_RenderSetClipRect(t->gfx, clip);
}

// Ties by position: the larger y first, then the larger x.
int compare_position(float ay, float ax, float by, float bx) {
    if (ay != by) return ay > by ? -1 : 1;
    if (ax != bx) return ax > bx ? -1 : 1;
    return 0;
}

// Scratch space of the merge sort, kept from frame to frame so that sorting allocates nothing once
// the lists have reached their usual size.
vec sort_scratch = {0, 0, 512, nullptr};

void merge_sort(draw_cmd *items, uint32_t n) {
    vec_reserve_rec(&sort_scratch, n, sizeof(draw_cmd));
    draw_cmd *from = items, *to = static_cast<draw_cmd *>(sort_scratch.items);
    for (uint32_t width = 1; width < n; width *= 2) {
        for (uint32_t lo = 0; lo < n; lo += 2 * width) {
            uint32_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            uint32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) to[k++] = draw_cmd_compare(&from[j], &from[i]) < 0 ? from[j++] : from[i++];
            while (i < mid) to[k++] = from[i++];
            while (j < hi) to[k++] = from[j++];
        }
        std::swap(from, to);
    }
    if (from != items) std::memcpy(items, from, static_cast<size_t>(n) * sizeof(draw_cmd));
}

}  // namespace

bool draw_cmd_paint_area(const draw_cmd *c, SDL_Rect *out) {
    frect b = draw_cmd_bounds(c);
    double x0 = std::min(b.x, b.x + b.w), x1 = std::max(b.x, b.x + b.w);
    double y0 = std::min(b.y, b.y + b.h), y1 = std::max(b.y, b.y + b.h);
    if (c->kind == DRAW_IMAGE && !(c->image && c->image->surface)) return false;
    bool turns = (c->kind == DRAW_IMAGE || c->kind == DRAW_FILL) && std::fabs(c->angle) > EPSILON;
    if (turns) {
        double cx = (x0 + x1) * 0.5, cy = (y0 + y1) * 0.5;
        double half = std::hypot(x1 - x0, y1 - y0) * 0.5;
        x0 = cx - half, x1 = cx + half, y0 = cy - half, y1 = cy + half;
    }
    if (!(x0 == x0) || !(y0 == y0) || !(x1 == x1) || !(y1 == y1)) return false;
    int left = clamp_to_int(std::floor(x0)) - 2, top = clamp_to_int(std::floor(y0)) - 2;
    int right = clamp_to_int(std::ceil(x1)) + 2, bottom = clamp_to_int(std::ceil(y1)) + 2;
    *out = {left, top, right - left, bottom - top};
    return true;
}

void draw_lists_clear() {
    draw_main_list.count = 0;
    draw_overlay_list.count = 0;
}

void draw_image(kfx_surface *image, draw_target *target, float x, float y, int16_t depth, float alpha, float angle,
                uint32_t blend) {
    draw_cmd cmd = blank(DRAW_IMAGE, target, depth, alpha, blend);
    cmd.image = image;
    cmd.x = x, cmd.y = y;
    cmd.colour = 255;
    cmd.angle = angle;
    append(cmd);
}

void draw_image_centred(kfx_surface *image, draw_target *target, float cx, float cy, int16_t depth, float alpha,
                        float angle, uint32_t blend) {
    SDL_Surface *s = image ? image->surface : nullptr;
    float w = s ? static_cast<float>(s->w) : 0.0f, h = s ? static_cast<float>(s->h) : 0.0f;
    draw_image(image, target, cx - w / 2, cy - h / 2, depth, alpha, angle, blend);
}

void draw_fill(float x, float y, float w, float h, draw_target *target, uint32_t colour, int16_t depth, float alpha,
               float angle, uint32_t blend) {
    append(rect_cmd(DRAW_FILL, x, y, w, h, target, colour, depth, alpha, angle, blend));
}

void draw_outline(float x, float y, float w, float h, draw_target *target, uint32_t colour, int16_t depth,
                  float alpha, uint32_t blend) {
    append(rect_cmd(DRAW_OUTLINE, x, y, w, h, target, colour, depth, alpha, 0.0f, blend));
}

void draw_box(float x, float y, float w, float h, draw_target *target, uint32_t colour, int16_t depth, float alpha,
              uint32_t blend) {
    append(rect_cmd(DRAW_BOX, x, y, w, h, target, colour, depth, alpha, 0.0f, blend));
}

void draw_char(uint8_t character, float x, float y, draw_target *target, uint32_t colour, int16_t depth, float alpha) {
    draw_cmd cmd = blank(DRAW_CHAR, target, depth, alpha, 0);
    cmd.x = x - 4, cmd.y = y - 4;
    cmd.colour = colour;
    cmd.character = character;
    append(cmd);
}

void draw_fill_centred(float cx, float cy, float w, float h, draw_target *target, uint32_t colour, int16_t depth,
                       float alpha, float angle, uint32_t blend) {
    draw_fill(cx - w / 2, cy - h / 2, w, h, target, colour, depth, alpha, angle, blend);
}

void draw_outline_centred(float cx, float cy, float w, float h, draw_target *target, uint32_t colour, int16_t depth,
                          float alpha, uint32_t blend) {
    draw_outline(cx - w / 2, cy - h / 2, w, h, target, colour, depth, alpha, blend);
}

void draw_box_centred(float cx, float cy, float w, float h, draw_target *target, uint32_t colour, int16_t depth,
                      float alpha, uint32_t blend) {
    draw_box(cx - w / 2, cy - h / 2, w, h, target, colour, depth, alpha, blend);
}

int draw_cmd_compare(const draw_cmd *a, const draw_cmd *b) {
    int16_t da = static_cast<int16_t>(a->depth), db = static_cast<int16_t>(b->depth);
    if (da != db) return da > db ? -1 : 1;
    if (a->kind != b->kind) return a->kind < b->kind ? -1 : 1;
    switch (a->kind) {
    case DRAW_IMAGE:
    case DRAW_CHAR: return compare_position(a->y, a->x, b->y, b->x);
    case DRAW_FILL:
    case DRAW_OUTLINE:
    case DRAW_BOX: return compare_position(a->ry, a->rx, b->ry, b->rx);
    default: return 0;   // unknown kinds keep their order
    }
}

void draw_list_sort(vec *list) {
    if (list->count < 2) return;
    merge_sort(static_cast<draw_cmd *>(list->items), list->count);
}

void draw_list_render(const vec *list) {
    const draw_cmd *cmds = static_cast<const draw_cmd *>(list->items);
    for (uint32_t i = 0; i < list->count; i++) {
        if (!(cmds[i].flags & DRAW_SKIP)) render_one(&cmds[i]);
    }
}

void draw_list_render_clipped(const vec *list, const SDL_Rect *rects, int count) {
    if (count <= 0) return;   // an unchanged frame: nothing to render
    const draw_cmd *cmds = static_cast<const draw_cmd *>(list->items);
    draw_target *clipped = nullptr;   // the target whose clip is set, so that it is let go after
    for (uint32_t i = 0; i < list->count; i++) {
        const draw_cmd *c = &cmds[i];
        SDL_Rect area;
        if ((c->flags & DRAW_SKIP) || !draw_cmd_paint_area(c, &area)) continue;
        for (int k = 0; k < count; k++) {
            SDL_Rect part;
            if (!SDL_IntersectRect(&area, &rects[k], &part)) continue;
            if (clipped && clipped != c->target) set_clip(clipped, nullptr);
            clipped = c->target;
            set_clip(clipped, &rects[k]);
            render_one(c);
        }
    }
    if (clipped) set_clip(clipped, nullptr);
}

frect draw_cmd_bounds(const draw_cmd *cmd) {
    switch (cmd->kind) {
    case DRAW_IMAGE: {
        SDL_Surface *s = cmd->image ? cmd->image->surface : nullptr;
        if (!s) return {0, 0, 0, 0};
        return {cmd->x, cmd->y, static_cast<float>(s->w), static_cast<float>(s->h)};
    }
    case DRAW_FILL:
    case DRAW_OUTLINE:
    case DRAW_BOX: return {cmd->rx, cmd->ry, cmd->rw, cmd->rh};
    case DRAW_CHAR: return {cmd->x, cmd->y, 8, 8};
    default: return {0, 0, 0, 0};
    }
}

int draw_cmd_differs(const draw_cmd *a, const draw_cmd *b) {
    if (a->kind != b->kind) return 1;
    switch (a->kind) {
    case DRAW_IMAGE: {
        if (!a->image && !b->image) return 0;
        SDL_Surface *sa = a->image ? a->image->surface : nullptr, *sb = b->image ? b->image->surface : nullptr;
        if (a->image && b->image && !sa && !sb) return 0;
        bool same = sa == sb && near(a->alpha, b->alpha) && near(a->x, b->x) && near(a->y, b->y);
        return same ? 0 : 1;
    }
    case DRAW_FILL:
    case DRAW_OUTLINE:
    case DRAW_BOX: {
        bool same = a->colour == b->colour && near(a->rx, b->rx) && near(a->ry, b->ry) && near(a->rw, b->rw) &&
                    near(a->rh, b->rh) && near(a->alpha, b->alpha);
        return same ? 0 : 1;
    }
    case DRAW_CHAR: {
        bool same = a->colour == b->colour && a->character == b->character && near(a->x, b->x) &&
                    near(a->y, b->y) && near(a->alpha, b->alpha);
        return same ? 0 : 1;
    }
    default: return 0;
    }
}

uint32_t draw_grayscale(uint32_t colour) {
    uint32_t gray = (30u * color_r(colour) + 59u * color_g(colour) + 11u * color_b(colour)) / 100u;
    return color_pack(static_cast<uint8_t>(gray), static_cast<uint8_t>(gray), static_cast<uint8_t>(gray),
                      color_a(colour));
}

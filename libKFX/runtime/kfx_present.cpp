// Presenting a drawn frame to the window: whole-screen flips and dirty-rectangle updates, straight
// from the window surface or scaled from the view through the renderer, and the counters of what
// went out.
#include "kfx_present.h"

#include "kfx_game.h"
#include "kfx_video.h"

#include <SDL2/SDL.h>

namespace {
kfx_present_stats stats;

// The part of the window's pixels that view rectangle r covers once scaled.
SDL_Rect scaled_rect(const SDL_Rect &r, const video_scaler &v, int vw, int vh) {
    const SDL_Rect &d = v.dest;
    int x0 = d.x + int(int64_t(r.x) * d.w / vw), x1 = d.x + int((int64_t(r.x + r.w) * d.w + vw - 1) / vw);
    int y0 = d.y + int(int64_t(r.y) * d.h / vh), y1 = d.y + int((int64_t(r.y + r.h) * d.h + vh - 1) / vh);
    return {x0, y0, x1 - x0, y1 - y0};
}

void upload(const video_scaler &v, const SDL_Rect *r) {
    SDL_Surface *s = v.view;
    const uint8_t *pixels = static_cast<const uint8_t *>(s->pixels);
    if (r) pixels += r->y * s->pitch + r->x * s->format->BytesPerPixel;
    SDL_UpdateTexture(v.texture, r, pixels, s->pitch);
}

// The black bars beside or above and below the view, in the window's pixels.
int bars(const video_scaler &v, SDL_Rect out[2]) {
    const SDL_Rect &d = v.dest;
    if (d.x > 0) {
        out[0] = {0, 0, d.x, v.out_h};
        out[1] = {d.x + d.w, 0, v.out_w - d.x - d.w, v.out_h};
        return 2;
    }
    if (d.y > 0) {
        out[0] = {0, 0, v.out_w, d.y};
        out[1] = {0, d.y + d.h, v.out_w, v.out_h - d.y - d.h};
        return 2;
    }
    return 0;
}

// The renderer redraws the whole window: an accelerated one on every frame (its back buffer holds
// nothing from the last one), the software one on a whole flip.
void draw_whole_window(const video_scaler &v) {
    SDL_SetRenderDrawColor(v.renderer, 0, 0, 0, 255);
    if (v.software) {
        SDL_Rect b[2];
        if (int n = bars(v, b)) SDL_RenderFillRects(v.renderer, b, n);
    } else {
        SDL_RenderClear(v.renderer);
    }
    SDL_RenderCopy(v.renderer, v.texture, nullptr, &v.dest);
}

void flip_whole_scaled(SDL_Window *w, const video_scaler &v) {
    upload(v, nullptr);
    draw_whole_window(v);
    if (v.software) {
        SDL_RenderFlush(v.renderer);
        SDL_UpdateWindowSurface(w);
    } else {
        SDL_RenderPresent(v.renderer);
    }
    stats.pixels += uint64_t(v.out_w) * uint64_t(v.out_h);
}

// The software renderer scales each rectangle into the window surface and only those parts go
// out; an accelerated one takes the rectangles into the texture and redraws the window.
void update_rects_scaled(SDL_Window *w, const video_scaler &v, const SDL_Rect *rects, int count) {
    const int vw = v.view->w, vh = v.view->h;
    constexpr int BATCH = 64;
    SDL_Rect sent[BATCH];
    int n = 0;
    for (int i = 0; i < count; i++) {
        SDL_Rect r;
        SDL_Rect whole = {0, 0, vw, vh};
        if (!SDL_IntersectRect(&rects[i], &whole, &r)) continue;
        upload(v, &r);
        if (!v.software) continue;
        SDL_Rect d = scaled_rect(r, v, vw, vh);
        SDL_RenderCopy(v.renderer, v.texture, &r, &d);
        stats.pixels += uint64_t(d.w) * uint64_t(d.h);
        sent[n++] = d;
        if (n == BATCH) {
            SDL_RenderFlush(v.renderer);
            SDL_UpdateWindowSurfaceRects(w, sent, n);
            n = 0;
        }
    }
    if (!v.software) {
        draw_whole_window(v);
        SDL_RenderPresent(v.renderer);
        stats.pixels += uint64_t(v.out_w) * uint64_t(v.out_h);
    } else if (n > 0) {
        SDL_RenderFlush(v.renderer);
        SDL_UpdateWindowSurfaceRects(w, sent, n);
    }
}

void flip_whole(SDL_Window *w) {
    const video_scaler &v = video_scaled;
    stats.full_flips++;
    if (w && v.renderer) {
        flip_whole_scaled(w, v);
        return;
    }
    if (w) SDL_UpdateWindowSurface(w);
    if (kfx_game.screen) stats.pixels += uint64_t(kfx_game.screen->w) * uint64_t(kfx_game.screen->h);
}

void update_rects(SDL_Window *w, const SDL_Rect *rects, int count) {
    const video_scaler &v = video_scaled;
    stats.rect_updates++;
    if (w && v.renderer) {
        update_rects_scaled(w, v, rects, count);
        return;
    }
    if (w) SDL_UpdateWindowSurfaceRects(w, rects, count);
    for (int i = 0; i < count; i++) stats.pixels += uint64_t(rects[i].w) * uint64_t(rects[i].h);
}
}

// Every 16th frame, and whenever a full redraw is asked for, the whole screen goes out, so
// anything the rectangles missed lasts at most 16 frames.
void kfx_present(const SDL_Rect *rects, int count) {
    SDL_Window *w = kfx_game.window;
    if (kfx_present_next_is_whole()) {
        if (!kfx_game.full_redraw) stats.periodic_flips++;
        flip_whole(w);
        kfx_game.full_redraw = 0;
        stats.frames_since_full_flip = 0;
    } else if (kfx_game.drect_mode) {
        if (count > 0) update_rects(w, rects, count);
    } else if (kfx_game.flip_without_drects) {
        flip_whole(w);
    }
    stats.frames_since_full_flip++;
}

bool kfx_present_next_is_whole() { return kfx_game.full_redraw || stats.frames_since_full_flip >= 16; }

bool kfx_present_next_needs_whole_render() {
    return kfx_game.full_redraw || (kfx_present_next_is_whole() && stats.periodic_flips % 4 == 0);
}

const kfx_present_stats &kfx_present_stats_get() { return stats; }

void kfx_present_reset() { stats = kfx_present_stats{}; }

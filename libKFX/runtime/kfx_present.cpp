// Presenting a drawn frame to the window: whole-screen flips and dirty-rectangle updates, and the
// counters of what went out.
#include "kfx_present.h"

#include "kfx_game.h"

#include <SDL2/SDL.h>

namespace {
kfx_present_stats stats;

void flip_whole(SDL_Window *w) {
    if (w) SDL_UpdateWindowSurface(w);
    stats.full_flips++;
    if (kfx_game.screen) stats.pixels += uint64_t(kfx_game.screen->w) * uint64_t(kfx_game.screen->h);
}

void update_rects(SDL_Window *w, const SDL_Rect *rects, int count) {
    if (w) SDL_UpdateWindowSurfaceRects(w, rects, count);
    stats.rect_updates++;
    for (int i = 0; i < count; i++) stats.pixels += uint64_t(rects[i].w) * uint64_t(rects[i].h);
}
}

// Every 16th frame, and whenever a full redraw is asked for, the whole screen goes out, so
// anything the rectangles missed lasts at most 16 frames.
void kfx_present(const SDL_Rect *rects, int count) {
    SDL_Window *w = kfx_game.window;
    if (kfx_game.full_redraw || stats.frames_since_full_flip >= 16) {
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

const kfx_present_stats &kfx_present_stats_get() { return stats; }

void kfx_present_reset() { stats = kfx_present_stats{}; }

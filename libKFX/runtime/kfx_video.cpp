// Video modes on SDL2: one window created on the first mode set and resized or switched between
// full screen and windowed afterwards. SDL2 frees the window surface on every such change, so the
// surface is fetched again each time and the modules holding it are told before and after.
#include "kfx_video.h"

#include "kfx_drects.h"
#include "kfx_error.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_platform.h"
#include "kfx_surface.h"
#include "kfx_xsdl.h"

#include <SDL2/SDL.h>

namespace {
int cached_desktop_depth = 0;

void fill_missing_size(int &width, int &height) {
    if (width == 0) {
        if (height == 0) {
            width = 800;
            height = 600;
        } else {
            width = height == 768 ? 1024 : 800;
        }
    } else if (height == 0) {
        height = width == 1024 ? 768 : 600;
    }
}

SDL_Window *create_window(int width, int height) {
    const char *title = kfx_methods->window_title ? kfx_methods->window_title() : "";
    uint32_t flags = kfx_game.full_screen ? SDL_WINDOW_FULLSCREEN : 0;
    return SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                            flags);
}

// Resizes or switches the existing window. Going full screen sets the size first so the mode
// matches it; going windowed leaves full screen first and centres the window again, as a
// freshly created window would be.
bool change_window(SDL_Window *window, int width, int height) {
    if (kfx_game.full_screen) {
        SDL_SetWindowSize(window, width, height);
        return SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0;
    }
    if (SDL_SetWindowFullscreen(window, 0) != 0) return false;
    SDL_SetWindowSize(window, width, height);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    return true;
}
}

int video_desktop_depth() {
    if (cached_desktop_depth == 0 && SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_DisplayMode mode;
        // SDL reports 24 bits for the 32-bit desktop formats; the bytes per pixel tell the truth.
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) cached_desktop_depth = SDL_BYTESPERPIXEL(mode.format) * 8;
    }
    return cached_desktop_depth;
}

void video_set_mode(int width, int height, int, kfx_mode_report *report) {
    fill_missing_size(width, height);
    // The window surface's format is SDL's choice; the depth a mode asks for is kept for the
    // record (and the mode report's callers) but cannot change it.
    int depth = video_desktop_depth();
    if (kfx_game.full_screen || depth == 0) depth = 16;
    kfx_game.mode_depth = depth;
    kfx_game.focus_ignore_until = kfx_game.real_clock.now + KFX_FOCUS_IGNORE_MS;

    // The old surface dies with the change: nothing may draw through it any more.
    draw_target_set_video_surface(&kfx_screen_context, nullptr);
    kfx_game.screen = nullptr;
    bool ok;
    if (!kfx_game.window) {
        kfx_game.window = create_window(width, height);
        platform_set_window(kfx_game.window);
        ok = kfx_game.window != nullptr;
    } else {
        ok = change_window(kfx_game.window, width, height);
    }
    if (ok) kfx_game.screen = SDL_GetWindowSurface(kfx_game.window);
    if (!kfx_game.screen) KFX_FATAL("Could not set video mode");
    kfx_game.screen_w = width;
    kfx_game.screen_h = height;
    draw_target_set_video_surface(&kfx_screen_context, kfx_game.screen);
    surface_set_display_format(kfx_game.screen->format->format);

    if (report) {
        report->width = static_cast<uint16_t>(kfx_game.screen->w);
        report->height = static_cast<uint16_t>(kfx_game.screen->h);
        report->bits_per_pixel = kfx_game.screen->format->BitsPerPixel;
        report->flags = SDL_GetWindowFlags(kfx_game.window);
    }
    kfx_display.screen_scale_x = static_cast<float>(kfx_game.screen->w) * 0.00125f;
    kfx_display.screen_scale_y = static_cast<float>(kfx_game.screen->h) * 0.0016666667f;
}

void video_apply_mode(int full_screen, int width, int height, int depth) {
    kfx_game.full_screen = full_screen;
    video_set_mode(width, height, depth, nullptr);
    if (kfx_game.drect_mode) drect_init(kfx_game.drect_cols, kfx_game.drect_rows, kfx_game.screen->w, kfx_game.screen->h);
}

void video_change_mode(int width, int height, int depth, int full_screen) {
    SDL_Surface *screen = kfx_game.screen;
    if (screen && screen->w == width && screen->h == height && full_screen == kfx_game.full_screen) return;
    struct mode { int full_screen, width, height, depth; } m = {full_screen, width, height, depth};
    // Every loaded image is freed, the mode applied, and the images loaded again at the new scale.
    surface_reload_all(
        kfx_game.wad,
        [](void *context) {
            auto *a = static_cast<mode *>(context);
            video_apply_mode(a->full_screen, a->width, a->height, a->depth);
        },
        &m);
}

void video_close() {
    draw_target_set_video_surface(&kfx_screen_context, nullptr);
    kfx_game.screen = nullptr;
    platform_set_window(nullptr);
    if (kfx_game.window) SDL_DestroyWindow(kfx_game.window);
    kfx_game.window = nullptr;
}

// kfx_video: the one window and the screen the engine draws into. Sets the mode at start-up, changes
// it during play (the full-screen toggle, leaving full screen on focus loss or before a browser
// opens), follows the player's resizing, and keeps what depends on the screen in step with it.
#pragma once
#include <cstdint>

#include <SDL2/SDL_rect.h>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

struct kfx_mode_report {
    uint16_t width;
    uint16_t height;
    int bits_per_pixel;   // of the surface's pixel format
    uint32_t flags;       // the window's flags
};

constexpr uint32_t KFX_FOCUS_IGNORE_MS = 10000;

// The view (800 x 600, or the size -geom gave) is what the engine draws; the window may be any size.
// While the window shows the view pixel for pixel, the window surface itself is the screen and
// frames go straight to the window system. Otherwise the engine draws into an offscreen view
// surface, and presenting scales it into the window through a renderer and one streaming texture,
// aspect kept, with black bars. Full screen is the desktop's: the window covers the display at its
// own resolution, never a mode switch.
//
// The renderer is SDL's software renderer unless SDL_RENDER_DRIVER names another: it writes into the
// window surface, so a frame sends only its scaled dirty rectangles and no GL library is loaded.
// An accelerated renderer redraws the whole window on every presented frame.
struct video_scaler {
    SDL_Renderer *renderer;   // null while the window surface is the screen
    SDL_Texture *texture;     // the view, updated from the presented rectangles
    SDL_Surface *view;        // what the engine draws into while scaled
    SDL_Rect dest;            // where the view lands in the window's pixels
    int out_w, out_h;         // the window's drawable size in pixels (HiDPI: more than its size)
    int software;             // the renderer draws into the window surface: partial presents
    int smooth;               // linear filtering; nearest when the scale is a whole multiple
};
extern video_scaler video_scaled;

// Sets the mode with the full-screen setting; fatal "Could not set video mode" on failure.
// The depth does not influence the mode chosen. The first call opens the window at the size the
// command line (--scale) or the remembered size asks for, else at the view's size.
void video_set_mode(int width, int height, int depth, kfx_mode_report *report);
// Stores the full-screen flag, sets the mode and rebuilds the dirty-rectangle grid.
void video_apply_mode(int full_screen, int width, int height, int depth);
// The change used during play: nothing when view size and full-screen flag are already those
// asked for. A new view size frees the images and loads them again at the new scale; entering or
// leaving full screen keeps the view and its images, and leaving gives back the window's size.
void video_change_mode(int width, int height, int depth, int full_screen);
// The window changed size (the player, the window manager, full screen): the screen follows it,
// switching between the direct and the scaled path, and the next frame is presented whole.
void video_window_resized();
// The window's size in its own units when not full screen (what leaving full screen gives back),
// for remembering it across runs; 0, 0 before the window exists.
void video_windowed_size(int *width, int *height);
// The whole multiple of the view a first window opens at when neither --scale nor a remembered size
// says: the desktop's scale, from GDK_SCALE when it is a whole number, else from the display's dots
// per inch (twice KFX_BASE_DPI or more), lowered until the window fits the usable desktop (when its
// size is known, i.e. not 0); 1 on an ordinary desktop.
constexpr float KFX_BASE_DPI = 96.0f;
int video_desktop_scale(const char *gdk_scale, float dpi, int view_w, int view_h, int usable_w, int usable_h);
// Bits per pixel of the desktop, read once; 0 while it cannot be read.
int video_desktop_depth();
// Closes the window (the shutdown, before SDL goes down).
void video_close();

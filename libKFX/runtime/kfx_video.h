// kfx_video: the one window and its surface. Sets the mode at start-up, changes it during play
// (the full-screen toggle, leaving full screen on focus loss or before a browser opens) and keeps
// what depends on the surface (screen scale, images, dirty-rectangle grid) in step with it.
#pragma once
#include <cstdint>

struct kfx_mode_report {
    uint16_t width;
    uint16_t height;
    int bits_per_pixel;   // of the surface's pixel format
    uint32_t flags;       // the window's flags
};

constexpr uint32_t KFX_FOCUS_IGNORE_MS = 10000;

// Sets the mode with the full-screen setting; fatal "Could not set video mode" on failure.
// The depth does not influence the mode chosen.
void video_set_mode(int width, int height, int depth, kfx_mode_report *report);
// Stores the full-screen flag, sets the mode and rebuilds the dirty-rectangle grid.
void video_apply_mode(int full_screen, int width, int height, int depth);
// The change used during play: nothing when size and full-screen flag are already those asked
// for; otherwise images are unloaded, the mode applied and the images loaded again.
void video_change_mode(int width, int height, int depth, int full_screen);
// Bits per pixel of the desktop, read once; 0 while it cannot be read.
int video_desktop_depth();
// Closes the window (the shutdown, before SDL goes down).
void video_close();

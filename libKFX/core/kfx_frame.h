// kfx_frame: the 800 x 600 view every movie is laid out in, the screen's scale against it, and the
// frame context a movie update or a mouse test reads. Kept below the assets and the runtime, which
// both read them; the video mode and the main loop write them.
#pragma once
#include <cstdint>

// What a movie update or a mouse test knows about the current moment; one per clock.
struct kfx_frame_context {
    uint32_t now;        // milliseconds of the clock
    uint32_t elapsed;    // milliseconds since the previous tick
    float mouse_x, mouse_y;     // pointer in screen pixels
    float view_x, view_y;       // pointer in the 800 x 600 movie view
    float motion_x, motion_y;   // relative motion of the last motion event, screen pixels
    uint8_t button;      // last pressed button (1 left, 2 middle, 3 right), 0 after a release
    uint32_t modifiers;  // KFX_MOD_* bits, set while either key of the pair is held
};

constexpr uint32_t KFX_MOD_CTRL = 1;
constexpr uint32_t KFX_MOD_ALT = 2;
constexpr uint32_t KFX_MOD_SHIFT = 4;

// The movies' fixed view rectangle.
constexpr float KFX_VIEW_W = 800.0f;
constexpr float KFX_VIEW_H = 600.0f;

// The display values the surfaces and the draw lists read: the scale of the screen against the
// view (1.0 until the first video mode) and the grayscale setting of the command line.
struct kfx_display_state {
    float screen_scale_x = 1.0f;   // screen width / 800
    float screen_scale_y = 1.0f;   // screen height / 600
    int grayscale = 0;
};

extern kfx_display_state kfx_display;

// Presenting a drawn frame: the whole screen or only the frame's dirty rectangles go to the window
// system, straight from the window surface or scaled from the view (kfx_video), with counters of
// what was sent (tests and benchmarks read them through the loop's stats).
#pragma once
#include <cstdint>

struct SDL_Rect;

struct kfx_present_stats {
    uint32_t full_flips;            // whole-screen updates
    uint32_t rect_updates;          // updates of dirty rectangles only
    uint64_t pixels;                // pixels sent by both (window pixels while scaled)
    uint32_t frames_since_full_flip;
    uint32_t periodic_flips;        // whole-screen updates that came only because 16 frames passed
};

// Sends the frame: the whole screen on every 16th frame and whenever a full redraw is asked for,
// otherwise the rectangles (drect mode) or the whole screen (without drects, unless -F).
void kfx_present(const SDL_Rect *rects, int count);
// Whether the next kfx_present sends the whole screen (a full redraw asked for, or the 16th frame).
bool kfx_present_next_is_whole();
// Whether the frame about to be presented must be drawn whole, not only inside its rectangles: on a
// full redraw, and on every 4th periodic whole flip, so that a change the rectangles missed is
// mended on the window within 64 frames even while the other frames are drawn clipped.
bool kfx_present_next_needs_whole_render();
const kfx_present_stats &kfx_present_stats_get();
void kfx_present_reset();

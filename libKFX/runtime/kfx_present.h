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
};

// Sends the frame: the whole screen on every 16th frame and whenever a full redraw is asked for,
// otherwise the rectangles (drect mode) or the whole screen (without drects, unless -F).
void kfx_present(const SDL_Rect *rects, int count);
// Whether the next kfx_present sends the whole screen (a full redraw asked for, or the 16th frame).
bool kfx_present_next_is_whole();
const kfx_present_stats &kfx_present_stats_get();
void kfx_present_reset();

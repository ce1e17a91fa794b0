// kfx_mouse: the mouse-action node, the one kind that reacts to the pointer. Its children come in
// sets of five, one per mouse state; a click may switch to the next set, so one node serves as a
// toggle button. The scheduler calls these actions with the node's own placement on top.
#pragma once
#include <cstdint>

#include "kfx_geom.h"

struct kfx_node;
struct kfx_frame_context;
struct draw_target;

enum mouse_state : uint8_t {
    MOUSE_IDLE = 0,       // pointer outside, nothing pending
    MOUSE_HOVER = 1,      // pointer inside, no button
    MOUSE_PRESSED = 2,    // pointer inside, a button down
    MOUSE_RELEASED = 3,   // pointer inside, button up after pressed or released (a click)
    MOUSE_LEFT = 4,       // pointer outside after any other state
};
constexpr uint32_t MOUSE_STATES = 5;

// The state the pointer of clock puts the node in, from its current state, tested against the
// rectangle of hit_size at the placement on top of the stack (centred on it unless topleft).
uint8_t mouse_hit_test(const kfx_node *node, const kfx_frame_context *clock);
// The hit rectangle of the node at the top placement.
frect mouse_hit_rect(const kfx_node *node);

// The size of the largest image among the first display found in each child (through boxes,
// references, containers and a display-text's glyphs), in view pixels; 0, 0 when there is none.
fpoint mouse_images_size(const kfx_node *node);

// The child shown in the node's current state of its current set, or null.
kfx_node *mouse_current_child(const kfx_node *node);

// The pointer at window position (x, y), in the engine's screen pixels (whole pixels). SDL keeps
// reporting a captured pointer outside the window, also at negative positions: it counts as the
// window's nearest edge. While the view is scaled into the window, a point in a black bar maps
// outside the screen (below 0 or past its size), so a click there reaches nothing at the view's edge.
fpoint mouse_window_to_screen(int x, int y);

// The kind's start, update and draw actions.
void mouse_action_start(kfx_node *node, kfx_frame_context *clock);
void mouse_action_update(kfx_node *node, kfx_frame_context *clock);
void mouse_action_draw(kfx_node *node, draw_target *target);

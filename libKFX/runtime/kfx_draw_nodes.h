// kfx_draw_nodes: the draw actions of the two kinds that put pixels on the screen, display (an image)
// and fill-rect (a filled or outlined rectangle). Each turns the node's placement into one command of
// the frame's draw lists.
#pragma once
#include <cstdint>

struct kfx_node;
struct draw_target;

// What the scheduler's placement stack gives a node when it is drawn: its absolute view position,
// composed depth, opacity and the tint of an enclosing tween-color.
struct draw_placement {
    float x, y;          // view pixels of the 800 x 600 view
    int16_t layer;       // larger is farther back
    float alpha;
    uint32_t tint;       // 0xRRGGBBAA, meaningful when bit 0 of has_tint is set
    uint32_t has_tint;
};

// The view position of a placement on the screen, by the engine's screen scale.
float draw_screen_x(float view_x);
float draw_screen_y(float view_y);

// Display: the node's image at its placement, its top-left corner there with `topleft`, else centred
// on it, turned by the node's angle. An image that was never loaded is fatal.
void draw_display_node(const kfx_node *node, const draw_placement *placement, draw_target *target);

// Fill-rect: a filled or outlined rectangle of the node's size, in the placement's tint when it has
// one, else in the node's colour; filled ones turn by the node's angle.
void draw_fill_node(const kfx_node *node, const draw_placement *placement, draw_target *target);

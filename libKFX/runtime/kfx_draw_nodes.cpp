// kfx_draw_nodes: display and fill-rect draw actions. Movies are laid out in the 800 x 600 view;
// positions and sizes are scaled to the screen here, once, when the command is made.
#include "kfx_draw_nodes.h"

#include "kfx_draw.h"
#include "kfx_error.h"
#include "kfx_game.h"
#include "kfx_node.h"

namespace {

// The movies' view rectangle starts at the origin.
constexpr float VIEW_ORIGIN_X = 0.0f;
constexpr float VIEW_ORIGIN_Y = 0.0f;

}  // namespace

// Subtracts the view origin, then scales; with a screen_scale_x of 1.28, for example, view x 400
// becomes screen x 512.
float draw_screen_x(float view_x) { return (view_x - VIEW_ORIGIN_X) * kfx_display.screen_scale_x; }

float draw_screen_y(float view_y) { return (view_y - VIEW_ORIGIN_Y) * kfx_display.screen_scale_y; }

// Only the position is scaled to the screen; the image keeps its loaded size, and the centred form
// centres it by that size.
void draw_display_node(const kfx_node *node, const draw_placement *placement, draw_target *target) {
    if (!node->surface) {
        KFX_FATAL("Error: image \"%s\" was never loaded.\nSee the above stack trace to find the movie name.\n",
                  node->file ? node->file : "null");
    }
    float sx = draw_screen_x(placement->x), sy = draw_screen_y(placement->y);
    if (node->topleft) {
        draw_image(node->surface, target, sx, sy, placement->layer, placement->alpha, node->motion.angle, node->blend);
    } else {
        draw_image_centred(node->surface, target, sx, sy, placement->layer, placement->alpha, node->motion.angle,
                           node->blend);
    }
}

void draw_fill_node(const kfx_node *node, const draw_placement *placement, draw_target *target) {
    // The tint replaces the node's colour only when bit 0 of has_tint is set; other bits of
    // has_tint are ignored.
    uint32_t colour = (placement->has_tint & 1) ? placement->tint : node->color;
    float x = draw_screen_x(placement->x), y = draw_screen_y(placement->y);
    // Width and height are scaled per axis before the centred forms halve them, so centring
    // happens in screen pixels.
    float w = node->size.x * kfx_display.screen_scale_x, h = node->size.y * kfx_display.screen_scale_y;
    // Five bits, the same width as DRAW_BLEND_BITS, so the whole blend mode survives into the
    // command's flags.
    uint32_t blend = (node->fill_flags >> FILL_BLEND_SHIFT) & 31;
    bool topleft = node->fill_flags & FILL_TOPLEFT;
    if (node->fill_flags & FILL_FILLED) {
        if (topleft) {
            draw_fill(x, y, w, h, target, colour, placement->layer, placement->alpha, node->motion.angle, blend);
        } else {
            draw_fill_centred(x, y, w, h, target, colour, placement->layer, placement->alpha, node->motion.angle,
                              blend);
        }
    } else if (topleft) {
        draw_outline(x, y, w, h, target, colour, placement->layer, placement->alpha, blend);
    } else {
        draw_outline_centred(x, y, w, h, target, colour, placement->layer, placement->alpha, blend);
    }
}

// kfx_draw: the per-frame draw lists. While a frame is drawn, display, fill and text nodes append
// small command records here; the main loop sorts the main list by depth and renders both lists
// onto the screen surface, and the dirty-rectangle manager compares the commands between frames.
#pragma once
#include <cstdint>

#include "kfx_geom.h"
#include "kfx_vec.h"

struct kfx_surface;
struct draw_target;
struct SDL_Rect;

// What a command draws; the number is stored in draw_cmd::kind.
enum draw_kind : int32_t {
    DRAW_IMAGE = 0,
    DRAW_FILL = 1,
    DRAW_OUTLINE = 2,
    DRAW_BOX = 3,      // translucent box
    DRAW_CHAR = 4,     // one 8 x 8 character of the built-in font
};

// Bits of draw_cmd::flags: bit 0 is the skip mark of the dirty-rectangle manager, bits 1 to 5 hold
// the blend mode (BLEND_ADDITIVE 1, BLEND_MULTIPLY 2, BLEND_DODGE 4; 0 is a normal draw).
constexpr uint32_t DRAW_SKIP = 1;
constexpr unsigned DRAW_BLEND_SHIFT = 1;
constexpr uint32_t DRAW_BLEND_BITS = 31;

// Commands at this depth or nearer go to the overlay list, drawn last in the order of appending.
constexpr int DRAW_OVERLAY_DEPTH = -30000;

// One command: fifteen fields in this order. On a 32-bit build every field is 32 bits wide and the
// record is 60 bytes; here the two pointers are 64 bits, so it is larger (and padded).
struct draw_cmd {
    int32_t kind;          // draw_kind
    kfx_surface *image;    // DRAW_IMAGE only
    draw_target *target;
    float x, y;            // image top-left, character top-left
    int32_t depth;         // a signed 16-bit value; larger is farther back
    float rx, ry, rw, rh;  // rectangle of fills, outlines and boxes
    uint32_t colour;       // 0xRRGGBBAA; 255 for images
    float alpha;           // 0..1, multiplies the opacity
    float angle;           // radians, clockwise on screen (images and fills)
    uint32_t character;    // low byte: the character code
    uint32_t flags;        // DRAW_SKIP and the blend mode
};
static_assert(sizeof(void *) != 4 || sizeof(draw_cmd) == 60, "fifteen 32-bit fields");

// The two lists (record vecs of draw_cmd): the main list, sorted before rendering, and the overlay.
extern vec draw_main_list;
extern vec draw_overlay_list;

// Empties both lists; the main loop does this at the start of every draw step.
void draw_lists_clear();

// Appending. Every field not named is 0; flags hold the blend mode shifted left by one; the depth
// picks the list.
void draw_image(kfx_surface *image, draw_target *target, float x, float y, int16_t depth, float alpha,
                float angle, uint32_t blend);
// As draw_image, with the loaded surface's centre at (cx, cy).
void draw_image_centred(kfx_surface *image, draw_target *target, float cx, float cy, int16_t depth, float alpha,
                        float angle, uint32_t blend);
void draw_fill(float x, float y, float w, float h, draw_target *target, uint32_t colour, int16_t depth, float alpha,
               float angle, uint32_t blend);
void draw_outline(float x, float y, float w, float h, draw_target *target, uint32_t colour, int16_t depth,
                  float alpha, uint32_t blend);
void draw_box(float x, float y, float w, float h, draw_target *target, uint32_t colour, int16_t depth, float alpha,
              uint32_t blend);
// The 8 x 8 character centred on (x, y).
void draw_char(uint8_t character, float x, float y, draw_target *target, uint32_t colour, int16_t depth, float alpha);
// The rectangle of size (w, h) centred on (cx, cy).
void draw_fill_centred(float cx, float cy, float w, float h, draw_target *target, uint32_t colour, int16_t depth,
                       float alpha, float angle, uint32_t blend);
void draw_outline_centred(float cx, float cy, float w, float h, draw_target *target, uint32_t colour, int16_t depth,
                          float alpha, uint32_t blend);
void draw_box_centred(float cx, float cy, float w, float h, draw_target *target, uint32_t colour, int16_t depth,
                      float alpha, uint32_t blend);

// Processing, by the main loop: sort the main list back to front (stable: commands that compare equal
// keep the order in which they were appended), then render a list in order, skipping marked commands.
void draw_list_sort(vec *list);
void draw_list_render(const vec *list);
// As draw_list_render, but touching only the pixels inside the given screen rectangles: every
// command is drawn clipped to each rectangle its painted area meets and left out where it meets
// none, so inside the rectangles the pixels come out exactly as a whole render makes them. The
// main loop uses it on frames whose dirty rectangles are all that reaches the display.
void draw_list_render_clipped(const vec *list, const SDL_Rect *rects, int count);

// The order of the sort: negative when a is drawn before b.
int draw_cmd_compare(const draw_cmd *a, const draw_cmd *b);

// For the dirty-rectangle manager: the unrotated area a command covers, and whether two commands
// draw something different (0 the same, 1 different; angle and blend mode are not compared).
frect draw_cmd_bounds(const draw_cmd *cmd);
int draw_cmd_differs(const draw_cmd *a, const draw_cmd *b);
// The pixels a command may paint, as a rectangle of ints: its bounds with two pixels of margin for
// rounding and the far edges that boxes and outlines paint, or for a turned image or fill the
// square around its centre that any turn of it stays inside. False when it paints nothing.
bool draw_cmd_paint_area(const draw_cmd *c, SDL_Rect *out);

// The grey of a colour when the engine runs in grayscale, alpha kept: (30 R + 59 G + 11 B) / 100.
uint32_t draw_grayscale(uint32_t colour);

// The blend mode stored in a command's flags.
inline uint32_t draw_cmd_blend(const draw_cmd *cmd) { return (cmd->flags >> DRAW_BLEND_SHIFT) & DRAW_BLEND_BITS; }

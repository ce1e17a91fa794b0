// kfx_text: text on screen made of movies. A glyph-set is a font of one node per character code; a
// display-text lays its text out as a row of glyph instances in its box, wraps and aligns the
// lines, reveals them as a typewriter and shows a cursor; the game fills labels through text_set.
#pragma once
#include <cstdint>

#include "kfx_node.h"

struct kfx_frame_context;
struct draw_target;

// The code drawn for a character: 0 outside 0..127; with foldcase, a letter the set has no glyph
// for takes the other case's glyph when there is one.
uint8_t text_glyph_code(const kfx_node *set, int ch);
// The node drawn for a code: with usegfx the shared system-font glyph carrying the code, else the
// set's glyph for text_glyph_code(set, code), which may be none.
kfx_node *text_glyph_for(const kfx_node *set, int code);
// The glyph-set behind a display-text's font, following references; none without one.
kfx_node *text_glyph_set(const kfx_node *node);

// Lays the text out again as glyph instances and places the cursor; 0 when the node has no font.
int text_layout(kfx_node *node);

// Actions of the display-text kind, called by the walkers inside the node's placement.
void text_start(kfx_node *node, kfx_frame_context *clock);
void text_update(kfx_node *node, kfx_frame_context *clock);
void text_draw(kfx_node *node, draw_target *target);

// Setting the text lays it out at once; the same text as shown changes nothing.
void text_set(kfx_node *node, const char *s);
void text_refresh(kfx_node *node);
void text_delete_back(kfx_node *node, int k);
void text_append_char(kfx_node *node, int ch);
// Numbers and times; formats default to "%d" and "%u" when none is given.
void text_set_int(kfx_node *node, int32_t value, const char *format = nullptr);
void text_set_uint(kfx_node *node, uint32_t value, const char *format = nullptr);
// "1h 2m 3s", "2m 3s", "3s" (the hours and then the minutes left out while they are 0).
void text_set_duration(kfx_node *node, uint32_t ms);
// "01:02:03".
void text_set_clock(kfx_node *node, uint32_t ms);

// kfx_text: text on screen made of movies. A glyph-set is a font of one node per character code; a
// display-text lays its text out as a row of glyph instances in its box, wraps and aligns the
// lines, reveals them as a typewriter and shows a cursor; the game fills labels through text_set.
#pragma once
#include <cstdint>

#include "kfx_node.h"

struct kfx_frame_context;
struct draw_target;

// Texts are UTF-8. The code point starting at text[*at], reading no further than len bytes and
// stopping at a NUL; *at moves past it. A malformed or cut-off sequence gives TEXT_BAD_CHAR and
// moves past its longest well-formed beginning (one byte at least), so a walk reads each byte once
// and never beyond the end. At the end of the text: 0, and *at stays.
constexpr uint32_t TEXT_BAD_CHAR = 0xFFFD;
uint32_t text_next_char(const char *text, int32_t len, int32_t *at);
// Code points in the first len bytes of a text (up to a NUL), counted as text_next_char walks them.
int32_t text_char_count(const char *text, int32_t len);

// The code drawn for a character (a code point): 0 outside Unicode's range, and with the system
// font (usegfx) outside 0..127; with foldcase, an ASCII letter the set has no glyph for
// takes the other case's glyph when there is one.
uint32_t text_glyph_code(const kfx_node *set, int ch);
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

// Setting the text lays it out at once; the same text as shown changes nothing. The caret goes
// after the last character.
void text_set(kfx_node *node, const char *s);
void text_refresh(kfx_node *node);
// Removes up to k characters (whole code points) from the end.
void text_delete_back(kfx_node *node, int k);
// Appends an ASCII character 1..127; any other value does nothing (names are typed in ASCII).
void text_append_char(kfx_node *node, int ch);
// Numbers and times; formats default to "%d" and "%u" when none is given.
void text_set_int(kfx_node *node, int32_t value, const char *format = nullptr);
void text_set_uint(kfx_node *node, uint32_t value, const char *format = nullptr);
// "1h 2m 3s", "2m 3s", "3s" (the hours and then the minutes left out while they are 0).
void text_set_duration(kfx_node *node, uint32_t ms);
// "01:02:03".
void text_set_clock(kfx_node *node, uint32_t ms);

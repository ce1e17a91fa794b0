// Hints and context help: the hint button and the timed contextual hint, and the first level's
// help panels that point at a tile, say which way to drag it and explain what happened.
#pragma once
#include <cstdint>

struct kfx_node;

// What it costs to ask the hint button for a move.
constexpr int32_t TAVRO_HINT_COST = 250;

// The hint button (contextual 0, "hint-button-clicked") or the timed context hint (contextual 1).
void tavro_show_hint(int contextual);
// The hint button's face: enabled or covered, with or without the cover animation.
void tavro_set_hint_button(bool enabled, bool animate);

// Context help on: every panel may show again (counters 0, shown flags clear). Off: the counters
// say everything has been shown (99, flags set). The options' toggle and a new game use these.
void tavro_enable_context_help();
void tavro_disable_context_help();

// One cell a help panel makes shine.
struct tavro_help_cell {
    int8_t x, y;
};
// Shows a help movie instance (taken over) as a modal panel pointing at cell (x, y): moved down by
// whole cell pitches so it never covers that cell, with a corner arrow at the cell when arrow is set,
// and a sheen on each of the count cells (on (x, y) itself when there are none and the panel is
// selectable). Returns false, freeing the movie, when nothing was shown.
bool tavro_show_help_panel(const tavro_help_cell *cells, int count, kfx_node *movie, int x, int y, bool arrow,
                           bool selectable);
// The panel's commands: "ctx-help-continue", "ctx-help-disable", "ctx-help-down". Returns whether
// the text was one of them.
bool tavro_help_command(const char *text);
// Whether a context-help panel is up.
bool tavro_help_panel_up();

// The four context-help panels. The removal and the earning panels hold the removal of the twist's
// runs back until they close, and then run then.
void tavro_help_on_move();
void tavro_help_on_vaporize(void (*then)());
void tavro_help_earned(int x, int y, void (*then)());
void tavro_help_placed(int x);

// Every frame of the game screen; and on "sprinkle-done".
void tavro_help_timer();
void tavro_on_sprinkle_done();

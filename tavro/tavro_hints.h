// Hints and context help: the hint button and the timed contextual hint, and the first level's
// help panels that point at a tile, say which way to drag it and explain what happened.
#pragma once

// The hint button (contextual 0, "hint-button-clicked") or the timed context hint (contextual 1).
void tavro_show_hint(int contextual);
// The hint button's face: enabled or covered, with or without the cover animation.
void tavro_set_hint_button(bool enabled, bool animate);

// The four context-help panels.
void tavro_help_on_move();
void tavro_help_on_vaporize();
void tavro_help_earned(int x, int y);
void tavro_help_placed(int x);

// Every frame of the game screen; and on "sprinkle-done".
void tavro_help_timer();
void tavro_on_sprinkle_done();

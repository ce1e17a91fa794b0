// Hints and context help. Not built yet: each step below is the module's seam, called from the
// game's steps, and does nothing until the module is written.
#include "tavro_hints.h"

#include "tavro.h"

void tavro_show_hint(int) { TAVRO_NOT_YET(); }
void tavro_set_hint_button(bool, bool) { TAVRO_NOT_YET(); }
void tavro_help_on_move() { TAVRO_NOT_YET(); }
void tavro_help_on_vaporize() { TAVRO_NOT_YET(); }
void tavro_help_earned(int, int) { TAVRO_NOT_YET(); }
void tavro_help_placed(int) { TAVRO_NOT_YET(); }
void tavro_help_timer() { TAVRO_NOT_YET(); }
void tavro_on_sprinkle_done() { TAVRO_NOT_YET(); }

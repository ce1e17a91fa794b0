// The options' language choice: the player's language shown beside the OK button and stepped on
// at a click, through "System" (the desktop's locale), English and every language with a catalog.
// The choice is a preference; the movies are read in it at the next start.
#pragma once
#include "kfx_node.h"

// The name of a choice as the player reads it: "System" in the language in use, English and the
// translated languages in their own words, any other code as it is.
const char *tavro_language_name(const char *choice);

// Writes the current choice into the options dialog's "%Language-Name" label and keeps the label
// for the steps while the dialog is up.
void tavro_language_show(kfx_node *dialog);

// The next choice after the current one (after the last, "System" again), shown at once.
void tavro_language_step();

// Movie text in the player's language: the texts of display-text nodes are looked up in the
// message catalog as a script is loaded, under the context "<movie>|<node>" (the top-level
// movie's name and the display-text's own name, empty when it has none), so each text of each
// movie is translated on its own; a text the catalog lacks stays as written.
#pragma once
#include <string>
#include "kfx_node.h"
#include "kfx_vec.h"

// The context a display-text's text is translated under: "<movie>|<node>".
std::string movie_text_context(const char *movie, const char *node);

// Replaces the text of every display-text in the trees of list (top-level movies as loaded, their
// references not followed) by its translation.
void movie_translate_texts(const vec *list);

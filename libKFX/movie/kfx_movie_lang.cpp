// The walk that translates the texts of loaded movies; a display-text's font and cursor are
// shared or hold no text of their own and are not entered.
#include "kfx_movie_lang.h"

#include <cstring>

#include "kfx_lang.h"
#include "kfx_str.h"
#include "kfx_mem.h"

namespace {

// A display-text is a leaf of this walk: its text is translated and nothing below it is entered. A
// box passes on to its child, and other nodes to their children. References are not followed, so
// each text is translated once, under its own movie.
void translate_node(kfx_node *node, const char *movie) {
    if (!node) return;
    switch (node->kind) {
    case NODE_DISPLAY_TEXT:
        if (node->text && node->text[0]) {
            const char *shown = lang_text(movie_text_context(movie, node->name).c_str(), node->text);
            // Only a string that differs from the text replaces it. The copy is needed because the
            // node owns its text and frees it.
            if (shown != node->text && std::strcmp(shown, node->text) != 0) {
                char *copy = str_dup(shown);
                mem_free(node->text);
                node->text = copy;
                node->text_len = static_cast<int32_t>(std::strlen(copy));
                // The caret moves to the end of the new text, just as the text length changes.
                node->caret = node->text_len;
            }
        }
        return;
    case NODE_BOX:
        translate_node(node->child, movie);
        return;
    default:
        break;
    }
    if (!kfx_node_has_children(node)) return;
    const vec *children = kfx_node_children(node);
    for (uint32_t i = 0; i < children->count; i++) translate_node(vec_at<kfx_node>(children, i), movie);
}

}  // namespace

// A null name becomes empty: ("intro", null) gives "intro|".
std::string movie_text_context(const char *movie, const char *node) {
    std::string context = movie ? movie : "";
    context += '|';
    if (node) context += node;
    return context;
}

void movie_translate_texts(const vec *list) {
    if (!list || !*lang_current()) return;
    for (uint32_t i = 0; i < list->count; i++) {
        kfx_node *movie = vec_at<kfx_node>(list, i);
        // Top-level references are skipped; a movie's own name is the context for every text below
        // it.
        if (movie && !kfx_node_is_reference(movie)) translate_node(movie, movie->name);
    }
}

// kfx-art: the layers an image recipe can stack on a canvas. Each layer kind is one drawing
// procedure over a cairo context; the recipe line carries its parameters.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kfx_catalog.h"
#include "kfx_recipe.h"

enum class art_layer_kind { svg, png, gradient, glow, tile, socket, sockets, sheen, text, rect };

struct art_rgba {
    double r, g, b, a;
};

art_rgba art_color(uint32_t rgba);
art_rgba art_mix(art_rgba a, art_rgba b, double t);  // t = 0 gives a, 1 gives b
void art_set(cairo_t *cr, art_rgba c);
void art_rounded_rect(cairo_t *cr, double x, double y, double w, double h, double r);

// The words text layers draw: the recipe's own English, or a language's translations from its
// catalog, looked up in the recipe's context ("art|<recipe name>").
struct art_words {
    const art_catalog *catalog = nullptr;  // none: English
    std::string context;
    std::string language;  // "" for English
};

// The plate a text layer's words sit on: the topmost solid rect layer below it (layers[index])
// that holds the middle of its first letters; null when they sit on none.
const recipe_line *art_plate_under(const std::vector<const recipe_line *> &layers, size_t index, int width,
                                   int height);

// Draws one layer onto cr, whose surface is width x height; dir is the recipe's folder, where
// SVG sources are looked up; words are what text layers draw, and plate the rect under a text
// layer (art_plate_under), which bounds how wide its words may run.
void art_draw_layer(cairo_t *cr, int width, int height, const recipe_line &line, const std::string &dir,
                    const art_words &words, const recipe_line *plate = nullptr);

// The tile symbols, each a closed path filling roughly the square -1..1 around the origin.
bool art_symbol_path(cairo_t *cr, const std::string &symbol);

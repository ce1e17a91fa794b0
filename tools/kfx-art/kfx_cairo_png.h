// Writing a cairo surface as a PNG file through the recipe file writer, shared by the tools that
// draw with cairo. cairo writes no time stamp, so the same pixels always give the same bytes.
#pragma once
#include <cairo.h>

#include <string>

#include "kfx_recipe.h"

inline cairo_status_t kfx_png_collect(void *closure, const unsigned char *data, unsigned int length) {
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

inline void write_png(cairo_surface_t *surface, const std::string &path) {
    std::string bytes;
    if (cairo_surface_write_to_png_stream(surface, kfx_png_collect, &bytes) != CAIRO_STATUS_SUCCESS)
        recipe_die("cannot encode " + path);
    recipe_write_file(path, bytes);
}

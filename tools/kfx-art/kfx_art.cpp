// kfx-art: renders the images of one art recipe into the content tree of the build, as PNG.
// A recipe lists images ("image NAME width=W height=H"), each followed by the layers drawn on it
// ("layer KIND ..."), bottom first. With --sheet it also draws a contact sheet of every image
// in colour and in the engine's grayscale, for checking that the art reads without colour.
// With --catalog it draws the pictures that carry words once more in a language: only those
// images, with each text layer's words translated by the language's catalog (.po).
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kfx_art.h"
#include "kfx_cairo_png.h"
#include "kfx_recipe.h"

namespace {

struct art_image {
    const recipe_line *head;
    std::string name;
    int width, height;
    std::vector<const recipe_line *> layers;
};

std::vector<art_image> collect_images(const std::vector<recipe_line> &lines) {
    std::vector<art_image> images;
    for (const recipe_line &line : lines) {
        if (line.keyword() == "image") {
            if (line.words.size() != 2)
                line.fail("image needs exactly one archive name");
            int w = (int)line.required_number("width"), h = (int)line.required_number("height");
            if (w < 1 || h < 1 || w > 4096 || h > 4096)
                line.fail("image size must be 1 to 4096 pixels each way");
            images.push_back({&line, line.words[1], w, h, {}});
        } else if (line.keyword() == "layer") {
            if (images.empty())
                line.fail("layer before any image");
            if (line.words.size() != 2)
                line.fail("layer needs exactly one kind");
            images.back().layers.push_back(&line);
        } else {
            line.fail("unknown line '" + line.keyword() + "' (expected image or layer)");
        }
    }
    return images;
}

// Whether the image has words to translate: a text layer with two letters or more (A to Z,
// either case) in its English; numbers, signs and single letters read the same in every language
// and are not in the translators' template. The content build picks the same images by the same
// rule.
bool has_words(const art_image &image) {
    for (const recipe_line *layer : image.layers) {
        if (layer->words[1] != "text")
            continue;
        int letters = 0;
        for (char c : layer->text("string"))
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                ++letters;
        if (letters >= 2)
            return true;
    }
    return false;
}

// The recipe's name as translators see it in the catalog's context: its file name without .art.
std::string recipe_name(const std::string &path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".art") == 0)
        name.resize(name.size() - 4);
    return name;
}

cairo_surface_t *render(const art_image &image, const std::string &dir, const art_words &words) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    cairo_t *cr = cairo_create(surface);
    for (size_t i = 0; i < image.layers.size(); ++i) {
        const recipe_line *layer = image.layers[i];
        const recipe_line *plate =
            layer->words[1] == "text" ? art_plate_under(image.layers, i, image.width, image.height) : nullptr;
        cairo_save(cr);
        art_draw_layer(cr, image.width, image.height, *layer, dir, words, plate);
        cairo_restore(cr);
    }
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        image.head->fail(std::string("drawing failed: ") + cairo_status_to_string(cairo_status(cr)));
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

// The engine's grayscale: (30 red + 59 green + 11 blue) / 100 on every pixel, alpha kept.
void make_gray(cairo_surface_t *surface) {
    cairo_surface_flush(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
        auto *row = reinterpret_cast<uint32_t *>(data + y * stride);
        for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
            uint32_t p = row[x];
            uint32_t a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            uint32_t gray = (30 * r + 59 * g + 11 * b) / 100;
            row[x] = (a << 24) | (gray << 16) | (gray << 8) | gray;
        }
    }
    cairo_surface_mark_dirty(surface);
}

// Every image twice, colour above and grayscale below, on the board's dark socket colour.
void write_sheet(const std::vector<art_image> &images, const std::vector<cairo_surface_t *> &surfaces,
                 const std::string &path, int zoom) {
    const int pad = 8;
    int w = pad, h = 0;
    for (const art_image &image : images) {
        w += image.width + pad;
        h = std::max(h, image.height);
    }
    int sheet_h = 2 * h + 3 * pad;
    cairo_surface_t *sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, sheet_h);
    cairo_t *cr = cairo_create(sheet);
    cairo_set_source_rgb(cr, 0x1d / 255.0, 0x19 / 255.0, 0x3a / 255.0);
    cairo_paint(cr);
    int x = pad;
    for (size_t i = 0; i < images.size(); ++i) {
        cairo_set_source_surface(cr, surfaces[i], x, pad);
        cairo_paint(cr);
        x += images[i].width + pad;
    }
    cairo_surface_t *gray = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h + pad);
    cairo_t *gcr = cairo_create(gray);
    cairo_set_source_surface(gcr, sheet, 0, 0);
    cairo_paint(gcr);
    cairo_destroy(gcr);
    make_gray(gray);
    cairo_set_source_surface(cr, gray, 0, h + 2 * pad);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(gray);
    // Zoomed without smoothing, so every pixel of the art can be judged.
    cairo_surface_t *big = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * zoom, sheet_h * zoom);
    cairo_t *bcr = cairo_create(big);
    cairo_scale(bcr, zoom, zoom);
    cairo_set_source_surface(bcr, sheet, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(bcr), CAIRO_FILTER_NEAREST);
    cairo_paint(bcr);
    cairo_destroy(bcr);
    write_png(big, path);
    cairo_surface_destroy(big);
    cairo_surface_destroy(sheet);
}

int usage() {
    fputs("usage: kfx-art RECIPE --out ROOT [--sheet SHEET.png [--zoom N]]\n"
          "       kfx-art RECIPE --out ROOT --catalog LANG.po --language LANG [--sheet ...]\n"
          "       kfx-art RECIPE --list [--words]\n",
          stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        return usage();
    std::string recipe = argv[1], out_root, sheet, catalog_path, language;
    int zoom = 1;
    bool list = false, words_only = false;
    for (int i = 2; i < argc; ++i) {
        if (!strcmp(argv[i], "--out") && i + 1 < argc)
            out_root = argv[++i];
        else if (!strcmp(argv[i], "--sheet") && i + 1 < argc)
            sheet = argv[++i];
        else if (!strcmp(argv[i], "--zoom") && i + 1 < argc)
            zoom = std::clamp(atoi(argv[++i]), 1, 8);
        else if (!strcmp(argv[i], "--list"))
            list = true;
        else if (!strcmp(argv[i], "--words"))
            words_only = true;
        else if (!strcmp(argv[i], "--catalog") && i + 1 < argc)
            catalog_path = argv[++i];
        else if (!strcmp(argv[i], "--language") && i + 1 < argc)
            language = argv[++i];
        else
            return usage();
    }
    if ((out_root.empty() && !list) || catalog_path.empty() != language.empty())
        return usage();

    std::vector<recipe_line> lines = recipe_read(recipe);
    std::vector<art_image> images = collect_images(lines);
    if (!catalog_path.empty() || words_only)
        std::erase_if(images, [](const art_image &image) { return !has_words(image); });
    if (list) {
        for (const art_image &image : images)
            printf("%s\n", image.name.c_str());
        return 0;
    }
    art_catalog catalog;
    art_words words{nullptr, "art|" + recipe_name(recipe), language};
    if (!catalog_path.empty()) {
        catalog = catalog_read(catalog_path);
        words.catalog = &catalog;
    }
    std::string dir = recipe_dir(recipe);
    std::vector<cairo_surface_t *> surfaces;
    for (const art_image &image : images) {
        cairo_surface_t *surface = render(image, dir, words);
        write_png(surface, out_root + "/" + image.name);
        surfaces.push_back(surface);
    }
    if (!sheet.empty())
        write_sheet(images, surfaces, sheet, zoom);
    for (cairo_surface_t *s : surfaces)
        cairo_surface_destroy(s);
    return 0;
}

// kfx-art drawing: one procedure per layer kind. Tiles, sockets and sheens share one rounded
// shape so a tile, the empty socket under it and the shine over it line up to the pixel.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kfx_art.h"

namespace {

constexpr double PI = 3.14159265358979323846;

struct art_box {
    double x, y, w, h;
};

// The layer's own rectangle: x, y, width and height when given, else the whole canvas.
art_box layer_box(const recipe_line &line, int width, int height) {
    art_box b{line.number_of("x", 0), line.number_of("y", 0), 0, 0};
    double size = line.number_of("size", 0);
    b.w = line.number_of("width", size > 0 ? size : width - b.x);
    b.h = line.number_of("height", size > 0 ? size : height - b.y);
    return b;
}

art_layer_kind kind_of(const recipe_line &line) {
    static const std::pair<const char *, art_layer_kind> kinds[] = {
        {"svg", art_layer_kind::svg},         {"png", art_layer_kind::png},
        {"gradient", art_layer_kind::gradient},
        {"glow", art_layer_kind::glow},       {"tile", art_layer_kind::tile},
        {"socket", art_layer_kind::socket},   {"sockets", art_layer_kind::sockets},
        {"sheen", art_layer_kind::sheen},     {"text", art_layer_kind::text},
        {"rect", art_layer_kind::rect},
    };
    for (const auto &k : kinds)
        if (line.words[1] == k.first)
            return k.second;
    line.fail("unknown layer kind '" + line.words[1] + "'");
}

// Corner radius of the tile shape for a tile of the given size.
double tile_radius(double size) { return std::round(size * 0.19); }

void tile_path(cairo_t *cr, double x, double y, double size) {
    art_rounded_rect(cr, x + 1, y + 1, size - 2, size - 3, tile_radius(size));
}

void draw_svg(cairo_t *cr, const recipe_line &line, art_box box, const std::string &dir) {
    std::string src = line.text("src");
    if (src.empty())
        line.fail("svg needs src=");
    std::string path = dir + "/" + src;
    GError *error = nullptr;
    RsvgHandle *handle = rsvg_handle_new_from_file(path.c_str(), &error);
    if (!handle)
        line.fail("cannot read " + path + ": " + (error ? error->message : "unknown error"));
    rsvg_handle_set_dpi(handle, 96);
    RsvgRectangle viewport{box.x, box.y, box.w, box.h};
    // id= draws one element (a part of a character, say) where it sits in the whole drawing.
    std::string id = line.text("id");
    bool ok = id.empty() ? rsvg_handle_render_document(handle, cr, &viewport, &error)
                         : rsvg_handle_render_layer(handle, cr, ("#" + id).c_str(), &viewport, &error);
    if (!ok)
        line.fail("cannot render " + path + (id.empty() ? "" : "#" + id) + ": " +
                  (error ? error->message : "unknown error"));
    g_object_unref(handle);
}

// A PNG pasted at x, y: for images assembled from others.
void draw_png(cairo_t *cr, const recipe_line &line, const std::string &dir) {
    std::string path = dir + "/" + line.text("src");
    cairo_surface_t *png = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS)
        line.fail("cannot read " + path);
    cairo_set_source_surface(cr, png, line.number_of("x", 0), line.number_of("y", 0));
    cairo_paint_with_alpha(cr, line.number_of("alpha", 1.0));
    cairo_surface_destroy(png);
}

void draw_gradient(cairo_t *cr, const recipe_line &line, art_box box) {
    art_rgba top = art_color(line.color("top", 0x000000FF));
    art_rgba bottom = art_color(line.color("bottom", line.color("top", 0x000000FF)));
    cairo_pattern_t *p = cairo_pattern_create_linear(0, box.y, 0, box.y + box.h);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    if (line.has("middle")) {
        art_rgba mid = art_color(line.color("middle", 0));
        cairo_pattern_add_color_stop_rgba(p, line.number_of("middle_at", 0.5), mid.r, mid.g, mid.b, mid.a);
    }
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    art_rounded_rect(cr, box.x, box.y, box.w, box.h, line.number_of("radius", 0));
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// A soft radial light: full colour at the centre fading to nothing at the radius.
void draw_glow(cairo_t *cr, const recipe_line &line, int width, int height) {
    double cx = line.number_of("cx", width / 2.0), cy = line.number_of("cy", height / 2.0);
    double radius = line.number_of("radius", std::min(width, height) / 2.0);
    double sy = line.number_of("squash", 1.0);
    art_rgba c = art_color(line.color("color", 0xFFFFFFFF));
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, 1, sy);
    cairo_pattern_t *p = cairo_pattern_create_radial(0, 0, 0, 0, 0, radius);
    double falloff = line.number_of("falloff", 2.0);
    for (int i = 0; i <= 8; ++i) {
        double t = i / 8.0;
        cairo_pattern_add_color_stop_rgba(p, t, c.r, c.g, c.b, c.a * std::pow(1 - t, falloff));
    }
    cairo_set_source(cr, p);
    cairo_arc(cr, 0, 0, radius, 0, 2 * PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// The material of a tile set. The colour's symbol stays the same in every material, so a
// player who matches by shape can do so in every set.
struct tile_look {
    art_rgba body;            // middle of the body gradient
    double light, dark;       // how far the top lightens and the bottom darkens
    double gloss;             // opacity of the gloss at its top
    art_rgba face, edge;      // symbol face and rim
    art_rgba relief;          // the symbol's drop shadow, or its lit lower edge when engraved
    double relief_dy;
    bool speckle, sparkle;
    bool medallion;           // a dark enamel disc under the symbol
};

tile_look look_for(const recipe_line &line, art_rgba base) {
    const art_rgba white{1, 1, 1, 1}, black{0, 0, 0, 1};
    std::string style = line.text("style", "gem");
    tile_look t;
    if (style == "gem") {
        // Glossy candy-like gem in the colour itself, light symbol with a dark rim.
        t = {base, 0.30, 0.30, 0.42, art_mix(base, white, line.number_of("symbol_light", 0.80)),
             art_mix(base, black, line.number_of("symbol_dark", 0.55)), {0, 0, 0, 0.30}, 1.8, false, false, false};
    } else if (style == "gold") {
        // Polished gold with a dark enamel inlay; the symbol keeps the tile's own colour on the
        // enamel, so the colours still read on the gold.
        t = {art_color(0xF2B733FF), 0.60, 0.40, 0.55, art_mix(base, white, 0.20), art_mix(base, black, 0.70),
             {0, 0, 0, 0.35}, 1.4, false, true, true};
    } else if (style == "stone") {
        // Weathered stone faintly tinted by the colour, the symbol carved in and tinted more.
        art_rgba stone = art_mix(art_color(0x8A879AFF), base, 0.14);
        t = {stone, 0.22, 0.38, 0.10, art_mix(art_mix(base, black, 0.35), stone, 0.35),
             art_mix(stone, black, 0.55), {1, 1, 1, 0.30}, 1.2, true, false, false};
    } else {
        line.fail("unknown tile style '" + style + "' (gem, gold or stone)");
    }
    return t;
}

// One tile of the board: a rounded body lit from above in its set's material, the colour's
// symbol embossed in the middle with a rim that reads on every colour and in grayscale.
void draw_tile(cairo_t *cr, const recipe_line &line, art_box box) {
    double s = box.w;
    art_rgba base = art_color(line.color("color", 0x808080FF));
    tile_look look = look_for(line, base);
    art_rgba white{1, 1, 1, 1}, black{0, 0, 0, 1};
    cairo_translate(cr, box.x, box.y);

    // Contact shadow in the gap below the tile.
    art_rounded_rect(cr, 1, 2.5, s - 2, s - 3, tile_radius(s));
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);

    // Body: lit from above.
    cairo_pattern_t *body = cairo_pattern_create_linear(0, 1, 0, s - 2);
    art_rgba top = art_mix(look.body, white, line.number_of("light", look.light));
    art_rgba bottom = art_mix(look.body, black, line.number_of("dark", look.dark));
    cairo_pattern_add_color_stop_rgb(body, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(body, 0.45, look.body.r, look.body.g, look.body.b);
    cairo_pattern_add_color_stop_rgb(body, 1, bottom.r, bottom.g, bottom.b);
    tile_path(cr, 0, 0, s);
    cairo_set_source(cr, body);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);

    cairo_save(cr);
    cairo_clip(cr);
    if (look.speckle) {
        // Grain of the stone: small light and dark flecks from a fixed sequence.
        uint32_t seed = 12345;
        for (int i = 0; i < 90; ++i) {
            seed = seed * 1664525u + 1013904223u;
            double x = (seed >> 8) % 1000 / 1000.0 * s;
            seed = seed * 1664525u + 1013904223u;
            double y = (seed >> 8) % 1000 / 1000.0 * s;
            seed = seed * 1664525u + 1013904223u;
            double r = 0.4 + (seed >> 8) % 100 / 100.0 * 0.9;
            cairo_arc(cr, x, y, r, 0, 2 * PI);
            cairo_set_source_rgba(cr, i % 2 ? 1 : 0, i % 2 ? 1 : 0, i % 2 ? 1 : 0, i % 2 ? 0.10 : 0.14);
            cairo_fill(cr);
        }
    }
    // Gloss over the upper half.
    cairo_save(cr);
    cairo_translate(cr, s / 2, s * 0.16);
    cairo_scale(cr, s * 0.56, s * 0.30);
    cairo_arc(cr, 0, 0, 1, 0, 2 * PI);
    cairo_restore(cr);
    cairo_pattern_t *gloss = cairo_pattern_create_linear(0, 0, 0, s * 0.46);
    cairo_pattern_add_color_stop_rgba(gloss, 0, 1, 1, 1, look.gloss);
    cairo_pattern_add_color_stop_rgba(gloss, 1, 1, 1, 1, 0.02);
    cairo_set_source(cr, gloss);
    cairo_fill(cr);
    cairo_pattern_destroy(gloss);
    // Bevel: a light rim along the top edge and a dark one along the bottom.
    art_rounded_rect(cr, 1.75, 1.75, s - 3.5, s - 4.5, tile_radius(s) - 0.75);
    cairo_pattern_t *rim = cairo_pattern_create_linear(0, 1, 0, s - 2);
    cairo_pattern_add_color_stop_rgba(rim, 0, 1, 1, 1, 0.65);
    cairo_pattern_add_color_stop_rgba(rim, 0.35, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(rim, 0.65, 0, 0, 0, 0.0);
    cairo_pattern_add_color_stop_rgba(rim, 1, 0, 0, 0, 0.40);
    cairo_set_source(cr, rim);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_pattern_destroy(rim);
    cairo_restore(cr);

    if (look.medallion) {
        double r = s * 0.405, cx = s / 2, cy = s / 2 - 0.5;
        cairo_arc(cr, cx, cy + 1, r + 1.5, 0, 2 * PI);
        cairo_set_source_rgba(cr, 0.35, 0.2, 0, 0.55);
        cairo_fill(cr);
        cairo_pattern_t *p = cairo_pattern_create_linear(0, cy - r, 0, cy + r);
        cairo_pattern_add_color_stop_rgb(p, 0, 0x24 / 255.0, 0x18 / 255.0, 0x3f / 255.0);
        cairo_pattern_add_color_stop_rgb(p, 1, 0x3b / 255.0, 0x2a / 255.0, 0x5e / 255.0);
        cairo_arc(cr, cx, cy, r, 0, 2 * PI);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        cairo_arc(cr, cx, cy, r, 0, 2 * PI);
        cairo_set_source_rgba(cr, 1, 0.95, 0.75, 0.8);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
    }

    if (look.sparkle) {
        // A four-pointed glint catching the upper right of polished metal.
        double cx = s * 0.80, cy = s * 0.20, a = s * 0.13, b = s * 0.025;
        cairo_move_to(cr, cx, cy - a);
        cairo_line_to(cr, cx + b, cy - b);
        cairo_line_to(cr, cx + a, cy);
        cairo_line_to(cr, cx + b, cy + b);
        cairo_line_to(cr, cx, cy + a);
        cairo_line_to(cr, cx - b, cy + b);
        cairo_line_to(cr, cx - a, cy);
        cairo_line_to(cr, cx - b, cy - b);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 1, 1, 0.95, 0.9);
        cairo_fill(cr);
    }

    // Symbol: relief, dark rim, light face.
    std::string symbol = line.text("symbol");
    if (symbol.empty())
        return;
    double scale = s * line.number_of("symbol_scale", 0.29);
    double cy = s / 2 - 0.5;
    art_rgba face = look.face, edge = look.edge;
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (int pass = 0; pass < 3; ++pass) {
        cairo_save(cr);
        cairo_translate(cr, s / 2, cy + (pass == 0 ? look.relief_dy : 0));
        cairo_scale(cr, scale, scale);
        if (!art_symbol_path(cr, symbol))
            line.fail("unknown symbol '" + symbol + "'");
        cairo_restore(cr);
        switch (pass) {
        case 0:
            art_set(cr, look.relief);
            cairo_set_line_width(cr, 3.4);
            cairo_stroke_preserve(cr);
            cairo_fill(cr);
            break;
        case 1:
            art_set(cr, edge);
            cairo_set_line_width(cr, 3.4);
            cairo_stroke(cr);
            break;
        default: {
            cairo_pattern_t *p = cairo_pattern_create_linear(0, cy - scale, 0, cy + scale);
            art_rgba hi = art_mix(face, white, 0.6);
            cairo_pattern_add_color_stop_rgb(p, 0, hi.r, hi.g, hi.b);
            cairo_pattern_add_color_stop_rgb(p, 1, face.r, face.g, face.b);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        }
        }
    }
}

// An empty socket of the board: the tile shape pressed into the board, shadowed at its top
// edge and catching a little light at its bottom edge.
void draw_socket(cairo_t *cr, double x, double y, double s, art_rgba base) {
    art_rgba rimc = art_mix(base, art_rgba{0.75, 0.72, 1, 1}, 0.35);
    tile_path(cr, x, y, s);
    art_set(cr, base);
    cairo_fill_preserve(cr);
    cairo_save(cr);
    cairo_clip(cr);
    // Inner shadow: the same shape, pushed down and stroked wide, shows only along the top.
    art_rounded_rect(cr, x + 1, y + 4, s - 2, s - 3, tile_radius(s));
    cairo_set_line_width(cr, 6);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.40);
    cairo_stroke(cr);
    art_rounded_rect(cr, x + 1, y - 1.5, s - 2, s - 3, tile_radius(s));
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgba(cr, rimc.r, rimc.g, rimc.b, 0.55);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void draw_sockets(cairo_t *cr, const recipe_line &line) {
    double x0 = line.required_number("x"), y0 = line.required_number("y");
    double s = line.required_number("size"), gap = line.number_of("gap", 4);
    int count = (int)line.number_of("count", 8);
    art_rgba base = art_color(line.color("color", 0x17142EFF));
    for (int row = 0; row < count; ++row)
        for (int col = 0; col < count; ++col)
            draw_socket(cr, x0 + col * (s + gap), y0 + row * (s + gap), s, base);
}

// Frame `frame` of `frames` of the shine that sweeps diagonally over a tile, clipped to the
// tile's shape so it never spills into the gaps.
void draw_sheen(cairo_t *cr, const recipe_line &line, art_box box) {
    double s = box.w;
    int frames = std::max(2, (int)line.number_of("frames", 8));
    int frame = std::clamp((int)line.number_of("frame", 0), 0, frames - 1);
    double strength = line.number_of("strength", 0.75);
    cairo_translate(cr, box.x, box.y);
    tile_path(cr, 0, 0, s);
    cairo_clip(cr);
    // The band's centre runs along the diagonal from just before the top-left corner to just
    // past the bottom-right one; u is the position along the diagonal, 0 at the top-left.
    double width = s * line.number_of("band", 0.6);
    double u = -width / 2 + (2 * s + width) * (frame + 0.5) / frames;
    double a = (u - width / 2) / 2, b = (u + width / 2) / 2;  // (t, t) points on the diagonal
    cairo_pattern_t *p = cairo_pattern_create_linear(a, a, b, b);
    // A soft glow with a bright core line, like light running along a polished edge.
    cairo_pattern_add_color_stop_rgba(p, 0.0, 1, 1, 1, 0);
    cairo_pattern_add_color_stop_rgba(p, 0.3, 1, 1, 1, strength * 0.25);
    cairo_pattern_add_color_stop_rgba(p, 0.44, 1, 1, 1, strength * 0.55);
    cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, strength);
    cairo_pattern_add_color_stop_rgba(p, 0.56, 1, 1, 1, strength * 0.55);
    cairo_pattern_add_color_stop_rgba(p, 0.7, 1, 1, 1, strength * 0.25);
    cairo_pattern_add_color_stop_rgba(p, 1.0, 1, 1, 1, 0);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_NONE);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
}

// A rounded plate: vertical gradient fill and an optional rim.
void draw_rect(cairo_t *cr, const recipe_line &line, art_box box) {
    double radius = line.number_of("radius", 0);
    art_rgba top = art_color(line.color("top", line.color("fill", 0x000000FF)));
    art_rgba bottom = art_color(line.color("bottom", line.color("fill", 0x000000FF)));
    art_rounded_rect(cr, box.x, box.y, box.w, box.h, radius);
    cairo_pattern_t *p = cairo_pattern_create_linear(0, box.y, 0, box.y + box.h);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    if (line.has("outline")) {
        double w = line.number_of("outline_width", 2);
        art_rounded_rect(cr, box.x + w / 2, box.y + w / 2, box.w - w, box.h - w, std::max(0.0, radius - w / 2));
        art_set(cr, art_color(line.color("outline", 0)));
        cairo_set_line_width(cr, w);
        cairo_stroke(cr);
    }
}

// Text in a system font (DejaVu from the Debian fonts), with optional outline and drop shadow.
// x is the left end, the centre or the right end by align=; y is the baseline. The words are the
// recipe's English, or their translation when the picture is drawn for a language.
struct text_style {
    std::string align;
    double size, spacing, outline, shadow_dx;
};

text_style style_of(const recipe_line &line) {
    return {line.text("align", "left"), line.number_of("font_size", 20), line.number_of("spacing", 0),
            line.number_of("outline_width", 0), line.number_of("shadow_dx", 0)};
}

void select_font(cairo_t *cr, const recipe_line &line, double size) {
    std::string family = line.text("font", "DejaVu Sans");
    bool bold = line.text("weight", "bold") == "bold";
    cairo_select_font_face(cr, family.c_str(), CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_font_options_t *fo = cairo_font_options_create();
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
}

// The characters of UTF-8 text, each as its own string, so letter spacing widens evenly in
// every script.
std::vector<std::string> characters(const std::string &text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
            ++n;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Pen advance of each character at the selected size, spacing included.
std::vector<double> advances(cairo_t *cr, const std::vector<std::string> &chars, double spacing) {
    std::vector<double> out;
    for (const std::string &ch : chars) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, ch.c_str(), &e);
        out.push_back(e.x_advance + spacing);
    }
    return out;
}

// The width a line takes: its advances, its outline on both ends and its shadow's offset.
double line_width(cairo_t *cr, const recipe_line &line, const text_style &style, const std::string &text,
                  double size) {
    select_font(cr, line, size);
    double total = 0;
    for (double a : advances(cr, characters(text), style.spacing))
        total += a;
    if (!text.empty())
        total -= style.spacing;
    return total + 2 * style.outline + std::fabs(style.shadow_dx);
}

// How wide the words may run: width= when the layer gives it; else as far as the plate they sit
// on reaches from the anchor, on the side(s) the text grows to, clear of its rounded ends and
// rim; else as far as the picture reaches.
double text_room(const recipe_line &line, const text_style &style, int width, int height, const recipe_line *plate) {
    if (line.has("width"))
        return line.number_of("width", 0);
    double x = line.number_of("x", 0), left = 0, right = width;
    if (plate) {
        art_box box = layer_box(*plate, width, height);
        double radius = std::min(plate->number_of("radius", 0), box.h / 2);
        double inset = 2 + 0.25 * radius + (plate->has("outline") ? plate->number_of("outline_width", 2) : 0);
        left = std::max(left, box.x + inset);
        right = std::min(right, box.x + box.w - inset);
    }
    if (style.align == "center")
        return std::max(0.0, 2 * std::min(x - left, right - x));
    if (style.align == "right")
        return std::max(0.0, x - left);
    return std::max(0.0, right - x);
}

struct text_layout {
    double size;
    std::vector<std::string> lines;
};

// The words broken at spaces into lines no wider than room, or nothing when a word alone is
// wider or more than max_lines are needed.
std::vector<std::string> wrap(cairo_t *cr, const recipe_line &line, const text_style &style, const std::string &text,
                              double size, double room, int max_lines) {
    std::vector<std::string> lines;
    std::string current;
    size_t at = 0;
    while (at <= text.size()) {
        size_t space = text.find(' ', at);
        if (space == std::string::npos)
            space = text.size();
        std::string word = text.substr(at, space - at);
        at = space + 1;
        if (word.empty())
            continue;
        std::string longer = current.empty() ? word : current + " " + word;
        if (line_width(cr, line, style, longer, size) <= room) {
            current = longer;
            continue;
        }
        if (current.empty() || line_width(cr, line, style, word, size) > room)
            return {};
        lines.push_back(current);
        current = word;
    }
    if (!current.empty())
        lines.push_back(current);
    if ((int)lines.size() > max_lines)
        return {};
    return lines;
}

// The largest layout that fits: the given size on one line; else one line shrunk step by step,
// never below a legible size (70 % of the given size, and never under 11 px); else, where the
// layer allows more lines (lines=), the words wrapped from the given size down to the same floor.
// A paragraph, a layer whose English itself takes more than one line, is wrapped at each size
// before it is made smaller. Words that fit none of these stop the build.
text_layout fit_text(cairo_t *cr, const recipe_line &line, const text_style &style, const std::string &text,
                     const std::string &english, double room, const art_words &words) {
    const double floor = std::min(style.size, std::max(style.size * 0.7, 11.0));
    std::vector<double> sizes;
    for (double s = style.size; s > floor + 1e-9; s -= style.size * 0.05)
        sizes.push_back(s);
    sizes.push_back(floor);
    const int max_lines = (int)line.number_of("lines", 1);
    const bool paragraph = max_lines > 1 && line_width(cr, line, style, english, style.size) > room;
    if (!paragraph)
        for (double s : sizes)
            if (line_width(cr, line, style, text, s) <= room)
                return {s, {text}};
    if (max_lines > 1)
        for (double s : sizes) {
            std::vector<std::string> lines = wrap(cr, line, style, text, s, room, max_lines);
            if (!lines.empty())
                return {s, lines};
        }
    char room_text[32];
    snprintf(room_text, sizeof room_text, "%g", room);
    line.fail((words.language.empty() ? std::string("English") : words.language) + " words of " + words.context +
              " do not fit: \"" + text + "\" is wider than its " + room_text + " px" +
              (max_lines > 1 ? " on " + std::to_string(max_lines) + " lines" : std::string()) +
              " even at the smallest legible size");
}

void draw_text_line(cairo_t *cr, const recipe_line &line, const text_style &style, const std::string &text,
                    double size, double y) {
    select_font(cr, line, size);
    std::vector<std::string> chars = characters(text);
    std::vector<double> advance = advances(cr, chars, style.spacing);
    double total = 0;
    for (double a : advance)
        total += a;
    total -= style.spacing;
    double x = line.number_of("x", 0);
    if (style.align == "center")
        x -= total / 2;
    else if (style.align == "right")
        x -= total;

    auto path = [&](double dx, double dy) {
        double pen = x + dx;
        for (size_t i = 0; i < chars.size(); ++i) {
            cairo_move_to(cr, pen, y + dy);
            cairo_text_path(cr, chars[i].c_str());
            pen += advance[i];
        }
    };
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    double outline = style.outline;
    if (line.has("shadow")) {
        path(line.number_of("shadow_dx", 0), line.number_of("shadow_dy", 2));
        art_set(cr, art_color(line.color("shadow", 0x00000080)));
        cairo_set_line_width(cr, outline * 2);
        if (outline > 0)
            cairo_stroke_preserve(cr);
        cairo_fill(cr);
    }
    if (outline > 0) {
        path(0, 0);
        art_set(cr, art_color(line.color("outline", 0x000000FF)));
        cairo_set_line_width(cr, outline * 2);
        cairo_stroke(cr);
    }
    path(0, 0);
    art_rgba top = art_color(line.color("top", line.color("fill", 0xFFFFFFFF)));
    art_rgba bottom = art_color(line.color("bottom", line.color("fill", 0xFFFFFFFF)));
    cairo_pattern_t *p = cairo_pattern_create_linear(0, y - size * 0.75, 0, y);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Smaller or wrapped words keep the middle of the letters where the given size had it: the middle
// of a line's capitals lies about 0.36 of the size above its baseline, and the lines of a wrapped
// block (line_height= apart at the given size) sit evenly around it. With valign=top a block
// keeps the top of its first line's capitals instead, and grows downwards.
void draw_text(cairo_t *cr, const recipe_line &line, int width, int height, const art_words &words,
               const recipe_line *plate) {
    const std::string english = line.text("string");
    const std::string &text = words.catalog ? catalog_text(*words.catalog, words.context, english) : english;
    text_style style = style_of(line);
    text_layout layout = fit_text(cr, line, style, text, english, text_room(line, style, width, height, plate), words);
    double line_height = line.number_of("line_height", style.size * 1.2) * layout.size / style.size;
    const double y = line.number_of("y", 0);
    const bool top = line.text("valign", "middle") == "top";
    const double count = (double)layout.lines.size();
    double first = top ? y - 0.72 * (style.size - layout.size) : y - 0.36 * (style.size - layout.size) - (count - 1) / 2 * line_height;
    if (layout.size == style.size && (top || count == 1))
        first = y;  // exactly as written
    for (size_t i = 0; i < layout.lines.size(); ++i)
        draw_text_line(cr, line, style, layout.lines[i], layout.size, first + i * line_height);
}

void polygon(cairo_t *cr, const double *xy, int n) {
    cairo_move_to(cr, xy[0], xy[1]);
    for (int i = 1; i < n; ++i)
        cairo_line_to(cr, xy[2 * i], xy[2 * i + 1]);
    cairo_close_path(cr);
}

}  // namespace

art_rgba art_color(uint32_t rgba) {
    return {((rgba >> 24) & 255) / 255.0, ((rgba >> 16) & 255) / 255.0, ((rgba >> 8) & 255) / 255.0,
            (rgba & 255) / 255.0};
}

art_rgba art_mix(art_rgba a, art_rgba b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

void art_set(cairo_t *cr, art_rgba c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void art_rounded_rect(cairo_t *cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
    cairo_arc(cr, x + r, y + r, r, PI, 3 * PI / 2);
    cairo_close_path(cr);
}

bool art_symbol_path(cairo_t *cr, const std::string &symbol) {
    cairo_new_path(cr);
    if (symbol == "heart") {
        cairo_move_to(cr, 0, 0.92);
        cairo_curve_to(cr, -0.35, 0.62, -1.02, 0.22, -1.02, -0.30);
        cairo_curve_to(cr, -1.02, -0.72, -0.72, -0.94, -0.46, -0.94);
        cairo_curve_to(cr, -0.22, -0.94, -0.06, -0.78, 0, -0.58);
        cairo_curve_to(cr, 0.06, -0.78, 0.22, -0.94, 0.46, -0.94);
        cairo_curve_to(cr, 0.72, -0.94, 1.02, -0.72, 1.02, -0.30);
        cairo_curve_to(cr, 1.02, 0.22, 0.35, 0.62, 0, 0.92);
        cairo_close_path(cr);
    } else if (symbol == "circle") {
        cairo_arc(cr, 0, 0, 0.84, 0, 2 * PI);
        cairo_close_path(cr);
    } else if (symbol == "star") {
        double xy[20];
        for (int i = 0; i < 10; ++i) {
            double r = (i % 2) ? 0.47 : 1.08;
            double a = -PI / 2 + i * PI / 5;
            xy[2 * i] = r * std::cos(a);
            xy[2 * i + 1] = r * std::sin(a) + 0.08;
        }
        polygon(cr, xy, 10);
    } else if (symbol == "triangle") {
        const double xy[] = {0, -0.98, 1.0, 0.78, -1.0, 0.78};
        polygon(cr, xy, 3);
    } else if (symbol == "cross") {
        const double w = 0.33, l = 0.95;
        const double xy[] = {-w, -l, w, -l, w, -w, l, -w, l, w, w, w, w, l, -w, l, -w, w, -l, w, -l, -w, -w, -w};
        polygon(cr, xy, 12);
    } else if (symbol == "diamond") {
        const double xy[] = {0, -1.02, 0.76, 0, 0, 1.02, -0.76, 0};
        polygon(cr, xy, 4);
    } else if (symbol == "crescent") {
        // The outer disc less an inner disc shifted up and to the right; the two arcs meet at
        // the discs' crossing points.
        const double r1 = 0.92, cx2 = 0.46, cy2 = -0.30, r2 = 0.78, shift = 0.14;
        double d = std::hypot(cx2, cy2);
        double a = (r1 * r1 - r2 * r2 + d * d) / (2 * d);
        double h = std::sqrt(r1 * r1 - a * a);
        double ux = cx2 / d, uy = cy2 / d;
        double px = a * ux, py = a * uy;
        double p1x = px - h * uy, p1y = py + h * ux;  // crossing points
        double p2x = px + h * uy, p2y = py - h * ux;
        double o1 = std::atan2(p1y, p1x), o2 = std::atan2(p2y, p2x);
        double i1 = std::atan2(p1y - cy2, p1x - cx2), i2 = std::atan2(p2y - cy2, p2x - cx2);
        cairo_translate(cr, -shift, 0.06);
        cairo_arc(cr, 0, 0, r1, o1, o2 + (o2 < o1 ? 2 * PI : 0));
        cairo_arc_negative(cr, cx2, cy2, r2, i2, i1);
        cairo_close_path(cr);
        cairo_translate(cr, shift, -0.06);
    } else {
        return false;
    }
    return true;
}

const recipe_line *art_plate_under(const std::vector<const recipe_line *> &layers, size_t index, int width,
                                   int height) {
    const recipe_line &text = *layers[index];
    double x = text.number_of("x", 0), y = text.number_of("y", 0) - 0.36 * text.number_of("font_size", 20);
    for (size_t i = index; i-- > 0;) {
        // A plate is solid; washes, glosses and shadows only tint what lies under them.
        if (layers[i]->words[1] != "rect" || (layers[i]->color("top", layers[i]->color("fill", 0x000000FF)) & 0xFF) < 0x80)
            continue;
        art_box box = layer_box(*layers[i], width, height);
        if (x >= box.x && x <= box.x + box.w && y >= box.y && y <= box.y + box.h)
            return layers[i];
    }
    return nullptr;
}

void art_draw_layer(cairo_t *cr, int width, int height, const recipe_line &line, const std::string &dir,
                    const art_words &words, const recipe_line *plate) {
    art_box box = layer_box(line, width, height);
    switch (kind_of(line)) {
    case art_layer_kind::svg: draw_svg(cr, line, box, dir); break;
    case art_layer_kind::png: draw_png(cr, line, dir); break;
    case art_layer_kind::gradient: draw_gradient(cr, line, box); break;
    case art_layer_kind::glow: draw_glow(cr, line, width, height); break;
    case art_layer_kind::tile: draw_tile(cr, line, box); break;
    case art_layer_kind::socket: draw_socket(cr, box.x, box.y, box.w, art_color(line.color("color", 0x17142EFF))); break;
    case art_layer_kind::sockets: draw_sockets(cr, line); break;
    case art_layer_kind::sheen: draw_sheen(cr, line, box); break;
    case art_layer_kind::text: draw_text(cr, line, width, height, words, plate); break;
    case art_layer_kind::rect: draw_rect(cr, line, box); break;
    }
}

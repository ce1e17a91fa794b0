// kfx-glyphs: turns a font file into one image per character of a face's repertoire and the
// glyph-set script that names them, so text on screen is made of ordinary display nodes. A face
// recipe gives the font, size, fixed advance, line height, fill, outline, shadow and the characters
// (printable ASCII unless a chars line lists code points and ranges).
//
// Every glyph image of a face covers the same box, the union of the ink of all its characters,
// and every glyph display carries the same -pos: the text layout tells lines apart by the glyphs'
// vertical positions, so glyphs of one line must share them. The box lands on whole pixels when
// the glyph's centre does: text laid out with an even advance and line height at whole-pixel
// positions never blurs or jitters.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kfx_cairo_png.h"
#include "kfx_recipe.h"

namespace {

struct rgba {
    double r, g, b, a;
};

rgba to_rgba(uint32_t c) {
    return {((c >> 24) & 255) / 255.0, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0};
}

struct glyph_face {
    std::string set_name;  // name of the glyph-set node
    std::string font_file;
    double size = 16;
    int advance = 0;  // 0: the font's own advance, rounded up to an even number
    int line_height = 0;
    std::string hint = "none";
    rgba top{1, 1, 1, 1}, bottom{1, 1, 1, 1};
    double outline = 0;
    rgba outline_color{0, 0, 0, 1};
    bool shadow = false;
    double shadow_dx = 0, shadow_dy = 0;
    rgba shadow_color{0, 0, 0, 0.5};
    bool cursor = true;
    std::vector<int> chars;  // code points, ascending; printable ASCII without a chars line
};

// "U+XXXX" to its code point; false for anything else or past the glyph slots (U+FFFF).
bool parse_code_point(const std::string &word, int &out) {
    if (word.size() < 6 || word.size() > 8 || word.compare(0, 2, "U+") != 0)
        return false;
    char *end = nullptr;
    long v = strtol(word.c_str() + 2, &end, 16);
    if (*end || v < 0x21 || v > 0xFFFF)
        return false;
    out = (int)v;
    return true;
}

// "chars U+0021-U+007E U+00A0-U+017F U+2026": single code points and ranges; spaces and control
// characters are never glyphs (a space only advances the pen).
void read_chars(const recipe_line &line, std::vector<int> &chars) {
    if (line.words.size() < 2 || !line.pairs.empty())
        line.fail("chars lists code points (U+XXXX) and ranges (U+XXXX-U+YYYY)");
    std::set<int> codes;
    for (size_t i = 1; i < line.words.size(); ++i) {
        const std::string &w = line.words[i];
        size_t dash = w.find('-');
        int first, last;
        if (!parse_code_point(w.substr(0, dash), first) ||
            (dash == std::string::npos ? (last = first, false) : !parse_code_point(w.substr(dash + 1), last)) ||
            last < first)
            line.fail("'" + w + "' is not a code point U+0021..U+FFFF or a rising range of them");
        for (int c = first; c <= last; ++c)
            if (c != 0x7F && !(c >= 0x80 && c < 0xA0))
                codes.insert(c);
    }
    chars.assign(codes.begin(), codes.end());
}

glyph_face read_face(const std::string &path) {
    glyph_face f;
    for (const recipe_line &line : recipe_read(path)) {
        const std::string &k = line.keyword();
        if (k == "glyph-set") {
            if (line.words.size() != 2)
                line.fail("glyph-set needs exactly one name");
            f.set_name = line.words[1];
        } else if (k == "font") {
            f.font_file = line.text("file");
            f.size = line.required_number("size");
            f.hint = line.text("hint", "none");
            if (f.hint != "none" && f.hint != "slight" && f.hint != "full")
                line.fail("hint must be none, slight or full");
        } else if (k == "cell") {
            f.advance = (int)line.number_of("advance", 0);
            f.line_height = (int)line.required_number("lineheight");
        } else if (k == "fill") {
            f.top = to_rgba(line.color("top", line.color("color", 0xFFFFFFFF)));
            f.bottom = to_rgba(line.color("bottom", line.color("color", 0xFFFFFFFF)));
        } else if (k == "outline") {
            f.outline = line.required_number("width");
            f.outline_color = to_rgba(line.color("color", 0x000000FF));
        } else if (k == "shadow") {
            f.shadow = true;
            f.shadow_dx = line.number_of("dx", 0);
            f.shadow_dy = line.number_of("dy", 2);
            f.shadow_color = to_rgba(line.color("color", 0x00000080));
        } else if (k == "no-cursor") {
            f.cursor = false;
        } else if (k == "chars") {
            read_chars(line, f.chars);
        } else {
            line.fail("unknown line '" + k + "'");
        }
    }
    if (f.set_name.empty() || f.font_file.empty() || f.line_height <= 0)
        recipe_die(path + ": a face needs glyph-set, font file= size= and cell lineheight=");
    if (f.chars.empty())
        for (int c = 33; c <= 126; ++c)
            f.chars.push_back(c);
    return f;
}

struct glyph_art {
    int code;
    int left, top, width, height;  // ink box relative to the glyph's centre
};

class face_renderer {
public:
    face_renderer(const glyph_face &face) : face_(face) {
        if (FT_Init_FreeType(&library_))
            recipe_die("cannot start FreeType");
        if (FT_New_Face(library_, face.font_file.c_str(), 0, &ft_))
            recipe_die("cannot open font " + face.font_file);
        cairo_face_ = cairo_ft_font_face_create_for_ft_face(ft_, 0);
        scratch_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        // Capital height and advance from the font's design units, so they do not depend on
        // hinting: they place every glyph of the face the same way.
        cap_height_ = 0.73 * face.size;
        font_advance_ = 0.6 * face.size;
        if (ft_->units_per_EM > 0) {
            if (FT_Load_Char(ft_, 'H', FT_LOAD_NO_HINTING | FT_LOAD_NO_SCALE) == 0)
                cap_height_ = ft_->glyph->metrics.height * face.size / ft_->units_per_EM;
            if (FT_Load_Char(ft_, 'M', FT_LOAD_NO_HINTING | FT_LOAD_NO_SCALE) == 0)
                font_advance_ = ft_->glyph->metrics.horiAdvance * face.size / ft_->units_per_EM;
        }
    }
    // cairo may keep the font face in its cache past our last use, so the FreeType face it
    // reads from stays open until the process ends.
    ~face_renderer() {
        cairo_surface_destroy(scratch_);
        cairo_font_face_destroy(cairo_face_);
    }
    face_renderer(const face_renderer &) = delete;
    face_renderer &operator=(const face_renderer &) = delete;

    int advance() const {
        if (face_.advance > 0)
            return face_.advance;
        int a = (int)std::ceil(font_advance_ + face_.outline);
        return a + (a & 1);
    }

    // The ink box of the character relative to the glyph's centre, shadow included; false when
    // the character has no ink.
    bool ink_box(int code, glyph_art &art) {
        cairo_t *cr = cairo_create(scratch_);
        prepare(cr);
        glyph_path(cr, code, 0, 0);
        double x0, y0, x1, y1;
        cairo_set_line_width(cr, face_.outline * 2);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        if (face_.outline > 0)
            cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
        else
            cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
        cairo_destroy(cr);
        if (x1 <= x0 || y1 <= y0)
            return false;
        if (face_.shadow) {
            x0 = std::min(x0, x0 + face_.shadow_dx);
            x1 = std::max(x1, x1 + face_.shadow_dx);
            y0 = std::min(y0, y0 + face_.shadow_dy);
            y1 = std::max(y1, y1 + face_.shadow_dy);
        }
        art.code = code;
        art.left = (int)std::floor(x0) - 1;
        art.top = (int)std::floor(y0) - 1;
        art.width = (int)std::ceil(x1) + 1 - art.left;
        art.height = (int)std::ceil(y1) + 1 - art.top;
        return true;
    }

    // A character the font has no outline for would be drawn as its "missing" box.
    bool has_char(int code) const { return FT_Get_Char_Index(ft_, code) != 0; }

    // The box that holds the ink of every character of the face.
    glyph_art face_box() {
        glyph_art box{0, 0, 0, 0, 0};
        bool any = false;
        for (int code : face_.chars) {
            glyph_art a;
            if (!ink_box(code, a))
                continue;
            if (!any) {
                box = a;
                any = true;
                continue;
            }
            int right = std::max(box.left + box.width, a.left + a.width);
            int bottom = std::max(box.top + box.height, a.top + a.height);
            box.left = std::min(box.left, a.left);
            box.top = std::min(box.top, a.top);
            box.width = right - box.left;
            box.height = bottom - box.top;
        }
        if (!any)
            box = {0, 0, 0, 1, 1};
        return box;
    }

    // Draws the character into a new image of the given box (relative to the glyph's centre).
    cairo_surface_t *render(int code, const glyph_art &art) {
        cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, art.width, art.height);
        cairo_t *cr = cairo_create(surface);
        prepare(cr);
        cairo_translate(cr, -art.left, -art.top);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        if (face_.shadow) {
            glyph_path(cr, code, face_.shadow_dx, face_.shadow_dy);
            cairo_set_source_rgba(cr, face_.shadow_color.r, face_.shadow_color.g, face_.shadow_color.b,
                                  face_.shadow_color.a);
            cairo_set_line_width(cr, face_.outline * 2);
            if (face_.outline > 0)
                cairo_stroke_preserve(cr);
            cairo_fill(cr);
        }
        if (face_.outline > 0) {
            glyph_path(cr, code, 0, 0);
            cairo_set_source_rgba(cr, face_.outline_color.r, face_.outline_color.g, face_.outline_color.b,
                                  face_.outline_color.a);
            cairo_set_line_width(cr, face_.outline * 2);
            cairo_stroke(cr);
        }
        glyph_path(cr, code, 0, 0);
        // The fill runs from the cap line to the baseline, the same on every glyph.
        double cap_top = -cap_height_ / 2, base = cap_height_ / 2;
        cairo_pattern_t *p = cairo_pattern_create_linear(0, cap_top, 0, base);
        cairo_pattern_add_color_stop_rgba(p, 0, face_.top.r, face_.top.g, face_.top.b, face_.top.a);
        cairo_pattern_add_color_stop_rgba(p, 1, face_.bottom.r, face_.bottom.g, face_.bottom.b, face_.bottom.a);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        return surface;
    }

    // The caret of editable text: a bar the height of the capitals at the left edge of the
    // character cell it stands in.
    cairo_surface_t *render_cursor(glyph_art &art) {
        double bar = std::max(2.0, std::round(face_.size / 10));
        double h = std::round(cap_height_ * 1.3);
        art.left = -advance() / 2 - (int)bar / 2;
        art.top = (int)std::floor(-h / 2);
        art.width = (int)bar + (face_.shadow ? 1 : 0);
        art.height = (int)h + (face_.shadow ? 1 : 0);
        cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, art.width, art.height);
        cairo_t *cr = cairo_create(surface);
        if (face_.shadow) {
            cairo_rectangle(cr, 1, 1, bar, h);
            cairo_set_source_rgba(cr, face_.shadow_color.r, face_.shadow_color.g, face_.shadow_color.b,
                                  face_.shadow_color.a);
            cairo_fill(cr);
        }
        cairo_rectangle(cr, 0, 0, bar, h);
        cairo_set_source_rgba(cr, face_.bottom.r, face_.bottom.g, face_.bottom.b, face_.bottom.a);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        return surface;
    }

private:
    void prepare(cairo_t *cr) {
        cairo_set_font_face(cr, cairo_face_);
        cairo_set_font_size(cr, face_.size);
        cairo_font_options_t *fo = cairo_font_options_create();
        cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(fo, face_.hint == "none"     ? CAIRO_HINT_STYLE_NONE
                                              : face_.hint == "slight" ? CAIRO_HINT_STYLE_SLIGHT
                                                                       : CAIRO_HINT_STYLE_FULL);
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, fo);
        cairo_font_options_destroy(fo);
    }

    // The outline of the character with the centre of its cell at (dx, dy): the middle of the
    // advance horizontally, the middle of the capitals vertically.
    void glyph_path(cairo_t *cr, int code, double dx, double dy) {
        cairo_glyph_t g;
        g.index = FT_Get_Char_Index(ft_, code);
        g.x = -font_advance_ / 2 + dx;
        g.y = cap_height_ / 2 + dy;
        cairo_new_path(cr);
        cairo_glyph_path(cr, &g, 1);
    }

    const glyph_face &face_;
    FT_Library library_ = nullptr;
    FT_Face ft_ = nullptr;
    cairo_font_face_t *cairo_face_ = nullptr;
    cairo_surface_t *scratch_ = nullptr;
    double cap_height_ = 0;
    double font_advance_ = 0;
};

std::string hex2(int code) {
    char buf[8];
    snprintf(buf, sizeof buf, "%02x", code);
    return buf;
}

// The glyph-set entry naming a code: -ascii-0x.. within ASCII, -unicode-0x.. beyond it.
std::string glyph_key(int code) { return (code < 128 ? "-ascii-0x" : "-unicode-0x") + hex2(code); }

// The -pos that puts an image of the given ink box where it belongs: displays are centred on
// their position, so the offset is the box's own centre.
std::string pos_of(const glyph_art &a) {
    char buf[64];
    snprintf(buf, sizeof buf, "(%g, %g)", a.left + a.width / 2.0, a.top + a.height / 2.0);
    return buf;
}

// A sample of the face laid out the way the engine lays out text (fixed advance, glyph centres
// on whole pixels), for judging the face without running the game.
void write_preview(face_renderer &renderer, const glyph_face &face, const std::string &path) {
    const std::u32string lines[] = {U"Tavro 0123456789 +-:%",
                                    U"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                    U"abcdefghijklmnopqrstuvwxyz",
                                    U"!\"#$&'()*,./;<=>?@[\\]^_`{|}~",
                                    U"Score +1250  1h 2m 5s  01:02:03",
                                    U"\u201eGr\u00fc\u00dfe\u201c \u00c4rger \u00d6l \u2013 \u00abvoil\u00e0\u00bb \u00e7a",
                                    U"Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144 \u017b\u00d3\u0141\u0106",
                                    U"\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 \u0401\u0416\u0418\u041a\u2026"};
    const int rows = (int)(sizeof lines / sizeof lines[0]);
    int g = renderer.advance(), lh = face.line_height;
    glyph_art box = renderer.face_box();
    std::set<int> drawn(face.chars.begin(), face.chars.end());
    int width = 16 + 32 * g, height = 16 + rows * lh;
    cairo_surface_t *sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * 2, height);
    cairo_t *cr = cairo_create(sheet);
    cairo_set_source_rgb(cr, 0x2b / 255.0, 0x25 / 255.0, 0x55 / 255.0);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0xf4 / 255.0, 0xe9 / 255.0, 0xd2 / 255.0);
    cairo_rectangle(cr, width, 0, width, height);
    cairo_fill(cr);
    for (int half = 0; half < 2; ++half)
        for (int row = 0; row < rows; ++row)
            for (size_t i = 0; i < lines[row].size(); ++i) {
                // Only what the face has: the sample shows what the game would.
                int code = (int)lines[row][i];
                if (!drawn.count(code))
                    continue;
                glyph_art art = box;
                cairo_surface_t *glyph = renderer.render(code, art);
                int cx = half * width + 8 + g / 2 + (int)i * g, cy = 8 + lh / 2 + row * lh;
                cairo_set_source_surface(cr, glyph, cx + art.left, cy + art.top);
                cairo_paint(cr);
                cairo_surface_destroy(glyph);
            }
    cairo_destroy(cr);
    write_png(sheet, path);
    cairo_surface_destroy(sheet);
}

int usage() {
    fputs("usage: kfx-glyphs FACE.font --out ROOT --images DIR --script NAME.kmv\n"
          "       kfx-glyphs FACE.font --preview SAMPLE.png\n"
          "  DIR and NAME are archive paths under ROOT, e.g. img/font/big and mvs/font-big.kmv\n",
          stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    std::string recipe = argv[1], root, images, script, preview;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--out"))
            root = argv[i + 1];
        else if (!strcmp(argv[i], "--images"))
            images = argv[i + 1];
        else if (!strcmp(argv[i], "--script"))
            script = argv[i + 1];
        else if (!strcmp(argv[i], "--preview"))
            preview = argv[i + 1];
        else
            return usage();
    }
    if (preview.empty() && (root.empty() || images.empty() || script.empty()))
        return usage();

    glyph_face face = read_face(recipe);
    face_renderer renderer(face);
    if (!preview.empty()) {
        write_preview(renderer, face, preview);
        return 0;
    }
    // A character the font lacks altogether would be drawn as its "missing" box: refused before
    // anything is written.
    for (int code : face.chars)
        if (!renderer.has_char(code))
            recipe_die(recipe + ": " + face.font_file + " has no glyph for U+" + hex2(code));
    std::string text = "// Glyph set " + face.set_name + ", drawn by kfx-glyphs from " +
                       recipe.substr(recipe.find_last_of('/') + 1) + ".\n";
    text += "glyph-set " + face.set_name + " {\n";
    text += "  -glyphwidth " + std::to_string(renderer.advance()) + " -lineheight " +
            std::to_string(face.line_height) + "\n";
    const glyph_art box = renderer.face_box();
    for (int code : face.chars) {
        // A character without ink still gets its (clear) image, so the build knows the files from
        // the recipe alone.
        glyph_art art = box;
        art.code = code;
        cairo_surface_t *surface = renderer.render(code, art);
        std::string file = images + "/" + hex2(code) + ".png";
        write_png(surface, root + "/" + file);
        cairo_surface_destroy(surface);
        text += "  " + glyph_key(code) + " display { -f " + file + " -pos " + pos_of(art) + " }\n";
    }
    text += "}\n";
    if (face.cursor) {
        glyph_art art;
        cairo_surface_t *surface = renderer.render_cursor(art);
        std::string file = images + "/cursor.png";
        write_png(surface, root + "/" + file);
        cairo_surface_destroy(surface);
        text += "\n// The blinking caret of editable text in this face.\n";
        text += "sequence " + face.set_name + "-Cursor {\n  -loop forever\n";
        text += "  display { -f " + file + " -pos " + pos_of(art) + " -dur 530ms }\n";
        text += "  delay { -dur 470ms }\n}\n";
    }
    recipe_write_file(root + "/" + script, text);
    return 0;
}

// kfx_text: glyph lookup, the layout of a display-text into glyph instances (wrapping, alignment,
// cursor), the typewriter reveal, and the label setters with their number and time formats.
// Text is UTF-8: the layout walks code points, and a glyph-set has a slot per code point it draws.
#include "kfx_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kfx_clone.h"
#include "kfx_draw.h"
#include "kfx_focus.h"
#include "kfx_game.h"
#include "kfx_mem.h"
#include "kfx_sched.h"
#include "kfx_rand.h"
#include "kfx_str.h"

namespace {

// Without wrapping a line holds this many glyphs, so no text ever breaks by width.
constexpr uint32_t UNWRAPPED_GLYPHS = 99999871;
constexpr int32_t SHOW_ALL_AT_START = 2147483647;
constexpr uint32_t SHOW_ALL = 2147483648u;
constexpr float TYPEWRITER_OFF = 0.001f;
constexpr int LAST_CODE_POINT = 0x10FFFF;
// Glyph advance and line height of a display-text whose font is not a glyph-set.
constexpr float DEFAULT_GLYPH_WIDTH = 8.0f;
constexpr float DEFAULT_LINE_HEIGHT = 14.0f;

// The one glyph node every system-font character is made from; it lives for the whole run.
kfx_node *system_glyph = nullptr;

kfx_node *system_font_glyph(int code) {
    if (!system_glyph) {
        system_glyph = kfx_node_new(NODE_DELAY);
        system_glyph->flags |= NF_INSTANCE;
    }
    system_glyph->glyph_char = static_cast<uint32_t>(code) & 0xFFu;
    return system_glyph;
}

bool has_glyph(const kfx_node *set, int code) {
    return code >= 0 && static_cast<uint32_t>(code) < set->glyphs.count && vec_get(&set->glyphs, code) != nullptr;
}

// Whitespace is ASCII (space, tab, line and page breaks), so a break point is always one byte; a
// no-break space is a glyph like any other and keeps its words together.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_space_code(uint32_t c) { return c < 128 && is_space(static_cast<char>(c)); }

kfx_node *glyph_at(const kfx_node *node, uint32_t i) { return vec_at<kfx_node>(&node->children, i); }

// Glyphs with a node from text[p] up to the next whitespace: how much room the word needs.
uint32_t word_glyphs(const kfx_node *set, const char *text, int32_t len, int32_t p) {
    uint32_t count = 0;
    for (uint32_t c; (c = text_next_char(text, len, &p)) != 0 && !is_space_code(c);)
        if (text_glyph_for(set, static_cast<int>(c))) count++;
    return count;
}

struct layout_pen {
    const kfx_node *set;
    float g;
    float x, y;
    uint32_t i;
};

void place_char(kfx_node *node, layout_pen &pen, uint32_t c) {
    uint32_t code = text_glyph_code(pen.set, static_cast<int>(c));
    if (code == ' ') {
        pen.x += pen.g;
        pen.i++;
        return;
    }
    kfx_node *glyph = text_glyph_for(pen.set, code);
    if (!glyph) return;
    // A reference has no position of its own, so a box carries the glyph's place.
    kfx_node *inst = kfx_node_is_reference(glyph) ? kfx_instantiate_wrapped(glyph) : kfx_instantiate(glyph);
    if (!inst) return;
    vec_push(&node->children, inst);
    inst->motion.start_pos.x += pen.x;
    inst->motion.start_pos.y += pen.y;
    pen.x += pen.g;
    pen.i++;
}

void place_glyphs(kfx_node *node, const kfx_node *set, float g, float lh) {
    uint32_t n = UNWRAPPED_GLYPHS;
    // A font without advance cannot divide the box into glyphs: it never wraps.
    if ((node->text_flags & TEXT_WRAP) && g > 0.0f && node->box_size.x >= g) {
        float per_line = std::floor(node->box_size.x / g);
        if (per_line < static_cast<float>(UNWRAPPED_GLYPHS)) n = static_cast<uint32_t>(per_line);
    }
    layout_pen pen = {set, g, 0.0f, 0.0f, 0};
    const char *text = node->text;
    int32_t len = node->text_len;
    int32_t p = 0;
    while (p < len && text[p]) {
        int32_t next = p;
        uint32_t c = text_next_char(text, len, &next);
        if (pen.i < n && c != '\n' && word_glyphs(set, text, len, p) <= n - pen.i) {
            place_char(node, pen, c);
            p = next;
            continue;
        }
        pen.y += lh;
        while (p < len && text[p] && is_space(text[p])) p++;
        if (p >= len || !text[p]) break;
        pen.i = 0;
        pen.x = 0.0f;
        // Placed even when its word is longer than a line: such a word is split.
        place_char(node, pen, text_next_char(text, len, &p));
    }
}

void align_glyphs(kfx_node *node, float g, float lh) {
    uint32_t count = node->children.count;
    if (count == 0) return;
    float w = node->box_size.x, h = node->box_size.y;
    uint32_t flags = node->text_flags;
    for (uint32_t first = 0; first < count;) {
        float line_y = glyph_at(node, first)->motion.start_pos.y;
        uint32_t end = first + 1;
        while (end < count && glyph_at(node, end)->motion.start_pos.y == line_y) end++;
        float fx = glyph_at(node, first)->motion.start_pos.x, lx = glyph_at(node, end - 1)->motion.start_pos.x;
        float shift;
        if (flags & TEXT_ALIGN_RIGHT)
            shift = w / 2 - g / 2 - lx;
        else if (flags & TEXT_ALIGN_LEFT)
            shift = g / 2 - w / 2 - fx;
        else
            shift = -(lx - fx) / 2 - fx;
        for (uint32_t i = first; i < end; i++) glyph_at(node, i)->motion.start_pos.x += shift;
        first = end;
    }
    float fy = glyph_at(node, 0)->motion.start_pos.y, ly = glyph_at(node, count - 1)->motion.start_pos.y;
    float shift;
    if (flags & TEXT_ALIGN_TOP)
        shift = lh / 2 - h / 2 - fy;
    else if (flags & TEXT_ALIGN_BOTTOM)
        shift = h / 2 - lh / 2 - ly;
    else
        shift = -(ly - fy) / 2 - fy;
    for (uint32_t i = 0; i < count; i++) glyph_at(node, i)->motion.start_pos.y += shift;
}

void place_cursor(kfx_node *node, float g, float lh) {
    if (!node->cursor) return;
    if (kfx_node_is_reference(node->cursor)) node->cursor = kfx_wrap_box(1, node->cursor);
    fpoint at;
    uint32_t count = node->children.count;
    uint32_t flags = node->text_flags;
    if (count > 0) {
        // The caret counts glyph instances, which leave spaces out.
        if (node->caret >= 0 && static_cast<uint32_t>(node->caret) < count) {
            at = glyph_at(node, static_cast<uint32_t>(node->caret))->motion.start_pos;
        } else {
            fpoint last = glyph_at(node, count - 1)->motion.start_pos;
            at = {last.x + g, last.y};
        }
    } else {
        float w = node->box_size.x, h = node->box_size.y;
        at.x = (flags & TEXT_ALIGN_LEFT) ? g / 2 - w / 2 : (flags & TEXT_ALIGN_RIGHT) ? w / 2 - g / 2 : 0.0f;
        at.y = (flags & TEXT_ALIGN_TOP) ? lh / 2 - h / 2 : (flags & TEXT_ALIGN_BOTTOM) ? h / 2 - lh / 2 : 0.0f;
    }
    node->cursor->motion.start_pos = at;
    node->cursor->motion.pos = at;
}

bool has_cursor_to_run(const kfx_node *node) { return (node->text_flags & TEXT_EDITABLE) && node->cursor; }

// Where the last character of the first len bytes starts, as a walk from the front finds it: a
// malformed byte is a character of its own, a whole sequence is one.
int32_t last_char_start(const char *text, int32_t len) {
    int32_t start = 0, p = 0;
    for (int32_t before = 0; text_next_char(text, len, &p) != 0; before = p) start = before;
    return start;
}

uint32_t shown_glyphs(const kfx_node *node) {
    uint32_t shown = static_cast<uint32_t>(node->glyphs_shown);
    return shown < node->children.count ? shown : node->children.count;
}

}  // namespace

uint32_t text_next_char(const char *text, int32_t len, int32_t *at) {
    int32_t p = *at;
    if (!text || p < 0 || p >= len || !text[p]) return 0;
    auto byte = [text](int32_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(p);
    if (lead < 0x80) {
        *at = p + 1;
        return lead;
    }
    // The lead byte says how many continuation bytes follow and narrows the first of them, which
    // rules out overlong forms, surrogates and code points past U+10FFFF.
    int more;
    uint32_t code;
    uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        code = lead & 0x0Fu;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        code = lead & 0x07u;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        *at = p + 1;
        return TEXT_BAD_CHAR;
    }
    int32_t q = p + 1;
    for (int k = 0; k < more; k++, q++) {
        // A NUL fails the range test, so the walk stops in front of it as at the end.
        if (q >= len || byte(q) < lo || byte(q) > hi) {
            *at = q;
            return TEXT_BAD_CHAR;
        }
        code = (code << 6) | (byte(q) & 0x3Fu);
        lo = 0x80;
        hi = 0xBF;
    }
    *at = q;
    return code;
}

int32_t text_char_count(const char *text, int32_t len) {
    int32_t count = 0;
    for (int32_t p = 0; text_next_char(text, len, &p) != 0;) count++;
    return count;
}

uint32_t text_glyph_code(const kfx_node *set, int ch) {
    if (ch < 0 || ch > LAST_CODE_POINT) return 0;
    if (set && (set->glyph_flags & GLYPH_USEGFX) && ch > 127) return 0;   // the system font is ASCII
    if (!set || (set->glyph_flags & GLYPH_USEGFX) || !(set->glyph_flags & GLYPH_FOLDCASE) || ch > 127 ||
        !std::isalpha(ch) || has_glyph(set, ch))
        return static_cast<uint32_t>(ch);
    int other = std::isupper(ch) ? std::tolower(ch) : std::toupper(ch);
    return static_cast<uint32_t>(has_glyph(set, other) ? other : ch);
}

kfx_node *text_glyph_for(const kfx_node *set, int code) {
    if (!set) return nullptr;
    if (set->glyph_flags & GLYPH_USEGFX) return system_font_glyph(code);
    uint32_t c = text_glyph_code(set, code);
    return has_glyph(set, static_cast<int>(c)) ? vec_at<kfx_node>(&set->glyphs, c) : nullptr;
}

kfx_node *text_glyph_set(const kfx_node *node) {
    kfx_node *font = node ? node->font : nullptr;
    while (font && font->kind == NODE_REFERENCE) font = font->target;
    return font && font->kind == NODE_GLYPH_SET ? font : nullptr;
}

int text_layout(kfx_node *node) {
    kfx_release_all(&node->children);
    if (!node->font) return 0;
    const kfx_node *set = text_glyph_set(node);
    float g = set ? set->glyph_width : DEFAULT_GLYPH_WIDTH;
    float lh = set ? set->line_height : DEFAULT_LINE_HEIGHT;
    if (set && node->text && node->text_len > 0) {
        place_glyphs(node, set, g, lh);
        align_glyphs(node, g, lh);
    }
    place_cursor(node, g, lh);
    return 1;
}

void text_start(kfx_node *node, kfx_frame_context *clock) {
    node->glyphs_shown = std::fabs(node->glyphs_per_second) <= TYPEWRITER_OFF ? SHOW_ALL_AT_START : 0;
    text_layout(node);
    if (has_cursor_to_run(node)) node_start(node->cursor, clock);
    nodes_start_all(&node->children, clock);
}

void text_update(kfx_node *node, kfx_frame_context *clock) {
    if (node_timed_rule(node, clock)) return;
    if (std::fabs(node->glyphs_per_second) <= TYPEWRITER_OFF) {
        node->glyphs_shown = static_cast<int32_t>(SHOW_ALL);
    } else {
        uint32_t since = clock->now > node->motion.t_start ? clock->now - node->motion.t_start : 0;
        double count = std::floor(static_cast<double>(node->glyphs_per_second) * since * 0.001 + 0.5);
        // Kept in 32 bits as the unsigned comparison with the glyph count reads it.
        if (count < -2147483648.0) count = -2147483648.0;
        if (count > 4294967295.0) count = 4294967295.0;
        node->glyphs_shown = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(count)));
    }
    if (node->text_flags & TEXT_EDITABLE) focus_note_text_entry();   // Enter and Space are its own
    if (has_cursor_to_run(node)) node_update(node->cursor, clock);
    nodes_update_all(&node->children, clock);
}

void text_draw(kfx_node *node, draw_target *target) {
    const kfx_node *set = text_glyph_set(node);
    uint32_t shown = shown_glyphs(node);
    if (set && (set->glyph_flags & GLYPH_USEGFX)) {
        const placement *top = placement_top();
        for (uint32_t i = 0; i < shown; i++) {
            const kfx_node *glyph = glyph_at(node, i);
            if (!glyph) continue;
            draw_char(static_cast<uint8_t>(glyph->glyph_char), top->x + glyph->motion.start_pos.x,
                      top->y + glyph->motion.start_pos.y, target, set->color, top->layer, top->alpha);
        }
    } else {
        nodes_draw(&node->children, target, shown);
    }
    if (has_cursor_to_run(node)) node_draw(node->cursor, target);
}

void text_set(kfx_node *node, const char *s) {
    if (!node) return;
    if (s != node->text || !s) {
        if (str_cmp(s, node->text) == 0) return;
        char *copy = str_dup(s);
        mem_free(node->text);
        node->text = copy;
    }
    node->text_len = static_cast<int32_t>(str_len(node->text));
    node->caret = text_char_count(node->text, node->text_len);
    text_layout(node);
}

void text_refresh(kfx_node *node) {
    if (node) text_set(node, node->text);
}

void text_delete_back(kfx_node *node, int k) {
    if (!node) return;
    int32_t len = node->text ? node->text_len : 0;
    for (int removed = 0; removed < k && len > 0; removed++) {
        len = last_char_start(node->text, len);
        if (node->caret > 0) node->caret--;
    }
    node->text_len = len;
    if (node->text) node->text[node->text_len] = '\0';
    text_layout(node);
}

void text_append_char(kfx_node *node, int ch) {
    if (!node || ch < 1 || ch > 127) return;
    char tail[2] = {static_cast<char>(ch), '\0'};
    char *longer = str_join(node->text ? node->text : "", tail, static_cast<const char *>(nullptr));
    text_set(node, longer);
    mem_free(longer);
}

void text_set_int(kfx_node *node, int32_t value, const char *format) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format ? format : "%d", value);
    text_set(node, buf);
}

void text_set_uint(kfx_node *node, uint32_t value, const char *format) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format ? format : "%u", value);
    text_set(node, buf);
}

void text_set_duration(kfx_node *node, uint32_t ms) {
    char buf[32];
    uint32_t h = kfx_ms_hours(ms), m = kfx_ms_minutes(ms), s = kfx_ms_seconds(ms);
    std::snprintf(buf, sizeof buf, "%uh %um %us", h, m, s);
    const char *shown = buf;
    if (h == 0) {
        shown = std::strstr(shown, "h ") + 2;
        if (m == 0) shown = std::strstr(shown, "m ") + 2;
    }
    text_set(node, shown);
}

void text_set_clock(kfx_node *node, uint32_t ms) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", kfx_ms_hours(ms), kfx_ms_minutes(ms), kfx_ms_seconds(ms));
    text_set(node, buf);
}

// JSON rendering of loaded movie nodes for kfx-lint --dump. Floats are written with nine
// significant digits, which is enough to read back the exact 32-bit value the engine holds.
#include "kfx_lint_dump.h"
#include <cmath>
#include <cstring>

namespace {

// Writes indented JSON by hand: every value must be preceded by next() or key(), and a nested
// object or array is opened right after its key. A single `first` flag serves all depths because a
// container that closes has itself just been written as a member of its parent. That is why
// close() leaves the flag false, so the parent's next member gets its comma.
struct json_writer {
    FILE *out;
    int depth = 0;
    bool first = true;   // no member written yet at this depth

    void newline() {
        std::fputc('\n', out);
        for (int i = 0; i < depth; i++) std::fputs("  ", out);
    }
    void open(char c) {
        std::fputc(c, out);
        depth++;
        first = true;
    }
    // Depth drops before the newline, so the closing bracket lines up with its opening line. A
    // container with no members closes on the same line as "[]" or "{}".
    void close(char c) {
        depth--;
        if (!first) newline();
        std::fputc(c, out);
        first = false;
    }
    // Starts the next element of an array or the next member of an object.
    void next() {
        // The comma goes before the newline, so every element starts on its own line at the
        // current depth and no element is followed by a trailing comma.
        if (!first) std::fputc(',', out);
        newline();
        first = false;
    }
    void key(const char *k) {
        next();
        string(k);
        std::fputs(": ", out);
    }
    void string(const char *s) {
        if (!s) {
            std::fputs("null", out);
            return;
        }
        std::fputc('"', out);
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
            if (*p == '"' || *p == '\\') std::fprintf(out, "\\%c", *p);
            else if (*p == '\n') std::fputs("\\n", out);
            else if (*p == '\t') std::fputs("\\t", out);
            else if (*p == '\r') std::fputs("\\r", out);
            else if (*p < 0x20 || *p >= 0x7F) std::fprintf(out, "\\u%04x", *p);
            else std::fputc(*p, out);
        }
        std::fputc('"', out);
    }
    // JSON has no NaN or infinity, so NaN is written as null and infinities as an out-of-range
    // literal. With %.9g, a float 0.1 shows as 0.100000001, the exact stored value rather than the
    // rounded text of the script.
    void number(double v) {
        if (std::isnan(v)) std::fputs("null", out);
        else if (std::isinf(v)) std::fputs(v > 0 ? "1e999" : "-1e999", out);
        else std::fprintf(out, "%.9g", v);
    }
    void integer(long long v) { std::fprintf(out, "%lld", v); }
    // Points stay on one line as [x, y], with no newline or depth change, so they need no open()
    // or close().
    void point(fpoint p) {
        std::fputc('[', out);
        number(p.x);
        std::fputs(", ", out);
        number(p.y);
        std::fputc(']', out);
    }

    void field(const char *k, const char *s) { key(k); string(s); }
    void field_f(const char *k, double v) { key(k); number(v); }
    void field_i(const char *k, long long v) { key(k); integer(v); }
    void field_p(const char *k, fpoint p) { key(k); point(p); }
};

// dump_node and the helpers below call one another, since boxes, containers and glyph sets hold
// nodes of their own.
void dump_node(json_writer &w, const kfx_node *n);

void dump_node_field(json_writer &w, const char *k, const kfx_node *n) {
    w.key(k);
    dump_node(w, n);
}

// The list must not be null. An empty list prints as "[]", and each element goes through
// dump_node, so a null entry prints as null.
void dump_node_list(json_writer &w, const char *k, const vec *v) {
    w.key(k);
    w.open('[');
    for (uint32_t i = 0; i < v->count; i++) {
        w.next();
        dump_node(w, vec_at<kfx_node>(v, i));
    }
    w.close(']');
}

// Randomizer parameters are colours or whole milliseconds for some targets, floats for the rest.
bool rnd_params_are_integers(int target) {
    switch (target) {
    case RND_COLOR:
    case RND_COLOR_TO:
    case RND_COLOR_FROM:
    case RND_DURATION:
    case RND_START_OFFSET:
        return true;
    default:
        return false;
    }
}

// The randomizers form a chain linked through next, ending at null. No randomizers gives "[]".
void dump_randomizers(json_writer &w, const kfx_randomizer *chain) {
    w.key("randomizers");
    w.open('[');
    for (const kfx_randomizer *r = chain; r; r = r->next) {
        w.next();
        w.open('{');
        w.field_i("target", r->target);
        w.field_i("generator", r->generator);
        const kfx_word params[] = {r->a, r->b, r->c, r->d};
        const char *names[] = {"a", "b", "c", "d"};
        for (int i = 0; i < 4; i++) {
            // The four parameters hold the same word under two readings. The target decides,
            // through rnd_params_are_integers, whether the unsigned or the float reading is
            // written, and all four use the same one.
            if (rnd_params_are_integers(r->target)) w.field_i(names[i], params[i].u);
            else w.field_f(names[i], params[i].f);
        }
        w.close('}');
    }
    w.close(']');
}

// Vectors are written as [x, y]. Times and the frozen flag are written as integers, and the rest
// as floats.
void dump_motion(json_writer &w, const kfx_motion &m) {
    w.key("motion");
    w.open('{');
    w.field_p("start_pos", m.start_pos);
    w.field_p("pos", m.pos);
    w.field_p("start_vel", m.start_vel);
    w.field_p("vel", m.vel);
    w.field_p("gravity", m.gravity);
    w.field_p("force", m.force);
    w.field_f("start_angle", m.start_angle);
    w.field_f("angle", m.angle);
    w.field_f("spin", m.spin);
    w.field_i("t_start", m.t_start);
    w.field_i("t_last", m.t_last);
    w.field_f("mass", m.mass);
    w.field_f("radius", m.radius);
    w.field_i("frozen", m.frozen);
    w.close('}');
}

// Sequence and parallel nodes share these fields. Sequence writes its current index before calling
// this.
void dump_container(json_writer &w, const kfx_node *n) {
    w.field_i("choose_k", n->choose_k);
    w.field_i("loops", n->loops);
    w.field_i("loops_done", n->loops_done);
    w.field_i("shuffle", n->shuffle);
    dump_node_list(w, "children", &n->children);
    dump_node_field(w, "cargo", n->cargo);
}

void dump_segments(json_writer &w, const vec *segments) {
    w.key("segments");
    w.open('[');
    for (uint32_t i = 0; i < segments->count; i++) {
        // Each segment becomes one flat array of six numbers: c1.x, c1.y, c2.x, c2.y, end.x,
        // end.y. It is written straight to the stream, so next() gives it a line but the numbers
        // inside carry no indentation.
        const auto *s = static_cast<const kfx_bezier_segment *>(vec_rec(segments, i, sizeof(kfx_bezier_segment)));
        const float v[6] = {s->c1.x, s->c1.y, s->c2.x, s->c2.y, s->end.x, s->end.y};
        w.next();
        std::fputc('[', w.out);
        for (int k = 0; k < 6; k++) {
            if (k) std::fputs(", ", w.out);
            w.number(v[k]);
        }
        std::fputc(']', w.out);
    }
    w.close(']');
}

void dump_glyphs(json_writer &w, const vec *glyphs) {
    w.key("glyphs");
    w.open('{');
    // The glyph table is indexed by character code and skips empty slots. The object keys are
    // therefore the decimal indices of the glyphs present, so a glyph at slot 65 is written under
    // "65" and the missing codes do not appear.
    for (uint32_t i = 0; i < glyphs->count; i++) {
        const kfx_node *g = vec_at<kfx_node>(glyphs, i);
        if (!g) continue;
        char code[16];
        std::snprintf(code, sizeof code, "%u", i);
        dump_node_field(w, code, g);
    }
    w.close('}');
}

void dump_kind_fields(json_writer &w, const kfx_node *n) {
    // Each case writes only the fields of its own kind after the common ones from dump_node. A
    // delay has none beyond those.
    switch (n->kind) {
    case NODE_REFERENCE:
        // The target is another tree (or this one): only its name is written.
        w.field("target", n->target ? n->target->name : nullptr);
        w.field_i("owns_target", n->owns_target);
        break;
    case NODE_BOX:
        w.field_i("borrowed", n->borrowed);
        dump_node_field(w, "child", n->child);
        dump_node_field(w, "cargo", n->cargo);
        break;
    case NODE_PARALLEL:
        dump_container(w, n);
        break;
    case NODE_FORK:
        w.field_i("count", n->count);
        dump_node_list(w, "children", &n->children);
        break;
    case NODE_MOUSE_ACTION:
        w.field_p("hit_size", n->hit_size);
        w.field_i("topleft", n->topleft);
        w.field_i("auto_toggle", n->auto_toggle);
        w.field_i("state", n->state);
        w.field_i("toggle_set", n->toggle_set);
        dump_node_list(w, "children", &n->children);
        dump_node_field(w, "cargo", n->cargo);
        break;
    case NODE_SEQUENCE:
        w.field_i("current", n->current);
        dump_container(w, n);
        break;
    case NODE_DISPLAY:
        w.key("surface");
        // A surface is a loaded resource with no JSON form, so only whether it exists is written:
        // true or null.
        std::fputs(n->surface ? "true" : "null", w.out);
        w.field("file", n->file);
        w.field_i("salpha", n->salpha);
        w.field_i("topleft", n->topleft);
        w.field_i("blend", n->blend);
        w.field_f("prerotate", n->prerotate);
        w.field_p("prescale", n->prescale);
        break;
    case NODE_FILL_RECT:
        w.field_i("color", n->color);
        w.field_p("size", n->size);
        w.field_i("fill_flags", n->fill_flags);
        break;
    case NODE_REPORT:
        w.field("command", n->command);
        w.key("callback");
        // A callback is shown only as present (true) or absent (null), like the surface.
        std::fputs(n->callback ? "true" : "null", w.out);
        w.key("args");
        // The three arguments are widened to long long so that %lld prints them whatever their
        // stored width.
        std::fprintf(w.out, "[%lld, %lld, %lld]", static_cast<long long>(n->args[0]),
                     static_cast<long long>(n->args[1]), static_cast<long long>(n->args[2]));
        break;
    case NODE_CARGO:
        dump_node_list(w, "entries", &n->entries);
        break;
    case NODE_TWEEN_LINEAR:
        w.field_p("to", n->to);
        dump_node_list(w, "children", &n->children);
        dump_node_field(w, "cargo", n->cargo);
        break;
    case NODE_TWEEN_BEZIER:
        w.field_i("g0_continuous", n->g0_continuous);
        w.field_i("g1_continuous", n->g1_continuous);
        w.field_i("c0_continuous", n->c0_continuous);
        w.field_i("c1_continuous", n->c1_continuous);
        dump_segments(w, &n->segments);
        w.field_f("t0", n->t0);
        dump_node_list(w, "children", &n->children);
        dump_node_field(w, "cargo", n->cargo);
        break;
    case NODE_TWEEN_ALPHA:
        w.field_f("from", n->alpha_from);
        w.field_f("to", n->alpha_to);
        dump_node_list(w, "children", &n->children);
        dump_node_field(w, "cargo", n->cargo);
        break;
    case NODE_TWEEN_COLOR:
        w.field_i("from", n->color_from);
        w.field_i("to", n->color_to);
        w.field_i("now_color", n->now_color);
        dump_node_list(w, "children", &n->children);
        dump_node_field(w, "cargo", n->cargo);
        break;
    case NODE_DELAY:
        break;
    case NODE_GLYPH_SET:
        w.field_i("glyph_flags", n->glyph_flags);
        w.field_i("color", n->color);
        w.field_f("glyph_width", n->glyph_width);
        w.field_f("line_height", n->line_height);
        dump_glyphs(w, &n->glyphs);
        break;
    case NODE_DISPLAY_TEXT:
        w.field_i("text_flags", n->text_flags);
        w.field("text", n->text);
        w.field_i("text_len", n->text_len);
        w.field_p("box_size", n->box_size);
        dump_node_field(w, "font", n->font);
        dump_node_field(w, "cursor", n->cursor);
        w.field_i("caret", n->caret);
        w.field_i("glyphs_shown", n->glyphs_shown);
        w.field_f("glyphs_per_second", n->glyphs_per_second);
        dump_node_list(w, "children", &n->children);
        break;
    case NODE_SOUND:
        w.field("snd_name", n->snd_name);
        w.field_i("snd_index", n->snd_index);
        w.field_i("snd_index_valid", n->snd_index_valid);
        w.field("file", n->file);
        w.field_i("channel", n->channel);
        w.field_f("volume", n->volume);
        w.field_i("loops", n->loops);
        w.field_i("coalesce", n->coalesce);
        break;
    case NODE_MUSIC:
        w.field("file", n->file);
        w.field_f("volume", n->volume);
        w.field_i("start_offset", n->start_offset);
        w.field_i("fade_in", n->fade_in);
        w.field_i("fade_out", n->fade_out);
        w.field_i("cycle", n->cycle);
        break;
    case NODE_WAIT:
        w.field("command", n->command);
        break;
    }
}

// The common fields come first for every kind, in a fixed order, and the kind-specific ones follow
// inside the same object. A null node prints as a bare null with no braces.
void dump_node(json_writer &w, const kfx_node *n) {
    if (!n) {
        std::fputs("null", w.out);
        return;
    }
    w.open('{');
    w.field("kind", kfx_node_kind_name(n->kind));
    w.field("name", n->name);
    dump_motion(w, n->motion);
    w.field_i("duration", n->duration);
    w.field_i("z", n->z);
    w.field_f("alpha", n->alpha);
    w.field_i("flags", n->flags);
    dump_randomizers(w, n->randomizers);
    w.field_i("overshoot", n->overshoot);
    w.field_i("glyph_char", n->glyph_char);
    dump_kind_fields(w, n);
    w.close('}');
}

}  // namespace

// A null list or an empty list both give "[]". The trailing newline ends the output, since close()
// writes none after the last bracket.
void lint_dump_nodes(FILE *out, const vec *list) {
    json_writer w{out};
    w.open('[');
    // The null check sits in the loop condition so that a null list still produces a valid, empty
    // array.
    for (uint32_t i = 0; list && i < list->count; i++) {
        w.next();
        dump_node(w, vec_at<kfx_node>(list, i));
    }
    w.close(']');
    std::fputc('\n', out);
}

/* The movie script parser: builds node trees from the scanner's tokens. Each element takes only
   its own attributes, before its child items; a syntax error records "syntax error" and, when an
   enclosing element is open where one of its attributes could start, names that element, and the
   whole script is rejected. */

%define api.prefix {movie_}
%expect 0

%code requires {
#include <cstdint>
#include "kfx_node.h"
#include "kfx_vec.h"

// What an attribute carries from its grammar rule to the node it applies to.
struct movie_attr {
    int id;                  // the attribute's token
    int32_t i;               // integer forms (loop counts, glyph codes, blend values)
    uint32_t u;              // booleans, colours and milliseconds
    float f;                 // numbers
    fpoint p;                // points
    char *s;                 // owned: file names, commands, text
    kfx_randomizer *rnd;     // owned: a random form instead of a value
    vec *pts;                // owned: control points (fpoint records)
    kfx_node *node;          // owned: a cursor or a glyph
};
}

%code {
#include <cmath>
#include <cstring>
#include "kfx_diag.h"
#include "kfx_mem.h"
#include "kfx_movie_load.h"
#include "kfx_str.h"

// The stack grows from 200 entries by doubling up to 10000, through the engine's pool.
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define YYMALLOC mem_alloc
#define YYFREE mem_free
// The parser's own wording for a full stack.
#define YY_(msgid) movie_message(msgid)

int movie_lex();
static void movie_error(const char *message) { movie_parse_error(message); }

namespace {

const char *movie_message(const char *msgid) {
    return std::strcmp(msgid, "memory exhausted") == 0 ? "parser stack overflow" : msgid;
}

movie_attr attr_of(int id) {
    movie_attr a{};
    a.id = id;
    return a;
}

void attr_free(movie_attr *a) {
    mem_free(a->s);
    kfx_randomizers_free(a->rnd);
    vec_destroy(a->pts);
    kfx_node_free_definition(a->node);
    a->s = nullptr;
    a->rnd = nullptr;
    a->pts = nullptr;
    a->node = nullptr;
}

// Conversions of scanned floats. Out-of-range values saturate rather than being undefined; in
// range they truncate toward zero like the engine's C casts, and narrower integers keep the low bits.
int64_t trunc_i64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}
int16_t to_i16(float v) { return static_cast<int16_t>(trunc_i64(v)); }
int32_t to_i32(float v) { return static_cast<int32_t>(trunc_i64(v)); }
uint32_t ms_of(double v) { return static_cast<uint32_t>(trunc_i64(v)); }
uint32_t ms_of_seconds(float s) { return ms_of(static_cast<double>(s) * 1000.0); }
// Random duration bounds: the nearest whole millisecond, halves up.
uint32_t ms_rounded(float v) { return ms_of(std::floor(static_cast<double>(v) + 0.5)); }

kfx_randomizer *rnd_of(int generator, float a, float b, float c, float d) {
    kfx_randomizer *r = kfx_randomizer_new(0, generator);
    r->a.f = a;
    r->b.f = b;
    r->c.f = c;
    r->d.f = d;
    return r;
}

kfx_randomizer *rnd_colors(uint32_t lo, uint32_t hi) {
    kfx_randomizer *r = kfx_randomizer_new(0, GEN_RANGE);
    r->a.u = lo;
    r->b.u = hi;
    return r;
}

void set_flag(kfx_node *n, uint32_t bit, uint32_t on) {
    if (on) n->flags |= bit;
    else n->flags &= ~bit;
}

void set_bit(uint32_t *field, uint32_t bit, uint32_t on) {
    if (on) *field |= bit;
    else *field &= ~bit;
}

void replace_string(char **field, char **value) {
    mem_free(*field);
    *field = *value;
    *value = nullptr;
}

void replace_node(kfx_node **field, kfx_node **value) {
    kfx_node_free_definition(*field);
    *field = *value;
    *value = nullptr;
}

// The randomizer target a random form of an attribute feeds, by element.
int rnd_target(int id, const kfx_node *n) {
    switch (id) {
    case A_DUR: return RND_DURATION;
    case A_POS: return RND_POS;
    case A_VELOCITY: return RND_VELOCITY;
    case A_GRAVITY: return RND_GRAVITY;
    case A_COLOR: return RND_COLOR;
    case A_T0: return RND_T0;
    case A_START_OFFSET: return RND_START_OFFSET;
    case A_FROM:
        return n->kind == NODE_TWEEN_ALPHA ? RND_ALPHA_FROM
             : n->kind == NODE_TWEEN_COLOR ? RND_COLOR_FROM : RND_POS;
    case A_TO:
        return n->kind == NODE_TWEEN_ALPHA ? RND_ALPHA_TO
             : n->kind == NODE_TWEEN_COLOR ? RND_COLOR_TO : RND_TO;
    default: return 0;
    }
}

void apply_random(kfx_node *n, movie_attr *a) {
    kfx_randomizer *r = a->rnd;
    a->rnd = nullptr;
    r->target = static_cast<uint8_t>(rnd_target(a->id, n));
    if (r->target == RND_DURATION || r->target == RND_START_OFFSET) {
        r->a.u = ms_rounded(r->a.f);
        r->b.u = ms_rounded(r->b.f);
    }
    kfx_node_append_randomizer(n, r);
}

void set_segments(kfx_node *n, const vec *pts) {
    vec_release(&n->segments);
    n->segments.step = 4;
    for (uint32_t i = 0; i + 3 <= pts->count; i += 3) {
        // A trailing one or two points make no complete segment and are left out.
        kfx_bezier_segment seg;
        std::memcpy(&seg.c1, vec_rec(pts, i, sizeof(fpoint)), sizeof(fpoint));
        std::memcpy(&seg.c2, vec_rec(pts, i + 1, sizeof(fpoint)), sizeof(fpoint));
        std::memcpy(&seg.end, vec_rec(pts, i + 2, sizeof(fpoint)), sizeof(fpoint));
        vec_push_rec(&n->segments, &seg, sizeof seg);
    }
}

// Applies one attribute to the node of the element it was written in; takes over what it owns.
// The grammar lets each element take only its own attributes, so every case here meets only the
// kinds that accept it.
void apply_attr(kfx_node *n, movie_attr *a) {
    if (a->rnd) {
        apply_random(n, a);
        return;
    }
    switch (a->id) {
    case A_DUR: n->duration = a->u; break;
    case A_Z: n->z = to_i16(a->f); break;
    case A_POS:
        n->motion.start_pos = n->motion.pos = a->p;
        break;
    case A_VELOCITY:
        n->motion.start_vel = n->motion.vel = a->p;
        break;
    case A_GRAVITY: n->motion.gravity = a->p; break;
    case A_MASS: n->motion.mass = a->f; break;
    case A_ABS: set_flag(n, NF_ABS, a->u); break;
    case A_BUSY: set_flag(n, NF_BUSY, a->u); break;
    case A_CALM: set_flag(n, NF_CALM, a->u); break;
    case A_CALM_AT:
        n->calm_at = a->p;
        set_flag(n, NF_CALM_AT, 1);
        break;
    case A_MONAD: set_flag(n, NF_MONAD, a->u); break;
    case A_USE_ACTION_CLOCK: set_flag(n, NF_ACTION_CLOCK, a->u); break;
    case A_LOOP: n->loops = static_cast<int16_t>(a->i); break;
    case A_CHOOSEK: n->choose_k = to_i32(a->f); break;
    case A_SHUFFLE: n->shuffle = static_cast<int32_t>(a->u); break;
    case A_COUNT: n->count = to_i32(a->f); break;
    case A_RECT:
        if (n->kind == NODE_MOUSE_ACTION) n->hit_size = a->p;
        else if (n->kind == NODE_FILL_RECT) n->size = a->p;
        else n->box_size = a->p;
        break;
    case A_TOPLEFT:
        if (n->kind == NODE_FILL_RECT) set_bit(&n->fill_flags, FILL_TOPLEFT, a->u);
        else n->topleft = static_cast<int32_t>(a->u);
        break;
    case A_AUTO_TOGGLE: n->auto_toggle = static_cast<int32_t>(a->u); break;
    case A_F: replace_string(&n->file, &a->s); break;
    case A_SALPHA:
        if (n->kind == NODE_DISPLAY) n->salpha = static_cast<int32_t>(a->u);
        break;
    case KW_BLEND_ADDITIVE:   // any of the three blend keywords
        if (n->kind == NODE_FILL_RECT) n->fill_flags |= static_cast<uint32_t>(a->i) << FILL_BLEND_SHIFT;
        else n->blend |= static_cast<uint32_t>(a->i);
        break;
    case A_PREROTATE: n->prerotate = a->f; break;
    case A_PRESCALE: n->prescale = a->p; break;
    case A_COLOR: n->color = a->u; break;
    case A_FILL: set_bit(&n->fill_flags, FILL_FILLED, a->u); break;
    case A_CMD: replace_string(&n->command, &a->s); break;
    case A_FROM:
        if (n->kind == NODE_TWEEN_ALPHA) {
            n->alpha_from = n->alpha = a->f;
        } else if (n->kind == NODE_TWEEN_COLOR) {
            n->color_from = n->now_color = a->u;
        } else {
            n->motion.start_pos = n->motion.pos = a->p;
        }
        break;
    case A_TO:
        if (n->kind == NODE_TWEEN_ALPHA) n->alpha_to = a->f;
        else if (n->kind == NODE_TWEEN_COLOR) n->color_to = a->u;
        else n->to = a->p;
        break;
    case A_T0: n->t0 = a->f; break;
    case A_CONTROL_POINTS: set_segments(n, a->pts); break;
    case A_G0_CONTINUOUS: n->g0_continuous = a->u ? 1 : 0; break;
    case A_G1_CONTINUOUS: n->g1_continuous = a->u ? 1 : 0; break;
    case A_C0_CONTINUOUS: n->c0_continuous = a->u ? 1 : 0; break;
    case A_C1_CONTINUOUS:
        n->c1_continuous = static_cast<int32_t>((static_cast<uint32_t>(n->c1_continuous) & ~1u) | (a->u & 1u));
        break;
    case A_VOL: n->volume = a->f; break;
    case A_CHANNEL: n->channel = static_cast<uint8_t>(trunc_i64(a->f)); break;
    case A_COALESCE: n->coalesce = a->u; break;
    case A_START_OFFSET: n->start_offset = a->u; break;
    case A_FADE_IN: n->fade_in = a->u; break;
    case A_FADE_OUT: n->fade_out = a->u; break;
    case A_CYCLE: n->cycle = static_cast<int16_t>(a->i); break;
    case A_TEXT:
        replace_string(&n->text, &a->s);
        n->text_len = static_cast<int32_t>(str_len(n->text));
        n->caret = n->text_len;   // the caret follows every replacement of the text
        break;
    case A_GLYPHS_PER_SECOND: n->glyphs_per_second = a->f; break;
    case A_WRAP: set_bit(&n->text_flags, TEXT_WRAP, a->u); break;
    case A_EDITABLE: set_bit(&n->text_flags, TEXT_EDITABLE, a->u); break;
    case A_ALIGNLEFT: set_bit(&n->text_flags, TEXT_ALIGN_LEFT, a->u); break;
    case A_ALIGNRIGHT: set_bit(&n->text_flags, TEXT_ALIGN_RIGHT, a->u); break;
    case A_VALIGNTOP: set_bit(&n->text_flags, TEXT_ALIGN_TOP, a->u); break;
    case A_VALIGNBOTTOM: set_bit(&n->text_flags, TEXT_ALIGN_BOTTOM, a->u); break;
    case A_ALIGNCENTER: n->text_flags &= ~(TEXT_ALIGN_LEFT | TEXT_ALIGN_RIGHT); break;
    case A_VALIGNCENTER: n->text_flags &= ~(TEXT_ALIGN_TOP | TEXT_ALIGN_BOTTOM); break;
    case A_CURSOR: replace_node(&n->cursor, &a->node); break;
    case A_GLYPHWIDTH: n->glyph_width = a->f; break;
    case A_LINEHEIGHT: n->line_height = a->f; break;
    case A_FOLDCASE: set_bit(&n->glyph_flags, GLYPH_FOLDCASE, a->u); break;
    case A_USEGFX: set_bit(&n->glyph_flags, GLYPH_USEGFX, a->u); break;
    case GLYPH_CODE: {
        kfx_node_glyph_slots(n, static_cast<uint32_t>(a->i) + 1);
        kfx_node *old = vec_at<kfx_node>(&n->glyphs, static_cast<uint32_t>(a->i));
        kfx_node_free_definition(old);
        vec_set(&n->glyphs, static_cast<uint32_t>(a->i), a->node);
        a->node = nullptr;
        break;
    }
    default: break;
    }
    attr_free(a);
}

// Parallel, sequence, mouse-action and the tweens take cargo out of their items: the last cargo
// becomes the node's cargo, earlier ones are dropped, the other items stay children in order.
bool takes_cargo(const kfx_node *n) {
    switch (n->kind) {
    case NODE_PARALLEL:
    case NODE_SEQUENCE:
    case NODE_MOUSE_ACTION:
    case NODE_TWEEN_LINEAR:
    case NODE_TWEEN_BEZIER:
    case NODE_TWEEN_ALPHA:
    case NODE_TWEEN_COLOR:
        return true;
    default:
        return false;
    }
}

kfx_node *finish_container(kfx_node *n, char *name, vec *items) {
    for (uint32_t i = 0; i < items->count; i++) {
        kfx_node *item = vec_at<kfx_node>(items, i);
        if (takes_cargo(n) && kfx_node_is_cargo(item)) {
            kfx_node_free_definition(n->cargo);
            n->cargo = item;
        } else {
            kfx_node_add_child(n, item);
        }
    }
    vec_destroy(items);
    n->name = name;
    return n;
}

kfx_node *finish_cargo(char *name, vec *items) {
    kfx_node *n = kfx_node_new(NODE_CARGO);
    for (uint32_t i = 0; i < items->count; i++) {
        kfx_node *item = vec_at<kfx_node>(items, i);
        if (!kfx_node_is_reference(item)) movie_parse_error("Movies not allowed in cargo. Use $references instead.");
        vec_push(&n->entries, item);
    }
    vec_destroy(items);
    n->name = name;
    return n;
}

kfx_node *finish_single(kfx_node *n, char *name, kfx_node **slot, kfx_node *item) {
    *slot = item;
    n->name = name;
    return n;
}

kfx_node *finish_leaf(kfx_node *n, char *name) {
    n->name = name;
    return n;
}

// An error inside an element's body: name the element and give up on the script. The symbols of
// the rule that stops the parse are not released by the parser, so release them here.
void element_error(const char *message, char *name, kfx_node *partial) {
    movie_parse_error(message);
    mem_free(name);
    kfx_node_free_definition(partial);
}

}  // namespace
}

%union {
    float num;
    uint32_t u;
    char *str;
    kfx_node *node;
    vec *list;               // nodes
    vec *pts;                // fpoint records
    fpoint pt;
    kfx_randomizer *rnd;
    movie_attr attr;
}

%token <num> NUMBER DURATION_MS DURATION_S
%token <u> BOOL COLOR GLYPH_CODE
%token <str> STRING REF DASH_WORD WORD DOC_COMMENT
%token FOREVER HIGHLANDER KW_BLEND_ADDITIVE KW_BLEND_DODGE KW_BLEND_MULTIPLY
%token PARALLEL SEQUENCE BOX FORK CARGO MOUSE_ACTION GLYPH_SET DISPLAY_TEXT DISPLAY FILL_RECT
%token REPORT WAIT DELAY SOUND MUSIC TWEEN_LINEAR TWEEN_BEZIER TWEEN_ALPHA TWEEN_COLOR
%token RANDOM_ON_CIRCLE RANDOM_IN_CIRCLE RANDOM_IN_CIRCLES RANDOM_ON_ELLIPSE RANDOM_IN_ELLIPSE
%token RANDOM_IN_ELLIPSES RANDOM_SCALE RANDOM_RANGE
%token A_F A_FILL A_DUR A_Z A_T0 A_VOL A_POS A_VELOCITY A_FROM A_TO A_CONTROL_POINTS V2
%token A_USE_ACTION_CLOCK A_MONAD A_G0_CONTINUOUS A_G1_CONTINUOUS A_C0_CONTINUOUS
%token A_C1_CONTINUOUS A_PREROTATE A_PRESCALE A_LOOP A_CYCLE A_FADE_IN A_FADE_OUT
%token A_START_OFFSET A_CHANNEL A_SHUFFLE A_COALESCE A_CHOOSEK A_COUNT A_GRAVITY A_ABS
%token A_BUSY A_CALM A_CALM_AT
%token A_TOPLEFT A_AUTO_TOGGLE A_SALPHA A_MASS A_RECT A_COLOR A_CMD A_FOLDCASE A_GLYPHWIDTH
%token A_GLYPHS_PER_SECOND A_LINEHEIGHT A_TEXT A_ALIGNRIGHT A_ALIGNLEFT A_ALIGNCENTER
%token A_VALIGNTOP A_VALIGNBOTTOM A_VALIGNCENTER A_USEGFX A_WRAP A_EDITABLE A_CURSOR
%token A_DEFAULTGLYPH

%type <list> script items
%type <pts> points
%type <node> item element
%type <node> parallel_attrs sequence_attrs box_attrs fork_attrs mouse_attrs linear_attrs
%type <node> bezier_attrs alpha_attrs tcolor_attrs glyphset_attrs dtext_attrs display_attrs
%type <node> fill_attrs report_attrs wait_attrs sound_attrs music_attrs
%type <str> opt_name
%type <pt> point
%type <rnd> random_point random_number random_color
%type <u> ms_value
%type <attr> container_attr box_attr fork_attr mouse_attr linear_attr bezier_attr alpha_attr
%type <attr> tcolor_attr glyphset_attr dtext_attr display_attr fill_attr report_attr wait_attr
%type <attr> delay_attr sound_attr music_attr
%type <attr> a_busy a_calm a_calm_at
%type <attr> a_dur a_z a_pos a_velocity a_gravity a_abs a_mass a_monad a_clock a_loop a_choosek
%type <attr> a_shuffle a_count a_rect a_topleft a_auto_toggle a_f a_salpha a_blend a_prerotate
%type <attr> a_prescale a_color a_fill a_cmd a_from_point a_to_point a_from_number a_to_number
%type <attr> a_from_color a_to_color a_t0 a_control_points a_g0 a_g1 a_c0 a_c1 a_vol a_channel
%type <attr> a_coalesce a_start_offset a_fade_in a_fade_out a_cycle a_text a_gps a_wrap
%type <attr> a_editable a_alignleft a_alignright a_aligncenter a_valigntop a_valignbottom
%type <attr> a_valigncenter a_cursor a_glyphwidth a_lineheight a_foldcase a_usegfx a_glyph

%destructor { mem_free($$); } <str>
%destructor { kfx_node_free_definition($$); } <node>
%destructor { movie_free_list($$); } <list>
%destructor { vec_destroy($$); } <pts>
%destructor { kfx_randomizers_free($$); } <rnd>
%destructor { attr_free(&$$); } <attr>

%start start

%%

start
    : script                { vec_move_append($1, &movie_parse_result); vec_destroy($1); }
    ;

script
    : item                  { $$ = vec_new(); vec_push($$, $1); }
    | script item           { $$ = $1; vec_push($$, $2); }
    ;

item
    : element               { $$ = $1; }
    | DOC_COMMENT element   { mem_free($1); $$ = $2; }
    | REF                   { $$ = kfx_node_new(NODE_REFERENCE); $$->name = $1; }
    ;

items
    : item                  { $$ = vec_new(); vec_push($$, $1); }
    | items item            { $$ = $1; vec_push($$, $2); }
    ;

opt_name
    : %empty                { $$ = nullptr; }
    | WORD                  { $$ = $1; }
    ;

element
    : PARALLEL opt_name '{' parallel_attrs items '}'      { $$ = finish_container($4, $2, $5); }
    | PARALLEL opt_name '{' parallel_attrs error          { element_error("unrecognized attribute in parallel", $2, $4); $$ = nullptr; YYABORT; }
    | SEQUENCE opt_name '{' sequence_attrs items '}'      { $$ = finish_container($4, $2, $5); }
    | SEQUENCE opt_name '{' sequence_attrs error          { element_error("unrecognized attribute in sequence", $2, $4); $$ = nullptr; YYABORT; }
    | BOX opt_name '{' box_attrs item '}'                 { $$ = finish_single($4, $2, &$4->child, $5); }
    | BOX opt_name '{' box_attrs error                    { element_error("unrecognized attribute in box", $2, $4); $$ = nullptr; YYABORT; }
    | FORK opt_name '{' fork_attrs items '}'              { $$ = finish_container($4, $2, $5); }
    | FORK opt_name '{' fork_attrs error                  { element_error("unrecognized attribute in fork", $2, $4); $$ = nullptr; YYABORT; }
    | CARGO opt_name '{' items '}'                        { $$ = finish_cargo($2, $4); }
    | MOUSE_ACTION opt_name '{' mouse_attrs items '}'     { $$ = finish_container($4, $2, $5); }
    | MOUSE_ACTION opt_name '{' mouse_attrs error         { element_error("unrecognized attribute in mouse-action", $2, $4); $$ = nullptr; YYABORT; }
    | GLYPH_SET opt_name '{' glyphset_attrs '}'           { $$ = finish_leaf($4, $2); }
    | GLYPH_SET opt_name '{' glyphset_attrs error         { element_error("unrecognized attribute in glyph-set", $2, $4); $$ = nullptr; YYABORT; }
    | DISPLAY_TEXT opt_name '{' dtext_attrs item '}'      { $$ = finish_single($4, $2, &$4->font, $5); }
    | DISPLAY_TEXT opt_name '{' dtext_attrs error         { element_error("unrecognized attribute in display-text", $2, $4); $$ = nullptr; YYABORT; }
    | TWEEN_LINEAR opt_name '{' linear_attrs items '}'    { $$ = finish_container($4, $2, $5); }
    | TWEEN_LINEAR opt_name '{' linear_attrs error        { element_error("unrecognized attribute in tween-linear", $2, $4); $$ = nullptr; YYABORT; }
    | TWEEN_BEZIER opt_name '{' bezier_attrs items '}'    { $$ = finish_container($4, $2, $5); }
    | TWEEN_BEZIER opt_name '{' bezier_attrs error        { element_error("unrecognized attribute in tween-bezier", $2, $4); $$ = nullptr; YYABORT; }
    | TWEEN_ALPHA opt_name '{' alpha_attrs items '}'      { $$ = finish_container($4, $2, $5); }
    | TWEEN_ALPHA opt_name '{' alpha_attrs error          { element_error("unrecognized attribute in tween-alpha", $2, $4); $$ = nullptr; YYABORT; }
    | TWEEN_COLOR opt_name '{' tcolor_attrs items '}'     { $$ = finish_container($4, $2, $5); }
    | TWEEN_COLOR opt_name '{' tcolor_attrs error         { element_error("unrecognized attribute in tween-color", $2, $4); $$ = nullptr; YYABORT; }
    | DISPLAY opt_name '{' display_attrs '}'              { $$ = finish_leaf($4, $2); }
    | DISPLAY opt_name '{' display_attrs error            { element_error("unrecognized attribute in display", $2, $4); $$ = nullptr; YYABORT; }
    | FILL_RECT opt_name '{' fill_attrs '}'               { $$ = finish_leaf($4, $2); }
    | FILL_RECT opt_name '{' fill_attrs error             { element_error("unrecognized attribute in fill-rect", $2, $4); $$ = nullptr; YYABORT; }
    | REPORT opt_name '{' report_attrs '}'                { $$ = finish_leaf($4, $2); }
    | REPORT opt_name '{' report_attrs error              { element_error("unrecognized attribute in report", $2, $4); $$ = nullptr; YYABORT; }
    | WAIT opt_name '{' wait_attrs '}'                    { $$ = finish_leaf($4, $2); }
    | WAIT opt_name '{' wait_attrs error                  { element_error("unrecognized attribute in wait", $2, $4); $$ = nullptr; YYABORT; }
    | DELAY opt_name '{' delay_attr '}'                   { $$ = kfx_node_new(NODE_DELAY); apply_attr($$, &$4); $$->name = $2; }
    | DELAY opt_name '{' error                            { element_error("unrecognized attribute in delay", $2, nullptr); $$ = nullptr; YYABORT; }
    | SOUND opt_name '{' sound_attrs '}'                  { $$ = finish_leaf($4, $2); }
    | SOUND opt_name '{' sound_attrs error                { element_error("unrecognized attribute in sound", $2, $4); $$ = nullptr; YYABORT; }
    | MUSIC opt_name '{' music_attrs '}'                  { $$ = finish_leaf($4, $2); }
    | MUSIC opt_name '{' music_attrs error                { element_error("unrecognized attribute in music", $2, $4); $$ = nullptr; YYABORT; }
    ;

/* Attribute lists: the node is made when the body opens and each attribute is applied in order. */

parallel_attrs
    : %empty                            { $$ = kfx_node_new(NODE_PARALLEL); }
    | parallel_attrs container_attr     { $$ = $1; apply_attr($$, &$2); }
    ;
sequence_attrs
    : %empty                            { $$ = kfx_node_new(NODE_SEQUENCE); }
    | sequence_attrs container_attr     { $$ = $1; apply_attr($$, &$2); }
    ;
box_attrs
    : %empty                            { $$ = kfx_node_new(NODE_BOX); }
    | box_attrs box_attr                { $$ = $1; apply_attr($$, &$2); }
    ;
fork_attrs
    : %empty                            { $$ = kfx_node_new(NODE_FORK); }
    | fork_attrs fork_attr              { $$ = $1; apply_attr($$, &$2); }
    ;
mouse_attrs
    : %empty                            { $$ = kfx_node_new(NODE_MOUSE_ACTION); }
    | mouse_attrs mouse_attr            { $$ = $1; apply_attr($$, &$2); }
    ;
linear_attrs
    : %empty                            { $$ = kfx_node_new(NODE_TWEEN_LINEAR); }
    | linear_attrs linear_attr          { $$ = $1; apply_attr($$, &$2); }
    ;
bezier_attrs
    : %empty                            { $$ = kfx_node_new(NODE_TWEEN_BEZIER); }
    | bezier_attrs bezier_attr          { $$ = $1; apply_attr($$, &$2); }
    ;
alpha_attrs
    : %empty                            { $$ = kfx_node_new(NODE_TWEEN_ALPHA); }
    | alpha_attrs alpha_attr            { $$ = $1; apply_attr($$, &$2); }
    ;
tcolor_attrs
    : %empty                            { $$ = kfx_node_new(NODE_TWEEN_COLOR); }
    | tcolor_attrs tcolor_attr          { $$ = $1; apply_attr($$, &$2); }
    ;
glyphset_attrs
    : %empty                            { $$ = kfx_node_new(NODE_GLYPH_SET); }
    | glyphset_attrs glyphset_attr      { $$ = $1; apply_attr($$, &$2); }
    ;
dtext_attrs
    : %empty                            { $$ = kfx_node_new(NODE_DISPLAY_TEXT); }
    | dtext_attrs dtext_attr            { $$ = $1; apply_attr($$, &$2); }
    ;
display_attrs
    : %empty                            { $$ = kfx_node_new(NODE_DISPLAY); }
    | display_attrs display_attr        { $$ = $1; apply_attr($$, &$2); }
    ;
fill_attrs
    : %empty                            { $$ = kfx_node_new(NODE_FILL_RECT); }
    | fill_attrs fill_attr              { $$ = $1; apply_attr($$, &$2); }
    ;
report_attrs
    : %empty                            { $$ = kfx_node_new(NODE_REPORT); }
    | report_attrs report_attr          { $$ = $1; apply_attr($$, &$2); }
    ;
wait_attrs
    : %empty                            { $$ = kfx_node_new(NODE_WAIT); }
    | wait_attrs wait_attr              { $$ = $1; apply_attr($$, &$2); }
    ;
sound_attrs
    : %empty                            { $$ = kfx_node_new(NODE_SOUND); }
    | sound_attrs sound_attr            { $$ = $1; apply_attr($$, &$2); }
    ;
music_attrs
    : %empty                            { $$ = kfx_node_new(NODE_MUSIC); }
    | music_attrs music_attr            { $$ = $1; apply_attr($$, &$2); }
    ;

/* Which attributes each element accepts. */

container_attr
    : a_loop | a_monad | a_clock | a_choosek | a_shuffle | a_pos | a_velocity | a_gravity
    | a_abs | a_mass | a_z | a_dur
    | a_busy | a_calm
    ;
box_attr
    : a_monad | a_clock | a_pos | a_velocity | a_gravity | a_abs | a_mass | a_z | a_dur
    | a_busy | a_calm
    ;
fork_attr
    : a_count | a_monad | a_clock | a_pos | a_velocity | a_gravity | a_abs | a_mass | a_z
    ;
mouse_attr
    : a_rect | a_topleft | a_auto_toggle | a_monad | a_clock | a_pos | a_velocity | a_gravity
    | a_abs | a_mass | a_z | a_dur
    ;
linear_attr
    : a_from_point | a_to_point | a_monad | a_clock | a_abs | a_velocity | a_gravity | a_z | a_dur
    | a_busy | a_calm | a_calm_at
    ;
bezier_attr
    : a_from_point | a_control_points | a_t0 | a_g0 | a_g1 | a_c0 | a_c1 | a_monad | a_clock
    | a_abs | a_velocity | a_gravity | a_z | a_dur
    | a_busy | a_calm | a_calm_at
    ;
alpha_attr
    : a_from_number | a_to_number | a_monad | a_clock | a_velocity | a_z | a_dur
    | a_busy | a_calm
    ;
tcolor_attr
    : a_from_color | a_to_color | a_monad | a_clock | a_velocity | a_z | a_dur
    | a_busy | a_calm
    ;
glyphset_attr
    : a_color | a_glyphwidth | a_lineheight | a_foldcase | a_usegfx | a_glyph | a_monad | a_clock
    ;
dtext_attr
    : a_text | a_rect | a_gps | a_wrap | a_editable | a_cursor | a_alignleft | a_alignright
    | a_aligncenter | a_valigntop | a_valignbottom | a_valigncenter | a_monad | a_clock | a_abs
    | a_pos | a_velocity | a_z | a_dur
    | a_busy | a_calm
    ;
display_attr
    : a_f | a_topleft | a_salpha | a_blend | a_prerotate | a_prescale | a_monad | a_clock | a_pos
    | a_velocity | a_gravity | a_abs | a_mass | a_z | a_dur
    | a_busy | a_calm
    ;
fill_attr
    : a_color | a_rect | a_fill | a_topleft | a_salpha | a_blend | a_monad | a_clock | a_pos
    | a_velocity | a_gravity | a_abs | a_mass | a_z | a_dur
    | a_busy | a_calm
    ;
report_attr
    : a_cmd | a_monad | a_clock
    ;
wait_attr
    : a_cmd
    ;
delay_attr
    : a_dur | a_monad | a_clock
    ;
sound_attr
    : a_f | a_vol | a_loop | a_channel | a_coalesce | a_dur | a_monad | a_clock
    ;
music_attr
    : a_f | a_vol | a_start_offset | a_fade_in | a_fade_out | a_cycle | a_monad | a_clock
    ;

/* Values. */

point
    : '(' NUMBER ',' NUMBER ')'         { $$ = fpoint{$2, $4}; }
    ;
points
    : point                             { $$ = vec_new(); vec_push_rec($$, &$1, sizeof(fpoint)); }
    | points point                      { $$ = $1; vec_push_rec($$, &$2, sizeof(fpoint)); }
    ;
random_point
    : RANDOM_SCALE point point          { $$ = rnd_of(GEN_SCALE, $2.x, $2.y, $3.x, $3.y); }
    | RANDOM_RANGE point point          { $$ = rnd_of(GEN_RANGE, $2.x, $2.y, $3.x, $3.y); }
    | RANDOM_ON_CIRCLE NUMBER           { $$ = rnd_of(GEN_ON_ELLIPSE, $2, $2, 0, 0); }
    | RANDOM_IN_CIRCLE NUMBER           { $$ = rnd_of(GEN_IN_ELLIPSE, $2, $2, 0, 0); }
    | RANDOM_IN_CIRCLES NUMBER NUMBER   { $$ = rnd_of(GEN_IN_RING, $2, $2, $3, $3); }
    | RANDOM_ON_ELLIPSE NUMBER NUMBER   { $$ = rnd_of(GEN_ON_ELLIPSE, $2, $3, 0, 0); }
    | RANDOM_IN_ELLIPSE NUMBER NUMBER   { $$ = rnd_of(GEN_IN_ELLIPSE, $2, $3, 0, 0); }
    | RANDOM_IN_ELLIPSES NUMBER NUMBER NUMBER NUMBER
                                        { $$ = rnd_of(GEN_IN_RING, $2, $3, $4, $5); }
    ;
random_number
    : RANDOM_RANGE NUMBER NUMBER        { $$ = rnd_of(GEN_RANGE, $2, $3, 0, 0); }
    ;
random_color
    : RANDOM_RANGE COLOR COLOR          { $$ = rnd_colors($2, $3); }
    ;
ms_value
    : NUMBER                            { $$ = ms_of($1); }
    | DURATION_MS                       { $$ = ms_of($1); }
    | DURATION_S                        { $$ = ms_of_seconds($1); }
    ;

/* Attributes. */

a_dur
    : A_DUR ms_value                    { $$ = attr_of(A_DUR); $$.u = $2; }
    | A_DUR random_number               { $$ = attr_of(A_DUR); $$.rnd = $2; }
    ;
a_z : A_Z NUMBER                        { $$ = attr_of(A_Z); $$.f = $2; } ;
a_pos
    : A_POS point                       { $$ = attr_of(A_POS); $$.p = $2; }
    | A_POS random_point                { $$ = attr_of(A_POS); $$.rnd = $2; }
    ;
a_velocity
    : A_VELOCITY point                  { $$ = attr_of(A_VELOCITY); $$.p = $2; }
    | A_VELOCITY random_point           { $$ = attr_of(A_VELOCITY); $$.rnd = $2; }
    ;
a_gravity
    : A_GRAVITY point                   { $$ = attr_of(A_GRAVITY); $$.p = $2; }
    | A_GRAVITY random_point            { $$ = attr_of(A_GRAVITY); $$.rnd = $2; }
    ;
a_mass : A_MASS NUMBER                  { $$ = attr_of(A_MASS); $$.f = $2; } ;
a_abs : A_ABS BOOL                      { $$ = attr_of(A_ABS); $$.u = $2; } ;
a_busy : A_BUSY BOOL                    { $$ = attr_of(A_BUSY); $$.u = $2; } ;
a_calm : A_CALM BOOL                    { $$ = attr_of(A_CALM); $$.u = $2; } ;
a_calm_at : A_CALM_AT point             { $$ = attr_of(A_CALM_AT); $$.p = $2; } ;
a_monad
    : A_MONAD BOOL                      { $$ = attr_of(A_MONAD); $$.u = $2; }
    | HIGHLANDER                        { $$ = attr_of(A_MONAD); $$.u = 1; }
    ;
a_clock : A_USE_ACTION_CLOCK BOOL       { $$ = attr_of(A_USE_ACTION_CLOCK); $$.u = $2; } ;
a_loop
    : A_LOOP NUMBER                     { $$ = attr_of(A_LOOP); $$.i = to_i16($2); }
    | A_LOOP FOREVER                    { $$ = attr_of(A_LOOP); $$.i = 0; }
    | A_LOOP BOOL                       { $$ = attr_of(A_LOOP); $$.i = $2 ? 0 : 1; }
    ;
a_choosek : A_CHOOSEK NUMBER            { $$ = attr_of(A_CHOOSEK); $$.f = $2; } ;
a_shuffle : A_SHUFFLE BOOL              { $$ = attr_of(A_SHUFFLE); $$.u = $2; } ;
a_count : A_COUNT NUMBER                { $$ = attr_of(A_COUNT); $$.f = $2; } ;
a_rect : A_RECT point                   { $$ = attr_of(A_RECT); $$.p = $2; } ;
a_topleft : A_TOPLEFT BOOL              { $$ = attr_of(A_TOPLEFT); $$.u = $2; } ;
a_auto_toggle : A_AUTO_TOGGLE BOOL      { $$ = attr_of(A_AUTO_TOGGLE); $$.u = $2; } ;
a_f : A_F WORD                          { $$ = attr_of(A_F); $$.s = $2; } ;
a_salpha : A_SALPHA BOOL                { $$ = attr_of(A_SALPHA); $$.u = $2; } ;
a_blend
    : KW_BLEND_ADDITIVE                 { $$ = attr_of(KW_BLEND_ADDITIVE); $$.i = BLEND_ADDITIVE; }
    | KW_BLEND_DODGE                    { $$ = attr_of(KW_BLEND_ADDITIVE); $$.i = BLEND_DODGE; }
    | KW_BLEND_MULTIPLY                 { $$ = attr_of(KW_BLEND_ADDITIVE); $$.i = BLEND_MULTIPLY; }
    ;
a_prerotate : A_PREROTATE NUMBER        { $$ = attr_of(A_PREROTATE); $$.f = $2; } ;
a_prescale : A_PRESCALE point           { $$ = attr_of(A_PRESCALE); $$.p = $2; } ;
a_color
    : A_COLOR COLOR                     { $$ = attr_of(A_COLOR); $$.u = $2; }
    | A_COLOR random_color              { $$ = attr_of(A_COLOR); $$.rnd = $2; }
    ;
a_fill : A_FILL BOOL                    { $$ = attr_of(A_FILL); $$.u = $2; } ;
a_cmd : A_CMD WORD                      { $$ = attr_of(A_CMD); $$.s = $2; } ;
a_from_point
    : A_FROM point                      { $$ = attr_of(A_FROM); $$.p = $2; }
    | A_FROM random_point               { $$ = attr_of(A_FROM); $$.rnd = $2; }
    ;
a_to_point
    : A_TO point                        { $$ = attr_of(A_TO); $$.p = $2; }
    | A_TO random_point                 { $$ = attr_of(A_TO); $$.rnd = $2; }
    ;
a_from_number
    : A_FROM NUMBER                     { $$ = attr_of(A_FROM); $$.f = $2; }
    | A_FROM random_number              { $$ = attr_of(A_FROM); $$.rnd = $2; }
    ;
a_to_number
    : A_TO NUMBER                       { $$ = attr_of(A_TO); $$.f = $2; }
    | A_TO random_number                { $$ = attr_of(A_TO); $$.rnd = $2; }
    ;
a_from_color
    : A_FROM COLOR                      { $$ = attr_of(A_FROM); $$.u = $2; }
    | A_FROM random_color               { $$ = attr_of(A_FROM); $$.rnd = $2; }
    ;
a_to_color
    : A_TO COLOR                        { $$ = attr_of(A_TO); $$.u = $2; }
    | A_TO random_color                 { $$ = attr_of(A_TO); $$.rnd = $2; }
    ;
a_t0
    : A_T0 NUMBER                       { $$ = attr_of(A_T0); $$.f = $2; }
    | A_T0 random_number                { $$ = attr_of(A_T0); $$.rnd = $2; }
    ;
a_control_points
    : A_CONTROL_POINTS V2 '(' points ')'    { $$ = attr_of(A_CONTROL_POINTS); $$.pts = $4; }
    ;
a_g0 : A_G0_CONTINUOUS BOOL             { $$ = attr_of(A_G0_CONTINUOUS); $$.u = $2; } ;
a_g1 : A_G1_CONTINUOUS BOOL             { $$ = attr_of(A_G1_CONTINUOUS); $$.u = $2; } ;
a_c0 : A_C0_CONTINUOUS BOOL             { $$ = attr_of(A_C0_CONTINUOUS); $$.u = $2; } ;
a_c1 : A_C1_CONTINUOUS BOOL             { $$ = attr_of(A_C1_CONTINUOUS); $$.u = $2; } ;
a_vol : A_VOL NUMBER                    { $$ = attr_of(A_VOL); $$.f = $2; } ;
a_channel : A_CHANNEL NUMBER            { $$ = attr_of(A_CHANNEL); $$.f = $2; } ;
a_coalesce : A_COALESCE ms_value        { $$ = attr_of(A_COALESCE); $$.u = $2; } ;
a_start_offset
    : A_START_OFFSET ms_value           { $$ = attr_of(A_START_OFFSET); $$.u = $2; }
    | A_START_OFFSET random_number      { $$ = attr_of(A_START_OFFSET); $$.rnd = $2; }
    ;
a_fade_in : A_FADE_IN ms_value          { $$ = attr_of(A_FADE_IN); $$.u = $2; } ;
a_fade_out : A_FADE_OUT ms_value        { $$ = attr_of(A_FADE_OUT); $$.u = $2; } ;
a_cycle
    : A_CYCLE NUMBER                    { $$ = attr_of(A_CYCLE); $$.i = to_i16($2); }
    | A_CYCLE FOREVER                   { $$ = attr_of(A_CYCLE); $$.i = 0; }
    ;
a_text : A_TEXT STRING                  { $$ = attr_of(A_TEXT); $$.s = $2; } ;
a_gps : A_GLYPHS_PER_SECOND NUMBER      { $$ = attr_of(A_GLYPHS_PER_SECOND); $$.f = $2; } ;
a_wrap : A_WRAP BOOL                    { $$ = attr_of(A_WRAP); $$.u = $2; } ;
a_editable : A_EDITABLE BOOL            { $$ = attr_of(A_EDITABLE); $$.u = $2; } ;
a_alignleft : A_ALIGNLEFT BOOL          { $$ = attr_of(A_ALIGNLEFT); $$.u = $2; } ;
a_alignright : A_ALIGNRIGHT BOOL        { $$ = attr_of(A_ALIGNRIGHT); $$.u = $2; } ;
a_aligncenter : A_ALIGNCENTER BOOL      { $$ = attr_of(A_ALIGNCENTER); $$.u = $2; } ;
a_valigntop : A_VALIGNTOP BOOL          { $$ = attr_of(A_VALIGNTOP); $$.u = $2; } ;
a_valignbottom : A_VALIGNBOTTOM BOOL    { $$ = attr_of(A_VALIGNBOTTOM); $$.u = $2; } ;
a_valigncenter : A_VALIGNCENTER BOOL    { $$ = attr_of(A_VALIGNCENTER); $$.u = $2; } ;
a_cursor : A_CURSOR item                { $$ = attr_of(A_CURSOR); $$.node = $2; } ;
a_glyphwidth : A_GLYPHWIDTH NUMBER      { $$ = attr_of(A_GLYPHWIDTH); $$.f = $2; } ;
a_lineheight : A_LINEHEIGHT NUMBER      { $$ = attr_of(A_LINEHEIGHT); $$.f = $2; } ;
a_foldcase : A_FOLDCASE BOOL            { $$ = attr_of(A_FOLDCASE); $$.u = $2; } ;
a_usegfx : A_USEGFX BOOL                { $$ = attr_of(A_USEGFX); $$.u = $2; } ;
a_glyph : GLYPH_CODE item               { $$ = attr_of(GLYPH_CODE); $$.i = static_cast<int32_t>($1); $$.node = $2; } ;

%%

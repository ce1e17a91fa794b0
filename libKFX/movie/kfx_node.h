// The movie node: one record type for all twenty kinds, shared by definitions loaded from scripts,
// playing instances and the trees the game builds at run time. The kind number decides which of the
// kind-specific fields below mean anything; every node is allocated at the one common size.
#pragma once
#include <cstddef>
#include <cstdint>
#include "kfx_geom.h"
#include "kfx_vec.h"

struct kfx_surface;

// Kind numbers; the comment is the script keyword that creates the kind.
enum kfx_node_kind : int32_t {
    NODE_REFERENCE = 1,      // $name
    NODE_BOX = 2,            // box
    NODE_PARALLEL = 3,       // parallel
    NODE_FORK = 4,           // fork
    NODE_MOUSE_ACTION = 5,   // mouse-action
    NODE_SEQUENCE = 6,       // sequence
    NODE_DISPLAY = 7,        // display
    NODE_FILL_RECT = 8,      // fill-rect
    NODE_REPORT = 9,         // report
    NODE_CARGO = 10,         // cargo
    NODE_TWEEN_LINEAR = 11,  // tween-linear
    NODE_TWEEN_BEZIER = 12,  // tween-bezier
    NODE_TWEEN_ALPHA = 13,   // tween-alpha
    NODE_TWEEN_COLOR = 14,   // tween-color
    NODE_DELAY = 15,         // delay
    NODE_GLYPH_SET = 16,     // glyph-set
    NODE_DISPLAY_TEXT = 17,  // display-text
    NODE_SOUND = 18,         // sound
    NODE_MUSIC = 19,         // music
    NODE_WAIT = 20,          // wait
};
constexpr int32_t NODE_KIND_FIRST = NODE_REFERENCE;
constexpr int32_t NODE_KIND_LAST = NODE_WAIT;

// Bits of kfx_node::flags.
enum : uint32_t {
    NF_ABS = 1,            // position not offset by the enclosing containers
    NF_INSTANCE = 2,       // an instance owned by its holder; never set on loaded definitions
    NF_FINISHED = 4,       // set by the runtime when the node ends, cleared on start
    NF_MONAD = 8,          // one shared instance per name, never destroyed
    NF_ACTION_CLOCK = 16,  // advanced with game_clock instead of the container's clock
    // Motion variants: both kinds always run (same timing, reports, sounds and random draws);
    // only drawing depends on the reduced-motion setting (kfx_game.reduced_motion).
    NF_BUSY = 32,          // drawn only with full motion: flashes, shakes, confetti, sweeps
    NF_CALM = 64,          // drawn only with reduced motion: the calm stand-in for a busy part
    // A move (tween-linear, tween-bezier) that with reduced motion places its subtree at calm_at
    // for its whole run instead of along its path; its own position still moves as before.
    NF_CALM_AT = 128,
};

// Bits of a fill-rect's fill_flags; the blend value (1 additive, 2 multiply, 4 dodge, the same
// values as a display's blend) sits shifted left by FILL_BLEND_SHIFT.
enum : uint32_t { FILL_TOPLEFT = 1, FILL_FILLED = 2 };
constexpr unsigned FILL_BLEND_SHIFT = 2;
constexpr uint32_t FILL_BLEND_MASK = 0x1Fu << FILL_BLEND_SHIFT;
enum : uint32_t { BLEND_ADDITIVE = 1, BLEND_MULTIPLY = 2, BLEND_DODGE = 4 };

// Bits of a glyph-set's glyph_flags.
enum : uint32_t { GLYPH_FOLDCASE = 1, GLYPH_USEGFX = 2 };
// A glyph-set starts with a slot for every ASCII code and grows to the highest code point it is
// given a glyph for; code points from GLYPH_CODE_LIMIT up never have one.
constexpr uint32_t GLYPH_SLOTS = 128;
constexpr uint32_t GLYPH_CODE_LIMIT = 0x10000;

// Bits of a display-text's text_flags; neither bit of a pair means centred.
enum : uint32_t {
    TEXT_WRAP = 1,
    TEXT_EDITABLE = 2,
    TEXT_ALIGN_LEFT = 4,
    TEXT_ALIGN_RIGHT = 8,
    TEXT_ALIGN_TOP = 16,
    TEXT_ALIGN_BOTTOM = 32,
};

// Position, velocity and rotation state of a node (the game also keeps standalone ones).
struct kfx_motion {
    fpoint start_pos;
    fpoint pos;
    fpoint start_vel;   // pixels per second
    fpoint vel;
    fpoint gravity;     // pixels per second squared
    fpoint force;       // divided by mass and added to gravity
    float start_angle;
    float angle;
    float spin;         // per second
    uint32_t t_start;   // clock ms at which the node started
    uint32_t t_last;    // clock ms of the last integration
    float mass;         // default 1.0
    float radius;       // default 1.0; half side of the off-screen test square
    int32_t frozen;     // nonzero stops integration
};
static_assert(sizeof(kfx_motion) == 80, "kfx_motion is fourteen 32-bit pairs and words");

// Which field a randomizer's drawn value goes to.
enum kfx_rnd_target : uint8_t {
    RND_POS = 1,
    RND_VELOCITY = 2,
    RND_GRAVITY = 3,
    RND_ALPHA_FROM = 4,
    RND_ALPHA_TO = 5,
    RND_COLOR = 6,
    RND_COLOR_TO = 7,
    RND_COLOR_FROM = 8,
    RND_TO = 9,
    RND_DURATION = 10,
    RND_T0 = 11,
    RND_START_OFFSET = 13,
};

// How the value is drawn.
enum kfx_rnd_generator : uint8_t {
    GEN_SCALE = 0,
    GEN_RANGE = 1,
    GEN_ON_ELLIPSE = 2,
    GEN_IN_ELLIPSE = 3,
    GEN_IN_RING = 4,
};

// One parameter word of a randomizer: a float, a colour or integer milliseconds, by target.
union kfx_word {
    float f;
    uint32_t u;
};
static_assert(sizeof(kfx_word) == 4);

// One entry of a node's randomizer chain, re-drawn each time the node starts.
struct kfx_randomizer {
    uint8_t target : 4;
    uint8_t generator : 4;
    kfx_randomizer *next;
    kfx_word a, b, c, d;
};

// A report's call into the game. The three words are pointer-wide so the game can pass addresses.
typedef void (*kfx_report_fn)(intptr_t a1, intptr_t a2, intptr_t a3);

// One cubic segment of a tween-bezier path, relative to the node's start position.
struct kfx_bezier_segment {
    fpoint c1;
    fpoint c2;
    fpoint end;
};
static_assert(sizeof(kfx_bezier_segment) == 24, "segments are 24-byte records");

// The node record. Common header first, then the kind-specific fields; the comment on each says
// which kinds use it. A field name that several kinds share means the same thing in each of them.
// Fields whose meaning differs by type between kinds carry the kind in their name
// (alpha_from/alpha_to of tween-alpha, color_from/color_to of tween-color).
struct kfx_node {
    // Common header.
    kfx_node_kind kind;
    char *name;                   // owned; for a reference the name of the node it stands for
    kfx_motion motion;
    uint32_t duration;            // ms; 0 = ends by its own rule
    int16_t z;                    // depth offset
    float alpha;                  // default 1.0
    uint32_t flags;               // NF_*
    kfx_randomizer *randomizers;  // owned chain
    uint32_t overshoot;           // ms the clock ran past the end when it finished
    uint32_t glyph_char;          // low byte: character drawn by a system-font glyph

    // NODE_REFERENCE
    kfx_node *target;
    int32_t owns_target;

    // NODE_BOX
    int32_t borrowed;
    kfx_node *child;

    // Containers: parallel, sequence (choose_k, loops, loops_done, shuffle, children, cargo),
    // fork, mouse-action, the four tweens and display-text (children); box as well (cargo).
    int32_t current;              // sequence: index of the child playing
    int32_t choose_k;             // parallel, sequence: play only the first k after shuffling
    int16_t loops;                // parallel, sequence, sound; default 1; 0 or less = for ever
    int16_t loops_done;           // parallel, sequence; default 1, reset to 0 at start
    int32_t shuffle;              // parallel, sequence
    // No kind has more than one of these three lists, so they share their storage.
    union {
        vec children;             // step 4; kinds 3, 4, 5, 6, 11, 12, 13, 14, 17
        vec entries;              // NODE_CARGO: NODE_REFERENCE nodes, step 4
        vec glyphs;               // NODE_GLYPH_SET: GLYPH_SLOTS slots or more; slot n draws code n
    };
    kfx_node *cargo;              // a NODE_CARGO or none; kinds 2, 3, 5, 6, 11, 12, 13, 14

    // NODE_FORK
    int32_t count;                // default 1; copies spawned per child

    // NODE_MOUSE_ACTION
    fpoint hit_size;              // 0,0 = size of the largest child image
    int32_t topleft;              // also NODE_DISPLAY
    int32_t auto_toggle;          // default 1
    uint8_t state;                // 0..4
    uint8_t toggle_set;           // child index = state + 5 * toggle_set

    // NODE_DISPLAY
    kfx_surface *surface;         // filled by asset preloading
    char *file;                   // display (shared by instances), sound and music (owned)
    int32_t salpha;
    uint32_t blend;               // 5 bits: BLEND_*
    float prerotate;
    fpoint prescale;              // default 1,1

    // NODE_FILL_RECT
    uint32_t color;               // also NODE_GLYPH_SET; fill default 0x000000FF, glyph 0x7F7F7FFF
    fpoint size;
    uint32_t fill_flags;          // default FILL_FILLED

    // NODE_REPORT (command also NODE_WAIT)
    char *command;                // owned
    kfx_report_fn callback;
    intptr_t args[3];

    // NODE_TWEEN_LINEAR
    fpoint to;
    fpoint calm_at;               // tween-linear, tween-bezier: where NF_CALM_AT holds the subtree

    // NODE_TWEEN_BEZIER
    int32_t g0_continuous;        // default 1
    int32_t g1_continuous;        // default 1
    int32_t c0_continuous;        // default 1
    int32_t c1_continuous;        // default 1
    vec segments;                 // kfx_bezier_segment records, step 4; shared by instances
    float t0;

    // NODE_TWEEN_ALPHA
    float alpha_from;             // default 1.0
    float alpha_to;               // default 0.0

    // NODE_TWEEN_COLOR
    uint32_t color_from;          // default 0xFFFFFFFF
    uint32_t color_to;            // default 0x000000FF
    uint32_t now_color;           // default 0xFFFFFFFF

    // NODE_GLYPH_SET
    uint32_t glyph_flags;         // GLYPH_*
    float glyph_width;            // default 8.0
    float line_height;            // default 14.0

    // NODE_DISPLAY_TEXT
    uint32_t text_flags;          // TEXT_*
    char *text;                   // owned
    int32_t text_len;
    fpoint box_size;
    kfx_node *font;               // glyph-set or a reference to one; shared by instances
    kfx_node *cursor;             // drawn at the caret of editable text
    int32_t caret;
    int32_t glyphs_shown;
    float glyphs_per_second;      // 0 = all at once

    // NODE_SOUND (file, loops and volume shared with the fields above and below)
    char *snd_name;
    uint16_t snd_index;           // default 0x7FFF = not looked up yet
    int32_t snd_index_valid;
    uint8_t channel;              // default 255; kept but playback takes any free channel
    float volume;                 // sound and music; default 1.0
    uint32_t coalesce;            // ms

    // NODE_MUSIC (file: none means fade the music out)
    uint32_t start_offset;        // ms
    uint32_t fade_in;             // ms
    uint32_t fade_out;            // ms
    int16_t cycle;                // plays; 0 = for ever
};
// Every node is one small-block pool allocation.
static_assert(sizeof(kfx_node) <= 520, "a node must fit the pool's largest size class");

// The keyword that creates a kind in a script ("reference" for $name); none outside 1..20.
const char *kfx_node_kind_name(int32_t kind);

// A zero-filled node of the common size with the header defaults and the kind's own defaults;
// none for a kind outside 1..20.
kfx_node *kfx_node_new(int32_t kind);

// The children vec (children for kinds 3, 4, 5, 6, 11..14, 17; glyphs for 16) or none.
vec *kfx_node_children(kfx_node *node);
const vec *kfx_node_children(const kfx_node *node);
bool kfx_node_has_children(const kfx_node *node);
// Address of the cargo field for kinds 2, 3, 5, 6, 11..14, or none; and the cargo stored there.
kfx_node **kfx_node_cargo_slot(kfx_node *node);
kfx_node *kfx_node_cargo(const kfx_node *node);
// Appends to the children vec; returns the new count, 0 when nothing was appended.
uint32_t kfx_node_add_child(kfx_node *node, kfx_node *child);
// Grows a glyph-set's glyph slots with empty ones until it has at least count (at most
// GLYPH_CODE_LIMIT); a node of another kind is left alone.
void kfx_node_glyph_slots(kfx_node *set, uint32_t count);

inline bool kfx_node_is_reference(const kfx_node *node) { return node && node->kind == NODE_REFERENCE; }
inline bool kfx_node_is_cargo(const kfx_node *node) { return node && node->kind == NODE_CARGO; }

// Randomizer chains. A new entry has zero parameters and no next.
kfx_randomizer *kfx_randomizer_new(int target, int generator);
// Appends one entry (taken over) at the end of the node's chain.
void kfx_node_append_randomizer(kfx_node *node, kfx_randomizer *entry);
// Appends a copy of every entry of chain, in order: all four parameters for point and alpha and
// t0 targets, only a and b for the number, colour and duration targets.
void kfx_node_add_randomizers(kfx_node *node, const kfx_randomizer *chain);
void kfx_randomizers_free(kfx_randomizer *chain);
uint32_t kfx_randomizer_count(const kfx_randomizer *chain);

// Frees a tree loaded from a script (a definition owns its whole subtree: every child, glyph,
// cursor, font, cargo entry and the segment records) together with every string it holds. Only for
// trees no instance shares yet: the parser discards rejected scripts with it, and tools and tests
// free what they loaded. Reference targets are not followed.
void kfx_node_free_definition(kfx_node *node);

// The movie node record: constructors with every default, the kind-to-field accessors, randomizer
// chains, and freeing of definition trees loaded from scripts.
#include "kfx_node.h"
#include "kfx_mem.h"

namespace {

constexpr const char *kind_names[] = {
    nullptr,        "reference",   "box",          "parallel",     "fork",
    "mouse-action", "sequence",    "display",      "fill-rect",    "report",
    "cargo",        "tween-linear", "tween-bezier", "tween-alpha", "tween-color",
    "delay",        "glyph-set",   "display-text", "sound",        "music",
    "wait",
};
static_assert(sizeof(kind_names) / sizeof(kind_names[0]) == NODE_KIND_LAST + 1);

bool kind_valid(int32_t kind) { return kind >= NODE_KIND_FIRST && kind <= NODE_KIND_LAST; }

// Node vecs grow four slots at a time.
void node_vec_init(vec *v) {
    vec_init(v);
    v->step = 4;
}

void set_container_defaults(kfx_node *n) {
    n->loops = 1;
    n->loops_done = 1;
}

}  // namespace

const char *kfx_node_kind_name(int32_t kind) { return kind_valid(kind) ? kind_names[kind] : nullptr; }

kfx_node *kfx_node_new(int32_t kind) {
    if (!kind_valid(kind)) return nullptr;
    auto *n = static_cast<kfx_node *>(mem_calloc(1, sizeof(kfx_node)));
    n->kind = static_cast<kfx_node_kind>(kind);
    n->alpha = 1.0f;
    n->motion.mass = 1.0f;
    n->motion.radius = 1.0f;
    node_vec_init(&n->children);   // also entries and glyphs, which share its storage
    node_vec_init(&n->segments);
    switch (n->kind) {
    case NODE_PARALLEL:
    case NODE_SEQUENCE:
        set_container_defaults(n);
        break;
    case NODE_FORK:
        n->count = 1;
        break;
    case NODE_MOUSE_ACTION:
        n->auto_toggle = 1;
        break;
    case NODE_DISPLAY:
        n->prescale = {1.0f, 1.0f};
        break;
    case NODE_FILL_RECT:
        n->color = 0x000000FFu;
        n->fill_flags = FILL_FILLED;
        break;
    case NODE_TWEEN_BEZIER:
        n->g0_continuous = n->g1_continuous = n->c0_continuous = n->c1_continuous = 1;
        n->t0 = 0.0f;
        break;
    case NODE_TWEEN_ALPHA:
        n->alpha_from = 1.0f;
        n->alpha_to = 0.0f;
        break;
    case NODE_TWEEN_COLOR:
        n->color_from = 0xFFFFFFFFu;
        n->color_to = 0x000000FFu;
        n->now_color = 0xFFFFFFFFu;
        break;
    case NODE_GLYPH_SET:
        n->color = 0x7F7F7FFFu;
        n->glyph_width = 8.0f;
        n->line_height = 14.0f;
        vec_reserve(&n->glyphs, GLYPH_SLOTS);
        for (uint32_t i = 0; i < GLYPH_SLOTS; i++) vec_set(&n->glyphs, i, nullptr);
        n->glyphs.count = GLYPH_SLOTS;
        break;
    case NODE_SOUND:
        n->snd_index = 0x7FFF;
        n->channel = 255;
        n->volume = 1.0f;
        n->loops = 1;
        break;
    case NODE_MUSIC:
        n->volume = 1.0f;
        n->cycle = 0;
        break;
    case NODE_REFERENCE:
    case NODE_BOX:
    case NODE_REPORT:
    case NODE_CARGO:
    case NODE_TWEEN_LINEAR:
    case NODE_DELAY:
    case NODE_DISPLAY_TEXT:
    case NODE_WAIT:
        break;
    }
    return n;
}

vec *kfx_node_children(kfx_node *node) {
    return const_cast<vec *>(kfx_node_children(static_cast<const kfx_node *>(node)));
}

const vec *kfx_node_children(const kfx_node *node) {
    if (!node) return nullptr;
    switch (node->kind) {
    case NODE_PARALLEL:
    case NODE_FORK:
    case NODE_MOUSE_ACTION:
    case NODE_SEQUENCE:
    case NODE_TWEEN_LINEAR:
    case NODE_TWEEN_BEZIER:
    case NODE_TWEEN_ALPHA:
    case NODE_TWEEN_COLOR:
    case NODE_DISPLAY_TEXT:
        return &node->children;
    case NODE_GLYPH_SET:
        return &node->glyphs;
    default:
        return nullptr;
    }
}

bool kfx_node_has_children(const kfx_node *node) {
    const vec *v = kfx_node_children(node);
    return v && v->count > 0;
}

kfx_node **kfx_node_cargo_slot(kfx_node *node) {
    if (!node) return nullptr;
    switch (node->kind) {
    case NODE_BOX:
    case NODE_PARALLEL:
    case NODE_MOUSE_ACTION:
    case NODE_SEQUENCE:
    case NODE_TWEEN_LINEAR:
    case NODE_TWEEN_BEZIER:
    case NODE_TWEEN_ALPHA:
    case NODE_TWEEN_COLOR:
        return &node->cargo;
    default:
        return nullptr;
    }
}

kfx_node *kfx_node_cargo(const kfx_node *node) {
    kfx_node **slot = kfx_node_cargo_slot(const_cast<kfx_node *>(node));
    return slot ? *slot : nullptr;
}

uint32_t kfx_node_add_child(kfx_node *node, kfx_node *child) {
    if (!node || !child) return 0;
    vec *v = kfx_node_children(node);
    if (!v) return 0;
    return vec_push(v, child);
}

void kfx_node_glyph_slots(kfx_node *set, uint32_t count) {
    if (!set || set->kind != NODE_GLYPH_SET) return;
    if (count > GLYPH_CODE_LIMIT) count = GLYPH_CODE_LIMIT;
    if (set->glyphs.count >= count) return;
    vec_reserve(&set->glyphs, count);
    for (uint32_t i = set->glyphs.count; i < count; i++) vec_set(&set->glyphs, i, nullptr);
    set->glyphs.count = count;
}

kfx_randomizer *kfx_randomizer_new(int target, int generator) {
    auto *r = static_cast<kfx_randomizer *>(mem_calloc(1, sizeof(kfx_randomizer)));
    r->target = static_cast<uint8_t>(target & 0xF);
    r->generator = static_cast<uint8_t>(generator & 0xF);
    return r;
}

void kfx_node_append_randomizer(kfx_node *node, kfx_randomizer *entry) {
    if (!node || !entry) return;
    kfx_randomizer **tail = &node->randomizers;
    while (*tail) tail = &(*tail)->next;
    *tail = entry;
}

// Point targets (and the alpha and t0 targets) carry four parameters; the others two.
static bool rnd_target_has_four_params(int target) {
    switch (target) {
    case RND_POS:
    case RND_VELOCITY:
    case RND_GRAVITY:
    case RND_ALPHA_FROM:
    case RND_ALPHA_TO:
    case RND_TO:
    case RND_T0:
    case 12:
        return true;
    default:
        return false;
    }
}

void kfx_node_add_randomizers(kfx_node *node, const kfx_randomizer *chain) {
    if (!node) return;
    kfx_randomizer **tail = &node->randomizers;
    while (*tail) tail = &(*tail)->next;
    for (const kfx_randomizer *r = chain; r; r = r->next) {
        kfx_randomizer *copy = kfx_randomizer_new(r->target, r->generator);
        copy->a = r->a;
        copy->b = r->b;
        if (rnd_target_has_four_params(r->target)) {
            copy->c = r->c;
            copy->d = r->d;
        }
        *tail = copy;
        tail = &copy->next;
    }
}

void kfx_randomizers_free(kfx_randomizer *chain) {
    while (chain) {
        kfx_randomizer *next = chain->next;
        mem_free(chain);
        chain = next;
    }
}

uint32_t kfx_randomizer_count(const kfx_randomizer *chain) {
    uint32_t n = 0;
    for (; chain; chain = chain->next) n++;
    return n;
}

static void free_node_vec(vec *v) {
    for (uint32_t i = 0; i < v->count; i++) kfx_node_free_definition(vec_at<kfx_node>(v, i));
    vec_release(v);
}

void kfx_node_free_definition(kfx_node *node) {
    if (!node) return;
    kfx_randomizers_free(node->randomizers);
    free_node_vec(&node->children);   // children, entries or glyphs, whichever the kind has
    vec_release(&node->segments);
    kfx_node_free_definition(node->child);
    kfx_node_free_definition(node->cargo);
    kfx_node_free_definition(node->font);
    kfx_node_free_definition(node->cursor);
    mem_free(node->file);
    mem_free(node->command);
    mem_free(node->text);
    mem_free(node->snd_name);
    mem_free(node->name);
    mem_free(node);
}

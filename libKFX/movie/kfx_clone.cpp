// Instances of movie nodes: instantiation with the monad table, copying by kind, release of
// instance trees, and the run-time builders. Definitions are never changed here; an instance owns
// exactly what its release frees, and everything else it points at is shared.
#include "kfx_clone.h"

#include <cstring>

#include "kfx_mem.h"
#include "kfx_str.h"
#include "kfx_strtab.h"

namespace {

// One instance per monad name for the whole run; entries are never removed.
strtab monad_table = {STRTAB_DEFAULT_BUCKETS, nullptr};

// The nodes being copied, innermost first. Scripts can make a movie reach itself through its
// references (sequence a { $a }); copying a reference whose target is already being copied
// further up would never end, so such a reference is left to find its target when it starts.
struct clone_path {
    const kfx_node *node;
    const clone_path *up;
};

bool on_path(const kfx_node *node, const clone_path *path) {
    for (; path; path = path->up)
        if (path->node == node) return true;
    return false;
}

kfx_node *clone_on(kfx_node *node, const clone_path *path);

kfx_node *instantiate_on(kfx_node *definition, const clone_path *path) {
    if (!definition) return nullptr;
    if (!(definition->flags & NF_MONAD)) return clone_on(definition, path);
    if (!definition->name) {
        // Without a name there is no key to share the instance under: make a plain instance
        // that its holder releases like any other.
        kfx_node *copy = clone_on(definition, path);
        if (copy) copy->flags &= ~NF_MONAD;
        return copy;
    }
    uint32_t len = strtab_text_len(definition->name);
    if (void **hit = strtab_find(&monad_table, definition->name, len)) return static_cast<kfx_node *>(*hit);
    kfx_node *copy = clone_on(definition, path);
    strtab_insert(&monad_table, definition->name, len, copy);
    return copy;
}

bool has_duration_randomizer(const kfx_randomizer *chain) {
    for (; chain; chain = chain->next)
        if (chain->target == RND_DURATION) return true;
    return false;
}

// The part every kind shares: header, motion, flags and randomizers.
kfx_node *clone_common(const kfx_node *node) {
    kfx_node *copy = kfx_node_new(node->kind);
    if (!copy) return nullptr;
    copy->name = str_dup(node->name);
    copy->motion = node->motion;
    copy->duration = node->duration;
    copy->z = node->z;
    copy->alpha = node->alpha;
    copy->overshoot = node->overshoot;
    copy->glyph_char = node->glyph_char;
    copy->flags = (node->flags & (NF_ABS | NF_FINISHED | NF_MONAD | NF_ACTION_CLOCK | NF_BUSY | NF_CALM | NF_CALM_AT)) |
                  NF_INSTANCE;
    kfx_node_add_randomizers(copy, node->randomizers);
    // A duration still to be drawn counts as timed until the first start draws it.
    if (copy->duration == 0 && has_duration_randomizer(copy->randomizers)) copy->duration = 1000;
    return copy;
}

// Instantiates every slot of from into to, in order; empty slots stay empty.
void instantiate_list(const vec *from, vec *to, const clone_path *path) {
    vec_reserve(to, from->count);
    for (uint32_t i = 0; i < from->count; i++) vec_set(to, i, instantiate_on(vec_at<kfx_node>(from, i), path));
    to->count = from->count;
}

// A cargo copy has the same named slots, empty: what the game put into the original stays there.
kfx_node *clone_cargo(const kfx_node *cargo) {
    kfx_node *copy = clone_common(cargo);
    for (uint32_t i = 0; i < cargo->entries.count; i++) {
        const kfx_node *entry = vec_at<kfx_node>(&cargo->entries, i);
        kfx_node *slot = entry ? clone_common(entry) : nullptr;
        if (slot) slot->owns_target = entry->owns_target;
        vec_push(&copy->entries, slot);
    }
    return copy;
}

void copy_cargo(const kfx_node *from, kfx_node *to) {
    if (from->cargo) to->cargo = clone_cargo(from->cargo);
}

void copy_choice(const kfx_node *from, kfx_node *to) {
    to->choose_k = from->choose_k;
    to->loops = from->loops;
    to->loops_done = from->loops_done;
    to->shuffle = from->shuffle;
}

// A sequence that plays only some of its children shares the definitions and makes each child an
// instance when it becomes current. Children that already are instances (when an instance is
// copied) belong to the original, so the copy gets instances of its own for them.
void share_sequence_children(const kfx_node *from, kfx_node *to, const clone_path *path) {
    vec_reserve(&to->children, from->children.count);
    for (uint32_t i = 0; i < from->children.count; i++) {
        kfx_node *child = vec_at<kfx_node>(&from->children, i);
        if (child && (child->flags & NF_INSTANCE)) child = instantiate_on(child, path);
        vec_set(&to->children, i, child);
    }
    to->children.count = from->children.count;
}

kfx_node *clone_on(kfx_node *node, const clone_path *path) {
    if (!node) return nullptr;
    kfx_node *copy = node->kind == NODE_CARGO ? clone_cargo(node) : clone_common(node);
    if (!copy) return nullptr;
    const clone_path here = {node, path};

    switch (node->kind) {
    case NODE_REFERENCE:
        copy->owns_target = node->owns_target;
        if (!on_path(node->target, &here)) copy->target = instantiate_on(node->target, &here);
        break;
    case NODE_BOX:
        copy->borrowed = node->borrowed;
        copy->child = instantiate_on(node->child, &here);
        // The copy's child is a new instance nobody else holds: the copy must own it.
        if (copy->child) copy->borrowed = 0;
        copy_cargo(node, copy);
        break;
    case NODE_PARALLEL:
        copy_choice(node, copy);
        instantiate_list(&node->children, &copy->children, &here);
        copy_cargo(node, copy);
        break;
    case NODE_FORK:
        copy->count = node->count;
        instantiate_list(&node->children, &copy->children, &here);
        break;
    case NODE_MOUSE_ACTION:
        copy->hit_size = node->hit_size;
        copy->topleft = node->topleft;
        copy->auto_toggle = node->auto_toggle;
        copy->state = node->state;
        copy->toggle_set = node->toggle_set;
        instantiate_list(&node->children, &copy->children, &here);
        copy_cargo(node, copy);
        break;
    case NODE_SEQUENCE:
        copy->current = node->current;
        copy_choice(node, copy);
        copy_cargo(node, copy);
        if (node->choose_k != 0 && static_cast<int64_t>(node->choose_k) < node->children.count)
            share_sequence_children(node, copy, &here);
        else
            instantiate_list(&node->children, &copy->children, &here);
        break;
    case NODE_DISPLAY:
        copy->surface = node->surface;
        copy->file = node->file;   // shared with the definition
        copy->salpha = node->salpha;
        copy->topleft = node->topleft;
        copy->prerotate = node->prerotate;
        copy->prescale = node->prescale;
        copy->blend = node->blend;
        break;
    case NODE_FILL_RECT:
        copy->color = node->color;
        copy->size = node->size;
        copy->fill_flags = node->fill_flags;
        break;
    case NODE_REPORT:
        // A call report's callback and words belong to the one the game built.
        copy->command = str_dup(node->command);
        break;
    case NODE_CARGO:
        break;   // clone_cargo made the slots
    case NODE_TWEEN_LINEAR:
        copy->to = node->to;
        copy->calm_at = node->calm_at;
        instantiate_list(&node->children, &copy->children, &here);
        copy_cargo(node, copy);
        break;
    case NODE_TWEEN_BEZIER:
        copy->g0_continuous = node->g0_continuous;
        copy->g1_continuous = node->g1_continuous;
        copy->c0_continuous = node->c0_continuous;
        copy->c1_continuous = node->c1_continuous;
        copy->t0 = node->t0;
        copy->calm_at = node->calm_at;
        copy->segments = node->segments;   // the records stay the definition's
        instantiate_list(&node->children, &copy->children, &here);
        copy_cargo(node, copy);
        break;
    case NODE_TWEEN_ALPHA:
        copy->alpha_from = node->alpha_from;
        copy->alpha_to = node->alpha_to;
        instantiate_list(&node->children, &copy->children, &here);
        copy_cargo(node, copy);
        break;
    case NODE_TWEEN_COLOR:
        copy->color_from = node->color_from;
        copy->color_to = node->color_to;
        copy->now_color = node->now_color;
        instantiate_list(&node->children, &copy->children, &here);
        copy_cargo(node, copy);
        break;
    case NODE_DELAY:
        break;
    case NODE_GLYPH_SET:
        copy->glyph_flags = node->glyph_flags;
        copy->color = node->color;
        copy->glyph_width = node->glyph_width;
        copy->line_height = node->line_height;
        kfx_node_glyph_slots(copy, node->glyphs.count);
        for (uint32_t i = 0; i < node->glyphs.count && i < copy->glyphs.count; i++)
            vec_set(&copy->glyphs, i, instantiate_on(vec_at<kfx_node>(&node->glyphs, i), &here));
        break;
    case NODE_DISPLAY_TEXT:
        copy->text_flags = node->text_flags;
        copy->text_len = node->text_len;
        copy->box_size = node->box_size;
        copy->glyphs_per_second = node->glyphs_per_second;
        copy->text = str_dup(node->text);
        copy->font = node->font;   // shared, never instantiated
        copy->caret = node->text_len;
        copy->cursor = instantiate_on(node->cursor, &here);
        instantiate_list(&node->children, &copy->children, &here);
        copy->glyphs_shown = 0;
        break;
    case NODE_SOUND:
        copy->snd_name = node->snd_name;
        copy->snd_index = node->snd_index;
        copy->snd_index_valid = node->snd_index_valid;
        copy->channel = node->channel;
        copy->volume = node->volume;
        copy->loops = node->loops;
        copy->coalesce = node->coalesce;
        copy->file = str_dup(node->file);
        break;
    case NODE_MUSIC:
        copy->volume = node->volume;
        copy->start_offset = node->start_offset;
        copy->fade_in = node->fade_in;
        copy->fade_out = node->fade_out;
        copy->cycle = node->cycle;
        copy->file = str_dup(node->file);
        break;
    case NODE_WAIT:
        copy->command = str_dup(node->command);
        break;
    }
    return copy;
}

// Releases the children a container owns (those that are instances), then frees the list.
void release_instance_children(vec *children) {
    for (uint32_t i = 0; i < children->count; i++) {
        kfx_node *child = vec_at<kfx_node>(children, i);
        if (child && (child->flags & NF_INSTANCE)) kfx_node_release(child);
    }
    vec_release(children);
}

// Releases every node of the list, then frees the list.
void release_every_child(vec *children) {
    for (uint32_t i = 0; i < children->count; i++) kfx_node_release(vec_at<kfx_node>(children, i));
    vec_release(children);
}

kfx_node *new_instance(int32_t kind) {
    kfx_node *n = kfx_node_new(kind);
    n->flags |= NF_INSTANCE;
    return n;
}

void add_children(kfx_node *container, va_list children) {
    while (kfx_node *child = va_arg(children, kfx_node *)) vec_push(&container->children, child);
}

kfx_node *new_group(int32_t kind, float x, float y, uint32_t duration, va_list children) {
    kfx_node *n = new_instance(kind);
    n->motion.start_pos = {x, y};
    n->duration = duration;
    add_children(n, children);
    return n;
}

}  // namespace

uint32_t kfx_monad_count() {
    uint32_t n = 0;
    for (uint32_t b = 0; monad_table.buckets && b < monad_table.bucket_count; b++)
        for (const strtab_entry *e = monad_table.buckets[b]; e; e = e->next) n++;
    return n;
}

kfx_node *kfx_instantiate(kfx_node *definition) { return instantiate_on(definition, nullptr); }

kfx_node *kfx_clone(kfx_node *node) { return clone_on(node, nullptr); }

void kfx_node_release(kfx_node *node) {
    if (!node || (node->flags & NF_MONAD)) return;

    // The cargo goes with its container: every entry, what the entries hold, and the cargo node.
    if (kfx_node **slot = kfx_node_cargo_slot(node); slot && *slot) {
        kfx_node *cargo = *slot;
        *slot = nullptr;
        kfx_node_release(cargo);
    }
    kfx_randomizers_free(node->randomizers);
    node->randomizers = nullptr;

    switch (node->kind) {
    case NODE_REFERENCE:
        // A cargo entry the game filled owns its node without being a copy of anything.
        if ((node->flags & NF_INSTANCE) || node->owns_target) kfx_node_release(node->target);
        node->target = nullptr;
        break;
    case NODE_BOX:
        if (node->child && !node->borrowed) kfx_node_release(node->child);
        node->child = nullptr;
        break;
    case NODE_PARALLEL:
    case NODE_FORK:
    case NODE_MOUSE_ACTION:
    case NODE_SEQUENCE:
    case NODE_TWEEN_LINEAR:
    case NODE_TWEEN_ALPHA:
    case NODE_TWEEN_COLOR:
        release_instance_children(&node->children);
        break;
    case NODE_TWEEN_BEZIER:
        release_every_child(&node->children);   // the segment records are the definition's
        break;
    case NODE_GLYPH_SET:
        release_every_child(&node->glyphs);
        break;
    case NODE_CARGO:
        release_every_child(&node->entries);
        break;
    case NODE_DISPLAY_TEXT:
        mem_free(node->text);
        release_every_child(&node->children);
        kfx_node_release(node->cursor);   // the font is shared and stays
        break;
    case NODE_DISPLAY:
        if (!(node->flags & NF_INSTANCE)) mem_free(node->file);
        break;
    case NODE_REPORT:
    case NODE_WAIT:
        mem_free(node->command);
        break;
    case NODE_SOUND:
    case NODE_MUSIC:
        mem_free(node->file);
        break;
    case NODE_FILL_RECT:
    case NODE_DELAY:
        break;
    }
    mem_free(node->name);
    mem_free(node);
}

void kfx_release_all(vec *list) {
    if (!list) return;
    for (uint32_t i = 0; i < list->count; i++) kfx_node_release(vec_at<kfx_node>(list, i));
    list->count = 0;
}

kfx_node *kfx_new_sequence_v(float x, float y, uint32_t duration, va_list children) {
    return new_group(NODE_SEQUENCE, x, y, duration, children);
}

kfx_node *kfx_new_parallel_v(float x, float y, uint32_t duration, va_list children) {
    return new_group(NODE_PARALLEL, x, y, duration, children);
}

kfx_node *kfx_new_sequence(float x, float y, uint32_t duration, ...) {
    va_list ap;
    va_start(ap, duration);
    kfx_node *n = kfx_new_sequence_v(x, y, duration, ap);
    va_end(ap);
    return n;
}

kfx_node *kfx_new_parallel(float x, float y, uint32_t duration, ...) {
    va_list ap;
    va_start(ap, duration);
    kfx_node *n = kfx_new_parallel_v(x, y, duration, ap);
    va_end(ap);
    return n;
}

kfx_node *kfx_wrap_box(int owns, kfx_node *node) {
    kfx_node *box = new_instance(NODE_BOX);
    box->child = node;
    box->borrowed = owns == 0 ? 1 : 0;
    return box;
}

kfx_node *kfx_new_report(const char *command) {
    kfx_node *n = new_instance(NODE_REPORT);
    n->command = str_dup(command);
    return n;
}

kfx_node *kfx_new_call_report(kfx_report_fn callback, intptr_t a1, intptr_t a2, intptr_t a3) {
    kfx_node *n = new_instance(NODE_REPORT);
    n->callback = callback;
    n->args[0] = a1;
    n->args[1] = a2;
    n->args[2] = a3;
    return n;
}

kfx_node *kfx_new_reference(const char *name, kfx_node *target) {
    kfx_node *n = kfx_node_new(NODE_REFERENCE);
    n->name = str_dup(name);
    n->target = target;
    return n;
}

kfx_node *kfx_new_owning_reference(const char *name, kfx_node *target) {
    kfx_node *n = kfx_new_reference(name, target);
    n->owns_target = 1;
    return n;
}

kfx_node *kfx_new_delay(uint32_t duration) {
    kfx_node *n = new_instance(NODE_DELAY);
    n->duration = duration;
    return n;
}

kfx_node *kfx_instantiate_wrapped(kfx_node *definition) {
    kfx_node *box = kfx_wrap_box(1, kfx_instantiate(definition));
    if (definition) box->glyph_char = definition->glyph_char;
    return box;
}

void kfx_sequence_materialize(kfx_node *sequence, uint32_t index) {
    vec *children = kfx_node_children(sequence);
    if (!children || index >= children->count) return;
    kfx_node *child = vec_at<kfx_node>(children, index);
    if (child && !(child->flags & NF_INSTANCE)) vec_set(children, index, kfx_instantiate(child));
}

bool kfx_node_has_cargo(const kfx_node *node) { return kfx_node_cargo(node) != nullptr; }

// The movie registry and the walks over movie trees: loading a script entry, searching by name and
// kind, relinking named nodes, resolving $references and filling cargo. Resolved references can
// lead back into the movie that holds them, so the walks that follow targets remember what they
// have seen and visit every node once.
#include "kfx_movie.h"

#include <cstdio>
#include <cstring>

#include "kfx_clone.h"
#include "kfx_diag.h"
#include "kfx_error.h"
#include "kfx_mem.h"
#include "kfx_movie_lang.h"
#include "kfx_movie_load.h"
#include "kfx_str.h"
#include "kfx_wad.h"

// Holds the movie registry and carries out the searches, relinking, reference resolution and cargo
// filling over movie trees. Each search, and each link lookup, keeps one node_set for the whole
// call. A node already entered is skipped, so references that lead back into their own movie end
// the walk instead of looping. find_first drives the name and kind searches with a match
// predicate. find_link_at and find_link_below also carry the address of the pointer that holds
// each node; replace and remove write through that address, and link_owns uses the slot's kind and
// its parent to decide whether removal releases. Resolution first collects the nodes below the
// list without following targets, then fills each empty reference from the lookup function or from
// that collection.
vec movie_registry = {0, 0, 16, nullptr};

namespace {

// The nodes one search has already entered. Small searches stay in the inline slots; larger ones
// move to a pool block that doubles as it fills (kept at most half full).
class node_set {
public:
    node_set() = default;
    // Copying is barred because slots_ may point into the object's own inline_ array or at a pool
    // block the destructor frees, so a copy would alias either one.
    node_set(const node_set &) = delete;
    node_set &operator=(const node_set &) = delete;
    ~node_set() {
        if (slots_ != inline_) mem_free(slots_);
    }

    // True when node was not in the set and has now been added.
    bool insert(const kfx_node *node) {
        // Grows before placing, even when the node turns out to be present already, so the table
        // is never more than half full and the probe in place always reaches an empty slot. With
        // 64 slots, the 32nd insert passes (2*32 is not above 64); the 33rd doubles the table to
        // 128 first.
        if (2 * (count_ + 1) > capacity_) grow();
        if (!place(slots_, capacity_, node)) return false;
        count_++;
        return true;
    }

private:
    static constexpr uint32_t INLINE_SLOTS = 64;

    // Drops the low three address bits, which aligned nodes share, mixes the rest by the
    // multiplication and keeps bits of the upper half. Masking with capacity - 1 acts as a modulo
    // only because capacity is a power of two: 64, then doubled.
    static uint32_t hash(const kfx_node *node, uint32_t capacity) {
        uint64_t h = reinterpret_cast<uintptr_t>(node) >> 3;
        h *= 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(h >> 32) & (capacity - 1);
    }

    // Linear probing from the hashed slot, wrapping through the mask. It returns false on meeting
    // the node itself and true after storing it in the first empty slot. The loop has no other
    // exit, so it relies on the table never being full.
    static bool place(const kfx_node **slots, uint32_t capacity, const kfx_node *node) {
        for (uint32_t i = hash(node, capacity);; i = (i + 1) & (capacity - 1)) {
            if (slots[i] == node) return false;
            if (!slots[i]) {
                slots[i] = node;
                return true;
            }
        }
    }

    // Every stored pointer is placed again into a zeroed block of twice the size, because the
    // wider mask changes their positions and a plain copy would leave them unreachable by place.
    void grow() {
        uint32_t capacity = capacity_ * 2;
        auto **slots = static_cast<const kfx_node **>(mem_calloc(capacity, sizeof(kfx_node *)));
        for (uint32_t i = 0; i < capacity_; i++)
            if (slots_[i]) place(slots, capacity, slots_[i]);
        if (slots_ != inline_) mem_free(slots_);
        slots_ = slots;
        capacity_ = capacity;
    }

    const kfx_node *inline_[INLINE_SLOTS] = {};
    // Starts at inline_ and moves to the pool block once grow runs. The destructor and grow
    // compare it with inline_ to know whether there is a block to free.
    const kfx_node **slots_ = inline_;
    uint32_t capacity_ = INLINE_SLOTS;
    uint32_t count_ = 0;
};

// A reference carries the name it is looked up by, so it is excluded: a search then lands on the
// target the reference leads to, never on the reference itself. A node without a name never
// matches.
bool name_is(const kfx_node *node, const char *name) {
    return node->kind != NODE_REFERENCE && node->name && std::strcmp(node->name, name) == 0;
}

// The search walk shared by the name and kind searches; match decides a hit.
template <class Match> kfx_node *find_first(kfx_node *node, node_set &seen, const Match &match) {
    // The node enters the set before it is matched, so a node reached a second time, through
    // another path or a cycle, is neither matched nor descended into again.
    if (!node || !seen.insert(node)) return nullptr;
    if (match(node)) return node;
    if (kfx_node_has_children(node)) {
        const vec *children = kfx_node_children(node);
        for (uint32_t i = 0; i < children->count; i++)
            if (kfx_node *hit = find_first(vec_at<kfx_node>(children, i), seen, match)) return hit;
    }
    switch (node->kind) {
    case NODE_DISPLAY_TEXT:
        if (kfx_node *hit = find_first(node->font, seen, match)) return hit;
        return find_first(node->cursor, seen, match);
    case NODE_BOX:
        return find_first(node->child, seen, match);
    case NODE_REFERENCE:
        return find_first(node->target, seen, match);
    default:
        return nullptr;
    }
}

template <class Match> kfx_node *find_first_in_list(const vec *list, const Match &match) {
    if (!list) return nullptr;
    node_set seen;   // shared by the whole list: a subtree searched once holds no hit
    for (uint32_t i = 0; i < list->count; i++)
        if (kfx_node *hit = find_first(vec_at<kfx_node>(list, i), seen, match)) return hit;
    return nullptr;
}

// Where a link found by name sits, so that removal knows whether the link owned the node.
enum class link_kind { list, child, font, cursor, box_child, target };

// Where a link search stopped. slot is the pointer that replace and remove overwrite; parent and
// kind are what link_owns needs.
struct link_hit {
    kfx_node **slot;
    kfx_node *parent;   // none for a list slot
    link_kind kind;
};

bool find_link_below(kfx_node *node, const char *name, node_set &seen, link_hit *hit);

// Records slot, parent and kind when the node in slot bears the name, else searches below it; an
// empty slot or a node already seen ends that branch.
bool find_link_at(kfx_node **slot, kfx_node *parent, link_kind kind, const char *name, node_set &seen,
                  link_hit *hit) {
    kfx_node *node = *slot;
    if (!node || !seen.insert(node)) return false;
    if (name_is(node, name)) {
        *hit = {slot, parent, kind};
        return true;
    }
    return find_link_below(node, name, seen, hit);
}

// Visits in the same order as find_first, so the link found belongs to the node movie_find_in
// would return. The difference is that it passes the addresses of the pointers themselves.
bool find_link_below(kfx_node *node, const char *name, node_set &seen, link_hit *hit) {
    if (kfx_node_has_children(node)) {
        vec *children = kfx_node_children(node);
        for (uint32_t i = 0; i < children->count; i++) {
            // The slot inside the children vec is addressed directly, so a replacement changes the
            // parent's own child list.
            kfx_node **slot = reinterpret_cast<kfx_node **>(&vec_slots(children)[i]);
            if (find_link_at(slot, node, link_kind::child, name, seen, hit)) return true;
        }
    }
    switch (node->kind) {
    case NODE_DISPLAY_TEXT:
        return find_link_at(&node->font, node, link_kind::font, name, seen, hit) ||
               find_link_at(&node->cursor, node, link_kind::cursor, name, seen, hit);
    case NODE_BOX:
        return find_link_at(&node->child, node, link_kind::box_child, name, seen, hit);
    case NODE_REFERENCE:
        return find_link_at(&node->target, node, link_kind::target, name, seen, hit);
    default:
        return false;
    }
}

// One set spans the whole list, so a node reachable from two top-level entries is found through
// the earlier one.
bool find_link(vec *list, const char *name, link_hit *hit) {
    if (!list || !name) return false;
    node_set seen;
    for (uint32_t i = 0; i < list->count; i++) {
        kfx_node **slot = reinterpret_cast<kfx_node **>(&vec_slots(list)[i]);
        if (find_link_at(slot, nullptr, link_kind::list, name, seen, hit)) return true;
    }
    return false;
}

// Whether releasing the parent would have released the node the link holds. Definitions own
// nothing that may be released at run time: they live for the whole run.
bool link_owns(const link_hit &hit) {
    const kfx_node *node = *hit.slot;
    const kfx_node *parent = hit.parent;
    // A top-level slot owns its node only when that node is an instance; a definition in the list
    // is only unlinked.
    if (hit.kind == link_kind::list) return node->flags & NF_INSTANCE;
    // Tested before the parent's flag because an owning reference carries no NF_INSTANCE yet still
    // owns its target.
    if (hit.kind == link_kind::target) return (parent->flags & NF_INSTANCE) || parent->owns_target;
    if (!(parent->flags & NF_INSTANCE)) return false;
    switch (hit.kind) {
    // Tween-bezier, glyph-set and display-text instances count every child as theirs; other
    // instances own only the children that carry NF_INSTANCE.
    case link_kind::child:
        return parent->kind == NODE_TWEEN_BEZIER || parent->kind == NODE_GLYPH_SET ||
               parent->kind == NODE_DISPLAY_TEXT || (node->flags & NF_INSTANCE);
    case link_kind::cursor:
        return true;
    case link_kind::box_child:
        return !parent->borrowed;
    default:
        return false;   // a display-text's font is shared
    }
}

void collect_node(kfx_node *node, vec *out);

void collect_list(const vec *list, vec *out) {
    for (uint32_t i = 0; i < list->count; i++) collect_node(vec_at<kfx_node>(list, i), out);
}

// Preorder, with each node pushed before what lies below it. Targets are not followed, so the walk
// ends even on scripts whose references form cycles. There is no seen set, so a node held by two
// parents is pushed once per path.
void collect_node(kfx_node *node, vec *out) {
    if (!node) return;
    vec_push(out, node);
    if (kfx_node_has_children(node)) collect_list(kfx_node_children(node), out);
    switch (node->kind) {
    case NODE_DISPLAY_TEXT:
        collect_node(node->font, out);
        collect_node(node->cursor, out);
        break;
    case NODE_BOX:
        collect_node(node->child, out);
        break;
    default:
        break;
    }
}

// Bundles the lookup, its argument and the collected nodes, so each recursive call passes one
// reference.
struct resolver {
    movie_lookup_fn lookup;
    void *arg;
    const vec *all;   // every node reachable from the list
};

// Resolution walks the trees as loaded and does not follow targets, so it ends on any script.
bool resolve_node(kfx_node *node, const resolver &r) {
    if (!node) return true;
    // Only references still lacking a target are filled; one already set, by lookup or an earlier
    // pass, keeps its target.
    if (node->kind == NODE_REFERENCE && !node->target) {
        // The caller's lookup wins over the script's own nodes; when there is no lookup, the
        // collected nodes alone decide.
        kfx_node *found = r.lookup ? r.lookup(node->name, r.arg) : nullptr;
        if (!found) found = movie_find_in_list(r.all, node->name);
        if (!found) {
            diag_addf("unresolved reference $%s", node->name ? node->name : "");
            // Failing here stops the whole walk, so only the first unresolved reference gets a
            // diagnostic.
            return false;
        }
        node->target = found;
    }
    if (kfx_node_has_children(node)) {
        const vec *children = kfx_node_children(node);
        for (uint32_t i = 0; i < children->count; i++)
            if (!resolve_node(vec_at<kfx_node>(children, i), r)) return false;
    }
    switch (node->kind) {
    case NODE_DISPLAY_TEXT:
        return resolve_node(node->font, r) && resolve_node(node->cursor, r);
    case NODE_BOX:
        return resolve_node(node->child, r);
    default:
        return true;
    }
}

// Unlike name_is, this accepts references, since cargo entries are owning references named after
// their slot.
bool names_equal(const kfx_node *entry, const char *name) {
    return entry && entry->name && std::strcmp(entry->name, name) == 0;
}

}  // namespace

vec *movie_load_entry(wad_entry *entry) {
    if (!entry || !entry->file) return nullptr;
    size_t length = entry->length;
    // Two extra bytes for the two terminating zeros that movie_load_buffer requires.
    char *bytes = static_cast<char *>(mem_alloc(length + 2));
    // Reads from the file's current position; a short read frees the buffer and gives none.
    if (std::fread(bytes, 1, length, entry->file) != length) {
        mem_free(bytes);
        return nullptr;
    }
    bytes[length] = 0;
    bytes[length + 1] = 0;
    // Clearing bit 7 leaves every byte in 0..127, the range movie_load_buffer expects; the two
    // terminators are zero already.
    for (size_t i = 0; i < length; i++) bytes[i] = static_cast<char>(bytes[i] & 0x7F);   // scripts are stored masked
    // Set only around the parse, so that diagnostics quote the entry's name, and cleared
    // afterwards to keep none between loads.
    movie_file_name = entry->name;
    vec *list = movie_load_buffer(bytes, length + 2);
    movie_file_name = nullptr;
    mem_free(bytes);
    // A rejected script gives a null list, which movie_translate_texts returns on at once.
    movie_translate_texts(list);
    return list;
}

kfx_node *movie_find_in(kfx_node *node, const char *name) {
    if (!node || !name) return nullptr;
    node_set seen;
    return find_first(node, seen, [name](const kfx_node *n) { return name_is(n, name); });
}

kfx_node *movie_find_in_list(const vec *list, const char *name) {
    if (!name) return nullptr;
    return find_first_in_list(list, [name](const kfx_node *n) { return name_is(n, name); });
}

kfx_node *movie_find_kind_in(kfx_node *node, int32_t kind) {
    if (!node) return nullptr;
    node_set seen;
    // A reference never matches, so a search for NODE_REFERENCE itself always gives none.
    return find_first(node, seen, [kind](const kfx_node *n) { return n->kind != NODE_REFERENCE && n->kind == kind; });
}

kfx_node *movie_find_kind_in_list(const vec *list, int32_t kind) {
    return find_first_in_list(list, [kind](const kfx_node *n) { return n->kind != NODE_REFERENCE && n->kind == kind; });
}

kfx_node **movie_find_link(vec *list, const char *name) {
    link_hit hit;
    return find_link(list, name, &hit) ? hit.slot : nullptr;
}

kfx_node *movie_replace_named(vec *list, const char *name, kfx_node *node) {
    kfx_node **slot = movie_find_link(list, name);
    if (!slot) return nullptr;
    // The displaced node is not released: it and whatever it owns stay with the caller.
    kfx_node *old = *slot;
    *slot = node;
    return old;
}

void movie_remove_named(vec *list, const char *name) {
    link_hit hit;
    if (!find_link(list, name, &hit)) return;
    kfx_node *removed = *hit.slot;
    // link_owns reads the node through the slot, so it must run before the slot is emptied.
    bool owned = link_owns(hit);
    *hit.slot = nullptr;
    if (owned) kfx_node_release(removed);
}

void movie_collect_nodes(const vec *list, vec *out) {
    if (!list || !out) return;
    collect_list(list, out);
}

int movie_resolve_references(const vec *list, movie_lookup_fn lookup, void *arg) {
    if (!list) return 1;
    vec all;
    vec_init(&all);
    all.step = 1024;
    // Everything is collected before any reference is set, so the fallback sees nodes of every
    // top-level entry: a reference in the first movie can resolve to a node defined in the third.
    movie_collect_nodes(list, &all);
    const resolver r = {lookup, arg, &all};
    int ok = 1;
    for (uint32_t i = 0; i < list->count && ok; i++)
        if (!resolve_node(vec_at<kfx_node>(list, i), r)) ok = 0;
    vec_release(&all);
    return ok;
}

void movie_cargo_put(kfx_node *container, const char *name, kfx_node *node) {
    kfx_node **slot = kfx_node_cargo_slot(container);
    // A null slot means a null container or a kind without a cargo field.
    if (!slot || !name) {
        // Nowhere to keep it: the node was handed over, so it must not be lost alive.
        KFX_WARN("movie_cargo_put: %s cannot hold cargo \"%s\"", container ? kfx_node_kind_name(container->kind) : "NULL",
                 name ? name : "NULL");
        kfx_node_release(node);
        return;
    }
    if (!*slot) {
        *slot = kfx_node_new(NODE_CARGO);
        (*slot)->flags |= NF_INSTANCE;
    }
    kfx_node *cargo = *slot;
    if (node) {
        if (!node->name) {
            node->name = str_dup(name);
        } else if (std::strcmp(node->name, name) != 0) {
            // The node keeps its own name inside an owning box that bears the slot's name. Putting
            // a node named "hat" under "item" stores a box "item" that owns "hat".
            node = kfx_wrap_box(1, node);
            node->name = str_dup(name);
        }
    }
    // An empty slot of that name is reused before a new one is appended. With slots "item"
    // (filled) and "item" (empty), the node goes into the second.
    if (kfx_node *entry = cargo_find_empty(cargo, name)) {
        entry->target = node;
        return;
    }
    // An owning reference, so the node goes with the cargo when the cargo is released.
    vec_push(&cargo->entries, kfx_new_owning_reference(name, node));
}

kfx_node *cargo_find(kfx_node *cargo, const char *name) {
    if (!cargo || !name || cargo->kind != NODE_CARGO) return nullptr;
    for (uint32_t i = 0; i < cargo->entries.count; i++) {
        kfx_node *entry = vec_at<kfx_node>(&cargo->entries, i);
        if (names_equal(entry, name)) return entry;
    }
    return nullptr;
}

kfx_node *cargo_find_empty(kfx_node *cargo, const char *name) {
    if (!cargo || !name || cargo->kind != NODE_CARGO) return nullptr;
    for (uint32_t i = 0; i < cargo->entries.count; i++) {
        kfx_node *entry = vec_at<kfx_node>(&cargo->entries, i);
        // A slot counts as empty when its target is null.
        if (names_equal(entry, name) && !entry->target) return entry;
    }
    return nullptr;
}

// The movie registry: every top-level node of every loaded script, kept for the whole run as
// definitions. Loading one script entry of the archive, searching trees by name or kind, replacing
// or removing a named node, resolving $references after loading, and filling cargo slots.
#pragma once
#include <cstdint>
#include "kfx_node.h"
#include "kfx_vec.h"

struct wad_entry;

// Every loaded top-level node in load order. It owns the definitions; nothing in it is freed or
// changed after loading except the targets that reference resolution sets.
extern vec movie_registry;

// Reads an opened archive entry (its file positioned at its data), unmasks it and parses it: a new
// list of its top-level nodes, or none when it could not be read or did not parse (the parse
// diagnostics stay recorded). Its texts are in the player's language (movie_translate_texts).
// The caller owns the list and its nodes.
vec *movie_load_entry(wad_entry *entry);

// Depth-first searches, first hit wins: children in order, then a display-text's font and cursor,
// a box's child, a reference's target. A reference never matches by its own name or kind. Cargo
// entries are not visited. Every node is visited at most once per search, so trees whose
// references lead back into themselves are searched to the end. None for a null node, list or name.
kfx_node *movie_find_in(kfx_node *node, const char *name);
kfx_node *movie_find_in_list(const vec *list, const char *name);
kfx_node *movie_find_kind_in(kfx_node *node, int32_t kind);
kfx_node *movie_find_kind_in_list(const vec *list, int32_t kind);

// The address of the pointer (a list slot or a node's field) that holds the first node of that
// name, in the order of movie_find_in; none when absent.
kfx_node **movie_find_link(vec *list, const char *name);
// Makes the link of the first node of that name point at node (which may be none) and returns the
// node that was there; none when the name is not found.
kfx_node *movie_replace_named(vec *list, const char *name, kfx_node *node);
// Empties the link of the first node of that name (a list slot stays, empty) and releases the
// removed tree when the link owned it: a shared definition or a borrowed child is only unlinked.
void movie_remove_named(vec *list, const char *name);

// Appends every node reachable from the list through children, display-text font and cursor, and
// box children (not reference targets), each followed by what lies below it.
void movie_collect_nodes(const vec *list, vec *out);

// Looks a movie up by name for reference resolution; start-up passes the fast movie table's lookup.
typedef kfx_node *(*movie_lookup_fn)(const char *name, void *arg);

// Sets the target of every reference without one under the list's trees, to what lookup gives or
// else to the first node of that name among all nodes of the list. 1 on success; 0 after
// recording "unresolved reference $<name>" for the first reference that stays unresolved.
int movie_resolve_references(const vec *list, movie_lookup_fn lookup, void *arg);

// Puts an instance into the container's cargo under name: into the first empty slot of that name,
// else into a new owning slot. A node named otherwise goes in inside a box named name. The
// container takes the node over; one that has a cargo field but no cargo gets an empty one first.
void movie_cargo_put(kfx_node *container, const char *name, kfx_node *node);

// The first cargo slot named name, and the first such slot that holds no node; none for a null
// cargo or name.
kfx_node *cargo_find(kfx_node *cargo, const char *name);
kfx_node *cargo_find_empty(kfx_node *cargo, const char *name);

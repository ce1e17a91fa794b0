// Instances of movie nodes: instantiation of loaded definitions (with the one shared instance of
// -monad movies), the per-kind copy rules, the release of instance trees by their holders, and the
// small builders with which the engine and the game assemble trees at run time.
#pragma once
#include <cstdarg>
#include <cstdint>
#include "kfx_node.h"
#include "kfx_vec.h"

// How many -monad movies have their one shared instance made (each lives for the whole run).
uint32_t kfx_monad_count();

// A playable copy of a definition. A definition carrying NF_MONAD yields the same instance every
// time (one per name, never released). None for none.
kfx_node *kfx_instantiate(kfx_node *definition);

// A new instance copied by kind, without the monad rule; none for none or a kind outside 1..20.
// A reference whose target is a movie already being copied further up (a movie that reaches
// itself through its references) gets no target; it finds one by name when it starts.
kfx_node *kfx_clone(kfx_node *node);

// Releases an instance tree by the ownership rules: a container releases the children that carry
// NF_INSTANCE, a box its child unless borrowed, a reference its target when the reference is an
// instance or owns the target, a container its cargo with every entry and what the entries hold.
// Shared parts (display file names, display-text fonts, bezier segments, definitions) stay.
// Nothing for none or a node carrying NF_MONAD.
void kfx_node_release(kfx_node *node);

// Releases every node of the list in order and sets its count to 0; the storage stays.
void kfx_release_all(vec *list);

// A sequence or parallel instance at (x, y) lasting duration ms (0: by its children), holding the
// given children in order, taken over as they are. The list of children ends with a null pointer.
kfx_node *kfx_new_sequence(float x, float y, uint32_t duration, ...) __attribute__((sentinel));
kfx_node *kfx_new_parallel(float x, float y, uint32_t duration, ...) __attribute__((sentinel));
kfx_node *kfx_new_sequence_v(float x, float y, uint32_t duration, va_list children);
kfx_node *kfx_new_parallel_v(float x, float y, uint32_t duration, va_list children);

// A box instance around node; with owns 0 the box only borrows it and leaves it alive on release.
kfx_node *kfx_wrap_box(int owns, kfx_node *node);

// A report instance that queues a copy of command when it starts.
kfx_node *kfx_new_report(const char *command);
// A report instance without a command that has the game's report handlers call callback(a1, a2, a3).
kfx_node *kfx_new_call_report(kfx_report_fn callback, intptr_t a1, intptr_t a2, intptr_t a3);

// A reference named name pointing at target; the owning form also owns the target and releases it
// with itself. Neither carries NF_INSTANCE.
kfx_node *kfx_new_reference(const char *name, kfx_node *target);
kfx_node *kfx_new_owning_reference(const char *name, kfx_node *target);

// A delay instance of duration ms.
kfx_node *kfx_new_delay(uint32_t duration);

// An instance of definition inside a box of its own that owns it; the box carries the
// definition's glyph_char, so a wrapped glyph still knows its character.
kfx_node *kfx_instantiate_wrapped(kfx_node *definition);

// Makes the sequence's child at index an instance when it is still a shared definition.
void kfx_sequence_materialize(kfx_node *sequence, uint32_t index);

// Whether the node has a cargo attached.
bool kfx_node_has_cargo(const kfx_node *node);

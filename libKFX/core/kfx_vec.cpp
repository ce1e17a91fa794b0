// vec: growable arrays of pointers or of fixed-size records. Capacity grows in fixed steps to the
// smallest multiple of the step above the request, and never shrinks.
#include "kfx_vec.h"

#include <cstring>

#include "kfx_mem.h"
#include "kfx_rand.h"

// Items stay null until the first reserve. The step of 16 sets how far capacity grows at each
// reserve.
void vec_init(vec *v) {
    v->count = 0;
    v->capacity = 0;
    v->step = 16;
    v->items = nullptr;
}

// The vec itself is a pool block and is freed with vec_destroy.
vec *vec_new() {
    vec *v = static_cast<vec *>(mem_alloc(sizeof(vec)));
    vec_init(v);
    return v;
}

// Capacity becomes the next multiple of the step strictly above n: with a step of 16, n = 1 gives
// 16, and n = 16 or 17 gives 32. mem_grow copies the old items, so size must stay the same for a
// given vec.
void vec_reserve_rec(vec *v, uint32_t n, size_t size) {
    if (n <= v->capacity) return;
    uint32_t step = v->step ? v->step : 16;
    v->capacity = n + step - (n % step);
    v->items = mem_grow(v->items, v->capacity, size);
}

void vec_reserve(vec *v, uint32_t n) { vec_reserve_rec(v, n, sizeof(void *)); }

// Returns the new count.
uint32_t vec_push(vec *v, void *p) {
    vec_reserve(v, v->count + 1);
    vec_slots(v)[v->count] = p;
    return ++v->count;
}

uint32_t vec_push_rec(vec *v, const void *record, size_t size) {
    vec_reserve_rec(v, v->count + 1, size);
    std::memcpy(vec_rec(v, v->count, size), record, size);
    return ++v->count;
}

// There is no empty check: count must be above zero, as for vec_top and vec_pop_rec.
void *vec_pop(vec *v) { return vec_slots(v)[--v->count]; }

void vec_pop_rec(vec *v, void *out, size_t size) {
    --v->count;
    if (out) std::memcpy(out, vec_rec(v, v->count, size), size);
}

void *vec_top(const vec *v) { return vec_slots(v)[v->count - 1]; }

void *vec_top_rec(const vec *v, size_t size) { return vec_rec(v, v->count - 1, size); }

// Moves every remaining slot down by one, so the cost grows with count.
void *vec_pop_front(vec *v) {
    void **s = vec_slots(v);
    void *first = s[0];
    std::memmove(s, s + 1, (v->count - 1) * sizeof(void *));
    v->count--;
    return first;
}

// Only ever shrinks the count, and the capacity stays. An n above count, or an empty vec, changes
// nothing.
void vec_truncate(vec *v, uint32_t n) {
    if (v->count > 0 && n <= v->count) v->count = n;
}

// Frees the storage but keeps the step, so the vec can be filled again.
void vec_release(vec *v) {
    mem_free(v->items);
    v->items = nullptr;
    v->count = 0;
    v->capacity = 0;
}

void vec_destroy(vec *v) {
    if (!v) return;
    vec_release(v);
    mem_free(v);
}

// Frees each item pointer, then the storage.
void vec_free_items(vec *v) {
    for (uint32_t i = 0; i < v->count; i++) {
        mem_free(vec_slots(v)[i]);
        vec_slots(v)[i] = nullptr;
    }
    vec_release(v);
}

// The single reserve up front grows the storage once. The pointers are shared with src, not
// copied.
vec *vec_append(const vec *src, vec *dst) {
    vec_reserve(dst, dst->count + src->count);
    for (uint32_t i = 0; i < src->count; i++) vec_push(dst, vec_slots(src)[i]);
    return dst;
}

// src is left empty, and the items now belong to dst alone.
vec *vec_move_append(vec *src, vec *dst) {
    vec_append(src, dst);
    vec_release(src);
    return dst;
}

// Reuses the first null slot, and appends only when there is none.
void vec_put_in_hole(vec *v, void *p) {
    for (uint32_t i = 0; i < v->count; i++) {
        if (!vec_slots(v)[i]) {
            vec_slots(v)[i] = p;
            return;
        }
    }
    vec_push(v, p);
}

// Keeps the non-null items in their order and returns the new count.
uint32_t vec_compact(vec *v) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < v->count; i++) {
        if (vec_slots(v)[i]) vec_slots(v)[kept++] = vec_slots(v)[i];
    }
    v->count = kept;
    return kept;
}

void vec_for_each(vec *v, void (*fn)(void *)) {
    if (!v || !fn) return;
    for (uint32_t i = 0; i < v->count; i++) fn(vec_slots(v)[i]);
}

void vec_shuffle(vec *v) { rand_shuffle_ptrs(vec_slots(v), v->count); }

// Treats the storage as count single bytes.
void vec_shuffle_bytes(vec *v) { rand_shuffle_bytes(static_cast<uint8_t *>(v->items), v->count); }

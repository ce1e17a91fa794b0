// vec: the engine's growable array of pointers or of fixed-size records, growing in fixed steps.
#pragma once
#include <cstddef>
#include <cstdint>

struct vec {
    uint32_t count;
    uint32_t capacity;
    uint32_t step;
    void *items;   // void *[capacity] for pointer arrays, capacity records for record arrays
};

void vec_init(vec *v);
vec *vec_new();
void vec_reserve(vec *v, uint32_t n);
void vec_reserve_rec(vec *v, uint32_t n, size_t size);
uint32_t vec_push(vec *v, void *p);
uint32_t vec_push_rec(vec *v, const void *record, size_t size);
void *vec_pop(vec *v);
void vec_pop_rec(vec *v, void *out, size_t size);
void *vec_top(const vec *v);
void *vec_top_rec(const vec *v, size_t size);
void *vec_pop_front(vec *v);
void vec_truncate(vec *v, uint32_t n);
void vec_release(vec *v);
void vec_destroy(vec *v);
void vec_free_items(vec *v);
vec *vec_append(const vec *src, vec *dst);
vec *vec_move_append(vec *src, vec *dst);
void vec_put_in_hole(vec *v, void *p);
uint32_t vec_compact(vec *v);
void vec_for_each(vec *v, void (*fn)(void *));
void vec_shuffle(vec *v);                      // pointer array
void vec_shuffle_bytes(vec *v);                // record array of 1-byte records

// Element access.
inline void **vec_slots(const vec *v) { return static_cast<void **>(v->items); }
inline void *vec_get(const vec *v, uint32_t i) { return vec_slots(v)[i]; }
inline void vec_set(vec *v, uint32_t i, void *p) { vec_slots(v)[i] = p; }
inline void *vec_rec(const vec *v, uint32_t i, size_t size) {
    return static_cast<char *>(v->items) + static_cast<size_t>(i) * size;
}
template <class T> T *vec_at(const vec *v, uint32_t i) { return static_cast<T *>(vec_get(v, i)); }

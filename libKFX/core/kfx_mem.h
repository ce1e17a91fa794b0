// The small-block pool: every allocation of the engine and the game goes through here.
// Blocks of up to 520 bytes live on 65 size-class free lists and are never returned to the heap.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr unsigned MEM_CLASS_COUNT = 65;   // classes 0..64 serve 8..520 bytes
constexpr size_t MEM_POOL_MAX = 520;

void *mem_alloc(size_t size);
void *mem_alloc_n(size_t count, size_t size);
void *mem_calloc(size_t count, size_t size);
void *mem_grow(void *old, size_t count, size_t size);
void mem_free(void *block);
void mem_prefill(size_t count, size_t size);
// Hands the pages of large freed blocks back to the system: the C heap keeps them for reuse, so
// pictures freed in bulk (a scenery, a panel's pictures) would otherwise stay with the process.
void mem_trim();

// Inspection for tests and benchmarks: the rounded size recorded in a live block's header, and
// the number of ready blocks on one size class's free list.
uint32_t mem_block_size(const void *block);
size_t mem_free_count(unsigned size_class);
// Blocks handed out by the pool (or the heap, for large ones) and not yet freed.
size_t mem_live_count();

template <class T> T *mem_new_zero() { return static_cast<T *>(mem_calloc(1, sizeof(T))); }

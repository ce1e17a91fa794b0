// The small-block pool. Each block is preceded by one header word: the rounded size while the
// block is in use, the link to the next free block of its class while it sits on a free list.
// The header is a full machine word so that blocks stay 8-byte aligned and the link fits.
#include "kfx_mem.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KFX_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define KFX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define KFX_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define KFX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#endif
#endif
#ifndef KFX_POISON
#define KFX_POISON(p, n) ((void)(p), (void)(n))
#define KFX_UNPOISON(p, n) ((void)(p), (void)(n))
#define KFX_POOL_CHECKED 0
#else
#define KFX_POOL_CHECKED 1
#endif

namespace {

union block_header {
    uintptr_t size;          // rounded size while in use
    block_header *next;      // next free block of the class while free
};
static_assert(sizeof(block_header) == sizeof(void *));

constexpr size_t HEADER = sizeof(block_header);

block_header *free_lists[MEM_CLASS_COUNT];
size_t free_counts[MEM_CLASS_COUNT];

block_header *header_of(const void *block) {
    return reinterpret_cast<block_header *>(const_cast<char *>(static_cast<const char *>(block)) - HEADER);
}

void *system_block(size_t rounded) {
    void *raw = std::malloc(rounded + HEADER);
    if (!raw) {
        // Allocation is treated as infallible everywhere; running out of memory ends the program.
        static const char msg[] = "Error: out of memory.\n";
        (void)!write(2, msg, sizeof msg - 1);
        std::abort();
    }
    return raw;
}

// Asks the kernel for all the pages of a fresh region at once (they are about to be written),
// which costs far less than a fault on each. Without the call the pages come one fault at a time.
[[maybe_unused]] void populate(char *region, size_t bytes) {
#if defined(__linux__)
#if defined(MADV_POPULATE_WRITE)
    constexpr int POPULATE_WRITE = MADV_POPULATE_WRITE;
#else
    constexpr int POPULATE_WRITE = 23;   // Linux 5.14 on; older C libraries do not name it
#endif
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(region) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(region) + bytes) & ~(page - 1);
    if (end > first) (void)madvise(reinterpret_cast<void *>(first), end - first, POPULATE_WRITE);
#else
    (void)region, (void)bytes;
#endif
}


#if !KFX_POOL_CHECKED
// The prefilled blocks come from one stretch of address space reserved up front, which the kernel
// is asked to back with huge pages: threading the free lists writes every ready block at once, and
// a few huge pages cost far less than a fault on each of the thousands of small pages (on virtual
// machines each such fault is dear). Only the pages written count as memory. Where huge pages are
// switched off the stretch is backed by small pages, asked for at once as before.
constexpr size_t SLAB_RESERVE = size_t{64} << 20;
constexpr size_t HUGE_PAGE = size_t{2} << 20;
char *slab_next = nullptr, *slab_end = nullptr;
bool slab_reserved = false;

void reserve_slab_space() {
    slab_reserved = true;
    void *raw = mmap(nullptr, SLAB_RESERVE + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    if (raw == MAP_FAILED) return;
    const uintptr_t start = uintptr_t(raw), aligned = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (aligned > start) (void)munmap(raw, aligned - start);
    const uintptr_t tail = aligned + SLAB_RESERVE, mapped_end = start + SLAB_RESERVE + HUGE_PAGE;
    if (mapped_end > tail) (void)munmap(reinterpret_cast<void *>(tail), mapped_end - tail);
#if defined(MADV_HUGEPAGE)
    (void)madvise(reinterpret_cast<void *>(aligned), SLAB_RESERVE, MADV_HUGEPAGE);
#endif
    slab_next = reinterpret_cast<char *>(aligned);
    slab_end = slab_next + SLAB_RESERVE;
}

// A slab of the given size from the reserved stretch, or null when it is used up (or could not
// be reserved); the caller then takes a block of the C heap.
char *carve_slab(size_t bytes) {
    if (!slab_reserved) reserve_slab_space();
    bytes = (bytes + 63) & ~size_t{63};
    if (!slab_next || size_t(slab_end - slab_next) < bytes) return nullptr;
    char *slab = slab_next;
    slab_next += bytes;
    return slab;
}
#endif

}  // namespace



namespace {
#if defined(__GLIBC__)
// One C heap for every thread, set before any thread starts. The C library would otherwise give
// each thread a heap of its own: the threads that decode pictures would leave every picture's
// pixels in theirs, freed there later by the main thread and kept there, and resident memory
// would creep up with every load (about 5 % over 200 games) instead of being reused.
[[maybe_unused]] const int one_heap_for_all_threads = mallopt(M_ARENA_MAX, 1);
#endif

// Blocks handed out and not yet freed, over the whole run.
size_t live_blocks = 0;
}  // namespace

void *mem_alloc(size_t size) {
    if (size == 0) size = 1;
    size_t c = (size - 1) / 8;
    size_t rounded = 8 * (c + 1);
    block_header *h;
    if (c < MEM_CLASS_COUNT && free_lists[c]) {
        h = free_lists[c];
        KFX_UNPOISON(reinterpret_cast<char *>(h) + HEADER, rounded);
        free_lists[c] = h->next;
        free_counts[c]--;
    } else {
        h = static_cast<block_header *>(system_block(rounded));
    }
    h->size = rounded;
    live_blocks++;
    return reinterpret_cast<char *>(h) + HEADER;
}

void *mem_alloc_n(size_t count, size_t size) { return mem_alloc(count * size); }

void *mem_calloc(size_t count, size_t size) {
    void *p = mem_alloc(count * size);
    std::memset(p, 0, count * size == 0 ? 1 : count * size);
    return p;
}

void *mem_grow(void *old, size_t count, size_t size) {
    void *p = mem_alloc(count * size);
    if (old) {
        size_t keep = header_of(old)->size;
        size_t room = header_of(p)->size;
        std::memcpy(p, old, keep < room ? keep : room);
        mem_free(old);
    }
    return p;
}

void mem_free(void *block) {
    if (!block) return;
    block_header *h = header_of(block);
    live_blocks--;
    size_t rounded = h->size;
    size_t c = (rounded - 1) / 8;
    if (c < MEM_CLASS_COUNT) {
        h->next = free_lists[c];
        free_lists[c] = h;
        free_counts[c]++;
        // The link word stays readable so leak checking can follow the free list.
        KFX_POISON(reinterpret_cast<char *>(h) + HEADER, rounded);
    } else {
        std::free(h);
    }
}

void mem_prefill(size_t count, size_t size) {
#if !KFX_POOL_CHECKED
    const size_t c = size == 0 ? 0 : (size - 1) / 8;
    // One slab cut into the class's blocks: one allocation and one run of fresh pages in place of
    // thousands, which is most of the time start-up spent here. (Checked builds keep a system
    // block per pool block, so that the checker's guard zones still sit between them.)
    if (c < MEM_CLASS_COUNT && count > 0) {
        const size_t rounded = 8 * (c + 1), stride = rounded + HEADER;
        char *slab = carve_slab(count * stride);
        if (!slab) slab = static_cast<char *>(system_block(count * stride - HEADER));
        populate(slab, count * stride);
        for (size_t i = count; i-- > 0;) {
            auto *h = reinterpret_cast<block_header *>(slab + i * stride);
            h->next = free_lists[c];
            free_lists[c] = h;
        }
        free_counts[c] += count;
        return;
    }
#endif
    void *chain = nullptr;
    for (size_t i = 0; i < count; i++) {
        void *b = mem_alloc(size);
        *static_cast<void **>(b) = chain;
        chain = b;
    }
    while (chain) {
        void *next = *static_cast<void **>(chain);
        mem_free(chain);
        chain = next;
    }
}

uint32_t mem_block_size(const void *block) { return static_cast<uint32_t>(header_of(block)->size); }

size_t mem_live_count() { return live_blocks; }

size_t mem_free_count(unsigned size_class) {
    return size_class < MEM_CLASS_COUNT ? free_counts[size_class] : 0;
}

void mem_trim() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

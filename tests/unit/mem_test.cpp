// The small-block pool: size classes, reuse order, the heap path above 520 bytes, growth and prefill.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "kfx_mem.h"

TEST(Mem, SizeClassesRoundToMultiplesOfEight) {
    struct Case { size_t request; uint32_t rounded; };
    const Case cases[] = {{0, 8}, {1, 8}, {8, 8}, {9, 16}, {24, 24}, {25, 32}, {519, 520}, {520, 520}, {521, 528}};
    for (const Case &c : cases) {
        void *p = mem_alloc(c.request);
        EXPECT_EQ(mem_block_size(p), c.rounded) << "request " << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << "request " << c.request;
        mem_free(p);
    }
}

TEST(Mem, FreedBlocksComeBackLastFreedFirstWithinTheirClass) {
    void *a = mem_alloc(24);
    void *b = mem_alloc(20);   // same class (17..24 bytes)
    size_t before = mem_free_count(2);
    mem_free(a);
    mem_free(b);
    EXPECT_EQ(mem_free_count(2), before + 2);
    EXPECT_EQ(mem_alloc(17), b);
    EXPECT_EQ(mem_alloc(24), a);
    EXPECT_EQ(mem_free_count(2), before);
    mem_free(a);
    mem_free(b);
}

TEST(Mem, OnlyBlocksUpTo520BytesArePooled) {
    void *pooled = mem_alloc(520);
    size_t before = mem_free_count(64);
    mem_free(pooled);
    EXPECT_EQ(mem_free_count(64), before + 1);
    EXPECT_EQ(mem_alloc(513), pooled);

    size_t counts[MEM_CLASS_COUNT];
    for (unsigned c = 0; c < MEM_CLASS_COUNT; c++) counts[c] = mem_free_count(c);
    mem_free(mem_alloc(521));
    for (unsigned c = 0; c < MEM_CLASS_COUNT; c++) EXPECT_EQ(mem_free_count(c), counts[c]) << "class " << c;
    mem_free(pooled);
}

TEST(Mem, GrowKeepsTheOldRoundedBytesAndReleasesTheOldBlock) {
    char *old = static_cast<char *>(mem_alloc(10));   // rounded to 16
    for (int i = 0; i < 16; i++) old[i] = static_cast<char>('a' + i);
    size_t free_before = mem_free_count(1);
    char *grown = static_cast<char *>(mem_grow(old, 10, 8));
    EXPECT_EQ(mem_block_size(grown), 80u);
    EXPECT_EQ(std::memcmp(grown, "abcdefghijklmnop", 16), 0);
    EXPECT_EQ(mem_free_count(1), free_before + 1);
    mem_free(grown);
    void *fresh = mem_grow(nullptr, 3, 4);
    EXPECT_EQ(mem_block_size(fresh), 16u);
    mem_free(fresh);
}

TEST(Mem, CallocZeroesAReusedDirtyBlock) {
    char *dirty = static_cast<char *>(mem_alloc(40));
    std::memset(dirty, 0xAB, 40);
    mem_free(dirty);
    char *clean = static_cast<char *>(mem_calloc(5, 8));
    ASSERT_EQ(clean, dirty);
    for (int i = 0; i < 40; i++) EXPECT_EQ(clean[i], 0);
    mem_free(clean);
}

TEST(Mem, PrefillStocksTheClassOfTheSize) {
    size_t before = mem_free_count(21);   // 169..176 bytes
    mem_prefill(100, 176);
    EXPECT_EQ(mem_free_count(21), before + 100);
    mem_free(nullptr);   // ignored
}

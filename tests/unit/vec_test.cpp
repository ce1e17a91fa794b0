// vec: growth in fixed steps, stack and queue operations, holes, record arrays and shuffling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kfx_mem.h"
#include "kfx_vec.h"

namespace {

void *P(uintptr_t n) { return reinterpret_cast<void *>(n); }

std::vector<uintptr_t> contents(const vec &v) {
    std::vector<uintptr_t> out;
    for (uint32_t i = 0; i < v.count; i++) out.push_back(reinterpret_cast<uintptr_t>(vec_get(&v, i)));
    return out;
}

}  // namespace

TEST(Vec, CapacityGrowsToTheNextMultipleOfTheStepAboveTheRequest) {
    struct Case { uint32_t step, request, capacity; };
    const Case cases[] = {{16, 1, 16}, {16, 15, 16}, {16, 16, 32}, {16, 17, 32}, {16, 32, 48}, {4, 1, 4}, {4, 4, 8}, {4, 5, 8}};
    for (const Case &c : cases) {
        vec v;
        vec_init(&v);
        v.step = c.step;
        vec_reserve(&v, c.request);
        EXPECT_EQ(v.capacity, c.capacity) << "step " << c.step << " request " << c.request;
        vec_reserve(&v, 1);   // never shrinks
        EXPECT_EQ(v.capacity, c.capacity);
        vec_release(&v);
    }
}

TEST(Vec, SixteenPushesFitTheFirstStepAndTheSeventeenthGrows) {
    vec v;
    vec_init(&v);
    for (uintptr_t i = 1; i <= 16; i++) EXPECT_EQ(vec_push(&v, P(i)), i);
    EXPECT_EQ(v.capacity, 16u);
    vec_push(&v, P(17));
    EXPECT_EQ(v.capacity, 32u);
    EXPECT_EQ(contents(v).front(), 1u);
    EXPECT_EQ(contents(v).back(), 17u);
    vec_release(&v);
    EXPECT_EQ(v.count, 0u);
    EXPECT_EQ(v.capacity, 0u);
    EXPECT_EQ(v.items, nullptr);
}

TEST(Vec, PopTopPopFrontAndTruncate) {
    vec v;
    vec_init(&v);
    for (uintptr_t i = 1; i <= 5; i++) vec_push(&v, P(i));
    EXPECT_EQ(vec_top(&v), P(5));
    EXPECT_EQ(vec_pop(&v), P(5));
    EXPECT_EQ(vec_pop_front(&v), P(1));
    EXPECT_EQ(contents(v), (std::vector<uintptr_t>{2, 3, 4}));
    vec_truncate(&v, 1);
    EXPECT_EQ(contents(v), (std::vector<uintptr_t>{2}));
    EXPECT_EQ(v.capacity, 16u);
    vec_truncate(&v, 0);
    EXPECT_EQ(v.count, 0u);
    vec_truncate(&v, 7);   // an empty array stays empty whatever n is
    EXPECT_EQ(v.count, 0u);
    vec_release(&v);
}

TEST(Vec, HolesAreFilledFirstAndCompactKeepsOrder) {
    vec v;
    vec_init(&v);
    for (uintptr_t i : {1, 0, 3, 0, 5}) vec_push(&v, P(i));
    vec_put_in_hole(&v, P(9));
    EXPECT_EQ(contents(v), (std::vector<uintptr_t>{1, 9, 3, 0, 5}));
    EXPECT_EQ(vec_compact(&v), 4u);
    EXPECT_EQ(contents(v), (std::vector<uintptr_t>{1, 9, 3, 5}));
    vec_put_in_hole(&v, P(7));   // no hole left: pushed
    EXPECT_EQ(contents(v), (std::vector<uintptr_t>{1, 9, 3, 5, 7}));

    static std::vector<uintptr_t> seen;
    seen.clear();
    vec_set(&v, 2, nullptr);
    vec_for_each(&v, [](void *p) { seen.push_back(reinterpret_cast<uintptr_t>(p)); });
    EXPECT_EQ(seen, (std::vector<uintptr_t>{1, 9, 0, 5, 7}));
    vec_for_each(nullptr, [](void *) { FAIL(); });
    vec_for_each(&v, nullptr);
    vec_release(&v);
}

TEST(Vec, AppendAndMoveAppend) {
    vec a, b;
    vec_init(&a);
    vec_init(&b);
    for (uintptr_t i : {1, 2}) vec_push(&a, P(i));
    for (uintptr_t i : {3, 4, 5}) vec_push(&b, P(i));
    EXPECT_EQ(vec_append(&b, &a), &a);
    EXPECT_EQ(contents(a), (std::vector<uintptr_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(b.count, 3u);
    vec_move_append(&b, &a);
    EXPECT_EQ(a.count, 8u);
    EXPECT_EQ(b.count, 0u);
    EXPECT_EQ(b.items, nullptr);
    vec_release(&a);
}

TEST(Vec, FreeItemsReleasesEveryElement) {
    vec *v = vec_new();
    vec_push(v, mem_alloc(16));
    vec_push(v, nullptr);
    vec_push(v, mem_alloc(600));
    vec_free_items(v);   // under AddressSanitizer a leak or a bad free would show here
    EXPECT_EQ(v->count, 0u);
    vec_destroy(v);
    vec_destroy(nullptr);
}

TEST(Vec, RecordArraysCopyRecordsByValue) {
    struct rec28 { int32_t a[7]; };
    vec v;
    vec_init(&v);
    for (int i = 0; i < 20; i++) {
        rec28 r{};
        r.a[0] = i;
        r.a[6] = -i;
        vec_push_rec(&v, &r, sizeof r);
    }
    EXPECT_EQ(v.capacity, 32u);
    EXPECT_EQ(static_cast<rec28 *>(vec_rec(&v, 7, sizeof(rec28)))->a[6], -7);
    EXPECT_EQ(static_cast<rec28 *>(vec_top_rec(&v, sizeof(rec28)))->a[0], 19);
    rec28 out{};
    vec_pop_rec(&v, &out, sizeof out);
    EXPECT_EQ(out.a[0], 19);
    vec_pop_rec(&v, nullptr, sizeof out);
    EXPECT_EQ(v.count, 18u);
    vec_release(&v);
}

TEST(Vec, ShuffleIsAPermutationDrawingOncePerPosition) {
    vec v;
    vec_init(&v);
    for (uintptr_t i = 1; i <= 10; i++) vec_push(&v, P(i));
    std::srand(1234);
    vec_shuffle(&v);
    int after_shuffle = std::rand();
    std::srand(1234);
    for (int i = 0; i < 10; i++) std::rand();
    EXPECT_EQ(after_shuffle, std::rand()) << "one draw per position, each over the whole range";
    std::vector<uintptr_t> got = contents(v);
    EXPECT_NE(got, (std::vector<uintptr_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<uintptr_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    vec_truncate(&v, 1);
    std::srand(99);
    vec_shuffle(&v);   // fewer than two elements: no draw at all
    int next = std::rand();
    std::srand(99);
    EXPECT_EQ(next, std::rand());
    vec_release(&v);
}

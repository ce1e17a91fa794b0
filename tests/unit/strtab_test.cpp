// strtab: the weighted hash that fixes enumeration order, shadowing, removal, and the typed readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "kfx_mem.h"
#include "kfx_str.h"
#include "kfx_strtab.h"
#include "kfx_vec.h"

namespace {

uint32_t L(const char *s) { return strtab_text_len(s); }

// The value is a heap copy, so the table can free it on replacement or on strtab_clear with 1.
void put_text(strtab *t, const char *key, const char *value) { strtab_set(t, key, L(key), str_dup(value)); }

const char *get_text(const strtab *t, const char *key) { return static_cast<const char *>(strtab_get(t, key, L(key))); }

std::vector<std::string> keys_in_order(const strtab *t) {
    vec v;
    vec_init(&v);
    strtab_keys(t, &v);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < v.count; i++) out.emplace_back(vec_at<char>(&v, i));
    vec_release(&v);
    return out;
}

}  // namespace

TEST(Strtab, HashWeighsSignedBytesAndCountsOnlyTheFirst64) {
    EXPECT_EQ(strtab_hash("a", 2), 147925u);              // ((97*61)*5 + 0*59)*5
    // 0xe9 is read as the signed char -23: -23*61*5 = -7015, which wraps to 2^32 - 7015 =
    // 4294960281.
    EXPECT_EQ(strtab_hash("\xe9", 1), 4294960281u);       // (-23*61)*5 wraps
    EXPECT_EQ(strtab_hash(nullptr, 5), 0u);
    EXPECT_EQ(strtab_hash("abc", 0), 0u);
    // The keys share their first 64 bytes and so hash alike. Both remain retrievable, so lookup
    // compares whole keys, not just hashes.
    std::string a(64, 'k'), b(64, 'k');
    a += "tail-one";
    b += "other-tail";
    EXPECT_EQ(strtab_hash(a.c_str(), L(a.c_str())), strtab_hash(b.c_str(), L(b.c_str())));

    strtab t;
    strtab_init(&t, 0);
    // Asking for 0 buckets gives 43.
    EXPECT_EQ(t.bucket_count, 43u);
    put_text(&t, a.c_str(), "first");
    put_text(&t, b.c_str(), "second");
    EXPECT_STREQ(get_text(&t, a.c_str()), "first");
    EXPECT_STREQ(get_text(&t, b.c_str()), "second");
    strtab_clear(&t, 1);
}

TEST(Strtab, KeysAreEnumeratedBucketByBucketNewestFirst) {
    strtab t;
    strtab_init(&t, 43);
    // "a" lands in bucket 5; the others are placed by the same hash.
    const char *keys[] = {"music_volume", "a", "full_screen", "sound_volume", "zz"};
    for (const char *k : keys) put_text(&t, k, "1");
    std::vector<std::string> got = keys_in_order(&t);
    ASSERT_EQ(got.size(), std::size(keys));
    // Within one bucket the newest insert comes first; across buckets, bucket order.
    for (size_t i = 0; i + 1 < got.size(); i++) {
        uint32_t bi = strtab_hash(got[i].c_str(), L(got[i].c_str())) % 43;
        uint32_t bj = strtab_hash(got[i + 1].c_str(), L(got[i + 1].c_str())) % 43;
        EXPECT_LE(bi, bj);
    }
    // strtab_insert adds a second "a" beside the first rather than replacing it, so the two come
    // out next to each other.
    strtab_insert(&t, "a", 2, str_dup("2"));
    strtab_insert(&t, "b", 2, str_dup("3"));
    std::vector<std::string> after = keys_in_order(&t);
    size_t first_a = std::find(after.begin(), after.end(), "a") - after.begin();
    EXPECT_EQ(after[first_a + 1], "a");
    strtab_clear(&t, 1);
}

TEST(Strtab, DuplicatesShadowAndRemoveTakesThemAll) {
    strtab t;
    strtab_init(&t, 7);
    char *one = str_dup("one");
    strtab_insert(&t, "key", 4, one);
    char *two = str_dup("two");
    strtab_insert(&t, "key", 4, two);
    // The newer of the two duplicates shadows the older one.
    EXPECT_STREQ(get_text(&t, "key"), "two");
    EXPECT_EQ(strtab_get(&t, "key", 4), two);
    void **slot = strtab_find(&t, "key", 4);
    ASSERT_NE(slot, nullptr);
    strtab_remove(&t, "key", 4);   // values are not freed by remove
    // After one remove neither "key" entry is found, so remove took both. The test then frees both
    // values itself.
    EXPECT_EQ(strtab_get(&t, "key", 4), nullptr);
    mem_free(one);
    mem_free(two);
    strtab_clear(&t, 1);
}

TEST(Strtab, LengthIsPartOfTheKey) {
    strtab t;
    strtab_init(&t, 0);
    strtab_insert(&t, "ab", 3, str_dup("x"));
    // "ab" with length 2 is a different key from "ab" with length 3.
    EXPECT_EQ(strtab_get(&t, "ab", 2), nullptr);
    EXPECT_STREQ(static_cast<char *>(strtab_get(&t, "ab", 3)), "x");
    strtab_clear(&t, 1);
    // strtab_clear with 1 drops the bucket array. A lookup on the cleared table returns null, and
    // an insert rebuilds the table.
    EXPECT_EQ(t.buckets, nullptr);
    EXPECT_EQ(strtab_get(&t, "ab", 3), nullptr);
    put_text(&t, "ab", "again");   // usable after clear
    EXPECT_STREQ(get_text(&t, "ab"), "again");
    strtab_clear(&t, 1);
}

TEST(Strtab, SetReplacesAndFreesPutReplacesOnlyDeleteReports) {
    strtab t;
    strtab_init(&t, 0);
    put_text(&t, "k", "old");
    put_text(&t, "k", "new");   // the old value is freed (AddressSanitizer would see a leak otherwise)
    EXPECT_STREQ(get_text(&t, "k"), "new");
    char keep[] = "stack value";
    void *previous = strtab_get(&t, "k", 2);
    // strtab_put replaces without freeing, so the old value is fetched first and freed by the
    // test. Because nothing is freed, a stack buffer can be stored.
    strtab_put(&t, "k", 2, keep);
    EXPECT_EQ(strtab_get(&t, "k", 2), keep);
    mem_free(previous);
    strtab_put(&t, "k", 2, str_dup("heap"));
    // strtab_delete returns 1 when it removed an entry and 0 when the key was absent. The test
    // itself never frees "heap".
    EXPECT_EQ(strtab_delete(&t, "k", 2), 1);
    EXPECT_EQ(strtab_delete(&t, "k", 2), 0);
    strtab_clear(&t, 1);
}

TEST(Strtab, IntegersAndListItems) {
    strtab t;
    strtab_init(&t, 0);
    put_text(&t, "dec", "42");
    put_text(&t, "hex", "0x10");
    put_text(&t, "oct", "010");
    put_text(&t, "neg", "-5");
    put_text(&t, "list", "2,x,y");
    put_text(&t, "trail", "2,x,");
    struct IntCase { const char *name; int value; };
    // Hex and octal prefixes are honoured, while "-5", a missing key and an empty name all read as
    // 0.
    for (IntCase c : {IntCase{"dec", 42}, {"hex", 16}, {"oct", 8}, {"neg", 0}, {"missing", 0}, {"", 0}}) {
        EXPECT_EQ(strtab_get_int(&t, c.name), c.value) << c.name;
    }
    EXPECT_EQ(strtab_get_int(nullptr, "dec"), 0);
    EXPECT_EQ(strtab_get_int(&t, nullptr), 0);

    struct ItemCase { const char *name; int i; const char *item; };
    // Item i is the comma-separated field after the leading one. "2,x," yields an empty item at 1,
    // and any index past the last field gives null.
    for (ItemCase c : {ItemCase{"list", 0, "x"}, {"list", 1, "y"}, {"list", 2, nullptr}, {"trail", 1, ""},
                       {"trail", 2, nullptr}, {"missing", 0, nullptr}}) {
        char *item = strtab_get_item(&t, c.name, c.i);
        if (c.item) {
            ASSERT_NE(item, nullptr) << c.name << " " << c.i;
            EXPECT_STREQ(item, c.item);
        } else {
            EXPECT_EQ(item, nullptr) << c.name << " " << c.i;
        }
        mem_free(item);
    }
    strtab_clear(&t, 1);
}

// strtab: chained hash table with byte-string keys. Entries are linked at the head of their chain,
// so the newest entry of a key shadows older ones and enumeration runs bucket by bucket, newest
// first within a chain.
#include "kfx_strtab.h"

#include <cstdlib>
#include <cstring>

#include "kfx_mem.h"
#include "kfx_str.h"
#include "kfx_vec.h"

namespace {

// Byte i of a key is multiplied by WEIGHTS[i % 16]. Changing these values changes the bucket order
// and so the order in which tables are enumerated.
constexpr uint32_t WEIGHTS[16] = {61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1};

// strtab_init never leaves bucket_count at zero, so the modulo is always defined.
uint32_t bucket_of(const strtab *t, const void *key, uint32_t len) {
    return strtab_hash(key, len) % t->bucket_count;
}

// The lengths are compared first, so memcmp never reads past the shorter key, and keys that differ
// only by a trailing NUL stay distinct.
bool key_equal(const strtab_entry *e, const void *key, uint32_t len) {
    return e->key_len == len && std::memcmp(e->key, key, len) == 0;
}

// Because inserts go at the head of a chain, this finds the newest entry of the key. A null table,
// or one with no buckets yet, finds nothing.
strtab_entry *find_entry(const strtab *t, const void *key, uint32_t len) {
    if (!t || !t->buckets) return nullptr;
    for (strtab_entry *e = t->buckets[bucket_of(t, key, len)]; e; e = e->next) {
        if (key_equal(e, key, len)) return e;
    }
    return nullptr;
}

}  // namespace

// Only the first 64 bytes count, and bytes are read as signed, so bytes above 127 add negative
// products that wrap in uint32. Traced for the text key "A" (length 2 with its NUL): (0 + 65*61)*5
// = 19825, then (19825 + 0)*5 = 99125, which is bucket 99125 % 43 = 10. A null or empty key hashes
// to 0.
uint32_t strtab_hash(const void *key, uint32_t len) {
    if (!key || len == 0) return 0;
    const signed char *k = static_cast<const signed char *>(key);
    uint32_t n = len < 64 ? len : 64;
    uint32_t h = 0;
    for (uint32_t i = 0; i < n; i++) {
        h = (h + static_cast<uint32_t>(static_cast<int32_t>(k[i]) * static_cast<int32_t>(WEIGHTS[i % 16]))) * 5u;
    }
    return h;
}

// Text keys include their NUL. A null text gives length 0.
uint32_t strtab_text_len(const char *text) { return text ? static_cast<uint32_t>(std::strlen(text) + 1) : 0; }

// A size of 0 picks the default. The bucket array is only allocated by the first insert, so a
// table that was never filled owns no memory.
void strtab_init(strtab *t, uint32_t n) {
    t->bucket_count = n ? n : STRTAB_DEFAULT_BUCKETS;
    t->buckets = nullptr;
}

// Duplicates are not checked: a second insert of a key shadows the first. The key bytes are copied
// into a block of the table's own, while the value pointer is stored as given.
void strtab_insert(strtab *t, const void *key, uint32_t len, void *value) {
    if (!t->buckets) {
        t->buckets = static_cast<strtab_entry **>(mem_calloc(t->bucket_count, sizeof(strtab_entry *)));
    }
    strtab_entry *e = static_cast<strtab_entry *>(mem_alloc(sizeof(strtab_entry)));
    e->key_len = len;
    e->key = static_cast<char *>(mem_alloc(len));
    if (len) std::memcpy(e->key, key, len);
    e->value = value;
    uint32_t b = bucket_of(t, key, len);
    e->next = t->buckets[b];
    t->buckets[b] = e;
}

// Returns the value slot, so the caller can replace the value in place; the slot lives as long as
// its entry does.
void **strtab_find(const strtab *t, const void *key, uint32_t len) {
    strtab_entry *e = find_entry(t, key, len);
    return e ? &e->value : nullptr;
}

void *strtab_get(const strtab *t, const void *key, uint32_t len) {
    void **slot = strtab_find(t, key, len);
    return slot ? *slot : nullptr;
}

// The table owns its values here: the value it replaces is passed to mem_free before the new one
// is stored.
void strtab_set(strtab *t, const void *key, uint32_t len, void *value) {
    void **slot = strtab_find(t, key, len);
    if (slot) {
        mem_free(*slot);
        *slot = value;
    } else {
        strtab_insert(t, key, len, value);
    }
}

// Unlike strtab_set, the old value is overwritten without being freed, so its owner stays
// responsible for it.
void strtab_put(strtab *t, const void *key, uint32_t len, void *value) {
    void **slot = strtab_find(t, key, len);
    if (slot) {
        *slot = value;
    } else {
        strtab_insert(t, key, len, value);
    }
}

// Unlinks every entry of the key, shadowed ones included, through a pointer to the link, so head
// and inner entries are handled alike. Keys and entries are freed, values are not.
void strtab_remove(strtab *t, const void *key, uint32_t len) {
    if (!t->buckets) return;
    strtab_entry **link = &t->buckets[bucket_of(t, key, len)];
    while (*link) {
        strtab_entry *e = *link;
        if (key_equal(e, key, len)) {
            *link = e->next;
            mem_free(e->key);
            mem_free(e);
        } else {
            link = &e->next;
        }
    }
}

// Frees only the newest entry's value, then removes every entry of the key. Returns 1 when the key
// was present, else 0.
int strtab_delete(strtab *t, const void *key, uint32_t len) {
    strtab_entry *e = find_entry(t, key, len);
    if (!e) return 0;
    mem_free(e->value);
    strtab_remove(t, key, len);
    return 1;
}

// Frees the entries, their keys and the bucket array, which leaves the table as strtab_init left
// it and ready for reuse. Values are freed only when free_values is nonzero.
void strtab_clear(strtab *t, int free_values) {
    if (!t->buckets) return;
    for (uint32_t b = 0; b < t->bucket_count; b++) {
        strtab_entry *e = t->buckets[b];
        while (e) {
            strtab_entry *next = e->next;
            if (free_values) mem_free(e->value);
            mem_free(e->key);
            mem_free(e);
            e = next;
        }
    }
    mem_free(t->buckets);
    t->buckets = nullptr;
}

// Pushes pointers to the table's own key copies in bucket order, newest first within a chain,
// shadowed duplicates included. They stay valid only while their entries exist.
void strtab_keys(const strtab *t, vec *array) {
    if (!t->buckets) return;
    for (uint32_t b = 0; b < t->bucket_count; b++) {
        for (strtab_entry *e = t->buckets[b]; e; e = e->next) vec_push(array, e->key);
    }
}

// The value is parsed by strtol with base 0, so "0x1f" gives 31 and "010" gives 8. Negative values
// give 0, values above INT_MAX are clamped, and a missing name or value gives 0.
int strtab_get_int(const strtab *t, const char *name) {
    if (!t || !name || !*name) return 0;
    const char *value = static_cast<const char *>(strtab_get(t, name, strtab_text_len(name)));
    if (!value) return 0;
    long n = std::strtol(value, nullptr, 0);
    if (n < 0) return 0;
    return n > 0x7fffffffL ? 0x7fffffff : static_cast<int>(n);
}

// Skips i + 1 commas, so item 0 is the text after the first comma. For the value "pos,10,20", i =
// 0 gives "10", i = 1 gives "20" and i = 2 gives null. The item is a new pool string.
char *strtab_get_item(const strtab *t, const char *name, int i) {
    if (!t || !name || i < 0) return nullptr;
    const char *p = static_cast<const char *>(strtab_get(t, name, strtab_text_len(name)));
    if (!p) return nullptr;
    for (int k = 0; k <= i; k++) {
        p = std::strchr(p, ',');
        if (!p) return nullptr;
        p++;
    }
    const char *end = std::strchr(p, ',');
    return str_ndup(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
}

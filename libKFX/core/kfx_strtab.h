// strtab: chained hash table with byte-string keys. Its hash decides the bucket order in which
// tables are enumerated, and so the line order of the files written from them.
#pragma once
#include <cstddef>
#include <cstdint>

struct vec;

struct strtab_entry {
    uint32_t key_len;
    char *key;           // private copy of the key bytes
    void *value;
    strtab_entry *next;
};

struct strtab {
    uint32_t bucket_count;   // 43 by default
    strtab_entry **buckets;  // allocated zero-filled on the first insert
};

constexpr uint32_t STRTAB_DEFAULT_BUCKETS = 43;

uint32_t strtab_hash(const void *key, uint32_t len);
void strtab_init(strtab *t, uint32_t n);
void strtab_insert(strtab *t, const void *key, uint32_t len, void *value);
void **strtab_find(const strtab *t, const void *key, uint32_t len);
void *strtab_get(const strtab *t, const void *key, uint32_t len);
void strtab_set(strtab *t, const void *key, uint32_t len, void *value);
void strtab_put(strtab *t, const void *key, uint32_t len, void *value);
void strtab_remove(strtab *t, const void *key, uint32_t len);
int strtab_delete(strtab *t, const void *key, uint32_t len);
void strtab_clear(strtab *t, int free_values);
void strtab_keys(const strtab *t, vec *array);
int strtab_get_int(const strtab *t, const char *name);
char *strtab_get_item(const strtab *t, const char *name, int i);

// Text keys carry their terminating NUL: length is strlen + 1.
uint32_t strtab_text_len(const char *text);

// The score service's body bytes: growing them, the keyed nibble-swap encoding both ends share,
// base64 decoding of the answers and form text into fields.
#include "znet_codec.h"

#include <cstring>

#include "kfx_mem.h"
#include "kfx_str.h"
#include "kfx_strtab.h"
#include "kfx_url.h"

#ifndef TAVRO_SCORE_KEY
#error "TAVRO_SCORE_KEY (the key shared with the score service) is a build setting"
#endif
static_assert(sizeof(TAVRO_SCORE_KEY) == ZNET_KEY_LEN + 1, "the score key has 16 characters");

namespace {
constexpr size_t FIRST_CAPACITY = 64;

unsigned char swap_halves(unsigned char c) { return static_cast<unsigned char>((c << 4) | (c >> 4)); }

// The 6-bit value of a base64 character, or -1 for a character outside the alphabet.
int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

void store_field(strtab *fields, const char *piece, size_t n) {
    const char *eq = static_cast<const char *>(std::memchr(piece, '=', n));
    if (!eq) return;
    char *name = str_ndup(piece, static_cast<size_t>(eq - piece));
    char *value = str_ndup(eq + 1, n - static_cast<size_t>(eq - piece) - 1);
    url_decode(name);
    url_decode(value);
    strtab_set(fields, name, strtab_text_len(name), value);
    mem_free(name);
}
}  // namespace

void znet_bytes_append(znet_bytes *b, const void *data, size_t n) {
    if (b->len + n + 1 > b->cap) {
        size_t cap = b->cap ? b->cap : FIRST_CAPACITY;
        while (cap < b->len + n + 1) cap *= 2;
        b->data = static_cast<char *>(mem_grow(b->data, cap, 1));
        b->cap = cap;
    }
    if (n) std::memcpy(b->data + b->len, data, n);
    b->len += n;
    b->data[b->len] = 0;
}

void znet_bytes_append_text(znet_bytes *b, const char *text) {
    if (text) znet_bytes_append(b, text, std::strlen(text));
}

void znet_bytes_truncate(znet_bytes *b, size_t n) {
    if (!b->data || n > b->len) return;
    b->len = n;
    b->data[n] = 0;
}

void znet_bytes_release(znet_bytes *b) {
    mem_free(b->data);
    *b = znet_bytes{};
}

const char *znet_key() { return TAVRO_SCORE_KEY; }

void znet_encode(char *data, size_t len, const char *key) {
    for (size_t i = 0; i < len; i++) {
        unsigned char c = swap_halves(static_cast<unsigned char>(data[i]));
        data[i] = static_cast<char>(c ^ static_cast<unsigned char>(key[i % ZNET_KEY_LEN]));
    }
}

void znet_decode(char *data, size_t len, const char *key) {
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(data[i]) ^ static_cast<unsigned char>(key[i % ZNET_KEY_LEN]);
        data[i] = static_cast<char>(swap_halves(c));
    }
}

size_t znet_base64_decode(char *data, size_t len) {
    size_t out = 0;
    unsigned bits = 0;
    int have = 0;
    // The write position never passes the read position: four characters give three bytes.
    for (size_t i = 0; i < len && data[i] != '='; i++) {
        int v = base64_value(static_cast<unsigned char>(data[i]));
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<unsigned>(v);
        have += 6;
        if (have >= 8) {
            have -= 8;
            data[out++] = static_cast<char>((bits >> have) & 0xff);
        }
    }
    return out;
}

void znet_parse_form(const char *data, size_t len, strtab *fields) {
    size_t start = 0;
    while (start <= len && data) {
        const char *amp = static_cast<const char *>(std::memchr(data + start, '&', len - start));
        size_t end = amp ? static_cast<size_t>(amp - data) : len;
        store_field(fields, data + start, end - start);
        start = end + 1;
    }
}

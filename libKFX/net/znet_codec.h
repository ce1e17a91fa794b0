// znet_codec: the bytes of the score service's bodies: a growable byte string, the body encoding
// shared with the service (a nibble swap and a 16-character key), the base64 decoding of answers
// and the reading of form text into a string table.
#pragma once
#include <cstddef>

struct strtab;

constexpr size_t ZNET_KEY_LEN = 16;

// Growable byte string. A zeroed record is empty; once it holds bytes, data has a NUL after the
// last one, so a form body can be handed on as text too.
struct znet_bytes {
    char *data;
    size_t len;
    size_t cap;
};

void znet_bytes_append(znet_bytes *b, const void *data, size_t n);
void znet_bytes_append_text(znet_bytes *b, const char *text);
// Shortens to n bytes (n <= len), keeping the storage and the NUL after the last byte.
void znet_bytes_truncate(znet_bytes *b, size_t n);
void znet_bytes_release(znet_bytes *b);

// The key this build shares with the score service: ZNET_KEY_LEN printable characters.
const char *znet_key();

// In place, byte i: swap its two halves, then XOR with key[i % 16]. znet_decode is the inverse.
void znet_encode(char *data, size_t len, const char *key);
void znet_decode(char *data, size_t len, const char *key);

// In place, standard alphabet: other characters are skipped, decoding stops at the first "=" or
// the end. Returns the number of decoded bytes, which start at data.
size_t znet_base64_decode(char *data, size_t len);

// Form text "name=value&..." into fields (values are new strings owned by the table, keys carry
// their NUL): names and values are URL-decoded, a later name replaces the earlier value, pieces
// without "=" are ignored. A NUL inside a piece ends its name or value there.
void znet_parse_form(const char *data, size_t len, strtab *fields);

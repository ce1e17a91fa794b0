// String helpers on pool-allocated text: copies, comparison by unsigned bytes, joining, in-place
// trimming and stripping, replacing.
#include "kfx_str.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kfx_mem.h"

namespace {

// A fixed set of white-space bytes, so the result does not depend on the locale as std::isspace's
// would.
bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// Null gives null. The one memcpy also copies the terminator.
char *str_dup(const char *s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s);
    char *d = static_cast<char *>(mem_alloc(n + 1));
    std::memcpy(d, s, n + 1);
    return d;
}

// Copies up to n bytes, stopping at an earlier NUL, then zero-fills up to and including d[n], so
// the block is always n + 1 bytes and terminated: ("ab", 4) gives 'a', 'b', 0, 0, 0.
char *str_ndup(const char *s, size_t n) {
    if (!s) return nullptr;
    char *d = static_cast<char *>(mem_alloc(n + 1));
    size_t i = 0;
    for (; i < n && s[i]; i++) d[i] = s[i];
    for (; i <= n; i++) d[i] = 0;
    return d;
}

// A null string sorts before any text, and two nulls (or the same pointer) compare equal. The
// strcmp result is reduced to -1, 0 or 1.
int str_cmp(const char *a, const char *b) {
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    int r = std::strcmp(a, b);   // compares as unsigned char
    return (r > 0) - (r < 0);
}

size_t str_len(const char *s) { return s ? std::strlen(s) : 0; }

// Goes over the same arguments twice, first to add up the lengths and then to copy, so the list
// must end with a null pointer. A null first argument gives an empty string.
char *str_join(const char *first, ...) {
    size_t total = 0;
    va_list ap;
    va_start(ap, first);
    for (const char *s = first; s; s = va_arg(ap, const char *)) total += std::strlen(s);
    va_end(ap);
    char *out = static_cast<char *>(mem_alloc(total + 1));
    char *p = out;
    va_start(ap, first);
    for (const char *s = first; s; s = va_arg(ap, const char *)) {
        size_t n = std::strlen(s);
        std::memcpy(p, s, n);
        p += n;
    }
    va_end(ap);
    *p = 0;
    return out;
}

// Clears the high bit of each of the n bytes. The bytes after an early NUL are already zero from
// str_ndup.
char *str_dup7(const char *s, size_t n) {
    char *d = str_ndup(s, n);
    if (d) {
        for (size_t i = 0; i < n; i++) d[i] = static_cast<char>(d[i] & 0x7f);
    }
    return d;
}

// Drops every byte that occurs in set, compacting in place: the write pointer never passes the
// read pointer.
void str_strip_chars(char *s, const char *set) {
    if (!s || !set) return;
    char *w = s;
    for (char *r = s; *r; r++) {
        if (!std::strchr(set, *r)) *w++ = *r;
    }
    *w = 0;
}

// The source and destination overlap, so memmove is needed.
void str_trim_left(char *s) {
    if (!s) return;
    size_t skip = 0;
    while (s[skip] && is_space(static_cast<unsigned char>(s[skip]))) skip++;
    if (skip) std::memmove(s, s + skip, std::strlen(s + skip) + 1);
}

// Trailing white space is cut by writing NULs over it from the end backwards.
void str_trim_right(char *s) {
    if (!s) return;
    size_t n = std::strlen(s);
    while (n > 0 && is_space(static_cast<unsigned char>(s[n - 1]))) s[--n] = 0;
}

// Trimming the right side first means the left shift in str_trim_left moves only the kept text.
void str_trim(char *s) {
    str_trim_right(s);
    str_trim_left(s);
}

// ASCII letters only: a letter right after white space becomes upper case and every later one
// lower case. Any non-space byte ends the word start, so "hELLO x-RAY" gives "Hello X-ray".
void str_title_case(char *s) {
    if (!s) return;
    bool at_start = true;
    for (; *s; s++) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (is_space(c)) {
            at_start = true;
            continue;
        }
        if (at_start && c >= 'a' && c <= 'z') *s = static_cast<char>(c - 32);
        if (!at_start && c >= 'A' && c <= 'Z') *s = static_cast<char>(c + 32);
        at_start = false;
    }
}

// Cuts the text to at most n bytes. Shorter text is left as it is.
void str_truncate(char *s, size_t n) {
    if (s && std::strlen(s) > n) s[n] = 0;
}

// Counts the non-overlapping matches first so the output can be sized exactly: "aaa" with pattern
// "aa" and text "X" has one hit and gives "Xa". An empty pattern gives a copy, and a null text
// deletes the matches.
char *str_replace_all(const char *s, const char *pattern, const char *text) {
    if (!s) return nullptr;
    if (!pattern || !*pattern) return str_dup(s);
    if (!text) text = "";
    size_t plen = std::strlen(pattern), tlen = std::strlen(text);
    size_t hits = 0;
    for (const char *p = std::strstr(s, pattern); p; p = std::strstr(p + plen, pattern)) hits++;
    if (!hits) return str_dup(s);
    size_t out_len = std::strlen(s) - hits * plen + hits * tlen;
    char *out = static_cast<char *>(mem_alloc(out_len + 1));
    char *w = out;
    const char *r = s;
    for (const char *p = std::strstr(r, pattern); p; p = std::strstr(r, pattern)) {
        std::memcpy(w, r, static_cast<size_t>(p - r));
        w += p - r;
        std::memcpy(w, text, tlen);
        w += tlen;
        r = p + plen;
    }
    std::strcpy(w, r);
    return out;
}

// The first vsnprintf only measures, and the second writes into a block of exactly that size. The
// va_list is started again because the first pass used it up. A format error gives an empty
// string.
char *str_printf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    if (n < 0) return str_dup("");
    char *out = static_cast<char *>(mem_alloc(static_cast<size_t>(n) + 1));
    va_start(ap, format);
    std::vsnprintf(out, static_cast<size_t>(n) + 1, format, ap);
    va_end(ap);
    return out;
}

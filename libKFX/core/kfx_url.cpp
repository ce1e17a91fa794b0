// URL encoding and query building: the escapes the score service and the web redirector expect.
#include "kfx_url.h"

#include <cctype>
#include <cstdarg>
#include <cstring>

#include "kfx_mem.h"
#include "kfx_str.h"

namespace {
// The c != 0 test is needed because strchr would match the terminator for a zero byte. Every other
// byte, including '%' and bytes above 127, is copied unchanged.
bool needs_escape(unsigned char c) { return (c != 0 && std::strchr("$&+,/:;=?@", c)) || std::isspace(c); }

// Gives -1 for any byte that is not a hex digit, which url_decode takes as "not an escape".
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}

// The first pass counts 3 bytes per escaped byte and 1 per other byte; the second writes them. "a
// b" gives "a%20b", 5 bytes plus the NUL.
char *url_encode(const char *text) {
    if (!text) return nullptr;
    size_t n = 0;
    for (const char *p = text; *p; p++) n += needs_escape(static_cast<unsigned char>(*p)) ? 3 : 1;
    char *out = static_cast<char *>(mem_alloc(n + 1));
    char *o = out;
    static const char digits[] = "0123456789ABCDEF";
    for (const char *p = text; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (needs_escape(c)) {
            *o++ = '%';
            *o++ = digits[c >> 4];
            *o++ = digits[c & 15];
        } else {
            *o++ = static_cast<char>(c);
        }
    }
    *o = 0;
    return out;
}

// The output is never longer than the input, so decoding in place is possible. A '%' without two
// hex digits after it ("%zz", or "%4" at the end) is copied as it stands; the && stops before
// reading past the terminator.
void url_decode(char *text) {
    if (!text) return;
    char *o = text;
    for (const char *p = text; *p;) {
        int hi, lo;
        if (p[0] == '%' && (hi = hex_value(p[1])) >= 0 && (lo = hex_value(p[2])) >= 0) {
            *o++ = static_cast<char>(hi * 16 + lo);
            p += 3;
        } else {
            *o++ = *p++;
        }
    }
    *o = 0;
}

// A null text gives null, because str_dup returns null and url_decode then does nothing.
char *url_decode_copy(const char *text) {
    char *copy = str_dup(text);
    url_decode(copy);
    return copy;
}

// The separator is "?" when the url has none, "" when it ends in '?', and "&" otherwise: "x?a=1"
// with ("b", "c d") gives "x?a=1&b=c%20d". url must not be null when name and value are set, since
// strlen reads it.
char *url_add_query(const char *url, const char *name, const char *value) {
    if (!name || !value) return str_dup(url);
    size_t len = std::strlen(url);
    bool has_query = std::strchr(url, '?') != nullptr;
    const char *sep = !has_query ? "?" : (len > 1 && url[len - 1] != '?') ? "&" : "";
    char *n = url_encode(name), *v = url_encode(value);
    char *out = str_printf("%s%s%s=%s", url, sep, n, v);
    mem_free(n);
    mem_free(v);
    return out;
}

// Arguments alternate name and value. Each pair builds a new string and frees the one before, so
// only the final string survives.
char *url_with_query(const char *url, ...) {
    char *result = str_dup(url);
    va_list ap;
    va_start(ap, url);
    for (;;) {
        const char *name = va_arg(ap, const char *);
        if (!name) break;
        const char *value = va_arg(ap, const char *);
        if (!value) break;
        char *next = url_add_query(result, name, value);
        mem_free(result);
        result = next;
    }
    va_end(ap);
    return result;
}

// kfx_url: URL encoding and query building, used by the web-page opener and the score client.
// Depends on the pool (every returned string is mem_free'd by the caller).
#pragma once

// New string (mem_free it) with each of $ & + , / : ; = ? @ and every white-space character
// written as "%XX" (upper-case hex); null gives null.
char *url_encode(const char *text);
// In place: every "%" followed by two hex digits becomes that byte; "+" stays "+".
void url_decode(char *text);
char *url_decode_copy(const char *text);
// New string: url with "name=value" appended (both encoded) after "?" or "&" as the url needs;
// a copy of url when name or value is null.
char *url_add_query(const char *url, const char *name, const char *value);
// url_add_query pair by pair; the pairs end at the first null name or value.
char *url_with_query(const char *url, ...);

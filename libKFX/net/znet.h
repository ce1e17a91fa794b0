// znet: the client of the online score service. For now it holds the HTTP library's global
// set-up and the URL helpers that both the score requests and the web-page opener build on.
#pragma once

// Global set-up of the HTTP library, once at program start; 0 on success. When it fails the
// client stays disabled for the run. The clean-up runs only after a successful set-up.
int znet_global_init();
void znet_global_cleanup();
bool znet_enabled();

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

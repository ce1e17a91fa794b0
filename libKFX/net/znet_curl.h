// The HTTP library, opened when the score client is first needed rather than linked: loading it
// and the TLS, name and directory libraries it pulls in would otherwise cost every start of the
// game (tens of milliseconds) whether or not it ever goes online.
#pragma once
#include <curl/curl.h>

// The library's entry points the client uses, valid once znet_curl_load has succeeded.
struct znet_curl_api {
    decltype(&curl_global_init) global_init;
    decltype(&curl_global_cleanup) global_cleanup;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_reset) easy_reset;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_mime_init) mime_init;
    decltype(&curl_mime_free) mime_free;
    decltype(&curl_mime_addpart) mime_addpart;
    decltype(&curl_mime_name) mime_name;
    decltype(&curl_mime_data) mime_data;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_poll) multi_poll;
    decltype(&curl_multi_info_read) multi_info_read;
};
extern znet_curl_api znet_curl;

// Opens the library (once; later calls give the first answer) and looks up every entry point.
// False, with a warning, when the library or one of its entry points is missing: the client then
// stays disabled for the run.
bool znet_curl_load();

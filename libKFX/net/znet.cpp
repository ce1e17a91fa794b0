// The score service client's HTTP set-up.
#include "znet.h"

#include <curl/curl.h>

#include "kfx_game.h"

namespace {
bool curl_ready = false;
}

int znet_global_init() {
    curl_ready = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    if (curl_ready) kfx_at_shutdown(znet_global_cleanup);
    return curl_ready ? 0 : 1;
}

void znet_global_cleanup() {
    if (!curl_ready) return;
    curl_global_cleanup();
    curl_ready = false;
}

bool znet_enabled() { return curl_ready; }

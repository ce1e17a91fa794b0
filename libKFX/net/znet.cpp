// The score service client's HTTP set-up.
#include "znet.h"

#include "kfx_game.h"
#include "znet_curl.h"

namespace {
// The library (opened then) and its own set-up (TLS included) cost start-up time and memory a game
// that never goes online has no use for, so they come when the client is first needed.
bool curl_wanted = false, curl_tried = false, curl_ready = false;
}

int znet_global_init() {
    curl_wanted = true;
    curl_tried = false;
    return 0;
}

void znet_global_cleanup() {
    curl_wanted = false;
    if (!curl_ready) return;
    znet_curl.global_cleanup();
    curl_ready = false;
}

bool znet_enabled() {
    if (curl_wanted && !curl_tried) {
        curl_tried = true;
        curl_ready = znet_curl_load() && znet_curl.global_init(CURL_GLOBAL_ALL) == CURLE_OK;
        if (curl_ready) kfx_at_shutdown(znet_global_cleanup);
    }
    return curl_ready;
}

// The score service client's HTTP set-up.
#include "znet.h"

#include <curl/curl.h>

#include "kfx_game.h"

namespace {
// The library's own set-up (TLS included) costs start-up time and memory a game that never goes
// online has no use for, so it runs when the client is first needed.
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
    curl_global_cleanup();
    curl_ready = false;
}

bool znet_enabled() {
    if (curl_wanted && !curl_tried) {
        curl_tried = true;
        curl_ready = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
        if (curl_ready) kfx_at_shutdown(znet_global_cleanup);
    }
    return curl_ready;
}

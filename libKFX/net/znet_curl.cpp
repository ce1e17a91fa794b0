// The HTTP library, looked up at run time.
#include "znet_curl.h"

#include <dlfcn.h>

#include "kfx_error.h"

znet_curl_api znet_curl;

namespace {
// The library's run-time name on every distribution that ships the version-4 interface.
constexpr const char *LIBRARY = "libcurl.so.4";

template <class F> bool find(void *library, const char *name, F *slot) {
    *slot = reinterpret_cast<F>(dlsym(library, name));
    if (!*slot) KFX_WARN("The HTTP library has no \"%s\"; online scores are off.", name);
    return *slot != nullptr;
}

bool open_library() {
    void *library = dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        KFX_WARN("Could not open the HTTP library (%s); online scores are off.", dlerror());
        return false;
    }
    znet_curl_api &c = znet_curl;
    bool all = find(library, "curl_global_init", &c.global_init) &&
               find(library, "curl_global_cleanup", &c.global_cleanup) &&
               find(library, "curl_easy_init", &c.easy_init) && find(library, "curl_easy_cleanup", &c.easy_cleanup) &&
               find(library, "curl_easy_reset", &c.easy_reset) && find(library, "curl_easy_setopt", &c.easy_setopt) &&
               find(library, "curl_easy_getinfo", &c.easy_getinfo) && find(library, "curl_mime_init", &c.mime_init) &&
               find(library, "curl_mime_free", &c.mime_free) && find(library, "curl_mime_addpart", &c.mime_addpart) &&
               find(library, "curl_mime_name", &c.mime_name) && find(library, "curl_mime_data", &c.mime_data) &&
               find(library, "curl_multi_init", &c.multi_init) &&
               find(library, "curl_multi_cleanup", &c.multi_cleanup) &&
               find(library, "curl_multi_add_handle", &c.multi_add_handle) &&
               find(library, "curl_multi_remove_handle", &c.multi_remove_handle) &&
               find(library, "curl_multi_perform", &c.multi_perform) &&
               find(library, "curl_multi_poll", &c.multi_poll) &&
               find(library, "curl_multi_info_read", &c.multi_info_read);
    // The library stays open for the run once looked at: its handles may outlive any one client.
    if (!all) znet_curl = {};
    return all;
}
}  // namespace

bool znet_curl_load() {
    static const bool loaded = open_library();
    return loaded;
}

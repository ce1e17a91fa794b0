// Fatal errors and warnings. A fatal error shows one message box (and the same text on standard
// error), then leaves through the registered exit hook (the orderly shutdown) with status 1. Warnings are silent unless
// KFX_WARN asks for them.
#include "kfx_error.h"

#include <SDL2/SDL.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t FATAL_BUFFER = 512;
// The box text holds a whole fatal message plus the system error line, so it is never cut.
constexpr size_t BOX_BUFFER = 1024;

kfx_exit_hook exit_hook = nullptr;

// A message box nobody can see would block a headless run for ever: show one only when a real
// display is there to show it.
bool display_available() {
    const char *off = std::getenv("KFX_NO_MESSAGE_BOX");
    if (off && *off && std::strcmp(off, "0") != 0) return false;
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) return false;
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

void kfx_set_exit_hook(kfx_exit_hook hook) { exit_hook = hook; }

bool kfx_warn_enabled() {
    const char *v = std::getenv("KFX_WARN");
    return v && *v && std::strcmp(v, "0") != 0;
}

void kfx_error_box(const char *text, int with_system_error) {
    int code = errno;   // the last failing system call's error, read before anything else runs
    if (!text) text = "";
    char box[BOX_BUFFER];
    if (with_system_error) {
        std::snprintf(box, sizeof box, "%s\nSystem error [%d]: %s\n", text, code, std::strerror(code));
    } else {
        std::snprintf(box, sizeof box, "%s", text);
    }
    std::fputs(box, stderr);
    std::fflush(stderr);
    if (display_available()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", box, nullptr);
}

void kfx_fatal(const char *file, int line, const char *format, ...) {
    int code = errno;
    char msg[FATAL_BUFFER];
    size_t used = static_cast<size_t>(std::snprintf(msg, sizeof msg, "Error: "));
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(msg + used, sizeof msg - used, format, ap);
    va_end(ap);
    if (n > 0) used += static_cast<size_t>(n);
    if (used < sizeof msg) {
        std::snprintf(msg + used, sizeof msg - used, " (in function %s in %s:%d).\n", "?", file ? file : "?", line);
    }
    errno = code;
    kfx_error_box(msg, 1);
    if (exit_hook) exit_hook(1);
    std::exit(1);
}

void kfx_warn(const char *file, int line, const char *format, ...) {
    if (!kfx_warn_enabled()) return;
    char msg[FATAL_BUFFER];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    std::fprintf(stderr, "Warning: %s (in %s:%d)\n", msg, file ? file : "?", line);
}

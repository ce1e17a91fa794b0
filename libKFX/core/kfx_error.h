// The two reporting channels: fatal errors (one message box, then the orderly shutdown with
// status 1) and warnings (silent unless KFX_WARN is set in the environment or in debug builds).
#pragma once

[[noreturn]] void kfx_fatal(const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void kfx_warn(const char *file, int line, const char *format, ...) __attribute__((format(printf, 3, 4)));
void kfx_error_box(const char *text, int with_system_error);

// The way out after a fatal error's message: the runtime registers its orderly shutdown here when
// it is linked in. Without one a fatal error exits with status 1 at once.
using kfx_exit_hook = void (*)(int status);
void kfx_set_exit_hook(kfx_exit_hook hook);

// Whether warnings print: in debug builds always, otherwise when KFX_WARN is set and not "0".
bool kfx_warn_enabled();

#define KFX_FATAL(...) kfx_fatal(__FILE__, __LINE__, __VA_ARGS__)
#define KFX_WARN(...) kfx_warn(__FILE__, __LINE__, __VA_ARGS__)

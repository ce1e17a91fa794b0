// Operating-system services the engine and the game call by name: where the game keeps its files,
// paths and folders, the key=value settings files and the fixed-size record files, the user's name,
// the browser, the window icon, the single running copy, always-on-top and the clipboard.
#pragma once
#include <cstddef>
#include <cstdint>

struct vec;
struct strtab;
struct SDL_Window;
struct SDL_Surface;

// Records of a record file: the caller decides their layout (the high-score table).
constexpr size_t RECORD_FILE_RECORD_SIZE = 40;
// Longest path platform_path_join will build, terminating zero included.
constexpr size_t PATH_JOIN_MAX = 260;

// Settings read modes (bits).
constexpr int SETTINGS_STRIP_BLANKS = 1;   // drop every space and tab from key and value
constexpr int SETTINGS_TRIM = 2;           // trim white space around key and value

// Files and folders. Every returned string is new (mem_alloc) and freed with mem_free.
char *platform_user_data_folder();
char *platform_app_data_dir(const char *name);
char *platform_path_join(const char *dir, const char *name);
char *platform_path_dirname(const char *path);
int platform_make_dir(const char *path);
int platform_make_dirs(const char *path);
void platform_set_hidden(const char *path, int hidden);
int platform_delete_file(const char *path);

int platform_settings_read(const char *path, int mode, strtab *table);
int platform_settings_write(const char *path, const strtab *table, int masked);
int platform_record_file_read(const char *path, vec *records);
int platform_record_file_write(const char *path, const vec *records);

// System.
char *platform_user_name();
int platform_set_env(const char *name, const char *value);
// Where the session has no message bus (no address in the environment, no bus socket in the
// runtime folder), tells the D-Bus library SDL opens at start-up that there is none, instead of
// letting it fork the game to launch a bus for the display: that costs tens of milliseconds of
// start-up and would leave a bus behind that nothing else uses. With a bus nothing changes.
void platform_no_bus_autolaunch();
int platform_shell_open(const char *address);
void platform_window_not_topmost();
int platform_activate_existing(const char *title, const char *class_name);
int platform_set_window_icon(const char *path, int resource_id);
char *platform_clipboard_text();

// The window the services above act on; the video module sets it whenever it (re)creates one.
void platform_set_window(SDL_Window *window);
SDL_Window *platform_window();

// Built-in icons: an image file or a surface stands for a resource id of platform_set_window_icon. A
// registered surface is shared (its reference count is raised) until replaced.
void platform_set_icon_image(int resource_id, const char *path);
void platform_set_icon_surface(int resource_id, SDL_Surface *surface);

// The running copy answers later starts: the main loop calls this every pass; it returns 1 when
// another start asked for the window (which is then restored and raised).
int platform_poll_raise_request();
// Gives up the single-instance lock and its socket; also run at exit.
void platform_release_instance();

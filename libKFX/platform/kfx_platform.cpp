// Linux side of the engine's operating-system services: XDG folders, POSIX files and folders, the
// settings and record file formats, the password database, SDL for the browser, icon and clipboard,
// and a lock file with a Unix-domain socket so that a second start raises the running copy.
#include "kfx_platform.h"

#include "kfx_diag.h"
#include "kfx_geom.h"
#include "kfx_mem.h"
#include "kfx_rand.h"
#include "kfx_str.h"
#include "kfx_strtab.h"
#include "kfx_vec.h"
#include "kfx_error.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------------------------
// Small local helpers

// A new string is freed when the holder leaves scope; release() hands it on.
struct owned_str {
    char *s = nullptr;
    explicit owned_str(char *p) : s(p) {}
    owned_str(const owned_str &) = delete;
    owned_str &operator=(const owned_str &) = delete;
    ~owned_str() { mem_free(s); }
    char *release() {
        char *p = s;
        s = nullptr;
        return p;
    }
};

struct file_closer {
    FILE *f;
    ~file_closer() {
        if (f) fclose(f);
    }
};

// One field of the password database entry of the real user, copied, or null.
char *passwd_field(char *passwd::*field) {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    size_t size = hint > 0 ? static_cast<size_t>(hint) : 1024;
    for (;;) {
        char *buf = static_cast<char *>(mem_alloc(size));
        passwd pw{};
        passwd *found = nullptr;
        int rc = getpwuid_r(getuid(), &pw, buf, size, &found);
        if (rc == ERANGE && size < (1u << 20)) {
            mem_free(buf);
            size *= 2;
            continue;
        }
        char *out = nullptr;
        if (rc == 0 && found && found->*field && (found->*field)[0]) out = str_dup(found->*field);
        mem_free(buf);
        return out;
    }
}

// An environment variable holding an absolute path; anything else is treated as unset, the way
// the XDG folder rules ask.
const char *absolute_env(const char *name) {
    const char *v = getenv(name);
    return (v && v[0] == '/') ? v : nullptr;
}

mode_t creation_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A file is rewritten under a temporary name in its own folder and renamed over the old one only
// when every byte is on disk, so a crash or a full disk never leaves a half-written file behind.
struct replacement_file {
    char *temp_path = nullptr;
    FILE *f = nullptr;

    bool open(const char *path) {
        temp_path = str_join(path, ".XXXXXX", nullptr);
        int fd = mkostemp(temp_path, O_CLOEXEC);
        if (fd < 0) {
            mem_free(temp_path);
            temp_path = nullptr;
            return false;
        }
        // mkstemp makes the file private; give it the mode a plain create would have.
        fchmod(fd, creation_mode());
        f = fdopen(fd, "wb");
        if (!f) {
            close(fd);
            return false;
        }
        return true;
    }

    bool commit(const char *path) {
        bool ok = fflush(f) == 0 && fsync(fileno(f)) == 0;
        ok = (fclose(f) == 0) && ok;
        f = nullptr;
        if (ok && rename(temp_path, path) == 0) {
            mem_free(temp_path);
            temp_path = nullptr;
            return true;
        }
        return false;
    }

    ~replacement_file() {
        if (f) fclose(f);
        if (temp_path) {
            unlink(temp_path);
            mem_free(temp_path);
        }
    }
};

bool write_bytes(FILE *f, const char *s, size_t n, bool masked) {
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (masked && c != '\n') c |= 0x80;
        if (putc(c, f) == EOF) return false;
    }
    return true;
}

// Reads one line the way a 128-byte line buffer does: at most 127 bytes, stopping after a newline,
// so a longer line arrives as several. Returns the bytes read, 0 at the end of the file.
size_t read_line_chunk(FILE *f, char (&line)[128]) {
    size_t n = 0;
    int c;
    while (n < sizeof line - 1 && (c = getc(f)) != EOF) {
        line[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[n] = 0;
    return n;
}

// One line of a settings file, unmasked and zero-terminated: its key and value into the table.
void put_setting_line(char *line, int mode, strtab *table) {
    char *eq = strchr(line, '=');
    if (!eq || eq == line) return;
    *eq = 0;
    char *key = line;
    char *value = eq + 1;
    if (mode & SETTINGS_STRIP_BLANKS) {
        str_strip_chars(key, " \t");
        str_strip_chars(value, " \t");
    } else if (mode & SETTINGS_TRIM) {
        str_trim(key);
        str_trim(value);
    }
    if (!key[0] || !value[0]) return;
    // A repeated key takes the later value; the earlier copy is ours and is freed.
    strtab_set(table, key, strtab_text_len(key), str_dup(value));
}

void put_le32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t get_le32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---------------------------------------------------------------------------------------------
// Window and built-in icons

SDL_Window *g_window = nullptr;

struct icon_entry {
    int resource_id;
    char *path;            // image file, or null
    SDL_Surface *surface;  // shared surface, or null
};

vec g_icons;
bool g_icons_ready = false;

icon_entry *find_icon(int resource_id) {
    for (uint32_t i = 0; g_icons_ready && i < g_icons.count; i++) {
        auto *e = static_cast<icon_entry *>(vec_rec(&g_icons, i, sizeof(icon_entry)));
        if (e->resource_id == resource_id) return e;
    }
    return nullptr;
}

// The entry for the id, emptied of its old image, or a new one.
icon_entry *icon_slot(int resource_id) {
    if (!g_icons_ready) {
        vec_init(&g_icons);
        g_icons_ready = true;
    }
    if (icon_entry *e = find_icon(resource_id)) {
        mem_free(e->path);
        SDL_FreeSurface(e->surface);
        e->path = nullptr;
        e->surface = nullptr;
        return e;
    }
    icon_entry fresh{resource_id, nullptr, nullptr};
    vec_push_rec(&g_icons, &fresh, sizeof fresh);
    return static_cast<icon_entry *>(vec_top_rec(&g_icons, sizeof(icon_entry)));
}

void show_icon_error(const char *path, int code) {
    const char *why = SDL_GetError();
    if (!why || !why[0]) why = strerror(code);
    char *text = str_printf("Could not load winblows icon file '%s': error %d: %s\n",
                            path ? path : "(null)", code, why);
    kfx_error_box(text, 0);
    mem_free(text);
}

// ---------------------------------------------------------------------------------------------
// Single running copy

constexpr const char RAISE_REQUEST[] = "raise\n";
constexpr size_t RAISE_WORD = 5;          // "raise" without the newline
constexpr int MAX_PENDING = 4;            // connections accepted but not yet heard from
constexpr size_t NAME_PART_MAX = 40;      // keeps the socket path well inside sun_path

struct instance_state {
    int lock_fd = -1;
    int listen_fd = -1;
    char *socket_path = nullptr;
    int pending[MAX_PENDING];
    int pending_count = 0;
    pid_t owner = 0;   // the process that took the lock; a forked child inherits the fds, not the role
    bool exit_hook = false;
};

instance_state g_instance;

// The folder for the lock and socket: $XDG_RUNTIME_DIR, or a private folder in /tmp named after
// the user, refused unless it really is ours and closed to everyone else.
char *runtime_dir() {
    if (const char *xdg = absolute_env("XDG_RUNTIME_DIR")) {
        struct stat st;
        if (stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) return str_dup(xdg);
    }
    char *dir = str_printf("/tmp/libKFX-%u", static_cast<unsigned>(getuid()));
    mkdir(dir, 0700);
    struct stat st;
    if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0) {
        mem_free(dir);
        return nullptr;
    }
    return dir;
}

// Names come from the window class and caption; only letters, digits, "_" and "-" reach the file
// system, so neither can point the lock elsewhere.
void append_sanitized(char *out, size_t &n, const char *part) {
    for (size_t i = 0; part && part[i] && i < NAME_PART_MAX; i++) {
        char c = part[i];
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-';
        out[n++] = plain ? c : '_';
    }
}

char *instance_name(const char *title, const char *class_name) {
    char name[2 * NAME_PART_MAX + 8];
    size_t n = 0;
    append_sanitized(name, n, class_name);
    if (title && title[0]) {
        name[n++] = '-';
        append_sanitized(name, n, title);
    }
    if (n == 0) {
        memcpy(name, "kfx", 3);
        n = 3;
    }
    name[n] = 0;
    return str_dup(name);
}

bool fill_address(sockaddr_un &addr, const char *path) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path) return false;
    strcpy(addr.sun_path, path);
    return true;
}

void drop_pending(int i) {
    close(g_instance.pending[i]);
    g_instance.pending[i] = g_instance.pending[--g_instance.pending_count];
}

void release_at_exit() { platform_release_instance(); }

// Closes this process's copies of the descriptors; the lock and the socket file stay with whoever
// still holds them.
void close_instance_fds() {
    while (g_instance.pending_count > 0) drop_pending(g_instance.pending_count - 1);
    if (g_instance.listen_fd >= 0) close(g_instance.listen_fd);
    if (g_instance.lock_fd >= 0) close(g_instance.lock_fd);
    g_instance.listen_fd = -1;
    g_instance.lock_fd = -1;
    mem_free(g_instance.socket_path);
    g_instance.socket_path = nullptr;
}

// A child forked by the running copy (the browser opener, for one) shares its lock; it must
// neither answer for the copy nor remove its socket.
void forget_inherited_instance() {
    if (g_instance.lock_fd >= 0 && g_instance.owner != getpid()) close_instance_fds();
}

// We hold the lock: listen beside it. A socket file left by a copy that died is ours to replace,
// since nobody else can hold the lock while we do.
void become_instance(int lock_fd, char *socket_path) {
    g_instance.lock_fd = lock_fd;
    g_instance.socket_path = socket_path;
    g_instance.owner = getpid();
    sockaddr_un addr;
    if (!fill_address(addr, socket_path)) return;
    unlink(socket_path);
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(s, 8) != 0) {
        close(s);
        return;
    }
    g_instance.listen_fd = s;
    if (!g_instance.exit_hook) {
        atexit(release_at_exit);
        g_instance.exit_hook = true;
    }
}

// Another copy holds the lock; it may still be between taking it and listening, so try for about
// a second. The socket never blocks: a copy that is busy finds the request when it next polls.
void send_raise(const char *socket_path) {
    sockaddr_un addr;
    if (!fill_address(addr, socket_path)) return;
    for (int attempt = 0; attempt < 20; attempt++) {
        int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s < 0) return;
        if (connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            send(s, RAISE_REQUEST, sizeof RAISE_REQUEST - 1, MSG_NOSIGNAL);
            close(s);
            return;
        }
        int err = errno;
        close(s);
        if (err != ENOENT && err != ECONNREFUSED) return;
        SDL_Delay(50);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Files and folders

char *platform_user_data_folder() {
    if (const char *xdg = absolute_env("XDG_DATA_HOME")) return str_dup(xdg);
    const char *env_home = getenv("HOME");
    owned_str home(env_home && env_home[0] ? str_dup(env_home) : passwd_field(&passwd::pw_dir));
    if (home.s) {
        if (char *folder = platform_path_join(home.s, ".local/share")) return folder;
    }
    // No home at all: keep the files beside the working directory rather than in a shared place.
    return str_dup(".");
}

char *platform_app_data_dir(const char *name) {
    owned_str base(platform_user_data_folder());
    char *folder = platform_path_join(base.s, name);
    platform_make_dirs(folder);
    platform_set_hidden(folder, 1);
    return folder;
}

char *platform_path_join(const char *dir, const char *name) {
    if (!dir) return str_dup(name);
    if (!name) return str_dup(dir);
    if (!dir[0]) return str_dup(name);
    if (!name[0]) return str_dup(dir);
    size_t dir_len = strlen(dir);
    while (dir_len > 0 && dir[dir_len - 1] == '/') dir_len--;   // "/" itself leaves "" + "/"
    while (*name == '/') name++;
    size_t name_len = strlen(name);
    // Like the fixed path buffer: a path that does not fit is no path at all, never a cut one.
    if (dir_len + 1 + name_len + 1 > PATH_JOIN_MAX) return nullptr;
    char *out = static_cast<char *>(mem_alloc(dir_len + 1 + name_len + 1));
    memcpy(out, dir, dir_len);
    out[dir_len] = '/';
    memcpy(out + dir_len + 1, name, name_len + 1);
    return out;
}

char *platform_path_dirname(const char *path) {
    if (!path) return nullptr;
    const char *slash = strrchr(path, '/');
    const char *backslash = strrchr(path, '\\');
    const char *cut = slash > backslash ? slash : backslash;
    if (!cut) return nullptr;
    return str_ndup(path, static_cast<size_t>(cut - path));
}

int platform_make_dir(const char *path) { return (path && mkdir(path, 0777) == 0) ? 1 : 0; }

int platform_make_dirs(const char *path) {
    if (!path) return 0;
    if (platform_make_dir(path)) return 1;
    owned_str parent(platform_path_dirname(path));
    platform_make_dirs(parent.s);
    return platform_make_dir(path);
}

void platform_set_hidden(const char *path, int hidden) {
    // Linux has no hidden attribute; a leading dot would change the name callers rely on.
    (void)path;
    (void)hidden;
}

int platform_delete_file(const char *path) { return (path && unlink(path) == 0) ? 1 : 0; }

int platform_settings_read(const char *path, int mode, strtab *table) {
    if (!path || !table) return 0;
    file_closer file{fopen(path, "rb")};
    if (!file.f) return 0;
    char line[128];
    size_t n;
    while ((n = read_line_chunk(file.f, line)) > 0) {
        for (size_t i = 0; i < n; i++) line[i] = static_cast<char>(line[i] & 0x7f);
        // The writer never masks a newline, so a byte that unmasks to one comes from a damaged or
        // foreign file. It ends a line like a real newline: no key or value ever holds a line
        // break, which would split it in two when the table is written back.
        char *start = line;
        for (char *end = line + n; start < end;) {
            char *nl = static_cast<char *>(memchr(start, '\n', static_cast<size_t>(end - start)));
            char *next = nl ? nl + 1 : end;
            char piece[sizeof line];
            memcpy(piece, start, static_cast<size_t>(next - start));
            piece[next - start] = 0;
            put_setting_line(piece, mode, table);
            start = next;
        }
    }
    return 1;
}

int platform_settings_write(const char *path, const strtab *table, int masked) {
    if (!path || !table) return 0;
    replacement_file out;
    if (!out.open(path)) return 0;
    for (uint32_t b = 0; table->buckets && b < table->bucket_count; b++) {
        for (const strtab_entry *e = table->buckets[b]; e; e = e->next) {
            const char *value = static_cast<const char *>(e->value);
            size_t key_len = e->key ? strnlen(e->key, e->key_len) : 0;
            if (key_len == 0 || !value || !value[0]) continue;
            if (!write_bytes(out.f, e->key, key_len, masked) || !write_bytes(out.f, "=", 1, masked) ||
                !write_bytes(out.f, value, strlen(value), masked) || !write_bytes(out.f, "\n", 1, masked))
                return 0;
        }
    }
    return out.commit(path) ? 1 : 0;
}

int platform_record_file_read(const char *path, vec *records) {
    if (!path || !records) return 0;
    file_closer file{fopen(path, "rb")};
    if (!file.f) return 0;
    vec_truncate(records, 0);
    unsigned char head[4];
    if (fread(head, 1, sizeof head, file.f) != sizeof head) return 1;
    uint32_t count = get_le32(head);
    if (count == 0) return 1;
    // The count is the file's word only as far as the file backs it up: never reserve room for
    // records that are not there.
    struct stat st;
    if (fstat(fileno(file.f), &st) != 0) return 1;
    uint64_t body = st.st_size > 4 ? static_cast<uint64_t>(st.st_size) - 4 : 0;
    if (count > body / RECORD_FILE_RECORD_SIZE) count = static_cast<uint32_t>(body / RECORD_FILE_RECORD_SIZE);
    if (count == 0) return 1;
    vec_reserve_rec(records, count, RECORD_FILE_RECORD_SIZE);
    unsigned char record[RECORD_FILE_RECORD_SIZE];
    for (uint32_t i = 0; i < count; i++) {
        if (fread(record, 1, sizeof record, file.f) != sizeof record) break;
        vec_push_rec(records, record, sizeof record);
    }
    return 1;
}

int platform_record_file_write(const char *path, const vec *records) {
    if (!path || !records) return 0;
    replacement_file out;
    if (!out.open(path)) return 0;
    unsigned char head[4];
    put_le32(head, records->count);
    size_t body = static_cast<size_t>(records->count) * RECORD_FILE_RECORD_SIZE;
    if (fwrite(head, 1, sizeof head, out.f) != sizeof head) return 0;
    if (body && fwrite(records->items, 1, body, out.f) != body) return 0;
    return out.commit(path) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// System

char *platform_user_name() {
    if (char *name = passwd_field(&passwd::pw_name)) return name;
    for (const char *var : {"USER", "USERNAME"}) {
        const char *v = getenv(var);
        if (v && v[0]) return str_dup(v);
    }
    return nullptr;
}

int platform_set_env(const char *name, const char *value) {
    if (!name || !name[0]) return 0;
    return setenv(name, value ? value : "", 1) == 0 ? 1 : 0;
}

void platform_no_bus_autolaunch() {
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && address[0]) return;
    // The D-Bus library's own next place to look: the user's bus socket in the runtime folder.
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0]) {
        char path[4096];
        struct stat st;
        if (std::snprintf(path, sizeof path, "%s/bus", runtime) < static_cast<int>(sizeof path) &&
            stat(path, &st) == 0 && S_ISSOCK(st.st_mode))
            return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

// The desktop's opener gets the address as one argument; no shell ever sees it.
int platform_shell_open(const char *address) {
    if (!address || !address[0]) return 0;
    return SDL_OpenURL(address) == 0 ? 1 : 0;
}

void platform_window_not_topmost() {
    if (g_window) SDL_SetWindowAlwaysOnTop(g_window, SDL_FALSE);
}

int platform_set_window_icon(const char *path, int resource_id) {
    if (!g_window) return 0;
    SDL_ClearError();
    errno = 0;
    SDL_Surface *icon = nullptr;
    const char *shown_path = path;
    if (path) {
        icon = IMG_Load(path);
    } else if (icon_entry *e = find_icon(resource_id)) {
        shown_path = e->path;
        if (e->surface) {
            icon = e->surface;
            icon->refcount++;
        } else {
            icon = IMG_Load(e->path);
        }
    } else {
        errno = ENOENT;
        SDL_SetError("No icon image for resource %d", resource_id);
    }
    if (!icon) {
        show_icon_error(shown_path, errno);
        return 0;
    }
    SDL_SetWindowIcon(g_window, icon);   // SDL keeps its own converted copy
    SDL_FreeSurface(icon);
    return 1;
}

char *platform_clipboard_text() {
    char *text = SDL_GetClipboardText();   // "" when empty or without video
    if (!text) return nullptr;
    char *out = text[0] ? str_dup(text) : nullptr;
    SDL_free(text);
    return out;
}

void platform_set_window(SDL_Window *window) { g_window = window; }

SDL_Window *platform_window() { return g_window; }

void platform_set_icon_image(int resource_id, const char *path) {
    icon_slot(resource_id)->path = str_dup(path);
}

void platform_set_icon_surface(int resource_id, SDL_Surface *surface) {
    icon_entry *e = icon_slot(resource_id);
    if (surface) surface->refcount++;
    e->surface = surface;
}

int platform_activate_existing(const char *title, const char *class_name) {
    forget_inherited_instance();
    if (g_instance.lock_fd >= 0) return 0;   // this process already is the running copy
    owned_str dir(runtime_dir());
    if (!dir.s) return 0;
    owned_str name(instance_name(title, class_name));
    owned_str lock_path(str_printf("%s/%s.lock", dir.s, name.s));
    owned_str socket_path(str_printf("%s/%s.sock", dir.s, name.s));
    int fd = open(lock_path.s, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return 0;
    // A lock file left by a copy that died holds no lock: the kernel drops it with the process.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        become_instance(fd, socket_path.release());
        return 0;
    }
    int err = errno;
    close(fd);
    if (err != EWOULDBLOCK) return 0;
    send_raise(socket_path.s);
    return 1;
}

int platform_poll_raise_request() {
    forget_inherited_instance();
    if (g_instance.listen_fd < 0) return 0;
    // Asking first is cheap; a refused accept would make and drop a whole socket each time.
    pollfd listening{g_instance.listen_fd, POLLIN, 0};
    bool waiting = poll(&listening, 1, 0) > 0;
    while (waiting) {
        int c = accept4(g_instance.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) break;
        if (g_instance.pending_count == MAX_PENDING) drop_pending(0);
        g_instance.pending[g_instance.pending_count++] = c;
    }
    int raised = 0;
    for (int i = g_instance.pending_count - 1; i >= 0; i--) {
        char buf[16];
        ssize_t n = recv(g_instance.pending[i], buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n >= static_cast<ssize_t>(RAISE_WORD) && memcmp(buf, RAISE_REQUEST, RAISE_WORD) == 0)
            raised = 1;
        drop_pending(i);
    }
    if (raised && g_window) {
        SDL_RestoreWindow(g_window);
        SDL_RaiseWindow(g_window);
    }
    return raised;
}

void platform_release_instance() {
    forget_inherited_instance();
    // Still holding the lock, so the socket file is certainly ours to remove. The lock file
    // stays: removing it would let a start that already opened it and one that opens a new file
    // both believe they are first.
    if (g_instance.listen_fd >= 0) unlink(g_instance.socket_path);
    close_instance_fds();
}

// The data-file search: a fixed order of candidate folders, each tried for a readable regular file,
// the first one that has it winning. Folders that are unset or unknown are skipped.
#include "kfx_data_path.h"

#include "kfx_mem.h"
#include "kfx_str.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// A folder named data.wad, or a file the user cannot read, is not the data file.
bool readable_file(const char *path) {
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0;
}

// The candidate dir/name when it is readable, else null (and nothing kept).
char *try_in(const char *dir, const char *name) {
    if (!dir || !dir[0]) return nullptr;
    char *path = str_join(dir, "/", name, nullptr);
    if (readable_file(path)) return path;
    mem_free(path);
    return nullptr;
}

}  // namespace

char *platform_exe_dir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return nullptr;
    buf[n] = 0;
    char *slash = std::strrchr(buf, '/');
    if (!slash) return nullptr;
    if (slash == buf) return str_dup("/");
    return str_ndup(buf, static_cast<size_t>(slash - buf));
}

char *platform_find_data_file(const char *name, const char *const installed[], size_t count) {
    if (!name || !name[0]) return nullptr;
    if (readable_file(name)) return str_dup(name);
    if (char *found = try_in(std::getenv(PLATFORM_DATA_ENV), name)) return found;
    char *exe_dir = platform_exe_dir();
    char *found = try_in(exe_dir, name);
    for (size_t i = 0; !found && i < count; i++) {
        const char *dir = installed[i];
        if (!dir || !dir[0]) continue;
        if (dir[0] == '/') {
            found = try_in(dir, name);
        } else if (exe_dir) {
            char *from_exe = str_join(exe_dir, "/", dir, nullptr);
            found = try_in(from_exe, name);
            mem_free(from_exe);
        }
    }
    mem_free(exe_dir);
    return found;
}

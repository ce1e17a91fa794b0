// Shared by the fuzz targets of the file readers: the input bytes written whole to a file, for
// readers that only take a path, a data folder in memory, and a stop that libFuzzer reports as a
// finding.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_files {

// A broken promise of the reader under test: libFuzzer keeps the input that led here.
inline void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Replaces the file at path by exactly these bytes; false when it cannot be written.
inline bool write_bytes(const char *path, const uint8_t *data, size_t size) {
    FILE *f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// The game's writers sync every file to disk, which would bound a run to a few dozen inputs a
// second: the data folder moves to a fresh folder in memory when the system has one, removed at
// exit by the process that made it.
inline void data_folder_in_memory() {
    static std::string folder;
    static pid_t owner = getpid();
    char name[] = "/dev/shm/kfx-fuzz-XXXXXX";
    if (!folder.empty() || !mkdtemp(name)) return;
    folder = name;
    setenv("XDG_DATA_HOME", name, 1);
    std::atexit([] {
        std::error_code ignored;
        if (getpid() == owner) std::filesystem::remove_all(folder, ignored);
    });
}

}  // namespace fuzz_files

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_files::data_folder_in_memory();
    return 0;
}

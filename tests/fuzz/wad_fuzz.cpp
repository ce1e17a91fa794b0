// Any byte sequence opened as the resource archive: the table of contents must be built without
// a fault, and every entry it yields must find, stream, seek and copy within its own bytes.
// What is read must also survive being written out again and read back unchanged.
#include <SDL2/SDL_rwops.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kfx_vec.h"
#include "kfx_wad.h"

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// Reads the whole entry through its stream in chunks of varying item sizes; returns the bytes.
std::string stream_entry(wad_entry *e, size_t item) {
    SDL_RWops *rw = wad_entry_stream(e);
    check(rw != nullptr && SDL_RWsize(rw) == e->length);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = SDL_RWread(rw, buf, item, sizeof buf / item)) > 0)
        out.append(buf, n * item);
    // What a larger item size left behind, a byte at a time.
    while ((n = SDL_RWread(rw, buf, 1, 1)) > 0)
        out.append(buf, n);
    check(out.size() <= e->length);
    check(SDL_RWclose(rw) == 0);
    return out;
}

void seek_around(wad_entry *e) {
    SDL_RWops *rw = wad_entry_stream(e);
    const Sint64 len = e->length;
    const Sint64 offsets[] = {-len - 1, -1, 0, 1, len / 2, len, len + 1};
    for (int whence : {RW_SEEK_SET, RW_SEEK_CUR, RW_SEEK_END}) {
        for (Sint64 off : offsets) {
            Sint64 pos = SDL_RWseek(rw, off, whence);
            check(pos >= -1);
            Sint64 at = SDL_RWtell(rw);
            char b;
            size_t n = SDL_RWread(rw, &b, 1, 1);
            check(n == (at >= 0 && at < len ? 1u : 0u));
        }
    }
    check(SDL_RWseek(rw, 0, 99) == -1);
    SDL_RWclose(rw);
}

std::string memory_copy(wad_archive *wad, wad_entry *e) {
    wad_open_entry(wad, e);
    SDL_RWops *rw = wad_entry_memory_stream(e);
    check(rw != nullptr && SDL_RWsize(rw) == e->length);
    std::string out(e->length, '\0');
    size_t n = e->length ? SDL_RWread(rw, out.data(), 1, e->length) : 0;
    check(n == e->length);
    SDL_RWseek(rw, -1, RW_SEEK_SET);
    SDL_RWseek(rw, 1, RW_SEEK_END);
    SDL_RWclose(rw);
    return out;
}

// Writes the entries that were read and reads them back: the same names and bytes, in order.
void round_trip(const std::vector<std::string> &names, const std::vector<std::string> &data) {
    std::vector<wad_source> sources;
    for (size_t i = 0; i < names.size(); i++)
        sources.push_back({names[i].c_str(), data[i].data(), static_cast<uint32_t>(data[i].size())});
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    check(wad_write(out, sources.data(), sources.size()));
    fclose(out);
    FILE *in = fmemopen(buffer, size, "rb");
    wad_archive *again = wad_read(in);
    check(again->count == names.size());
    for (uint32_t i = 0; i < again->count; i++) {
        check(names[i] == again->entries[i]->name);
        check(stream_entry(wad_open_entry(again, again->entries[i]), 1) == data[i]);
    }
    wad_close(again);
    free(buffer);
}

// The bytes as a real file, held in memory: the reader sees a regular file's seeks (past the end
// included) as it does with "data.wad" on disk.
FILE *archive_file(const uint8_t *bytes, size_t size) {
    static int fd = memfd_create("wad_fuzz", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || (size && pwrite(fd, bytes, size, 0) != static_cast<ssize_t>(size)))
        return nullptr;
    int mine = dup(fd);
    FILE *file = mine >= 0 ? fdopen(mine, "rb") : nullptr;
    if (!file) {
        if (mine >= 0)
            close(mine);
        return nullptr;
    }
    rewind(file);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FILE *file = archive_file(bytes, size);
    if (!file)
        return 0;
    wad_archive *wad = wad_read(file);

    std::vector<std::string> names, data;
    for (uint32_t i = 0; i < wad->count; i++) {
        wad_entry *e = wad->entries[i];
        check(static_cast<uint64_t>(e->offset) + e->length <= size);
        // The first entry of a name is the one found.
        wad_entry *found = wad_find(wad, e->name);
        check(found != nullptr && strcmp(found->name, e->name) == 0 && found->open == 1);
        wad_open_entry(wad, e);
        std::string whole = stream_entry(e, 1);
        check(whole.size() == e->length);
        check(whole == std::string(reinterpret_cast<const char *>(bytes) + e->offset, e->length));
        wad_open_entry(wad, e);
        check(stream_entry(e, 1 + i % 7) == whole);
        wad_open_entry(wad, e);
        seek_around(e);
        check(memory_copy(wad, e) == whole);
        names.emplace_back(e->name);
        data.push_back(whole);
    }

    vec *scripts = wad_match(wad, "mvs/.+\\.kmv$");
    check(scripts->count <= wad->count);
    vec_destroy(scripts);
    round_trip(names, data);
    wad_close(wad);
    return 0;
}

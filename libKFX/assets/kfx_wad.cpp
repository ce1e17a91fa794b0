// The resource archive: reads the table of contents of "data.wad", finds and lists entries, and
// hands their bytes to SDL's loaders through an in-place stream or a memory copy. Also writes the
// format, for the packing tool that builds the archive from the content sources.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "kfx_wad.h"

#include "kfx_mem.h"
#include "kfx_vec.h"

#include <SDL2/SDL_error.h>
#include <SDL2/SDL_rwops.h>
#include <pcre2.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr uint32_t WAD_GROWTH = 32;
constexpr uint32_t WAD_MATCH_STEP = 32;
constexpr long WAD_ALIGN = 8;

// All integers in the archive are big-endian 32-bit words.
bool read_u32(FILE *file, uint32_t *out) {
    unsigned char b[4];
    if (fread(b, 1, sizeof b, file) != sizeof b)
        return false;
    *out = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | static_cast<uint32_t>(b[3]);
    return true;
}

void pad_to_8(FILE *file) {
    long pos = ftell(file);
    if (pos >= 0 && pos % WAD_ALIGN != 0)
        fseek(file, WAD_ALIGN - pos % WAD_ALIGN, SEEK_CUR);
}

// The file's size bounds every length the table of contents claims, so a damaged length can
// never make us allocate or accept more than the file holds. -1 when the file cannot seek.
long file_size(FILE *file) {
    if (fseek(file, 0, SEEK_END) != 0)
        return -1;
    long size = ftell(file);
    if (fseek(file, 0, SEEK_SET) != 0)
        return -1;
    return size;
}

void append_entry(wad_archive *wad, wad_entry *entry) {
    if (wad->count == wad->capacity) {
        wad->capacity += WAD_GROWTH;
        wad->entries = static_cast<wad_entry **>(mem_grow(wad->entries, wad->capacity, sizeof(wad_entry *)));
    }
    wad->entries[wad->count++] = entry;
}

// Reads the next entry's header and name and checks that its data lies inside the file; null at
// the end of the file or at the first damage, after which nothing further can be trusted.
wad_entry *read_entry(FILE *file, long size) {
    uint32_t reserved, length, name_length;
    if (!read_u32(file, &reserved) || !read_u32(file, &length) || !read_u32(file, &name_length))
        return nullptr;
    long pos = ftell(file);
    // A name counts its terminating zero, so a length of 0 cannot have been written.
    if (pos < 0 || name_length == 0 || name_length > static_cast<unsigned long>(size - pos))
        return nullptr;
    char *name = static_cast<char *>(mem_calloc(name_length, 1));
    if (fread(name, 1, name_length, file) != name_length) {
        mem_free(name);
        return nullptr;
    }
    name[name_length - 1] = '\0';
    pad_to_8(file);
    long offset = ftell(file);
    if (offset < 0 || offset > static_cast<long>(UINT32_MAX) || offset > size ||
        length > static_cast<unsigned long>(size - offset)) {
        mem_free(name);
        return nullptr;
    }
    wad_entry *entry = mem_new_zero<wad_entry>();
    entry->reserved = reserved;
    entry->length = length;
    entry->name_length = name_length;
    entry->name = name;
    entry->offset = static_cast<uint32_t>(offset);
    return entry;
}

// --- The in-place entry stream -------------------------------------------------------------

wad_entry *stream_entry(SDL_RWops *rw) { return static_cast<wad_entry *>(rw->hidden.unknown.data1); }

static_assert(sizeof(long) >= sizeof(Sint64), "file positions are longs");

Sint64 SDLCALL entry_size(SDL_RWops *rw) { return stream_entry(rw)->length; }

Sint64 SDLCALL entry_seek(SDL_RWops *rw, Sint64 offset, int whence) {
    wad_entry *e = stream_entry(rw);
    Sint64 base;
    switch (whence) {
    case RW_SEEK_SET:
        base = e->offset;
        break;
    case RW_SEEK_CUR:
        base = ftell(e->file);
        if (base < 0)
            return SDL_Error(SDL_EFSEEK);
        break;
    case RW_SEEK_END:
        base = static_cast<Sint64>(e->offset) + e->length;
        break;
    default:
        return SDL_SetError("Unknown value for 'whence'");
    }
    Sint64 target;
    if (__builtin_add_overflow(base, offset, &target))
        return SDL_Error(SDL_EFSEEK);
    // Before the entry's first byte lies another entry's data: refuse, and stay where we are.
    if (target < static_cast<Sint64>(e->offset))
        return SDL_SetError("Seek before the start of the archive entry");
    if (whence != RW_SEEK_CUR || offset != 0) {
        if (fseek(e->file, static_cast<long>(target), SEEK_SET) != 0)
            return SDL_Error(SDL_EFSEEK);
    }
    return target - e->offset;
}

size_t SDLCALL entry_read(SDL_RWops *rw, void *ptr, size_t size, size_t maxnum) {
    wad_entry *e = stream_entry(rw);
    long pos = ftell(e->file);
    if (size == 0 || pos < 0)
        return 0;
    Sint64 remaining = static_cast<Sint64>(e->offset) + e->length - pos;
    if (remaining < static_cast<Sint64>(size))
        return 0;
    size_t items = static_cast<size_t>(remaining) / size;
    if (items > maxnum)
        items = maxnum;
    return fread(ptr, size, items, e->file);
}

size_t SDLCALL entry_write(SDL_RWops *, const void *, size_t, size_t) {
    SDL_Error(SDL_EFWRITE);
    return 0;
}

int SDLCALL entry_close(SDL_RWops *rw) {
    SDL_FreeRW(rw);
    return 0;
}

// A stream with a handle of its own reads through a private copy of the entry's record.
int SDLCALL own_close(SDL_RWops *rw) {
    wad_entry *e = stream_entry(rw);
    fclose(e->file);
    mem_free(e);
    SDL_FreeRW(rw);
    return 0;
}

// --- The memory stream -------------------------------------------------------------------

// SDL's memory stream with a close that also frees the copy it reads from.
int SDLCALL memory_close(SDL_RWops *rw) {
    mem_free(rw->hidden.mem.base);
    SDL_FreeRW(rw);
    return 0;
}

// A copy made outside the pool, so that any thread may make and close one.
int SDLCALL copy_close(SDL_RWops *rw) {
    SDL_free(rw->hidden.mem.base);
    SDL_FreeRW(rw);
    return 0;
}

// SDL's memory stream over a copy of an entry's bytes (`size` is at least one), ended after the
// entry's `length` bytes, with the close that frees the copy; when SDL cannot make the stream the
// copy is freed with `release`.
SDL_RWops *stream_over_copy(Uint8 *copy, size_t size, uint32_t length, int(SDLCALL *close)(SDL_RWops *),
                            void (*release)(void *)) {
    SDL_RWops *rw = SDL_RWFromMem(copy, static_cast<int>(size));
    if (!rw) {
        release(copy);
        return nullptr;
    }
    rw->hidden.mem.stop = rw->hidden.mem.base + length;
    rw->close = close;
    return rw;
}

// --- The writer --------------------------------------------------------------------------

bool write_u32(FILE *out, uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return fwrite(b, 1, sizeof b, out) == sizeof b;
}

bool write_pad(FILE *out, uint64_t *pos) {
    static const unsigned char zeros[WAD_ALIGN] = {};
    size_t pad = (WAD_ALIGN - *pos % WAD_ALIGN) % WAD_ALIGN;
    *pos += pad;
    return fwrite(zeros, 1, pad, out) == pad;
}

bool write_bytes(FILE *out, const void *data, size_t n, uint64_t *pos) {
    *pos += n;
    return n == 0 || fwrite(data, 1, n, out) == n;
}

} // namespace

wad_archive *wad_read(FILE *file) {
    wad_archive *wad = mem_new_zero<wad_archive>();
    wad->capacity = WAD_GROWTH;
    wad->entries = static_cast<wad_entry **>(mem_alloc_n(wad->capacity, sizeof(wad_entry *)));
    wad->file = file;

    long size = file_size(file);
    if (size < 0 || !read_u32(file, &wad->header))
        return wad;
    pad_to_8(file);
    while (!feof(file)) {
        wad_entry *entry = read_entry(file, size);
        if (!entry)
            break;
        append_entry(wad, entry);
        fseek(file, entry->length, SEEK_CUR);
        pad_to_8(file);
    }
    return wad;
}

wad_archive *wad_open(const char *path) {
    FILE *file = fopen(path, "rb");
    return file ? wad_read(file) : nullptr;
}

void wad_free(wad_archive *wad) {
    if (!wad)
        return;
    for (uint32_t i = 0; i < wad->count; i++) {
        mem_free(wad->entries[i]->name);
        mem_free(wad->entries[i]);
    }
    mem_free(wad->entries);
    mem_free(wad);
}

void wad_close_file(wad_archive *wad) {
    if (wad->file)
        fclose(wad->file);
    wad->file = nullptr;
}

void wad_close(wad_archive *wad) {
    if (!wad)
        return;
    wad_close_file(wad);
    wad_free(wad);
}

wad_entry *wad_find(wad_archive *wad, const char *name) {
    for (uint32_t i = 0; i < wad->count; i++) {
        if (strcmp(wad->entries[i]->name, name) == 0)
            return wad_open_entry(wad, wad->entries[i]);
    }
    errno = ENOENT;
    return nullptr;
}

wad_entry *wad_open_entry(wad_archive *wad, wad_entry *entry) {
    clearerr(wad->file);
    fseek(wad->file, entry->offset, SEEK_SET);
    entry->file = wad->file;
    entry->open = 1;
    return entry;
}

vec *wad_match(wad_archive *wad, const char *pattern) {
    int error_code;
    PCRE2_SIZE error_offset;
    pcre2_code *re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &error_code,
                                   &error_offset, nullptr);
    if (!re) {
        PCRE2_UCHAR message[256];
        if (pcre2_get_error_message(error_code, message, sizeof message) < 0)
            message[0] = 0;
        fprintf(stderr, "pcre_compile failed for text \"%s\" at offset %d. error was: \"%s\"\n", pattern,
                static_cast<int>(error_offset), reinterpret_cast<char *>(message));
        exit(1);
    }
    vec *found = vec_new();
    found->step = WAD_MATCH_STEP;
    pcre2_match_data *md = pcre2_match_data_create_from_pattern(re, nullptr);
    for (uint32_t i = 0; i < wad->count; i++) {
        const char *name = wad->entries[i]->name;
        if (pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(name), PCRE2_ZERO_TERMINATED, 0, 0, md, nullptr) >= 0)
            vec_push(found, wad->entries[i]);
    }
    pcre2_match_data_free(md);
    pcre2_code_free(re);
    return found;
}

SDL_RWops *wad_entry_stream(wad_entry *entry) {
    SDL_RWops *rw = SDL_AllocRW();
    if (!rw)
        return nullptr;
    rw->size = entry_size;
    rw->seek = entry_seek;
    rw->read = entry_read;
    rw->write = entry_write;
    rw->close = entry_close;
    rw->type = WAD_ENTRY_STREAM_TYPE;
    rw->hidden.unknown.data1 = entry;
    rw->hidden.unknown.data2 = nullptr;
    return rw;
}

SDL_RWops *wad_entry_own_stream(wad_archive *wad, wad_entry *entry) {
    if (!wad || !wad->file)
        return nullptr;
    // The path through the process's own descriptor opens the very file the archive has open,
    // even if the file at the archive's path has been replaced or removed since.
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fileno(wad->file));
    FILE *own = fopen(path, "rb");
    if (!own)
        return nullptr;
    wad_entry *copy = mem_new_zero<wad_entry>();
    copy->length = entry->length;
    copy->offset = entry->offset;
    copy->open = 1;
    copy->file = own;
    SDL_RWops *rw = wad_entry_stream(copy);
    if (!rw || fseek(own, copy->offset, SEEK_SET) != 0) {
        if (rw)
            SDL_FreeRW(rw);
        fclose(own);
        mem_free(copy);
        return nullptr;
    }
    rw->close = own_close;
    return rw;
}

SDL_RWops *wad_entry_memory_stream(wad_entry *entry) {
    if (entry->length > static_cast<uint32_t>(INT_MAX)) {
        SDL_SetError("Archive entry \"%s\" is too large for a memory stream", entry->name);
        return nullptr;
    }
    // SDL refuses a memory stream of size 0, yet an empty entry is a valid (empty) stream: give
    // SDL one byte and then end the stream where the entry ends.
    size_t size = entry->length ? entry->length : 1;
    auto *copy = static_cast<Uint8 *>(mem_calloc(size, 1));
    if (entry->length)
        (void)fread(copy, 1, entry->length, entry->file);
    return stream_over_copy(copy, size, entry->length, memory_close, mem_free);
}

bool wad_write(FILE *out, const wad_source *entries, size_t count) {
    uint64_t pos = 0;
    if (!write_u32(out, 0))
        return false;
    pos = 4;
    if (!write_pad(out, &pos))
        return false;
    for (size_t i = 0; i < count; i++) {
        const wad_source &src = entries[i];
        size_t name_length = strlen(src.name) + 1;
        if (name_length > UINT32_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (!write_u32(out, 0) || !write_u32(out, src.length) || !write_u32(out, static_cast<uint32_t>(name_length)))
            return false;
        pos += 12;
        if (!write_bytes(out, src.name, name_length, &pos) || !write_pad(out, &pos) ||
            !write_bytes(out, src.data, src.length, &pos) || !write_pad(out, &pos))
            return false;
    }
    return fflush(out) == 0;
}

SDL_RWops *wad_entry_copy_stream(const wad_entry *entry) {
    if (!entry->file) {
        SDL_SetError("Archive entry \"%s\" is not open", entry->name);
        return nullptr;
    }
    if (entry->length > static_cast<uint32_t>(INT_MAX)) {
        SDL_SetError("Archive entry \"%s\" is too large for a memory stream", entry->name);
        return nullptr;
    }
    // As for the memory stream, an empty entry is one byte that the stream then ends before.
    size_t size = entry->length ? entry->length : 1;
    auto *copy = static_cast<Uint8 *>(SDL_malloc(size));
    if (!copy) {
        SDL_OutOfMemory();
        return nullptr;
    }
    // pread leaves the shared file position (and the FILE's buffer) alone.
    const int fd = fileno(entry->file);
    for (size_t done = 0; done < entry->length;) {
        ssize_t n = pread(fd, copy + done, entry->length - done, static_cast<off_t>(entry->offset) + static_cast<off_t>(done));
        if (n <= 0) {
            SDL_free(copy);
            SDL_SetError("Archive entry \"%s\" ends early", entry->name);
            return nullptr;
        }
        done += static_cast<size_t>(n);
    }
    return stream_over_copy(copy, size, entry->length, copy_close, SDL_free);
}

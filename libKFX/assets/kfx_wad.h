// The resource archive "data.wad": its table of contents, lookup by name and by regular
// expression, and the SDL streams the image, sound and music loaders read entries through.
// The writer beside the reader is what the packing tool uses to build the archive.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SDL_RWops;
struct vec;

// One entry of the table of contents. The data sits in the archive file at `offset`.
struct wad_entry {
    uint32_t reserved;      // read and kept; the reader gives it no meaning
    uint32_t length;        // data length in bytes
    uint32_t name_length;   // stored name length, counting the terminating zero
    char *name;             // owned, zero-terminated
    uint32_t offset;        // absolute file offset of the first data byte
    int open;               // set by wad_open_entry
    FILE *file;             // the archive's file, set by wad_open_entry
};

struct wad_archive {
    uint32_t header;        // read and kept; the reader gives it no meaning
    uint32_t count;
    uint32_t capacity;      // starts at 32, grows by 32
    wad_entry **entries;    // in file order
    FILE *file;             // shared by every entry: only one entry is read at a time
};

// A stream made by wad_entry_stream carries this type tag.
constexpr uint32_t WAD_ENTRY_STREAM_TYPE = 43;

// Builds the table of contents of an archive open for binary reading. Never fails: a damaged or
// truncated file yields the entries that lie wholly before the damage.
wad_archive *wad_read(FILE *file);
// Opens the file at path for binary reading and reads it; null (errno set) when it cannot be opened.
wad_archive *wad_open(const char *path);
// Frees the entries, their names, the array and the record; the file stays open.
void wad_free(wad_archive *wad);
// Closes the file and clears the handle.
void wad_close_file(wad_archive *wad);
// Closes the file and frees the table: the end of the archive's life at shutdown. Null is ignored.
void wad_close(wad_archive *wad);

// First entry whose name equals name byte for byte, opened; null with errno ENOENT on a miss.
wad_entry *wad_find(wad_archive *wad, const char *name);
// Positions the shared file at the entry's data and marks the entry open; returns the entry.
wad_entry *wad_open_entry(wad_archive *wad, wad_entry *entry);
// Every entry whose name the regular expression matches (unanchored), in file order, as a vec of
// wad_entry pointers with growth step 32; the caller frees it with vec_destroy. A pattern that
// does not compile prints a message to standard error and ends the process with status 1.
vec *wad_match(wad_archive *wad, const char *pattern);

// A read-only stream over an opened entry's bytes in place. Reads never pass the entry's end;
// positions are relative to the entry's start. Closing it leaves the archive file open.
SDL_RWops *wad_entry_stream(wad_entry *entry);
// An SDL memory stream over a fresh copy of an opened entry's bytes (read from the current file
// position). The stream owns the copy and frees it when it is closed, so music opened with
// Mix_LoadMUS_RW(stream, 1) keeps its bytes until Mix_FreeMusic. Null (SDL error set) when the
// entry is too large for an SDL memory stream.
SDL_RWops *wad_entry_memory_stream(wad_entry *entry);

// An SDL memory stream over a fresh copy of an opened entry's bytes, read without moving the shared
// file position, so that any thread may make one while others read the archive; the copy comes
// from the C heap, not the pool. Closing frees it. Null (SDL error set) on a short read or when the
// entry is too large for an SDL memory stream.
SDL_RWops *wad_entry_copy_stream(const wad_entry *entry);

// A read-only stream over an opened entry's bytes through a handle of its own on the archive file
// (the same file, opened anew), so that it can be read at any time, from any thread, without
// moving the shared handle, and outlives the archive's close. Closing the stream closes the handle.
// Null when the system cannot open the file anew; callers then take a memory copy.
SDL_RWops *wad_entry_own_stream(wad_archive *wad, wad_entry *entry);

// One entry to write: its archive name and its bytes exactly as they are to be stored.
struct wad_source {
    const char *name;
    const void *data;
    uint32_t length;
};
// Writes a whole archive (header word and reserved words 0) to out. False on a write error or a
// name too long for the format, with errno set.
bool wad_write(FILE *out, const wad_source *entries, size_t count);

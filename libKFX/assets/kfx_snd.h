// The sound and music registries: sound effects decoded once into mixer chunks, music kept as mixer
// music objects streamed through their own handle on the archive (or their own copy of the entry),
// and the thin play, volume and fade operations of the movie runtime and the game. With audio off
// everything succeeds silently.
#pragma once
#include <cstdint>

#include "kfx_strtab.h"
#include "kfx_vec.h"

struct Mix_Chunk;
struct SDL_RWops;
typedef struct _Mix_Music Mix_Music;
struct wad_archive;

// The id that names no sound.
constexpr uint16_t SND_NO_ID = 0x7fff;

// One sound effect. Records are never removed; their id is their index in the table.
struct snd_record {
    char *name;             // owned: the name movies use
    uint16_t id;
    int by_id;              // 0 for every record the engine creates
    char *path;             // owned: the archive path of the sound file
    Mix_Chunk *chunk;       // null while not loaded
    uint32_t last_played;   // clock ms of the last start by a sound node
};

// The reference a sound node keeps: (name, id, by id). The name points into the record.
struct snd_ref {
    const char *name;
    uint16_t id;
    int by_id;
};

// snd_record values in creation order (step 32). A record's address changes when the table grows,
// so keep its id, not its address, across ADD_SOUND calls.
extern vec snd_table;
// Music path (bytes with their terminating zero) -> Mix_Music, null while not loaded; 11 buckets.
extern strtab mus_table;

void snd_set_enabled(int enabled);
int snd_enabled();

// The reference of the first record named name, or (null, SND_NO_ID, 0).
snd_ref snd_lookup(const char *name);
// Without by_id the id is taken from the first record named name (kept when none is); then the
// record at that id, or null for SND_NO_ID.
snd_record *snd_get_by_id(const char *name, uint16_t id, int by_id);
snd_record *snd_find(const char *name);
// A new record (name and path copied, id = the table's count); a name already present is fatal.
snd_ref snd_add(const char *name, const char *path);
#define ADD_SOUND snd_add

// Decodes the chunk unless it is loaded or audio is off: from the archive entry named by the
// record's path, else (after a warning) from that file in the working directory. Undecodable or
// missing data is fatal. Returns 1.
int snd_load(snd_record *record, wad_archive *wad);
// Whether snd_load would load the record: it has no samples and sound is on with the mixer open.
bool snd_wants_load(const snd_record *record);
// The samples read from source (taken over and closed), converted to the mixer's format and cut
// to their length; null (SDL's error set, on the calling thread) when they cannot be read. It
// touches nothing shared, so loaders may run it on several threads at once.
Mix_Chunk *snd_decode(SDL_RWops *source);
void snd_unload(snd_record *record);
// Chunk volume floor(volume x 128), when audio is on.
void snd_set_volume(snd_record *record, float volume);
// Plays the chunk once on the first free channel: the channel, -1 (with a warning) when the mixer
// refuses, 0 when the record has no chunk.
int snd_play(snd_record *record);

Mix_Music *mus_find(const char *path);
// Loads the music unless audio is off or it is loaded: from a memory copy of the archive entry,
// else (after a warning) from the file in the working directory. Failure is fatal. Returns 1.
int mus_load(const char *path, wad_archive *wad);
// Frees the music of path and marks it not loaded; a null or empty path or music never loaded is
// ignored.
void mus_unload(const char *path);
// Starts the music: loops taken as 16-bit, 0 or less for ever; fade-in and start position in ms.
// Returns the mixer's answer (0 with audio off or without music).
int mus_play(Mix_Music *music, int loops, uint32_t fade_in_ms, uint32_t position_ms);
void mus_fade_out(int ms);
// Mixer music volume floor(volume x 128), when audio is on.
void mus_set_volume(float volume);

// Unloads and forgets every sound record and music entry: for tools and tests that start over.
void snd_registry_clear();

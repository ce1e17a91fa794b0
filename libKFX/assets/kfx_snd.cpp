// Sound effects and music: the two registries, loading from the archive with the loose-file
// fallback, and playback through SDL_mixer. Chunks are decoded at preload so that a sound in play
// costs only a channel; music streams through a private handle (or copy) so the shared archive
// file stays free.
#include "kfx_snd.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <cmath>
#include <cstring>

#include "kfx_error.h"
#include "kfx_mem.h"
#include "kfx_str.h"
#include "kfx_wad.h"

vec snd_table = {0, 0, 32, nullptr};
strtab mus_table = {11, nullptr};

namespace {

int audio_enabled = 1;

// Sound can be switched on by the player on a machine whose device never opened (the game then
// plays silent): nothing is decoded without an open mixer, which would refuse every file.
bool mixer_open() { return Mix_QuerySpec(nullptr, nullptr, nullptr) != 0; }

snd_record *record_at(uint32_t index) {
    return static_cast<snd_record *>(vec_rec(&snd_table, index, sizeof(snd_record)));
}

// Index of the first record named name, or -1.
int64_t first_named(const char *name) {
    if (!name) return -1;
    for (uint32_t i = 0; i < snd_table.count; i++) {
        if (std::strcmp(record_at(i)->name, name) == 0) return i;
    }
    return -1;
}

// The mixer converts a sound to its own rate and layout in a buffer sized for the worst case of
// the conversion (several times the result for a 44.1 kHz mono file), and keeps that buffer as the
// chunk's. Only the converted samples are kept; the mixer frees the chunk's buffer with SDL_free.
void fit_to_samples(Mix_Chunk *chunk) {
    if (!chunk->allocated || chunk->alen == 0) return;
    if (void *fitted = SDL_realloc(chunk->abuf, chunk->alen)) chunk->abuf = static_cast<Uint8 *>(fitted);
}

int mixer_volume(float volume) { return static_cast<int>(std::floor(volume * MIX_MAX_VOLUME)); }

}  // namespace

void snd_set_enabled(int enabled) { audio_enabled = enabled; }

int snd_enabled() { return audio_enabled; }

snd_ref snd_lookup(const char *name) {
    int64_t i = first_named(name);
    if (i < 0) return {nullptr, SND_NO_ID, 0};
    snd_record *r = record_at(static_cast<uint32_t>(i));
    return {r->name, r->id, r->by_id};
}

snd_record *snd_get_by_id(const char *name, uint16_t id, int by_id) {
    if (!by_id) {
        int64_t i = first_named(name);
        if (i >= 0) id = static_cast<uint16_t>(i);
    }
    // An id from a stale or foreign reference must not read past the table.
    if (id == SND_NO_ID || id >= snd_table.count) return nullptr;
    return record_at(id);
}

snd_record *snd_find(const char *name) {
    snd_ref ref = snd_lookup(name);
    return snd_get_by_id(ref.name, ref.id, ref.by_id);
}

snd_ref snd_add(const char *name, const char *path) {
    if (snd_find(name)) KFX_FATAL("ADD_SOUND name \"%s\" already added.", name);
    snd_record r{};
    r.name = str_dup(name);
    r.id = static_cast<uint16_t>(snd_table.count);
    r.by_id = 0;
    r.path = str_dup(path);
    vec_push_rec(&snd_table, &r, sizeof r);
    snd_record *added = record_at(snd_table.count - 1);
    return {added->name, added->id, added->by_id};
}

bool snd_wants_load(const snd_record *record) { return !record->chunk && audio_enabled && mixer_open(); }

Mix_Chunk *snd_decode(SDL_RWops *source) {
    // A null stream fails inside the mixer with SDL's reason, which the caller's message carries.
    Mix_Chunk *chunk = Mix_LoadWAV_RW(source, 1);
    if (chunk) fit_to_samples(chunk);
    return chunk;
}

int snd_load(snd_record *record, wad_archive *wad) {
    if (!snd_wants_load(record)) return 1;
    SDL_RWops *rw = nullptr;
    wad_entry *entry = wad ? wad_find(wad, record->path) : nullptr;
    if (entry) {
        rw = wad_entry_stream(entry);
    } else {
        KFX_WARN("Sound file \"%s\" not in wad.", record->path);
        rw = SDL_RWFromFile(record->path, "rb");
    }
    record->chunk = snd_decode(rw);
    if (!record->chunk) KFX_FATAL("Failed to read sound data for \"%s\". %s", record->path, SDL_GetError());
    return 1;
}

void snd_unload(snd_record *record) {
    if (!record || !record->chunk) return;
    Mix_FreeChunk(record->chunk);
    record->chunk = nullptr;
}

void snd_set_volume(snd_record *record, float volume) {
    if (!audio_enabled || !record || !record->chunk) return;
    Mix_VolumeChunk(record->chunk, mixer_volume(volume));
}

int snd_play(snd_record *record) {
    if (!record || !record->chunk) return 0;
    int channel = Mix_PlayChannelTimed(-1, record->chunk, 0, -1);
    if (channel == -1) {
        KFX_WARN("Error while playing sound \"%s\": %s.\n", record->path ? record->path : "NULL", SDL_GetError());
    }
    return channel;
}

Mix_Music *mus_find(const char *path) {
    if (!path) return nullptr;
    return static_cast<Mix_Music *>(strtab_get(&mus_table, path, strtab_text_len(path)));
}

int mus_load(const char *path, wad_archive *wad) {
    if (!audio_enabled || !mixer_open() || !path || mus_find(path)) return 1;
    Mix_Music *music;
    wad_entry *entry = wad ? wad_find(wad, path) : nullptr;
    if (entry) {
        // The mixer streams music as it plays, on its own thread: through a handle of its own on
        // the archive file, else from a copy of the entry. Either stream is closed (and the copy
        // freed) only when the music is freed.
        SDL_RWops *rw = wad_entry_own_stream(wad, entry);
        if (!rw) rw = wad_entry_memory_stream(wad_open_entry(wad, entry));
        music = Mix_LoadMUS_RW(rw, 1);
    } else {
        KFX_WARN("Music file \"%s\" not in wad.", path);
        music = Mix_LoadMUS(path);
    }
    if (!music) KFX_FATAL("Failed to read music data for \"%s\". %s", path, SDL_GetError());
    strtab_put(&mus_table, path, strtab_text_len(path), music);
    return 1;
}

void mus_unload(const char *path) {
    if (!path || !*path) return;
    void **slot = strtab_find(&mus_table, path, strtab_text_len(path));
    if (!slot || !*slot) return;
    auto *music = static_cast<Mix_Music *>(*slot);
    *slot = nullptr;
    Mix_FreeMusic(music);
}

int mus_play(Mix_Music *music, int loops, uint32_t fade_in_ms, uint32_t position_ms) {
    if (!audio_enabled || !music) return 0;
    int times = static_cast<int16_t>(loops);
    if (times <= 0) times = -1;
    if (position_ms == 0) {
        return fade_in_ms == 0 ? Mix_PlayMusic(music, times) : Mix_FadeInMusic(music, times, static_cast<int>(fade_in_ms));
    }
    return Mix_FadeInMusicPos(music, times, static_cast<int>(fade_in_ms), position_ms * 0.001);
}

void mus_fade_out(int ms) {
    if (!audio_enabled) return;
    Mix_FadeOutMusic(ms);
}

void mus_set_volume(float volume) {
    if (!audio_enabled) return;
    Mix_VolumeMusic(mixer_volume(volume));
}

void snd_registry_clear() {
    for (uint32_t i = 0; i < snd_table.count; i++) {
        snd_record *r = record_at(i);
        snd_unload(r);
        mem_free(r->name);
        mem_free(r->path);
    }
    vec_release(&snd_table);
    snd_table.step = 32;
    if (mus_table.buckets) {
        vec paths;
        vec_init(&paths);
        strtab_keys(&mus_table, &paths);
        for (uint32_t i = 0; i < paths.count; i++) mus_unload(vec_at<const char>(&paths, i));
        vec_release(&paths);
    }
    strtab_clear(&mus_table, 0);
}

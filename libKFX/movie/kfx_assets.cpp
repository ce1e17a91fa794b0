// The asset walks over movie trees. Loading happens in bulk at start-up and again, cheaply, each
// time the game starts a movie by name, so that no movie ever plays with missing pictures or sounds.
// A walk gathers the pictures and sounds that have no data yet and decodes them all at its end, on
// the machine's cores at once: decoding is nearly all of a load's time, and each item stands alone.
#include "kfx_assets.h"

#include <SDL2/SDL_error.h>
#include <SDL2/SDL_cpuinfo.h>
#include <SDL2/SDL_rwops.h>
#include <SDL2/SDL_thread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kfx_error.h"
#include "kfx_geom.h"
#include "kfx_mem.h"
#include "kfx_node.h"
#include "kfx_snd.h"
#include "kfx_str.h"
#include "kfx_surface.h"
#include "kfx_vec.h"
#include "kfx_wad.h"

namespace {

// One picture or sound a walk found without data. The walk fills in what to read on the main
// thread; a decoding thread fills in the result. Sounds are held by their table index, because the
// table may grow, and move, while the walk adds records.
struct load_job {
    kfx_surface *picture;   // null for a sound
    uint16_t sound;         // the sound's table index
    wad_entry *entry;       // the archive entry, or null for the loose file `path`
    const char *path;
    SDL_Surface *pixels;
    Mix_Chunk *chunk;
    bool missing;           // a picture in neither the archive nor a loose file
    char reason[256];       // SDL's error when there is no result
};

vec pending = {0, 0, 64, nullptr};   // load_job records, in walk order
constexpr unsigned MAX_DECODING_THREADS = 4;

bool picture_pending(const kfx_surface *record) {
    for (uint32_t i = 0; i < pending.count; i++)
        if (static_cast<const load_job *>(vec_rec(&pending, i, sizeof(load_job)))->picture == record) return true;
    return false;
}

bool sound_pending(uint16_t index) {
    for (uint32_t i = 0; i < pending.count; i++) {
        const auto *job = static_cast<const load_job *>(vec_rec(&pending, i, sizeof(load_job)));
        if (!job->picture && job->sound == index) return true;
    }
    return false;
}

void queue_picture(kfx_surface *record, wad_archive *wad) {
    if (record->surface || picture_pending(record)) return;
    load_job job{};
    job.picture = record;
    job.path = record->name;
    if (wad) {
        job.entry = surface_entry(wad, record->name);
        if (!job.entry) KFX_WARN("Surface file \"%s\" not in wad.", record->name);
    }
    vec_push_rec(&pending, &job, sizeof job);
}

void queue_sound(snd_record *record, wad_archive *wad) {
    if (!record || !snd_wants_load(record) || sound_pending(record->id)) return;
    load_job job{};
    job.sound = record->id;
    job.path = record->path;
    job.entry = wad ? wad_find(wad, record->path) : nullptr;
    if (!job.entry) KFX_WARN("Sound file \"%s\" not in wad.", record->path);
    vec_push_rec(&pending, &job, sizeof job);
}

// Runs on any thread: reads the job's bytes without touching the pool or the shared file position.
void decode(load_job *job) {
    SDL_RWops *source = job->entry ? wad_entry_copy_stream(job->entry) : SDL_RWFromFile(job->path, "rb");
    if (job->picture) {
        job->missing = !source && !job->entry;
        job->pixels = source ? surface_decode(job->picture, source) : nullptr;
    } else {
        job->chunk = snd_decode(source);
    }
    if (!job->pixels && !job->chunk) std::snprintf(job->reason, sizeof job->reason, "%s", SDL_GetError());
}

// Sounds first, then pictures by size, so that the long jobs do not come last to a single thread.
bool decode_earlier(const load_job *a, const load_job *b) {
    if (!a->picture != !b->picture) return !a->picture;
    return (a->entry ? a->entry->length : 0) > (b->entry ? b->entry->length : 0);
}

// The jobs in `order`, taken one at a time by whichever thread is free.
struct job_queue {
    load_job **order;
    uint32_t count;
    std::atomic<uint32_t> next{0};
};

int SDLCALL decode_queued(void *data) {
    auto *queue = static_cast<job_queue *>(data);
    for (uint32_t i; (i = queue->next.fetch_add(1)) < queue->count;) decode(queue->order[i]);
    return 0;
}

// The helpers are SDL's threads, so that SDL frees what it keeps for each (its error text) when
// they end.
void decode_all(load_job **order, uint32_t count) {
    job_queue queue{order, count};
    const int cores = std::max(1, std::min(SDL_GetCPUCount(), int(MAX_DECODING_THREADS)));
    const uint32_t helpers = std::min(count - 1, uint32_t(cores - 1));
    SDL_Thread *threads[MAX_DECODING_THREADS] = {};
    for (uint32_t i = 0; i < helpers; i++) threads[i] = SDL_CreateThread(decode_queued, "kfx-decode", &queue);
    // Without another thread the main thread decodes everything itself.
    decode_queued(&queue);
    for (SDL_Thread *t : threads)
        if (t) SDL_WaitThread(t, nullptr);
}

// Hands each result to its record in walk order; the first item that could not be read ends the
// program with the message a single load gives.
void install(load_job *job) {
    if (job->picture) {
        if (job->pixels) {
            job->picture->surface = job->pixels;
        } else if (job->missing) {
            KFX_FATAL("Surface file \"%s\" not found on file system either! Aborting.", job->picture->name);
        } else {
            KFX_FATAL("Failed to read image data for \"%s\". %s", job->picture->name, job->reason);
        }
        return;
    }
    snd_record *record = snd_get_by_id(nullptr, job->sound, 1);
    if (!job->chunk) KFX_FATAL("Failed to read sound data for \"%s\". %s", job->path, job->reason);
    if (record) record->chunk = job->chunk;
}

void load_pending() {
    const uint32_t count = pending.count;
    if (count == 0) return;
    auto **order = static_cast<load_job **>(mem_alloc_n(count, sizeof(load_job *)));
    for (uint32_t i = 0; i < count; i++) order[i] = static_cast<load_job *>(vec_rec(&pending, i, sizeof(load_job)));
    std::stable_sort(order, order + count, decode_earlier);
    decode_all(order, count);
    mem_free(order);
    for (uint32_t i = 0; i < count; i++) install(static_cast<load_job *>(vec_rec(&pending, i, sizeof(load_job))));
    vec_truncate(&pending, 0);
}

int load_display(kfx_node *node, wad_archive *wad) {
    if (!node->file) return 1;   // nothing named, nothing to load
    kfx_surface *s = surface_find(node->file, node->prerotate, node->prescale.x, node->prescale.y);
    if (!s) {
        s = ADD_SURFACE(node->file, node->prerotate, node->prescale.x, node->prescale.y);
        // The first node to ask for a variant decides its alpha handling; the pixels are prepared
        // for it and later nodes share them as they are.
        s->surface_alpha = node->salpha != 0;
        s->per_pixel_alpha = !s->surface_alpha;
    }
    node->surface = s;
    queue_picture(s, wad);
    return 1;
}

int load_sound(kfx_node *node, wad_archive *wad) {
    if (!node->file) return 1;
    snd_ref ref = snd_lookup(node->file);
    if (!snd_get_by_id(ref.name, ref.id, ref.by_id)) ref = ADD_SOUND(node->file, node->file);
    if (!node->snd_name || std::strcmp(node->snd_name, ref.name) != 0) {
        mem_free(node->snd_name);
        node->snd_name = str_dup(ref.name);
    }
    node->snd_index = ref.id;
    node->snd_index_valid = ref.by_id;
    queue_sound(snd_get_by_id(ref.name, ref.id, ref.by_id), wad);
    return 1;
}

// The record a display names: the one its load walk stored, else (for a definition never walked
// itself, whose pictures another movie loaded) the record of the variant it names.
kfx_surface *named_surface(const kfx_node *node) {
    if (node->surface || !node->file) return node->surface;
    return surface_find(node->file, node->prerotate, node->prescale.x, node->prescale.y);
}

// Gathers what the tree needs; music is opened as it is met (it streams, so there is nothing to decode).
int walk_load(kfx_node *node, wad_archive *wad) {
    while (node && node->kind == NODE_REFERENCE) node = node->target;
    if (!node) return 1;
    if (kfx_node_has_children(node)) {
        vec *children = kfx_node_children(node);
        for (uint32_t i = 0; i < children->count; i++) {
            kfx_node *child = vec_at<kfx_node>(children, i);
            if (child && !walk_load(child, wad)) return 0;
        }
    }
    switch (node->kind) {
    case NODE_BOX:
        if (node->child) walk_load(node->child, wad);
        return 1;
    case NODE_DISPLAY:
        return load_display(node, wad);
    case NODE_TWEEN_BEZIER:
        asset_bezier_prepare(node);
        return 1;
    case NODE_DISPLAY_TEXT:
        if (!walk_load(node->font, wad)) return 0;
        return node->cursor ? walk_load(node->cursor, wad) : 1;
    case NODE_SOUND:
        return load_sound(node, wad);
    case NODE_MUSIC:
        return mus_load(node->file, wad);
    default:
        return 1;
    }
}

}  // namespace

int asset_load_walk(kfx_node *node, wad_archive *wad) {
    const int all = walk_load(node, wad);
    load_pending();
    return all;
}

uint32_t asset_unload_walk(kfx_node *node) {
    uint32_t freed = 0;
    while (node) {
        if (node->kind == NODE_REFERENCE) {
            node = node->target;
            continue;
        }
        if (kfx_node_has_children(node)) {
            vec *children = kfx_node_children(node);
            for (uint32_t i = 0; i < children->count; i++) {
                if (kfx_node *child = vec_at<kfx_node>(children, i)) freed += asset_unload_walk(child);
            }
        }
        switch (node->kind) {
        case NODE_BOX:
            node = node->child;
            break;
        case NODE_DISPLAY: {
            kfx_surface *record = named_surface(node);
            if (record && record->surface) freed++;
            surface_free_pixels(record);
            return freed;
        }
        case NODE_DISPLAY_TEXT:
            freed += asset_unload_walk(node->font);
            node = node->cursor;
            break;
        case NODE_SOUND:
            snd_unload(snd_get_by_id(node->snd_name, node->snd_index, node->snd_index_valid));
            return freed;
        case NODE_MUSIC:
            mus_unload(node->file);
            return freed;
        default:
            return freed;
        }
    }
    return freed;
}

void asset_bezier_prepare(kfx_node *node) {
    if (!node || node->kind != NODE_TWEEN_BEZIER) return;
    vec *segments = &node->segments;
    for (uint32_t k = 1; k < segments->count; k++) {
        const auto *p = static_cast<const kfx_bezier_segment *>(vec_rec(segments, k - 1, sizeof(kfx_bezier_segment)));
        auto *s = static_cast<kfx_bezier_segment *>(vec_rec(segments, k, sizeof(kfx_bezier_segment)));
        const fpoint tangent = {p->end.x - p->c2.x, p->end.y - p->c2.y};
        if (node->c1_continuous & 1) {
            s->c1 = tangent;
        } else if (node->g1_continuous) {
            const float length = std::sqrt(s->c1.x * s->c1.x + s->c1.y * s->c1.y);
            const fpoint d = fpoint_normalize(tangent);
            s->c1 = {length * d.x, length * d.y};
        }
    }
}

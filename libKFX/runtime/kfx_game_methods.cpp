// The engine's default node of the method table, the fill that completes the head, the fast movie
// table, and the helpers every screen uses to find, start and drop movies by name.
#include "kfx_game_methods.h"

#include "kfx_assets.h"
#include "kfx_clone.h"
#include "kfx_diag.h"
#include "kfx_geom.h"
#include "kfx_mem.h"
#include "kfx_rand.h"
#include "kfx_str.h"
#include "kfx_strtab.h"
#include "kfx_vec.h"
#include "kfx_error.h"
#include "kfx_game.h"
#include "kfx_movie.h"
#include "kfx_sched.h"
#include "kfx_node.h"
#include "kfx_data_path.h"
#include "kfx_platform.h"
#include "kfx_splash_screen.h"
#include "kfx_video.h"
#include "kfx_wad.h"
#include "kfx_url.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The engine's default method table: each slot holds the engine's own function, and next is null,
// so a chain ending here has an entry for every slot.
kfx_game_methods kfx_default_methods = {
    .next = nullptr,
    .run = kfx_run,
    .prime_memory = kfx_do_nothing,
    .parse_args = kfx_parse_args,
    .load_prefs = kfx_do_nothing,
    .load_scores = kfx_do_nothing,
    .open_wad = kfx_open_wad,
    .before_init = kfx_do_nothing,
    .init = kfx_init,
    .after_init = kfx_do_nothing,
    .load_movies = kfx_load_movies,
    .start_splash = kfx_start_splash,
    .preload_after_splash = kfx_preload_after_splash,
    .after_preload = kfx_do_nothing,
    .splash_finished = kfx_do_nothing,
    .set_paused = kfx_set_paused,
    .window_title = kfx_window_title,
    .game_name = kfx_game_name,
    .game_version = kfx_game_version,
    .find_movie = kfx_find_movie,
    .quit = kfx_quit,
    .exit_game = kfx_exit_game,
    .before_exit = kfx_do_nothing,
    .redirector_url = kfx_redirector_url,
    .open_web_page = kfx_open_web_page,
    .page_prefix = kfx_page_prefix,
};

// The head of the method chain that every call through kfx_methods uses; it starts at the
// defaults, and kfx_game_methods_reset puts it back there.
kfx_game_methods *kfx_methods = &kfx_default_methods;

// For each slot in KFX_METHOD_SLOTS, a slot the head already has stays as it is; an empty one
// takes the first non-null entry met walking next from the head, and stays null if no link has
// one.
void kfx_game_methods_fill(kfx_game_methods *head) {
#define KFX_FILL_SLOT(slot)                                                 \
    for (kfx_game_methods *c = head; c && !head->slot; c = c->next) head->slot = c->slot;
    KFX_METHOD_SLOTS(KFX_FILL_SLOT)
#undef KFX_FILL_SLOT
}

// Runs install when one is given, then fills whichever table kfx_methods names after it and
// returns that table.
kfx_game_methods *kfx_game_methods_inherit(void (*install)()) {
    if (install) install();
    kfx_game_methods_fill(kfx_methods);
    return kfx_methods;
}

void kfx_game_methods_reset() { kfx_methods = &kfx_default_methods; }

// ---------------------------------------------------------------------------------------------
// Defaults

void kfx_do_nothing() {}

// The installed data folders the build names: one relative to the program's folder, so an install
// moved to another prefix or unpacked anywhere still finds its data, and the absolute one.
#ifndef KFX_DATA_DIR_FROM_EXE
#define KFX_DATA_DIR_FROM_EXE ""
#endif
#ifndef KFX_DATA_DIR
#define KFX_DATA_DIR ""
#endif

// The archive's FILE goes to wad_read; the path is freed once fopen has used it, and a missing or
// unopenable file is fatal, so this never returns without an archive.
wad_archive *kfx_open_wad() {
    static const char *const installed[] = {KFX_DATA_DIR_FROM_EXE, KFX_DATA_DIR};
    char *path = platform_find_data_file("data.wad", installed, sizeof installed / sizeof installed[0]);
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    mem_free(path);
    if (!f) KFX_FATAL("Could not open wad file. ");
    return wad_read(f);
}

void kfx_set_paused(int paused) { kfx_game.paused = paused; }
const char *kfx_window_title() { return "Ombrel Games - Untitled"; }
const char *kfx_game_name() { return "Untitled"; }
const char *kfx_game_version() { return "1.0"; }
const char *kfx_page_prefix() { return "unknown"; }

// A non-empty KFX_REDIRECTOR_URL overrides the built-in address; an unset or empty one falls back
// to it.
const char *kfx_redirector_url() {
    const char *v = std::getenv("KFX_REDIRECTOR_URL");
    return v && *v ? v : KFX_DEFAULT_REDIRECTOR_URL;
}

// Both steps go through the table, so a game's own before_exit and exit_game run in place of the
// defaults.
void kfx_quit() {
    kfx_methods->before_exit();
    kfx_methods->exit_game();
}

void kfx_exit_game() { kfx_shutdown(0); }

// A page already starting with the prefix is kept as is, and any other is prefixed: with prefix
// "unknown", "help" becomes "unknown-help", while "unknown-help" is left unchanged. The caller
// frees the returned address.
char *kfx_web_page_address(const char *page) {
    const char *prefix = kfx_methods->page_prefix();
    char *value = std::strncmp(page, prefix, std::strlen(prefix)) == 0 ? str_dup(page)
                                                                         : str_join(prefix, "-", page, nullptr);
    char *address = url_with_query(kfx_methods->redirector_url(), "x", "game", "t", kfx_methods->game_name(), "v",
                                   kfx_methods->game_version(), "os", "win", "b", value, nullptr);
    mem_free(value);
    return address;
}

void kfx_open_web_page(const char *page) {
    if (!page) return;
    char *address = kfx_web_page_address(page);
    // A game in progress is saved before the browser may take the player away.
    kfx_methods->before_exit();
    // Full screen is left before the shell opens the address, so the browser window can come up
    // over the game.
    if (kfx_game.full_screen) video_change_mode(kfx_game.screen_w, kfx_game.screen_h, 0, 0);
    platform_window_not_topmost();
    platform_shell_open(address);
    mem_free(address);
}

// ---------------------------------------------------------------------------------------------
// The fast movie table

namespace {
// Sized for the game's several hundred movie names, so chains stay a node or two long.
constexpr uint32_t FAST_TABLE_BUCKETS = 4099;
// Starts with no entries; movie_fast_table_fill is what populates it.
strtab fast_table = {FAST_TABLE_BUCKETS, nullptr};

// Only names of 2 to 29 characters are keys; any other name always misses the table.
bool fast_key_length_ok(size_t n) { return n >= 2 && n <= 29; }
}

void movie_fast_table_clear() { strtab_clear(&fast_table, 0); }

// Walks the registry and every node's children depth-first on an explicit stack. Reference nodes
// are not stored, but their children are still walked.
void movie_fast_table_fill(const vec *registry) {
    if (!registry) return;
    vec work;
    vec_init(&work);
    for (uint32_t i = 0; i < registry->count; i++) vec_push(&work, vec_get(registry, i));
    // Last in, first out: a later store under the same name replaces the earlier one.
    while (work.count) {
        kfx_node *node = static_cast<kfx_node *>(vec_pop(&work));
        if (!node) continue;
        if (node->name && !kfx_node_is_reference(node) && fast_key_length_ok(std::strlen(node->name)))
            strtab_put(&fast_table, node->name, strtab_text_len(node->name), node);
        if (const vec *children = kfx_node_children(node)) {
            for (uint32_t i = 0; i < children->count; i++)
                if (void *child = vec_get(children, i)) vec_push(&work, child);
        }
    }
    vec_release(&work);
}

// is_key is true only when the name was stored. A name stored with a null node gives null with
// is_key set, and the caller then takes no fallback.
kfx_node *movie_fast_table_get(const char *name, bool *is_key) {
    *is_key = false;
    if (!name || !fast_key_length_ok(std::strlen(name))) return nullptr;
    void **slot = strtab_find(&fast_table, name, strtab_text_len(name));
    if (!slot) return nullptr;
    *is_key = true;
    return static_cast<kfx_node *>(*slot);
}

// A miss warns, then falls back to searching movie_registry by name, so a movie left out of the
// fast table is still found, just more slowly.
kfx_node *kfx_find_movie(const char *name) {
    if (!name) return nullptr;
    bool is_key;
    kfx_node *node = movie_fast_table_get(name, &is_key);
    if (is_key) return node;
    KFX_WARN("movie `%s' not in fast lookup table.", name);
    return movie_find_in_list(&movie_registry, name);
}

// ---------------------------------------------------------------------------------------------
// Movies by name

kfx_node *kfx_require_movie(const char *name) {
    // A null name only warns before the lookup; a movie that is not found, or whose assets fail to
    // load, is fatal, so the result is never null.
    if (!name) KFX_WARN("require_movie with NULL mnam");
    kfx_node *movie = kfx_methods->find_movie(name);
    if (!movie) KFX_FATAL("Failed to find movie \"%s\".", name ? name : "(null)");
    if (!asset_load_walk(movie, kfx_game.wad)) KFX_FATAL("Failed to load movie \"%s\".", name);
    return movie;
}

kfx_frame_context *kfx_clock_for(const kfx_node *node) {
    // Movies flagged NF_ACTION_CLOCK run on the game clock; unflagged nodes and null fall back to
    // the real clock.
    if (node && (node->flags & NF_ACTION_CLOCK)) return &kfx_game.game_clock;
    return &kfx_game.real_clock;
}

kfx_node *kfx_start_instance(kfx_node *instance) {
    kfx_frame_context *clock = kfx_clock_for(instance);
    // The update right after the start, on the same clock, gives the instance its first frame
    // state before it is drawn.
    node_start(instance, clock);
    node_update(instance, clock);
    return instance;
}

kfx_node *kfx_start_movie(const char *name) {
    kfx_node *movie = kfx_require_movie(name);
    return kfx_start_instance(kfx_instantiate(movie));
}

// Drops instances that have started and are either finished or lie wholly outside the view
// inflated by half its size. Slots are nulled inside the loop and compacted only afterwards, so
// indices stay valid. Returns the count removed.
uint32_t kfx_reap_instances(vec *instances) {
    if (!instances) return 0;
    frect view = {0, 0, KFX_VIEW_W, KFX_VIEW_H};
    frect keep = frect_inflate(view, view.w / 2, view.h / 2);
    uint32_t removed = 0;
    for (uint32_t i = 0; i < instances->count; i++) {
        kfx_node *node = vec_at<kfx_node>(instances, i);
        // Instances whose start time has not yet passed on their own clock are never reaped,
        // wherever they are.
        if (!node || node->motion.t_start >= kfx_clock_for(node)->now) continue;
        float r = node->motion.radius;
        // A circle's bounding square: pos (100, 50) with radius 10 gives the rectangle at (90, 40)
        // sized 20 by 20.
        frect extent = {node->motion.pos.x - r, node->motion.pos.y - r, 2 * r, 2 * r};
        bool finished = node_is_finished(node);
        if (frect_overlap(extent, keep) && !finished) continue;
        vec_set(instances, i, nullptr);
        kfx_node_release(node);
        removed++;
    }
    if (removed) vec_compact(instances);
    return removed;
}

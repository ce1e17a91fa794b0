// kfx_game_methods: the chain of function tables through which the engine runs every step the game
// may replace. The game pushes its node in front of the engine's default node; the fill then gives
// every empty slot of the head the function of the first node behind it that has one.
#pragma once
#include <cstdint>

struct kfx_node;
struct wad_archive;
struct vec;
struct kfx_frame_context;

// Every slot in table order. The fill and the tests walk this list, so a new slot is added here.
#define KFX_METHOD_SLOTS(X) \
    X(run)                  \
    X(prime_memory)         \
    X(parse_args)           \
    X(load_prefs)           \
    X(load_scores)          \
    X(open_wad)             \
    X(before_init)          \
    X(init)                 \
    X(after_init)           \
    X(load_movies)          \
    X(start_splash)         \
    X(preload_after_splash) \
    X(after_preload)        \
    X(splash_finished)      \
    X(set_paused)           \
    X(window_title)         \
    X(game_name)            \
    X(game_version)         \
    X(find_movie)           \
    X(quit)                 \
    X(exit_game)            \
    X(before_exit)          \
    X(redirector_url)       \
    X(open_web_page)        \
    X(page_prefix)

struct kfx_game_methods {
    kfx_game_methods *next;
    int (*run)();
    void (*prime_memory)();
    void (*parse_args)(int argc, char **argv);
    void (*load_prefs)();
    void (*load_scores)();
    wad_archive *(*open_wad)();
    void (*before_init)();
    void (*init)();
    void (*after_init)();
    void (*load_movies)();
    void (*start_splash)();
    void (*preload_after_splash)();
    void (*after_preload)();
    void (*splash_finished)();
    void (*set_paused)(int paused);
    const char *(*window_title)();
    const char *(*game_name)();
    const char *(*game_version)();
    kfx_node *(*find_movie)(const char *name);
    void (*quit)();
    void (*exit_game)();   // does not return
    void (*before_exit)();
    const char *(*redirector_url)();
    void (*open_web_page)(const char *page);
    const char *(*page_prefix)();
};

// The head of the chain; every overridable step is called through it at the moment of the call.
extern kfx_game_methods *kfx_methods;
// The engine's default node, always last in the chain.
extern kfx_game_methods kfx_default_methods;

// Runs the game's install (which clears the game's node, links it in front of kfx_methods and makes
// it the head), then fills the head's empty slots from the nodes behind it. Programs without a game
// (tools, engine tests) pass no install and run on the defaults alone.
kfx_game_methods *kfx_game_methods_inherit(void (*install)());
// The fill alone, for a head built by hand.
void kfx_game_methods_fill(kfx_game_methods *head);
// Puts the default node back at the head (tests that build several chains).
void kfx_game_methods_reset();

// Movie lookup and start-up by name.
kfx_node *kfx_require_movie(const char *name);
kfx_frame_context *kfx_clock_for(const kfx_node *node);
kfx_node *kfx_start_instance(kfx_node *instance);
kfx_node *kfx_start_movie(const char *name);
uint32_t kfx_reap_instances(vec *instances);

// The fast movie table: a constant-time map from movie name to definition, filled from the
// movie registry once every script is loaded. Names shorter than 2 or longer than 29 bytes are
// never keys, so they always go to the registry search.
void movie_fast_table_fill(const vec *registry);
void movie_fast_table_clear();
kfx_node *movie_fast_table_get(const char *name, bool *is_key);

// The engine's defaults of the slots this module gives. The steps a game may fill in (memory
// priming, preferences, scores, the hooks around init and the splash, saving before exit) are
// empty by default, so an override can always call its next node's slot.
void kfx_do_nothing();
wad_archive *kfx_open_wad();
void kfx_set_paused(int paused);
const char *kfx_window_title();
const char *kfx_game_name();
const char *kfx_game_version();
kfx_node *kfx_find_movie(const char *name);
void kfx_quit();
[[noreturn]] void kfx_exit_game();
const char *kfx_redirector_url();
void kfx_open_web_page(const char *page);
const char *kfx_page_prefix();
// The address open_web_page hands to the browser for a page key (new string, mem_free it).
char *kfx_web_page_address(const char *page);

// The redirector's base address: KFX_REDIRECTOR_URL from the environment when set, else this.
constexpr const char *KFX_DEFAULT_REDIRECTOR_URL = "http://localhost:8642/auto.cgi";

// Tavro's node of the method table. It sits in front of the engine's default node; every slot left
// empty here takes the engine's default when the table is filled.
#include "tavro_game_methods.h"

#include "kfx/kfx.h"
#include "kfx_error.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_platform.h"
#include "kfx_snd.h"
#include "kfx_wad.h"
#include "tavro.h"
#include "tavro_files.h"
#include "tavro_focus.h"
#include "tavro_menus.h"
#include "tavro_pad.h"
#include "tavro_screen.h"
#include "tavro_stage.h"
#include "tavro_watch.h"

#include <SDL2/SDL_image.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

kfx_game_methods tavro_methods;


namespace {
// The identity texts are kept out of plain sight in the binary: every byte carries bit 7.
template <size_t N> struct masked_text {
    std::array<char, N - 1> bytes{};
    consteval masked_text(const char (&text)[N]) {
        for (size_t i = 0; i + 1 < N; i++) bytes[i] = static_cast<char>(text[i] | 0x80);
    }
};

constexpr masked_text CAPTION("Tavro by Ombrel Games");
constexpr masked_text NAME("Tavro");
constexpr masked_text SHORT_NAME("tavro");
static_assert(CAPTION.bytes.size() == 21 && NAME.bytes.size() == 5 && SHORT_NAME.bytes.size() == 5);

template <size_t N> const char *unmasked(const masked_text<N> &text, char *&cache) {
    if (!cache) cache = str_dup7(text.bytes.data(), text.bytes.size());
    return cache;
}

char *caption_text, *name_text, *short_name_text;

const char *tavro_window_title() { return unmasked(CAPTION, caption_text); }
const char *tavro_game_name() { return unmasked(NAME, name_text); }
const char *tavro_page_prefix() { return unmasked(SHORT_NAME, short_name_text); }
const char *tavro_game_version() { return "1.07"; }

// The pool's free lists are filled up front with the block counts a whole game needs, so play
// never waits on the system allocator.
constexpr int TAVRO_ICON_ID = 102;
constexpr const char *TAVRO_ICON_IMAGE = "img/tavro/at-ease.png";

struct prefill { size_t count, size; };
constexpr prefill PREFILL[] = {
    {6857, 8}, {10670, 16}, {5030, 24}, {5200, 32}, {2750, 40}, {1100, 48}, {80, 56},  {6565, 64},
    {110, 96}, {3004, 128}, {17832, 176}, {546, 256}, {8700, 512},
};

void tavro_prime_memory() {
    for (const prefill &p : PREFILL) mem_prefill(p.count, p.size);
}

// The window icon is Tavro himself, read from the archive, registered under the game's icon id.
void register_window_icon() {
    wad_entry *entry = kfx_game.wad ? wad_find(kfx_game.wad, TAVRO_ICON_IMAGE) : nullptr;
    SDL_Surface *icon = entry ? IMG_Load_RW(wad_entry_stream(entry), 1) : nullptr;
    if (!icon) return;
    platform_set_icon_surface(TAVRO_ICON_ID, icon);
    SDL_FreeSurface(icon);
}

void tavro_before_init() {
    tavro_methods.next->before_init();
    kfx_game.icon_resource_id = TAVRO_ICON_ID;
    register_window_icon();
}

// SDL is up: the tiles' names, and the player's own pad mappings before any pad is opened.
void tavro_after_init() {
    tavro_load_tile_names();
    tavro_pad_load_mappings();
}

void tavro_splash_finished() {
    tavro_methods.next->splash_finished();
    if (tavro_watch_loaded())
        tavro_open_watch_screen([] { kfx_methods->quit(); });
    else
        tavro_show_intro();
}

// The game's own options, taken out before the engine reads the rest: --replay FILE watches the
// move log FILE (a log that cannot be watched ends the program at once with one line saying why).
void tavro_parse_args(int argc, char **argv) {
    std::vector<char *> rest;
    for (int i = 0; i < argc; i++) {
        if (i == 0 || std::strcmp(argv[i], "--replay") != 0) {
            rest.push_back(argv[i]);
            continue;
        }
        std::string why = "--replay needs the move log to watch";
        if (i + 1 >= argc || !tavro_watch_load_file(argv[++i], &why)) {
            std::fprintf(stderr, "tavro: %s\n", why.c_str());
            std::exit(1);
        }
    }
    rest.push_back(nullptr);
    tavro_methods.next->parse_args(static_cast<int>(rest.size() - 1), rest.data());
}

// For looking at a headless run: with TAVRO_SCREENSHOT naming a file, the last presented frame is
// written there as PNG when the game quits (SDL turns SIGINT and SIGTERM into a quit).
void save_screenshot() {
    const char *path = std::getenv("TAVRO_SCREENSHOT");
    if (!path || !*path || !kfx_game.screen) return;
    if (IMG_SavePNG(kfx_game.screen, path) != 0) KFX_WARN("Could not write the screenshot \"%s\"", path);
}

void tavro_quit() {
    save_screenshot();
    tavro_methods.next->quit();
}
}

void tavro_set_paused(int paused) {
    if (!paused) {
        tavro_methods.next->set_paused(0);
        return;
    }
    // A loss of focus in play opens the pause screen instead of freezing the loop, so the player
    // comes back to a covered board; anywhere else the engine's own pause is enough.
    if (tavro.game_paused || tavro_modal_up() || !tavro_save.game_in_progress) {
        tavro_play_music("Music-On-Pause");
        tavro_methods.next->set_paused(1);
        return;
    }
    tavro_open_pause();
}

void tavro_game_methods_install() {
    std::memset(&tavro_methods, 0, sizeof tavro_methods);
    tavro_methods.next = kfx_methods;
    kfx_methods = &tavro_methods;
    tavro_methods.prime_memory = tavro_prime_memory;
    tavro_methods.before_init = tavro_before_init;
    tavro_methods.after_init = tavro_after_init;
    tavro_methods.after_preload = tavro_read_layout;
    tavro_methods.splash_finished = tavro_splash_finished;
    tavro_methods.parse_args = tavro_parse_args;
    tavro_methods.set_paused = tavro_set_paused;
    tavro_methods.quit = tavro_quit;
    tavro_methods.load_prefs = tavro_load_prefs;
    tavro_methods.load_scores = tavro_load_scores;
    tavro_methods.before_exit = tavro_before_exit;
    tavro_methods.window_title = tavro_window_title;
    tavro_methods.game_name = tavro_game_name;
    tavro_methods.game_version = tavro_game_version;
    tavro_methods.page_prefix = tavro_page_prefix;
    // The menus' choices to start on and ways back, for moving through them without a pointer.
    tavro_focus_install();
}

// kfx-view: plays one movie of an archive through the engine's own loading, layer stack and main
// loop pass. Headless it steps a virtual clock and writes the frames asked for as PNG files; with
// --window it plays in a real window in real time, so buttons can be tried with the mouse.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_mixer.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kfx_diag.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_data_path.h"
#include "kfx_lang.h"
#include "kfx_mem.h"
#include "kfx_layers.h"
#include "kfx_movie.h"
#include "kfx_sched.h"
#include "kfx_reports.h"
#include "kfx_snd.h"
#include "kfx_tick.h"
#include "kfx_video.h"
#include "kfx_wad.h"
#include "kfx_xsdl.h"

namespace {

// The largest step the virtual clock takes between headless passes. A step is shortened so it
// lands exactly on the next requested time. For --at 25 the clock reads 0, 10, 20 and then 25.
constexpr uint32_t MAX_STEP_MS = 10;
// Without --at a headless run lasts until the movie ends, but no longer than this.
constexpr uint32_t ENDLESS_LIMIT_MS = 60000;
// The virtual clock's reading when the loop begins; the movie starts one millisecond later, in
// the first pass, so the frame at time 0 is drawn by that pass.
constexpr uint32_t VIRTUAL_BEGIN_MS = 1000;

// Printed to stderr after an argument error and to stdout for -h or --help.
const char *const USAGE =
    "usage: kfx-view ARCHIVE MOVIE [--size WxH] [--at T1,T2,...] [--out DIR] [--window]\n"
    "                [--reduced-motion] [--language LANG]\n"
    "  Plays MOVIE of ARCHIVE and prints every report as \"<T> <text>\" (T: ms since the start).\n"
    "  Headless, writes DIR/frame-<T>.png (DIR default .) at each time T and stops after the last\n"
    "  one; without --at it plays until the movie ends, at most 60 s. --window plays it in a\n"
    "  window in real time (Escape or closing the window ends it). --reduced-motion draws the\n"
    "  movie's calm form, as the player's Reduced motion option does. --language plays it in\n"
    "  LANG (such as de or pt_BR) from the catalogs of $KFX_LOCALE, else the build's or the\n"
    "  installed ones, its texts and its pictures' words as the game shows them.\n";

// The parsed command line. times ends up sorted with no duplicates. An empty times list means no
// frames are written.
struct view_options {
    const char *archive = nullptr;
    const char *movie = nullptr;
    int width = 800;
    int height = 600;
    std::vector<uint32_t> times;
    std::string out = ".";
    bool window = false;
    bool reduced_motion = false;
    const char *language = nullptr;
};

// The one piece of state shared by the screen callbacks and the two run loops. started and start
// are set in the first update pass, and quit is set by the event callback.
struct view_state {
    const char *movie = nullptr;
    kfx_node *instance = nullptr;   // held by the view screen's instance list
    uint32_t start = 0;             // real-clock ms at which the movie started
    bool started = false;
    bool quit = false;
};
view_state view;

// Exits with status 2. A null message prints only the usage, which is what happens when there are
// not exactly two positional arguments.
[[noreturn]] void usage_error(const char *message) {
    if (message) std::fprintf(stderr, "kfx-view: %s\n", message);
    std::fputs(USAGE, stderr);
    std::exit(2);
}

// Accepts only a complete decimal number that fits in 32 bits. Empty text and trailing characters
// are rejected. A leading minus is refused explicitly, because strtoull would accept and negate it
// (so "-0" would otherwise give 0).
bool parse_uint(const char *text, uint32_t *out) {
    if (!text || !*text) return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || *end || v > 0xFFFFFFFFull || text[0] == '-') return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Splits at the first 'x', and each side must be 1 to 8192. "800x600" gives 800 and 600.
// "800x600x2" fails because the right part "600x2" is not a number.
bool parse_size(const char *text, int *w, int *h) {
    const char *x = std::strchr(text, 'x');
    if (!x) return false;
    std::string left(text, x);
    uint32_t a, b;
    if (!parse_uint(left.c_str(), &a) || !parse_uint(x + 1, &b)) return false;
    if (a < 1 || b < 1 || a > 8192 || b > 8192) return false;
    *w = static_cast<int>(a);
    *h = static_cast<int>(b);
    return true;
}

// Because the loop runs while pos <= size, an empty field is still parsed and then rejected. This
// makes "", "10," and "10,,20" fail. Values are appended to what is already there, so repeated
// --at options add up before the sort. "30,10,30" becomes 10,30.
bool parse_times(const char *text, std::vector<uint32_t> *times) {
    std::string all(text);
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t comma = all.find(',', pos);
        if (comma == std::string::npos) comma = all.size();
        uint32_t t;
        if (!parse_uint(all.substr(pos, comma - pos).c_str(), &t)) return false;
        times->push_back(t);
        pos = comma + 1;
    }
    std::sort(times->begin(), times->end());
    times->erase(std::unique(times->begin(), times->end()), times->end());
    return true;
}

// Options may come before, between or after the two positional words. value() consumes the next
// argument and exits if there is none. Only words starting with "--" count as options (apart from
// -h), so "-x" or a lone "-" is taken as positional.
view_options parse_args(int argc, char **argv) {
    view_options o;
    std::vector<const char *> positional;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        auto value = [&](const char *option) {
            if (i + 1 >= argc) usage_error((std::string(option) + " needs a value").c_str());
            return argv[++i];
        };
        if (!std::strcmp(a, "--size")) {
            if (!parse_size(value(a), &o.width, &o.height)) usage_error("--size takes WxH");
        } else if (!std::strcmp(a, "--at")) {
            if (!parse_times(value(a), &o.times)) usage_error("--at takes milliseconds separated by commas");
        } else if (!std::strcmp(a, "--out")) {
            o.out = value(a);
        } else if (!std::strcmp(a, "--window")) {
            o.window = true;
        } else if (!std::strcmp(a, "--reduced-motion")) {
            o.reduced_motion = true;
        } else if (!std::strcmp(a, "--language")) {
            o.language = value(a);
        } else if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            std::fputs(USAGE, stdout);
            std::exit(0);
        } else if (a[0] == '-' && a[1] == '-') {
            usage_error((std::string("unknown option ") + a).c_str());
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) usage_error(nullptr);
    o.archive = positional[0];
    o.movie = positional[1];
    return o;
}

// Milliseconds on the game's real clock since the movie started. It uses unsigned arithmetic, and
// before the first pass view.start is still 0.
uint32_t view_time() { return kfx_game.real_clock.now - view.start; }

// The view's screen. The movie starts in the first update pass, exactly as kfx_start_movie starts it,
// and joins the screen's instances, so the pass goes on to advance and draw it like any other.
void view_update(kfx_frame_context *clock) {
    // Runs only in the first pass. The start time comes from this pass's clock, so reports and
    // frames of this pass count as time 0.
    if (!view.started) {
        view.started = true;
        view.start = clock->now;
        view.instance = kfx_start_movie(view.movie);
        vec_push(&layer_top()->base->instances, view.instance);
    }
    // Advances the forked instances and then removes the finished ones from fork_list. movie_over
    // waits for that list to empty.
    fork_list_update(clock);
    kfx_reap_instances(&fork_list);
}

void view_draw(draw_target *target) {
    // The screen is cleared only when there is a video surface. Setting full_redraw makes every
    // command draw again over the black, which matches drect_mode 0.
    if (target->video_surface) {
        SDL_FillRect(target->video_surface, nullptr, SDL_MapRGB(target->video_surface->format, 0, 0, 0));
        kfx_game.full_redraw = 1;
    }
    fork_list_draw(target);
}

// Prints each report that has text, stamped with view_time. It returns the count of all reports,
// including those without text.
int view_report(vec *reports) {
    for (uint32_t i = 0; i < reports->count; i++) {
        const auto *report = static_cast<const report_record *>(vec_rec(reports, i, sizeof(report_record)));
        if (report->text) std::printf("%u %s\n", view_time(), report->text);
    }
    std::fflush(stdout);
    return static_cast<int>(reports->count);
}

// Only a quit or Escape event is acted on here, and it ends the window loop.
void view_event(const SDL_Event *event) {
    if (kfx_is_quit_or_escape(event)) view.quit = true;
}

// The lookup callback for movie_resolve_references. The user pointer is unused.
kfx_node *lookup_movie(const char *name, void *) { return kfx_methods->find_movie(name); }

// Every script of the archive into the registry, the fast table filled, references resolved: the
// start-up's loading without its preload movies, which a single movie does not need.
// The language the movies load in (their texts are translated as each script loads). The build's
// catalogs are two folders up from this tool (build/tools/kfx-view), where the engine does not look.
bool use_language(const char *language) {
    // If the executable's folder is unknown, the path is taken relative to the current folder. The
    // string from platform_exe_dir is released with mem_free.
    char *exe = platform_exe_dir();
    const std::string build_locale = std::string(exe ? exe : ".") + "/../../locale";
    mem_free(exe);
    struct stat st;
    // The build folder is used only when the catalog variable is unset and the folder exists, so a
    // user's setting always wins.
    if (!std::getenv(LANG_CATALOG_ENV) && stat(build_locale.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        setenv(LANG_CATALOG_ENV, build_locale.c_str(), 1);
    const std::string got = lang_init(language);
    // English ("en" or "C") needs no catalog, so an empty result from lang_init is an error only
    // for other languages.
    const bool english = !std::strcmp(language, "en") || !std::strcmp(language, "C");
    if (got.empty() && !english) {
        std::fprintf(stderr, "kfx-view: no catalog for %s in \"%s\"\n", language, lang_catalog_dir());
        return false;
    }
    return true;
}

// Takes the entries under mvs/ ending in .kmv. An entry that fails to open or load is skipped
// without a message, and the nodes of each loaded entry move into the registry. The fast table is
// filled before references are resolved. An empty archive only warns, and the result then depends
// on resolution alone.
bool load_movies() {
    vec *matches = wad_match(kfx_game.wad, "mvs/.+\\.kmv$");
    uint32_t count = matches ? matches->count : 0;
    for (uint32_t i = 0; i < count; i++) {
        auto *entry = static_cast<wad_entry *>(vec_get(matches, i));
        if (!wad_open_entry(kfx_game.wad, entry)) continue;
        vec *nodes = movie_load_entry(entry);
        if (!nodes) continue;
        vec_move_append(nodes, &movie_registry);
        vec_destroy(nodes);
    }
    if (matches) vec_destroy(matches);
    if (!count) std::fprintf(stderr, "kfx-view: no movie scripts in the archive\n");
    movie_fast_table_fill(&movie_registry);
    bool resolved = movie_resolve_references(&movie_registry, lookup_movie, nullptr) != 0;
    vec *diags = diag_list();
    // Diagnostics are printed whether or not resolution succeeded.
    for (uint32_t i = 0; diags && i < diags->count; i++) {
        const diag_record *d = vec_at<diag_record>(diags, i);
        if (d->text) std::fprintf(stderr, "kfx-view: %s\n", d->text);
    }
    return resolved;
}

// Audio is asked for only with --window. If starting video and audio together fails there, video
// alone is tried. Any failure to start video exits with status 1.
void start_video(const view_options &o) {
    uint32_t systems = SDL_INIT_VIDEO | (o.window ? SDL_INIT_AUDIO : 0);
    if (SDL_Init(systems) != 0 && (!o.window || SDL_Init(SDL_INIT_VIDEO) != 0)) {
        std::fprintf(stderr, "kfx-view: %s\n", SDL_GetError());
        std::exit(1);
    }
    kfx_game.sdl_started = 1;
    kfx_game.no_audio = 1;
    if (o.window && SDL_WasInit(SDL_INIT_AUDIO) &&
        Mix_OpenAudioDevice(22050, AUDIO_S16LSB, 2, 1024, nullptr, 0) == 0) {
        kfx_game.no_audio = 0;
        kfx_game.audio_open = 1;
        Mix_VolumeMusic(static_cast<int>(kfx_game.music_volume * 128));
    }
    snd_set_enabled(!kfx_game.no_audio);
    kfx_game.full_screen = 0;
    // Every command is drawn every frame on a screen filled black, never only the changed cells.
    kfx_game.drect_mode = 0;
    // The window title is set in headless runs too, where the dummy driver receives it.
    video_set_mode(o.width, o.height, 0, nullptr);
    SDL_SetWindowTitle(kfx_game.window, (std::string("kfx-view ") + o.movie).c_str());
}

// Saves kfx_game.screen as DIR/frame-T.png and reports SDL's error text on failure.
bool write_frame(const std::string &dir, uint32_t t) {
    std::string path = dir + "/frame-" + std::to_string(t) + ".png";
    if (IMG_SavePNG(kfx_game.screen, path.c_str()) != 0) {
        std::fprintf(stderr, "kfx-view: cannot write %s: %s\n", path.c_str(), SDL_GetError());
        return false;
    }
    return true;
}

// False before the movie starts. After that it becomes true only once the instance is finished and
// no forks remain.
bool movie_over() { return view.instance && node_is_finished(view.instance) && fork_list.count == 0; }

// The clock starts at 1000 and advances 1 ms before the first pass, which then starts the movie at
// time 0. A requested time that has already passed is dropped without a frame. For --at 0,25 it
// writes frame-0 and frame-25 and returns 0 at 25.
int run_headless(const view_options &o) {
    kfx_tick_use_virtual(VIRTUAL_BEGIN_MS);
    kfx_clocks_set(kfx_ticks());
    kfx_loop_begin();
    size_t next = 0;
    uint32_t end = o.times.empty() ? ENDLESS_LIMIT_MS : o.times.back();
    kfx_tick_advance(1);
    for (;;) {
        kfx_loop_pass();
        uint32_t t = view_time();
        while (next < o.times.size() && o.times[next] <= t) {
            if (o.times[next] == t && !write_frame(o.out, t)) return 1;
            next++;
        }
        if (t >= end || (o.times.empty() && movie_over())) return 0;
        uint32_t step = MAX_STEP_MS;
        if (next < o.times.size()) step = std::min(step, o.times[next] - t);
        kfx_tick_advance(step);
    }
}

// Runs in real time until quit, even after the last requested time. A frame is written in the
// first pass at or after each requested time but is named by that requested time.
int run_window(const view_options &o) {
    kfx_clocks_set(kfx_ticks());
    kfx_loop_begin();
    size_t next = 0;
    while (!view.quit) {
        kfx_loop_pass();
        if (!view.started) continue;
        uint32_t t = view_time();
        for (; next < o.times.size() && o.times[next] <= t; next++)
            if (!write_frame(o.out, o.times[next])) return 1;
    }
    return 0;
}

}  // namespace

// The order matters. Methods and layers come before the archive, video before the language, and
// the language before loading, since texts are translated as scripts load. The movie name is
// checked before the view screen is pushed.
int main(int argc, char **argv) {
    view_options o = parse_args(argc, argv);
    if (!o.window) {
        // Overwrite is set, so a headless run always uses the dummy drivers, whatever the
        // environment says. They must be set before SDL_Init in start_video.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    if (!o.times.empty()) {
        struct stat st;
        // The output folder is checked only when frames are requested.
        if (stat(o.out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "kfx-view: %s is not a folder\n", o.out.c_str());
            return 1;
        }
    }
    kfx_game_methods_inherit(nullptr);
    layers_install();
    kfx_game.wad = wad_open(o.archive);
    if (!kfx_game.wad) {
        std::fprintf(stderr, "kfx-view: cannot open %s\n", o.archive);
        return 1;
    }
    start_video(o);
    if (o.language && !use_language(o.language)) return 1;
    if (!load_movies()) {
        std::fprintf(stderr, "kfx-view: could not resolve references\n");
        return 1;
    }
    if (!kfx_methods->find_movie(o.movie)) {
        std::fprintf(stderr, "kfx-view: no movie named \"%s\" in %s\n", o.movie, o.archive);
        return 1;
    }
    view.movie = o.movie;
    kfx_game.reduced_motion = o.reduced_motion ? 1 : 0;
    // The view screen becomes the top layer, and its first update pass starts the movie.
    layer_push(layer_new(screen_new(view_event, view_update, view_draw, view_report)));
    int status = o.window ? run_window(o) : run_headless(o);
    std::fflush(stdout);
    kfx_shutdown(status);
}

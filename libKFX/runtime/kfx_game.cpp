// The engine state record, the start-up defaults in their fixed order, the main loop (one pass per
// call, with both frame clocks and the input intake) and the orderly shutdown that every exit
// path runs.
#include "kfx_game.h"

#include "kfx_assets.h"
#include "kfx_diag.h"
#include "kfx_geom.h"
#include "kfx_mem.h"
#include "kfx_rand.h"
#include "kfx_str.h"
#include "kfx_strtab.h"
#include "kfx_vec.h"
#include "kfx_draw.h"
#include "kfx_drects.h"
#include "kfx_error.h"
#include "kfx_game_methods.h"
#include "kfx_layers.h"
#include "kfx_movie.h"
#include "kfx_mouse.h"
#include "kfx_pad.h"
#include "kfx_sched.h"
#include "kfx_platform.h"
#include "kfx_present.h"
#include "kfx_reports.h"
#include "kfx_snd.h"
#include "kfx_tick.h"
#include "kfx_video.h"
#include "kfx_wad.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

kfx_game_state kfx_game;
kfx_frame_hooks kfx_frame_passes = {nullptr, nullptr, reports_clear, nullptr, nullptr};
const kfx_score_client_ops *kfx_score_client = nullptr;

const char *const KFX_USAGE =
    "usage: tavro [options]\n"
    "  -h, --help        show this text and exit\n"
    "  -w                play in a window\n"
    "  -f                play full screen (the default)\n"
    "  -geom WxH[xBPP]   screen size, for example 800x600 or 1024x768x32\n"
    "  --scale N         open the window at N times the screen size (1 to 8)\n"
    "  -grayscale        draw every image in shades of grey\n"
    "  -U COLS ROWS      update the screen in a grid of COLS by ROWS dirty rectangles (default 8 8)\n"
    "  -u                present whole frames instead of dirty rectangles\n"
    "  -F                with -u, present only the frames that need a full redraw\n"
    "  -P                start SDL without its fatal-signal handler\n"
    "  -A, --noaudio     play without sound\n"
    "  --replay FILE     watch the recorded game FILE (a move log): P or Space pauses, F plays it\n"
    "                    four times as fast and back, Esc stops\n";

// ---------------------------------------------------------------------------------------------
// Command line

namespace {
const char *const GEOM_FORMAT_ERROR = "bad format for -geom. use WxHxBpp, or WxH. Example: 800x600x16";

// Reads a number the way the C library does with base 0: "0x" hexadecimal, "0" octal.
int read_number(const char *text) { return static_cast<int>(std::strtol(text, nullptr, 0)); }

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

void parse_geom(const char *g) {
    const char *p = g ? std::strchr(g, 'x') : nullptr;
    if (!p || !is_digit(g[0]) || !is_digit(p[1])) KFX_FATAL("%s", GEOM_FORMAT_ERROR);
    kfx_game.screen_w = read_number(g);
    kfx_game.screen_h = read_number(p + 1);
    const char *q = std::strchr(p + 1, 'x');
    if (q && is_digit(q[1])) kfx_game.screen_depth = read_number(q + 1);
}

// The window may be opened at 1 to 8 times the view; anything else is a bogus value.
constexpr int MAX_WINDOW_SCALE = 8;

void parse_scale(const char *value) {
    char *end = nullptr;
    long n = value ? std::strtol(value, &end, 10) : 0;
    if (!value || end == value || *end || n < 1 || n > MAX_WINDOW_SCALE) {
        KFX_WARN("bogus argument \"%s\"", value ? value : "--scale");
        return;
    }
    kfx_game.window_scale = static_cast<int>(n);
}

void set_no_audio() {
    kfx_game.no_audio = 1;
    snd_set_enabled(0);
}
}

void kfx_parse_args(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            std::fputs(KFX_USAGE, stdout);
            std::fflush(stdout);
            kfx_shutdown(0);
        } else if (!std::strcmp(a, "-w")) {
            kfx_game.full_screen = 0;
        } else if (!std::strcmp(a, "-f")) {
            kfx_game.full_screen = 1;
        } else if (!std::strcmp(a, "-P")) {
            kfx_game.parachute = 0;
        } else if (!std::strcmp(a, "-F")) {
            kfx_game.flip_without_drects = 0;
        } else if (!std::strcmp(a, "-geom")) {
            // Without its value the option is a format error like any other bad size.
            parse_geom(i + 1 < argc ? argv[++i] : nullptr);
        } else if (!std::strcmp(a, "--scale")) {
            parse_scale(i + 1 < argc ? argv[++i] : nullptr);
        } else if (!std::strcmp(a, "-grayscale")) {
            kfx_display.grayscale = 1;
        } else if (!std::strcmp(a, "-U")) {
            // Without both values the option is ignored.
            if (i + 2 < argc) {
                kfx_game.drect_mode = 1;
                kfx_game.drect_cols = read_number(argv[i + 1]);
                kfx_game.drect_rows = read_number(argv[i + 2]);
            }
            i += 2;
        } else if (!std::strcmp(a, "-u")) {
            kfx_game.drect_mode = 0;
        } else if (!std::strcmp(a, "--noaudio") || !std::strcmp(a, "-A")) {
            set_no_audio();
        } else {
            KFX_WARN("bogus argument \"%s\"", a);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Start-up

int kfx_run() {
    kfx_methods->prime_memory();
    // SDL2 centres windows through its own call; the variable stays for what else may read it.
    platform_set_env("SDL_VIDEO_CENTERED", "1");
    platform_set_env("MALLOC_OPTIONS", "A");
    kfx_methods->parse_args(kfx_game.argc, kfx_game.argv);
    // A second start raises the running copy and ends here, before it opens a window.
    if (platform_activate_existing(kfx_methods->window_title(), KFX_WINDOW_CLASS)) return 0;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    kfx_methods->load_prefs();
    kfx_methods->load_scores();
    kfx_game.wad = kfx_methods->open_wad();
    kfx_game.double_click_ms = 300;
    kfx_methods->before_init();
    kfx_methods->init();
    kfx_methods->after_init();
    kfx_methods->load_movies();
    kfx_clocks_set(kfx_ticks());
    // The frame reaches the movies through the layer stack, which the splash opens first.
    layers_install();
    kfx_methods->start_splash();
    kfx_main_loop();
}

void kfx_init() {
    // The window's class is how the desktop (and a second start) knows the game's window.
    platform_set_env("SDL_VIDEO_X11_WMCLASS", KFX_WINDOW_CLASS);
    platform_no_bus_autolaunch();
    // The engine draws in software: the window surface goes straight to the window system
    // (shared-memory images on X11) instead of through a hidden OpenGL texture, which would load a
    // GL stack and upload the whole surface on every present. SDL_FRAMEBUFFER_ACCELERATION in the
    // environment still overrides this.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    uint32_t base = SDL_INIT_VIDEO | (kfx_game.parachute ? 0 : SDL_INIT_NOPARACHUTE);
    if (SDL_Init(base | (kfx_game.no_audio ? 0 : SDL_INIT_AUDIO)) != 0) {
        set_no_audio();
        if (SDL_Init(base) != 0) KFX_FATAL("Init failed");
    }
    kfx_game.sdl_started = 1;
    // Pads are welcome but never needed: without the subsystem the game plays by mouse and keys.
    pad_init();
    if (!kfx_game.no_audio) {
        // The device must deliver exactly this format; the mixer converts whatever the data holds.
        // On Linux the audio subsystem starts even without a usable device; a missing, busy or
        // misconfigured device shows up only here, and the game then plays silent.
        if (Mix_OpenAudioDevice(22050, AUDIO_S16LSB, 2, 1024, nullptr, 0) != 0) {
            KFX_WARN("Could not open the audio device: %s", Mix_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            set_no_audio();
        } else {
            kfx_game.audio_open = 1;
            Mix_VolumeMusic(static_cast<int>(kfx_game.music_volume * 128));
        }
    }
    // Key repeat comes from the system (SDL2 marks repeated key-downs), and the engine reads key
    // codes only, so there is neither a repeat timer nor a text translation to turn on.
    kfx_clocks_set(kfx_ticks());
    // The caption is the window's title, given when video_set_mode creates the window.
    video_set_mode(kfx_game.screen_w, kfx_game.screen_h, kfx_game.screen_depth, nullptr);
    // Typing is read from key codes; SDL's text events and input-method windows stay off.
    SDL_StopTextInput();
    platform_set_window_icon(nullptr, kfx_game.icon_resource_id);
    if (kfx_game.drect_mode) drect_init(kfx_game.drect_cols, kfx_game.drect_rows, kfx_game.screen->w, kfx_game.screen->h);
}

namespace {
const char *const PRELOAD_BEFORE_SPLASH = "%Preload-Before-Splash";
const char *const PRELOAD_AFTER_SPLASH = "%Preload-After-Splash";

kfx_node *lookup_movie(const char *name, void *) { return kfx_methods->find_movie(name); }

void resolve_references() {
    if (!movie_resolve_references(&movie_registry, lookup_movie, nullptr)) KFX_FATAL("could not resolve references");
}
}

void kfx_load_movies() {
    vec *scripts = kfx_game.wad ? wad_match(kfx_game.wad, "mvs/.+\\.kmv$") : nullptr;
    if (!scripts || scripts->count == 0) KFX_WARN("No movie files found in wad.");
    for (uint32_t i = 0; scripts && i < scripts->count; i++) {
        wad_entry *entry = wad_open_entry(kfx_game.wad, vec_at<wad_entry>(scripts, i));
        vec *nodes = movie_load_entry(entry);
        if (!nodes) continue;
        for (uint32_t k = 0; k < nodes->count; k++) vec_push(&movie_registry, vec_get(nodes, k));
        vec_destroy(nodes);
    }
    vec_destroy(scripts);
    movie_fast_table_fill(&movie_registry);
    kfx_node *preload = kfx_methods->find_movie(PRELOAD_BEFORE_SPLASH);
    if (!preload) KFX_FATAL("splash movie \"%s\" not found.", PRELOAD_BEFORE_SPLASH);
    resolve_references();
    if (!asset_load_walk(preload, kfx_game.wad)) KFX_FATAL("unable to load splash movie \"%s\".", PRELOAD_BEFORE_SPLASH);
}

void kfx_preload_after_splash() {
    kfx_node *preload = kfx_methods->find_movie(PRELOAD_AFTER_SPLASH);
    if (!preload) KFX_FATAL("preload movie \"%s\" not found.", PRELOAD_AFTER_SPLASH);
    resolve_references();
    if (!asset_load_walk(preload, kfx_game.wad))
        KFX_FATAL("unable to load main preload movie \"%s\".", PRELOAD_AFTER_SPLASH);
    if (diag_any()) KFX_FATAL("Failed sanity check");
}

// ---------------------------------------------------------------------------------------------
// Shutdown

namespace {
constexpr int MAX_SHUTDOWN_STEPS = 8;
void (*shutdown_steps[MAX_SHUTDOWN_STEPS])();
int shutdown_step_count = 0;

// A fatal error anywhere leaves through the orderly shutdown.
[[maybe_unused]] const bool exit_hook_set = (kfx_set_exit_hook(kfx_shutdown), true);

// Pending score requests get a few seconds to reach the server before the process goes.
void score_client_finish() {
    const kfx_score_client_ops *c = kfx_score_client;
    if (!c) return;
    c->drop_unstarted();
    c->send_closing();
    int pending = c->step();
    for (int round = 0; round < 5; round++) {
        if (pending == 0) break;
        for (int i = 0; i < 16 && pending; i++) pending = c->step();
        if (pending) kfx_sleep(1000);
    }
    c->free_client();
    kfx_score_client = nullptr;
}
}

void kfx_shutdown_close(int status) {
    if (kfx_game.audio_open) {
        Mix_CloseAudio();
        kfx_game.audio_open = 0;
    }
    wad_close(kfx_game.wad);
    kfx_game.wad = nullptr;
    if (kfx_game.sdl_started) {
        pad_shutdown();
        video_close();
        SDL_Quit();
        kfx_game.sdl_started = 0;
    }
    kfx_game.exit_status = status;
    score_client_finish();
    for (int i = 0; i < shutdown_step_count; i++) shutdown_steps[i]();
}

void kfx_at_shutdown(void (*step)()) {
    for (int i = 0; i < shutdown_step_count; i++)
        if (shutdown_steps[i] == step) return;
    if (shutdown_step_count == MAX_SHUTDOWN_STEPS) KFX_FATAL("too many shutdown steps.");
    shutdown_steps[shutdown_step_count++] = step;
}

void kfx_shutdown(int status) {
    kfx_shutdown_close(status);
    std::exit(status);
}

// ---------------------------------------------------------------------------------------------
// Clocks

void kfx_clocks_set(uint32_t now) {
    kfx_game.real_clock.now = now;
    kfx_game.game_clock.now = now;
    kfx_game.last_tick = now;
}

uint32_t kfx_tick() {
    uint32_t t = kfx_ticks();
    uint32_t elapsed = (t - kfx_game.last_tick) * kfx_game.clock_speed;
    kfx_game.real_clock.now += elapsed;
    kfx_game.real_clock.elapsed = elapsed;
    kfx_game.game_clock.now += elapsed;
    kfx_game.game_clock.elapsed = elapsed;
    kfx_game.last_tick = t;
    return elapsed;
}

// ---------------------------------------------------------------------------------------------
// Event intake

namespace {
void set_modifier(uint32_t bit, bool down) {
    for (kfx_frame_context *c : {&kfx_game.real_clock, &kfx_game.game_clock}) {
        if (down) c->modifiers |= bit;
        else c->modifiers &= ~bit;
    }
}

uint32_t modifier_bit(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_RSHIFT:
    case SDLK_LSHIFT: return KFX_MOD_SHIFT;
    case SDLK_RCTRL:
    case SDLK_LCTRL: return KFX_MOD_CTRL;
    case SDLK_RALT:
    case SDLK_LALT: return KFX_MOD_ALT;
    default: return 0;
    }
}

bool focus_changes_count() {
    return kfx_game.real_clock.now >= kfx_game.focus_ignore_until;
}

// The event's window position is brought to the screen's pixels (the view may be scaled).
void record_motion(const SDL_MouseMotionEvent &m) {
    SDL_Surface *s = kfx_game.screen;
    if (!s) return;
    fpoint p = mouse_window_to_screen(m.x, m.y);
    float x = p.x, y = p.y;
    float vx = x * KFX_VIEW_W / static_cast<float>(s->w);
    float vy = y * KFX_VIEW_H / static_cast<float>(s->h);
    for (kfx_frame_context *c : {&kfx_game.real_clock, &kfx_game.game_clock}) {
        c->mouse_x = x;
        c->mouse_y = y;
        c->view_x = vx;
        c->view_y = vy;
        c->motion_x = static_cast<float>(m.xrel);
        c->motion_y = static_cast<float>(m.yrel);
    }
}

void set_button(uint8_t button) {
    kfx_game.real_clock.button = button;
    kfx_game.game_clock.button = button;
}

// Focus lost: the window lost input focus or was minimised. Gained: focus back or restored.
int window_event(const SDL_WindowEvent &w) {
    switch (w.event) {
    case SDL_WINDOWEVENT_EXPOSED: kfx_game.full_redraw = 1; return 1;
    case SDL_WINDOWEVENT_SIZE_CHANGED: video_window_resized(); return 1;
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_MINIMIZED:
        if (focus_changes_count()) {
            kfx_methods->set_paused(1);
            if (kfx_game.full_screen) video_change_mode(kfx_game.screen_w, kfx_game.screen_h, 0, 0);
        }
        return 1;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_RESTORED:
        if (focus_changes_count()) {
            kfx_game.full_redraw = 1;
            kfx_methods->set_paused(0);
            return 0;
        }
        return 1;
    default: return 1;
    }
}
}

int kfx_handle_event(const SDL_Event *e) {
    kfx_note_device(e);
    switch (e->type) {
    case SDL_WINDOWEVENT: return window_event(e->window);
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (uint32_t bit = modifier_bit(e->key.keysym.sym)) set_modifier(bit, e->type == SDL_KEYDOWN);
        return 1;
    case SDL_MOUSEMOTION: record_motion(e->motion); return 1;
    case SDL_MOUSEBUTTONDOWN: set_button(e->button.button); return 1;
    case SDL_MOUSEBUTTONUP: set_button(0); return 1;
    default: return pad_handle_event(e);
    }
}

int kfx_is_quit_event(const SDL_Event *e) { return e && e->type == SDL_QUIT; }

int kfx_is_escape_key(const SDL_Event *e) {
    return e && e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_ESCAPE;
}

int kfx_is_q_key(const SDL_Event *e) { return e && e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_q; }

int kfx_is_close_request(const SDL_Event *e) { return kfx_is_quit_event(e) || kfx_is_escape_key(e) || kfx_is_q_key(e); }

int kfx_is_quit_or_escape(const SDL_Event *e) { return kfx_is_quit_event(e) || kfx_is_escape_key(e); }

int kfx_is_paste_key(const SDL_Event *e) {
    return e && e->key.keysym.sym == SDLK_v && e->key.keysym.mod >= 64;
}

int kfx_key_code(const SDL_Event *e) {
    if (!e) return 0;
    SDL_Keycode k = e->key.keysym.sym;
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return 257 + static_cast<int>(k - SDLK_KP_1);
    if (k == SDLK_KP_0) return 256;
    return static_cast<int>(k);
}

int kfx_key_is_text(int code) {
    return (code >= 48 && code <= 57) || (code >= 256 && code <= 265) || (code >= 97 && code <= 122);
}

int kfx_key_to_char(int code) {
    if (code >= 0 && code <= 127) return code;
    if (code >= 256 && code <= 265) return code - 208;
    return (code & ~0xFF) | 32;
}

// ---------------------------------------------------------------------------------------------
// The main loop

namespace {
struct loop_state {
    uint32_t frames_in_window = 0;
    uint32_t window_start = 0;
    int update_pending = 0;     // an update ran since the last drawn frame
    int blocked = 0;            // the loop already waited once in this pause
    int fps_cap = 60;
    uint32_t frame_start = 0;   // tick at which the current frame period began, for the cap
    uint32_t carry_us = 0;      // the part of a millisecond the last sleep fell short by
    uint32_t frames_drawn = 0;
    uint32_t frames_clipped = 0;   // frames rendered only inside their dirty rectangles
    uint32_t passes_since_raise_poll = 0;
};
loop_state loop;
constexpr uint32_t RAISE_POLL_PASSES = 8;

int read_fps_cap() {
    const char *v = std::getenv("KFX_FPS_CAP");
    if (!v || !*v) return 60;
    char *end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (*end || n < 0) return 60;
    return n > 1000 ? 1000 : static_cast<int>(n);
}

// After a pass that presented a frame the loop gives the processor back until the next frame is
// due. Without it an idle game keeps one core busy polling; sleeping at the end of the pass (not
// right after the flip) lets the next pass find the slept time elapsed and update at once.
void yield_rest_of_frame() {
    if (loop.fps_cap <= 0) return;
    // Sleeps are whole milliseconds; the fractions are carried so 60 Hz averages 60, not 62.5.
    int64_t period_us = 1000000 / loop.fps_cap;
    int64_t left_us = period_us - int64_t(kfx_ticks() - loop.frame_start) * 1000 + loop.carry_us;
    loop.carry_us = 0;
    if (left_us > 0) {
        kfx_sleep(static_cast<uint32_t>(left_us / 1000));
        loop.carry_us = static_cast<uint32_t>(left_us % 1000);
    }
    loop.frame_start = kfx_ticks();
}

// The screen rectangles to update this frame (SDL_Rect records), kept between frames so a
// steady game allocates nothing per frame.
vec update_rects = {0, 0, 16, nullptr};

// Whether this frame renders only inside its dirty rectangles: outside them the screen already
// holds this frame's pixels, so rendering there changes nothing. A full redraw and every 4th of the
// periodic whole flips render whole, as kfx_present decides, to mend what the rectangles missed.
// When the rectangles cover most of the screen one whole render is cheaper than many clipped ones.
bool render_rects_only() {
    if (!kfx_game.drect_mode || !drect_state.cells || !kfx_game.screen) return false;
    if (kfx_present_next_needs_whole_render()) return false;
    uint64_t area = 0;
    for (uint32_t i = 0; i < update_rects.count; i++) {
        const SDL_Rect *r = static_cast<const SDL_Rect *>(vec_rec(&update_rects, i, sizeof(SDL_Rect)));
        area += uint64_t(r->w) * uint64_t(r->h);
    }
    return area * 2 <= uint64_t(kfx_game.screen->w) * uint64_t(kfx_game.screen->h);
}

// For benchmarks: with KFX_STATS_FILE naming a file, the loop writes there the monotonic time of
// its first presented frame and, at most once a second, the counters of what it has presented.
struct stats_report {
    const char *path = nullptr;
    uint64_t first_present_ns = 0;
    uint64_t last_write_ns = 0;
};
stats_report stats_out;

uint64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

void write_stats_file() {
    if (!stats_out.path) return;
    uint64_t now = monotonic_ns();
    if (stats_out.first_present_ns == 0) stats_out.first_present_ns = now;
    else if (now - stats_out.last_write_ns < 1000000000u) return;
    stats_out.last_write_ns = now;
    const kfx_present_stats &p = kfx_present_stats_get();
    char tmp[4096];
    if (std::snprintf(tmp, sizeof tmp, "%s.tmp", stats_out.path) >= static_cast<int>(sizeof tmp)) return;
    FILE *f = std::fopen(tmp, "w");
    if (!f) return;
    std::fprintf(f,
                 "first_present_ns %llu\nnow_ns %llu\nframes %u\nframes_clipped %u\nfull_flips %u\nrect_updates %u\n"
                 "pixels %llu\n",
                 static_cast<unsigned long long>(stats_out.first_present_ns), static_cast<unsigned long long>(now),
                 loop.frames_drawn, loop.frames_clipped, p.full_flips, p.rect_updates,
                 static_cast<unsigned long long>(p.pixels));
    if (std::fclose(f) == 0) std::rename(tmp, stats_out.path);
}

void draw_frame() {
    draw_lists_clear();
    if (kfx_frame_passes.draw_pass) kfx_frame_passes.draw_pass();
    draw_list_sort(&draw_main_list);
    update_rects.count = 0;
    if (kfx_game.drect_mode && drect_state.cells) {
        drect_begin();
        drect_mark(&draw_main_list);
        drect_mark(&draw_overlay_list);
        drect_collect(&update_rects);
    }
    if (render_rects_only()) {
        const SDL_Rect *rects = static_cast<const SDL_Rect *>(update_rects.items);
        draw_list_render_clipped(&draw_main_list, rects, static_cast<int>(update_rects.count));
        draw_list_render_clipped(&draw_overlay_list, rects, static_cast<int>(update_rects.count));
        loop.frames_clipped++;
    } else {
        draw_list_render(&draw_main_list);
        draw_list_render(&draw_overlay_list);
    }
    kfx_present(static_cast<const SDL_Rect *>(update_rects.items), static_cast<int>(update_rects.count));
    loop.frames_in_window++;
    loop.frames_drawn++;
    write_stats_file();
    loop.update_pending = 0;
    kfx_tick();
}

void measure_frame_rate() {
    uint32_t now = kfx_game.real_clock.now;
    if (now <= loop.window_start) return;
    uint32_t span = now - loop.window_start;
    if ((kfx_game.fast_windows > 0 && span >= 100) || span >= 5000) {
        kfx_game.frame_rate = static_cast<float>(loop.frames_in_window * 1000.0 / span);
        loop.window_start = now;
        loop.frames_in_window = 0;
        if (kfx_game.fast_windows > 0) kfx_game.fast_windows--;
    }
}

// While paused the loop sleeps in SDL until an event comes. A later start of the game asking for
// this window sends no SDL event, so the wait wakes now and then to look for such a request.
constexpr int PAUSED_WAKE_MS = 250;

bool wait_for_event(SDL_Event *e) {
    for (;;) {
        if (SDL_WaitEventTimeout(e, PAUSED_WAKE_MS)) return true;
        if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
        if (platform_poll_raise_request()) kfx_game.full_redraw = 1;
    }
}

bool is_button_event(const SDL_Event &e) {
    return e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
}

void take_events() {
    SDL_Event e;
    for (;;) {
        if (kfx_game.paused && !loop.blocked) {
            if (!wait_for_event(&e)) return;
            loop.blocked = 1;
        } else if (!SDL_PollEvent(&e)) {
            loop.blocked = 0;
            return;
        }
        if (kfx_handle_event(&e)) {
            if (kfx_frame_passes.event_pass) kfx_frame_passes.event_pass(&e);
            kfx_tick();
        }
        // A press or release ends the batch, so the movies see each in an update of its own.
        if (is_button_event(e)) return;
    }
}
}

int kfx_loop_fps_cap() { return loop.fps_cap; }

kfx_loop_stats kfx_loop_stats_get() {
    const kfx_present_stats &p = kfx_present_stats_get();
    return {loop.frames_drawn, p.full_flips, p.rect_updates, loop.window_start, loop.frames_in_window, p.pixels};
}

void kfx_loop_begin() {
    loop = loop_state{};
    kfx_present_reset();
    loop.fps_cap = read_fps_cap();
    stats_out = stats_report{};
    if (const char *v = std::getenv("KFX_STATS_FILE"); v && *v) stats_out.path = v;
    kfx_tick();
    loop.window_start = kfx_game.real_clock.now;
    loop.frame_start = kfx_ticks();
}

void kfx_loop_pass() {
    kfx_frame_hooks &h = kfx_frame_passes;
    // A later start of the game asked for this window: it is raised; show it whole. Asked every
    // RAISE_POLL_PASSES passes, a few times a second, which is soon enough for a person.
    if (++loop.passes_since_raise_poll >= RAISE_POLL_PASSES) {
        loop.passes_since_raise_poll = 0;
        if (platform_poll_raise_request()) kfx_game.full_redraw = 1;
    }
    if (kfx_tick() != 0) {
        loop.update_pending = 1;
        if (h.update_pass && h.update_pass(&kfx_game.real_clock)) return;
        // Detached instances that forks spawned are freed once finished or off the screen.
        kfx_reap_instances(&fork_list);
        kfx_tick();
    }
    int changed = h.report_pass ? h.report_pass() : 0;
    if (h.reports_clear) h.reports_clear();
    if (changed) return;
    kfx_tick();
    bool drew = loop.update_pending != 0;
    if (drew) draw_frame();
    measure_frame_rate();
    pad_step(kfx_game.real_clock.now);
    take_events();
    if (drew) yield_rest_of_frame();
}

void kfx_main_loop() {
    kfx_loop_begin();
    for (;;) kfx_loop_pass();
}

// kfx_game: the engine's one global state record (settings from the command line and the
// preferences, audio state, clocks, the window), the start-up defaults, the main loop with its
// clocks and input intake, and the orderly shutdown.
#pragma once
#include <cstdint>

#include "kfx_frame.h"

union SDL_Event;
struct SDL_Window;
struct SDL_Surface;
struct SDL_Rect;
struct wad_archive;
struct kfx_node;

struct kfx_game_state {
    // Settings (defaults are the values before the command line is read).
    int full_screen = 1;
    int parachute = 1;
    int flip_without_drects = 1;
    int drect_mode = 1;
    int drect_cols = 8;
    int drect_rows = 8;
    int no_audio = 0;
    int audio_open = 0;
    float music_volume = 0.75f;
    float effects_volume = 0.75f;
    int screen_w = 800;
    int screen_h = 600;
    int screen_depth = 0;
    // Reduced motion: nodes marked -busy are not drawn, nodes marked -calm are (kfx_node.h).
    int reduced_motion = 0;
    // The window's first size: --scale N opens it at N times the view, else the size remembered
    // from the last run (window_w, window_h), else the view's own size.
    int window_scale = 0;
    int window_w = 0;
    int window_h = 0;
    int icon_resource_id = 0;
    int double_click_ms = 0;
    int exit_status = 0;

    // The command line, kept by the program entry for run to hand to parse_args.
    int argc = 0;
    char **argv = nullptr;

    int sdl_started = 0;            // SDL_Init succeeded; the shutdown quits it
    wad_archive *wad = nullptr;     // the open archive, closed by the shutdown

    // The two frame clocks: ticked by the same elapsed time and fed the same input, so they agree;
    // a movie picks one by its own flag.
    kfx_frame_context real_clock{};
    kfx_frame_context game_clock{};
    uint32_t last_tick = 0;
    // How many times faster than the system's time both clocks run (a replay watched fast); 1 else.
    uint32_t clock_speed = 1;

    int paused = 0;
    int full_redraw = 1;
    uint32_t focus_ignore_until = 0;   // real-clock ms before which focus changes are ignored
    float frame_rate = 14.0f;          // measured frames per second
    int16_t fast_windows = 0;          // measurement windows still to take at 100 ms

    // The display: the window, its surface (fetched again after every mode change) and the depth
    // the mode asked for; the scale of the screen against the view is kfx_display's.
    SDL_Window *window = nullptr;
    SDL_Surface *screen = nullptr;
    int mode_depth = 0;
};

extern kfx_game_state kfx_game;

// The layer stack's entry points into the frame, filled by layers_install. The loop calls them
// through this record; an empty entry does nothing (and reports no layer-stack change). Drawing,
// the draw lists and the dirty rectangles are the loop's own calls.
struct kfx_frame_hooks {
    // Advances the top layer and its movies; nonzero when the layer stack changed.
    int (*update_pass)(kfx_frame_context *clock);
    // Hands the pass's reports to the top layer; nonzero when the layer stack changed.
    int (*report_pass)();
    // Frees every report text and empties the report list (reports_clear unless replaced).
    void (*reports_clear)();
    // The top layer's screens and panels append their draw commands for the screen context.
    void (*draw_pass)();
    // Hands one event to the top screen's or panel's event handler.
    void (*event_pass)(const SDL_Event *event);
};
extern kfx_frame_hooks kfx_frame_passes;

// The online-score client as the shutdown sees it: drop what has not started, send the closing
// request, step the transfers (returns how many are still pending), free the client.
struct kfx_score_client_ops {
    void (*drop_unstarted)();
    void (*send_closing)();
    int (*step)();
    void (*free_client)();
};
// Set while the score client is active; the shutdown gives its transfers a bounded time.
extern const kfx_score_client_ops *kfx_score_client;

// The class name of the game's window, by which a second start finds the running copy.
constexpr const char *KFX_WINDOW_CLASS = "OmbrelGames_app";

// Start-up defaults of the method table's slots.
int kfx_run();
void kfx_parse_args(int argc, char **argv);
void kfx_init();
void kfx_load_movies();
void kfx_preload_after_splash();
// The option list printed for -h and --help.
extern const char *const KFX_USAGE;

// The single way out of the program: closes what is open, in order, and exits with status.
[[noreturn]] void kfx_shutdown(int status);
// The shutdown's steps before the exit, for tests.
void kfx_shutdown_close(int status);
// Adds a step the shutdown runs last, after the score client's transfers, in the order added
// (the HTTP library's global clean-up). Adding the same step twice keeps one.
void kfx_at_shutdown(void (*step)());

// Clocks. kfx_tick moves both clocks on by the system time since the last tick, times clock_speed,
// and answers by how much.
uint32_t kfx_tick();
void kfx_clocks_set(uint32_t now);

// The main loop: kfx_loop_begin ticks once and opens the first rate window; kfx_loop_pass runs
// one pass; kfx_main_loop runs passes until the program exits.
void kfx_loop_begin();
void kfx_loop_pass();
[[noreturn]] void kfx_main_loop();
// Frames per second the loop holds itself to after presenting (KFX_FPS_CAP; 0 means no cap).
int kfx_loop_fps_cap();
// Counters of the running loop (tests and benchmarks).
struct kfx_loop_stats {
    uint32_t frames_drawn;
    uint32_t full_flips;
    uint32_t rect_updates;
    uint32_t window_start;
    uint32_t frames_in_window;
    uint64_t pixels_presented;      // pixels sent to the window system since the loop began
};
kfx_loop_stats kfx_loop_stats_get();

// Engine action for one event before it is handed to the screens; returns 0 when the event must
// not be handed over (a focus regain the engine consumed).
int kfx_handle_event(const SDL_Event *event);

// Event helpers for the screens' event handlers. A null event gives 0.
int kfx_is_quit_event(const SDL_Event *event);
int kfx_is_escape_key(const SDL_Event *event);
int kfx_is_q_key(const SDL_Event *event);
int kfx_is_close_request(const SDL_Event *event);
int kfx_is_quit_or_escape(const SDL_Event *event);
int kfx_is_paste_key(const SDL_Event *event);
// Key codes: SDL2's keypad digits are brought to the engine's numbering (256..265); every other
// key keeps its SDL2 code, which equals the engine's for the ASCII keys.
int kfx_key_code(const SDL_Event *event);
int kfx_key_is_text(int code);
int kfx_key_to_char(int code);

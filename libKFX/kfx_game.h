// kfx_game: the engine's one global state record (settings from the command line and the
// preferences, audio state, clocks, the archive and the registries), and the orderly shutdown.
#pragma once
#include <cstdint>

struct wad_archive;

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
    int grayscale = 0;
    int icon_resource_id = 0;
    int double_click_ms = 0;
    int exit_status = 0;

    // The screen scale: screen width / 800 and height / 600, 1.0 until the first video mode.
    float screen_scale_x = 1.0f;
    float screen_scale_y = 1.0f;

    int sdl_started = 0;            // SDL_Init succeeded; the shutdown quits it
    wad_archive *wad = nullptr;     // the open archive, closed by the shutdown
};

extern kfx_game_state kfx_game;

// The single way out of the program: closes what is open, in order, and exits with status.
[[noreturn]] void kfx_shutdown(int status);

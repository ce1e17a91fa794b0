// The engine state record and the orderly shutdown that every exit path runs.
#include "kfx_game.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <cstdlib>

kfx_game_state kfx_game;

void kfx_shutdown(int status) {
    if (kfx_game.audio_open) {
        Mix_CloseAudio();
        kfx_game.audio_open = 0;
    }
    if (kfx_game.sdl_started) {
        SDL_Quit();
        kfx_game.sdl_started = 0;
    }
    kfx_game.exit_status = status;
    std::exit(status);
}

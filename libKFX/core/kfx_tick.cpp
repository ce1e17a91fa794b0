// The engine's tick source: SDL's millisecond counter in the game, a hand-driven counter in tests.
#include "kfx_tick.h"

#include <SDL2/SDL_timer.h>

namespace {
bool virtual_clock = false;
uint32_t virtual_now = 0;
uint64_t virtual_slept = 0;
}

uint32_t kfx_ticks() { return virtual_clock ? virtual_now : SDL_GetTicks(); }

void kfx_sleep(uint32_t ms) {
    if (virtual_clock) {
        virtual_slept += ms;
        return;
    }
    SDL_Delay(ms);
}

void kfx_tick_use_virtual(uint32_t start_ms) {
    virtual_clock = true;
    virtual_now = start_ms;
    virtual_slept = 0;
}

void kfx_tick_use_system() { virtual_clock = false; }
bool kfx_tick_is_virtual() { return virtual_clock; }
void kfx_tick_advance(uint32_t ms) { virtual_now += ms; }
uint64_t kfx_tick_slept() { return virtual_slept; }

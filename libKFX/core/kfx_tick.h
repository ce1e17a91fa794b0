// kfx_tick: the engine's one source of time. Everything that reads milliseconds or sleeps goes
// through here, so a test can swap the system clock for a virtual one and step the real main loop
// by exactly the milliseconds it wants.
#pragma once
#include <cstdint>

// Milliseconds since an arbitrary start: SDL's tick count, or the virtual clock's time.
uint32_t kfx_ticks();
// Gives up the processor for ms milliseconds. Under the virtual clock nothing sleeps: the request
// is only added to kfx_tick_slept(), so tests see what the engine asked for.
void kfx_sleep(uint32_t ms);

// Virtual clock for tests: starts at start_ms and moves only through kfx_tick_advance.
void kfx_tick_use_virtual(uint32_t start_ms);
void kfx_tick_use_system();
bool kfx_tick_is_virtual();
void kfx_tick_advance(uint32_t ms);
uint64_t kfx_tick_slept();

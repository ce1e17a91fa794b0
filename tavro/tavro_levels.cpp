// Levels, the play clock and the start of a game. The play clock is the game's own notion of running
// time: it stops while a menu, the pause screen, the help or the new-game question is up, and the
// stopped span is skipped when it resumes, so neither the play time nor the bonus countdown counts it.
#include "tavro_levels.h"

#include "kfx_game.h"
#include "tavro.h"

namespace {

constexpr int16_t FAST_RATE_WINDOWS = 30;

uint32_t real_now() { return kfx_game.real_clock.now; }

}  // namespace

void tavro_stop_clock() {
    if (tavro.clock_stopped) return;
    tavro.clock_stopped = true;
    tavro.clock_stopped_at = real_now();
}

void tavro_resume_clock() {
    if (!tavro.clock_stopped) return;
    uint32_t now = real_now();
    if (tavro.clock_stopped_at < now) {
        uint32_t d = now - tavro.clock_stopped_at;
        tavro.bonus_countdown.t_start += d;
        tavro.play_tick += d;
        // The frame rate measured while a dialog was up says nothing about play.
        kfx_game.fast_windows = FAST_RATE_WINDOWS;
    }
    tavro.clock_stopped = false;
    tavro.clock_stopped_at = 0;
}

void tavro_count_play_time() {
    uint32_t now = real_now();
    if (tavro.play_tick >= now) return;
    tavro_save.play_time += now - tavro.play_tick;
    tavro.play_tick = now;
}

// The game's side of moving through its screens by keys or pad: the choice each screen's focus
// starts on (its most likely one) and the choices that are a way back, found by the commands their
// buttons send (a screen with none of these starts on its first choice: the options, on the music);
// and the options' volume knobs stepped by Left and Right.
#include "tavro_focus.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kfx/kfx.h"
#include "kfx_focus.h"
#include "tavro.h"
#include "tavro_stage.h"

namespace {

// Most preferred first; a screen offers at most one of them.
constexpr const char *DEFAULT_CHOICES[] = {
    "yes-resume-game",         // the resume question: go on with the game left
    "newgame/newgame",         // the new-game question, asked by the player's own click
    "backtogame/mainmenu",     // the main menu over a game
    "newgame/mainmenu",        // the main menu with no game
    "helpcontinue/help",       // the help: play
    "game-over-continue",
    "hscontinue",
    "znet_dlg_continue",       // the online dialogs' OK
    "znet_max_back_to_game",   // the big ranking panel
    "ctx-help-continue",       // a tip during play
    "daily_leave/no",          // leaving a daily game: stay
    "daily_menu",              // the daily panel's way back
};

// Esc (or a pad's back) presses these where the screen itself gives Esc no meaning.
constexpr const char *BACK_CHOICES[] = {
    "backtogame/mainmenu",
    "ctx-help-continue",
};

// A step of the knob is a tenth of its track.
constexpr float VOLUME_STEP = 0.1f;

// A volume knob of the options: its command (the released look's), its movie and the fill whose x
// is the track's left end and whose width field is its right end (as the options place it).
struct knob {
    const char *command, *name, *params;
    bool music;
};
constexpr knob KNOBS[] = {
    {"music-slider-release", "%Music-Slider", "%Music-Slider-Params", true},
    {"effects-slider-release", "%Effects-Slider", "%Effects-Slider-Params", false},
};

// The knob stands where its volume puts it, as the options place it when they open.
void place(const knob &k, float volume) {
    kfx_node *node = tavro_shown_node(nullptr, k.name);
    const kfx_node *params = kfx_methods->find_movie(k.params);
    if (!node || !params) return;
    float min = params->motion.start_pos.x, max = params->size.x;
    node->motion.start_pos.x = node->motion.pos.x = min + (max - min) * volume;
    node->motion.pos.y = node->motion.start_pos.y;
}

// Left or Right on a knob: its volume a step down or up. With the sound off the step turns it on
// with both volumes at 0 first, as grabbing a knob does; the effects' step plays the sample at the
// new volume, as letting go of the knob does.
void step_volume(const char *command, int direction) {
    const knob *k = nullptr;
    for (const knob &each : KNOBS)
        if (std::strcmp(command, each.command) == 0) k = &each;
    if (!k) return;
    if (!snd_enabled()) {
        kfx_game.music_volume = kfx_game.effects_volume = 0;
        snd_set_enabled(1);
        mus_set_volume(0);
        tavro_set_mute_button();
        tavro_play_music("Music-Menu");
        for (const knob &each : KNOBS) place(each, 0);
    }
    float &volume = k->music ? kfx_game.music_volume : kfx_game.effects_volume;
    volume = std::clamp(volume + static_cast<float>(direction) * VOLUME_STEP, 0.0f, 1.0f);
    place(*k, volume);
    if (k->music)
        mus_set_volume(volume);
    else
        tavro_play_effect(tavro_instance("Audio-Button"));
}

}  // namespace

void tavro_focus_install() {
    focus_set_defaults(DEFAULT_CHOICES, sizeof DEFAULT_CHOICES / sizeof DEFAULT_CHOICES[0]);
    focus_set_back(BACK_CHOICES, sizeof BACK_CHOICES / sizeof BACK_CHOICES[0]);
    focus_set_adjust(step_volume);
}

int tavro_focus_move(int nav) { return focus_navigate(nav); }

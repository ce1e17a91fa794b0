// The game screen's small world: the board's test script of game_world.h together with the intro,
// the side panels with their audio button, the hint covers and the music movies, loaded once into
// the movie registry, and the frame passes of the layer stack run on the virtual clock.
#pragma once
#include "game_world.h"
#include "levels_scenery.h"
#include "kfx_layers.h"
#include "kfx_snd.h"
#include "tavro_game_methods.h"
#include "tavro_screen.h"

namespace screen_test {

// Naming the game's install here links the game's node of the method table into the test, as the
// program entry does.
[[gnu::used]] inline void (*const game_install)() = game_methods_install;

// Music movies last a moment so a test sees where the game screen keeps them.
inline std::string script() {
    std::string s = game_test::script();
    s += R"(
sequence Intro-Main { delay { -dur 1000 } report { -cmd intro-done } }
fill-rect audioButton { -rect (30, 30) -color #00ff00 }
fill-rect muteButton { -rect (30, 30) -color #ff0000 }
sequence audioRollout { fill-rect { -rect (30, 30) -color #00aa00 -dur 200 } }
sequence muteRollout { fill-rect { -rect (30, 30) -color #aa0000 -dur 200 } }
parallel Panel_Menu { parallel %Mute-Rollin-Hack { fill-rect { -rect (30, 30) } fill-rect { -rect (30, 30) } }
  mouse-action %Mute-Button { -pos (700, 500) -rect (30, 30)
    fill-rect { -rect (30, 30) } fill-rect { -rect (30, 30) } fill-rect { -rect (30, 30) }
    report { -cmd audio-on } fill-rect { -rect (30, 30) }
    fill-rect { -rect (30, 30) } fill-rect { -rect (30, 30) } fill-rect { -rect (30, 30) }
    report { -cmd audio-off } fill-rect { -rect (30, 30) } }
  fill-rect { -pos (700, 300) -rect (200, 600) } }
sequence Panel_Menu_Out { parallel %Mute-Rollout-Hack { delay { -dur 200 } delay { -dur 200 } } }
fill-rect Panel_Main { -pos (700, 300) -rect (200, 600) -color #334455 }
delay Panel_Main_Out { -dur 200 }
fill-rect Panel_Blank { -pos (700, 300) -rect (200, 600) -color #222222 }
delay Panel_Blank_Out { -dur 200 }
sequence Cover-Hints-During-Roll-Out { report { -cmd Cover-Hints-During-Roll-Out } delay { -dur 200 } }
sequence Cover-Hints-During-Roll-In { report { -cmd Cover-Hints-During-Roll-In } delay { -dur 200 } }
)";
    for (const char *m : {"Music-Intro", "Music-Menu", "Music-New-Game", "Music-In-Game-Resume", "Music-Bonus-Round",
                          "Music-On-Pause"})
        s += std::string("sequence ") + m + " { music { } delay { -dur 50 } }\n";
    s += levels_test::scenery_script();
    return s;
}

inline void load_movies_once() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    game_test::register_test_movies(script(), "the game screen's test script");
    kfx_game_methods_reset();
    kfx_game_methods_inherit();
    kfx_methods->after_init();
    kfx_methods->after_preload();
}

// Everything the game screen and the board hold goes, so the next test starts from nothing.
inline void reset_world() {
    layers_reset();
    tavro_clear_effects();
    tavro_clear_board();
    tavro_clear_selection();
    tavro_set_pose(nullptr);
    tavro_screen_release();
    for (kfx_node **slot : {&hover_mask, &score_text}) {
        kfx_node_release(*slot);
        *slot = nullptr;
    }
    kfx_release_all(&fork_list);
    reports_clear();
    placement_stack.count = 0;
    input_lock = 0;
    tavro.game_paused = tavro.modal_up = false;
    tavro_save = tavro_save_record{};
    kfx_game.real_clock.button = 0;
    kfx_game.paused = 0;
    snd_set_enabled(1);
}

}  // namespace screen_test

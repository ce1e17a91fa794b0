// A small world for the game's tests and benchmarks: one script that defines every movie the game
// names, from the board, twist and cascade steps (effects announce themselves with a report of their
// own name) to the game screen, the level scenery and the dialogs, loaded into the movie registry and
// the fast table, and the game screen's dispatch of the reports the board's steps use.
#pragma once
#include <cstdio>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kfx_clone.h"
#include "kfx/kfx.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_movie.h"
#include "kfx_movie_load.h"
#include "kfx_sched.h"
#include "kfx_reports.h"
#include "kfx_tick.h"
#include "tavro.h"
#include "tavro_levels.h"
#include "tavro_play.h"
#include "tavro_stage.h"

#include "dialogs_scenery.h"
#include "hints_scenery.h"
#include "levels_scenery.h"
#include "rewards_scenery.h"

namespace game_test {

// Board at (320, 120), tiles 52 with gaps of 4 (pitch 56); the twist wave steps 50 ms.
inline std::string script() {
    std::string s = R"(
fill-rect %Grid-Params { -topleft true -pos (320, 120) -rect (52, 4) }
fill-rect %Grid-Drag-Area { -topleft true -pos (300, 100) -rect (484, 484) }
fill-rect %Bonus-Meter { -topleft true -pos (40, 560) -rect (300, 10) }
delay %Twist-Delay { -dur 50 }
fill-rect Background { -rect (800, 600) -z 1000 }
parallel 3-Layer-Burrito-Tile { fill-rect { -rect (52, 52) } fill-rect { -rect (10, 10) } fill-rect { -rect (52, 52) } }
fill-rect Tile-Blank { -rect (52, 52) -color #202020 }
sequence Tile-Sheen { report { -cmd Tile-Sheen } delay { -dur 100 } }
sequence Door-Top-Cover { delay { -dur 500 } }
delay fall_cargo { -dur 1 }
fill-rect Supertile { -rect (40, 40) }
sequence Supertile-Explode-Bad { report { -cmd Supertile-Explode-Bad } delay { -dur 100 } }
sequence Closer { delay { -dur 150 } }
glyph-set Test-Font { -usegfx true }
display-text RScore-Text { -text "" $Test-Font }
display-text RScore-Yellow-Text { -text "" $Test-Font }
display-text Score-Text { -text "" $Test-Font }
display-text Score-Text-Negative { -text "" $Test-Font }
sequence Rising-Score { cargo { $RScore-Text } parallel { delay { -dur 400 } $RScore-Text } }
fill-rect Sel-Mask { -rect (52, 52) }
fill-rect Tavro-Squat { -rect (5, 5) }
fill-rect Tavro-At-Ease { -rect (5, 5) }
// A new game starts the online score icon.
fill-rect ZNet_Icon { -pos (760, 580) -rect (20, 20) }
)";
    auto add = [&s](const std::string &line) { s += line + "\n"; };
    for (int set = 0; set < TAVRO_TILE_SETS; set++)
        for (int c = 1; c <= 7; c++)
            add("fill-rect TB" + std::to_string(set) + "_" + std::to_string(c) + " { -rect (52, 52) }");
    for (const char *word : {"White", "Black"})
        for (int c = 1; c <= 7; c++) add("fill-rect TNum-" + std::string(word) + "-" + std::to_string(c) + " { -rect (20, 20) }");
    for (int d = 1; d <= 8; d++)
        add("sequence Fall_" + std::to_string(d) + " { cargo { $fall_cargo } parallel { delay { -dur " +
            std::to_string(60 * d) + " } $fall_cargo } }");
    for (const char *a : {"Arr", "Arr_U", "Arr_D", "Arr_L", "Arr_R", "Board-Cursor", "Board-Cursor-Picked"})
        add(std::string("fill-rect ") + a + " { -rect (8, 8) }");
    for (char l : std::string("UDLR"))
        for (int k = 0; k < 5; k++) add(std::string("delay TW_") + l + std::to_string(k) + " { -dur 20 }");
    // Effects and reactions announce themselves when they start, so tests see what played.
    std::vector<std::string> announced = {"Audio-Bad-Twist", "Audio-Closer", "Audio-Match-3", "Audio-Match-4",
                                          "Audio-Sprinkle-Tiles", "Tavro-M3", "Tavro-M4"};
    for (int n = 2; n <= 8; n++) announced.push_back("Match-" + std::to_string(n));
    for (int n = 1; n <= 5; n++) announced.push_back("Tavro-C" + std::to_string(n));
    for (int n = 1; n <= 8; n++) announced.push_back("Audio-Cascade-" + std::to_string(n));
    for (int n = 1; n <= 10; n++) announced.push_back((n < 10 ? "L0" : "L") + std::to_string(n) + "debris");
    for (const std::string &name : announced)
        add("sequence " + name + " { report { -cmd " + name + " } delay { -dur 100 } }");
    // The game screen's movies: the intro, the side panels with their audio button, the hint
    // covers and the music (each lasts a moment, so a test sees where the screen keeps it), then
    // the level scenery, the dialogs and the help panels, which the board's steps reach at a game's
    // start and end and in the first level.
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
    s += menus_test::dialog_script();
    s += hints_test::hints_script();
    s += rewards_test::rewards_script();
    return s;
}

// Loads a test script into the movie registry the way start-up loads the archive's scripts:
// parsed, registered, in the fast table, references resolved. A script that fails stops the run.
inline void register_test_movies(std::string bytes, const char *what) {
    bytes.push_back('\0');
    bytes.push_back('\0');
    vec *list = movie_load_buffer(bytes.data(), bytes.size());
    if (!list) {
        std::fprintf(stderr, "%s does not parse\n", what);
        std::abort();
    }
    for (uint32_t i = 0; i < list->count; i++) vec_push(&movie_registry, vec_get(list, i));
    vec_release(list);
    mem_free(list);
    movie_fast_table_fill(&movie_registry);
    if (movie_resolve_references(&movie_registry, nullptr, nullptr) != 1) {
        std::fprintf(stderr, "%s has unresolved references\n", what);
        std::abort();
    }
}

inline void load_movies_once() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    register_test_movies(script(), "the board's test script");
    tavro_load_tile_names();
    tavro_read_layout();
}

// What the game screen's command handler does with the reports the board's steps rely on.
inline std::vector<std::string> dispatch_reports() {
    struct taken {
        bool has_text;
        std::string text;
        kfx_report_fn callback;
        intptr_t args[3];
    };
    // Handlers may start movies that report at once; those wait for the next frame.
    std::vector<taken> frame_reports;
    for (uint32_t i = 0; i < report_list.count; i++) {
        auto *r = static_cast<report_record *>(vec_rec(&report_list, i, sizeof(report_record)));
        frame_reports.push_back({r->text != nullptr, r->text ? r->text : "", r->callback, {r->args[0], r->args[1], r->args[2]}});
    }
    reports_clear();
    std::vector<std::string> texts;
    for (const taken &r : frame_reports) {
        if (r.callback) r.callback(r.args[0], r.args[1], r.args[2]);
        if (!r.has_text) continue;
        texts.push_back(r.text);
        const char *t = r.text.c_str();
        if (std::strncmp(t, "t-swap-", 7) == 0)
            tavro_on_swap(t);
        else if (std::strcmp(t, "t-done") == 0)
            tavro_on_twist_done();
        else if (std::strcmp(t, "closers-done") == 0)
            tavro_on_closers_done();
        else if (std::strcmp(t, "next-chain") == 0)
            tavro_next_reaction();
    }
    return texts;
}

// Starts the virtual clock at now, both frame clocks with it.
inline void start_clock(uint32_t now) {
    kfx_tick_use_virtual(now);
    kfx_clocks_set(now);
}

// One frame of ms milliseconds on the virtual clock in the game screen's order: board and effect updates, pruning, then
// the frame's reports.
inline std::vector<std::string> run_frame(uint32_t ms) {
    kfx_tick_advance(ms);
    kfx_tick();
    // The play clock runs, and the rules' time with it: their events' input lock ends on it.
    if (!tavro.modal_up && tavro_save.game_in_progress) tavro_count_play_time();
    tavro_play_advance();
    tavro_board_update(&kfx_game.real_clock);
    tavro_update_effects();
    tavro_prune_effects();
    return dispatch_reports();
}

}  // namespace game_test

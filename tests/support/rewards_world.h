// The rewards' part of the game tests' world: the super-tile, logo, bonus and level-up movies (each
// announcing itself with a report of its own name and sending the reports the real content sends),
// loaded beside the board's test script, and the game screen's dispatch of the rewards' reports.
#pragma once
#include <cstring>
#include <string>

#include "game_fixture.h"
#include "tavro_rewards.h"
#include "tavro_stage.h"

namespace rewards_test {

// Logo sockets along y = 500 from x = 40, 30 apart. What the game holds in a slot never ends: a
// parallel ends with its finite children, so the held movies are sequences ending in a display.
inline std::string script() {
    std::string s = R"(
sequence Supertile-Drop { fill-rect { -rect (40, 40) -dur 50 } fill-rect { -rect (40, 40) } }
sequence Supertile-Explode-Good { report { -cmd Supertile-Explode-Good } delay { -dur 100 } }
sequence Audio-Super-Tile-Placed { report { -cmd Audio-Super-Tile-Placed } delay { -dur 10 } }
sequence Audio-Golden-Tiles { report { -cmd Audio-Golden-Tiles } delay { -dur 10 } }
sequence Audio-Changeout-Tiles { report { -cmd Audio-Changeout-Tiles } delay { -dur 10 } }
delay .llcargo { -dur 1 }
sequence Logo-Letter-Tween { cargo { $.llcargo } tween-linear { -abs true -from (0, 0) -to (0, 0) -dur 300 $.llcargo } report { -cmd give-letter } }
sequence Eliminate-Logo-Letters { report { -cmd Eliminate-Logo-Letters } delay { -dur 400 } report { -cmd begin-golden-tiles } }
sequence Bonus-Sign { report { -cmd Bonus-Sign } fill-rect { -rect (100, 20) } }
sequence Bonus-Go { report { -cmd Bonus-Go } delay { -dur 500 } report { -cmd begin-bonus-round } delay { -dur 100 } }
sequence Level-Up { report { -cmd Level-Up } delay { -dur 200 } report { -cmd begin-level-up-changeout }
  delay { -dur 3500 } report { -cmd begin-level-up } }
)";
    for (int n = 1; n <= 6; n++) {
        std::string k = std::to_string(n);
        s += "fill-rect .logo-" + k + " { -pos (" + std::to_string(10 + 30 * n) + ", 500) -rect (0, 0) }\n";
        s += "fill-rect Logo-Letter-" + k + " { -rect (20, 20) }\n";
        if (n < 6)
            s += "sequence Logo-" + k + " { report { -cmd Logo-" + k + " } fill-rect { -rect (20, 20) } }\n";
        else
            s += "sequence Logo-6 { report { -cmd Logo-6 } delay { -dur 200 } report { -cmd request-eliminate-logo } "
                 "fill-rect { -rect (20, 20) } }\n";
    }
    for (int k = 0; k < 8; k++) {
        std::string c = std::to_string(k);
        s += "sequence Tavro-Throw-Super-Tile-" + c + " { report { -cmd Tavro-Throw-Super-Tile-" + c +
             " } delay { -dur 300 } report { -cmd done-toss-" + c + " } delay { -dur 100 } }\n";
    }
    return s;
}

inline void load_movies_once() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    game_test::load_movies_once();
    game_test::register_test_movies(script(), "the rewards' test script");
}

// What the game screen's command table does with the rewards' reports (the rest is the board's).
inline void dispatch(const std::string &t) {
    const char *text = t.c_str();
    if (std::strncmp(text, "done-toss-", 10) == 0 && text[10] >= '0' && text[10] <= '7')
        tavro_place_super_tile(text[10] - '0');
    else if (t == "super-tile-build-done")
        tavro_build_step();
    else if (t == "give-letter")
        tavro_give_letter();
    else if (t == "request-eliminate-logo")
        tavro_request_logo_elimination();
    else if (t == "begin-golden-tiles")
        tavro_begin_golden_tiles();
    else if (t == "begin-bonus-round")
        tavro_on_begin_bonus_round();
    else if (t == "begin-level-up-changeout")
        tavro_on_level_up_changeout();
}

class RewardsTest : public game_test::GameTest {
protected:
    void SetUp() override {
        rewards_test::load_movies_once();
        GameTest::SetUp();
        tavro_rewards = tavro_rewards_state{};
        tavro_save.game_in_progress = 1;
        tavro.modal_up = false;
        tavro.game_paused = false;
    }

    void TearDown() override {
        tavro_free_slot(&tavro_logo);
        tavro_free_slot(&tavro_meter_bar);
        kfx_release_all(&tavro_music_started);
        GameTest::TearDown();
    }

    // One frame of the game screen: the board's steps, the logo's hold on the board, the meter, and
    // the rewards' reports.
    void play(uint32_t ms) {
        size_t before = seen.size();
        frame(ms);
        node_update(tavro_logo, &kfx_game.real_clock);
        if (tavro_logo && node_is_finished(tavro_logo)) {
            tavro_free_slot(&tavro_logo);
            tavro_input_lock--;
        }
        tavro_update_meter(&kfx_game.real_clock);
        for (size_t i = before; i < seen.size(); i++) dispatch(seen[i]);
    }

    // Plays frames until the board is unlocked and quiet; false on a time-out.
    bool play_until_quiet(uint32_t limit_ms = 60000, uint32_t step = 10) {
        for (uint32_t t = 0; t < limit_ms; t += step) {
            play(step);
            if (tavro_input_lock <= 0 && tavro_game_blocking.count == 0 && report_list.count == 0) return true;
        }
        return false;
    }

    kfx_node *super_tile(int x, int y) const { return tavro_board[x][y].super_tile; }
};

}  // namespace rewards_test

// The rewards' tests' world: the board's test world (whose script has the rewards' movies), the game
// screen's dispatch of the rewards' reports, and a fixture that plays frames as the game screen does.
#pragma once
#include <cstring>
#include <string>

#include "game_fixture.h"
#include "tavro_rewards.h"
#include "tavro_stage.h"

namespace rewards_test {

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

    template <typename Done>
    bool play_until(Done done, uint32_t limit_ms, uint32_t step = 10) {
        for (uint32_t t = 0; t < limit_ms; t += step) {
            if (done()) return true;
            play(step);
        }
        return done();
    }

    // The player's twist of column x forward: pressed on its top cell and dragged to the right.
    void twist_column_forward(int x) {
        tavro.selected_x = x;
        tavro.selected_y = 0;
        const fpoint c = tavro_cell_centre(x, 0);
        tavro_start_twist(c.x + tavro.tile_size, c.y);
    }

    kfx_node *super_tile(int x, int y) const { return tavro_board[x][y].super_tile; }
};

}  // namespace rewards_test

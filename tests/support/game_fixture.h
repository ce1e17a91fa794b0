// The board tests' fixture over the small world of game_world.h: a fresh board, state and clock for
// every test, and helpers that set boards from digit rows and run frames until the board is quiet.
#pragma once
#include <gtest/gtest.h>

#include "game_world.h"

// The pool poisons the blocks on its free lists; the leak checker must still follow their links.
extern "C" const char *__lsan_default_options() { return "use_poisoned=1"; }

namespace game_test {

class GameTest : public testing::Test {
protected:
    std::vector<std::string> seen;   // every report text since the test began, in order

    void SetUp() override {
        seen.clear();
        load_movies_once();
        start_clock(10000);
        reports_clear();
        tavro_clear_effects();
        tavro_clear_board();
        tavro_clear_selection();
        tavro_save_record fresh{};
        fresh.magic = TAVRO_SAVE_MAGIC;
        fresh.version = TAVRO_SAVE_VERSION;
        tavro_save = fresh;
        tavro_state_reset();
        tavro.play_tick = kfx_game.real_clock.now;
        tavro_play_adopt();   // the rules start from the empty board, holding nothing
        tavro_input_lock = 0;
        kfx_game.real_clock.button = 0;
        tavro.ctx_help_on = false;
        tavro.shown_score = 0;
        std::srand(1234);
    }

    void TearDown() override {
        tavro_clear_effects();
        tavro_clear_board();
        tavro_clear_selection();
        tavro_set_pose(nullptr);
        kfx_node_release(tavro_hover_mask);
        tavro_hover_mask = nullptr;
        kfx_node_release(tavro_score_text);
        tavro_score_text = nullptr;
        kfx_release_all(&fork_list);
        reports_clear();
        placement_stack.count = 0;
    }

    // Sets the board from rows of digits (top row first), creating the tiles.
    void board(const std::vector<std::string> &rows) {
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) tavro_set_cell(x, y, rows[y][x] - '0', -1);
        adopt();
    }

    // The rules take the board and the game's values as the test has set them.
    void adopt() { tavro_play_adopt(); }

    std::vector<std::string> rows() const {
        std::vector<std::string> out(8, std::string(8, '0'));
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) out[y][x] = static_cast<char>('0' + tavro_board[x][y].colour);
        return out;
    }

    // One frame of ms milliseconds in the game screen's order.
    void frame(uint32_t ms) {
        for (const std::string &t : run_frame(ms)) seen.push_back(t);
    }

    // Runs frames until the input lock has dropped and no report is left; false on a time-out.
    bool settle(uint32_t limit_ms = 60000, uint32_t step = 10) {
        for (uint32_t t = 0; t < limit_ms; t += step) {
            frame(step);
            if (tavro_input_lock <= 0 && tavro_game_blocking.count == 0 && report_list.count == 0) return true;
        }
        return false;
    }

    size_t count_seen(const std::string &text) const {
        size_t n = 0;
        for (const std::string &s : seen) n += s == text;
        return n;
    }
};

}  // namespace game_test

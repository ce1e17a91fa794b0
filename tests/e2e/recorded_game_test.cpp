// A game is its seed and its timed actions: the real game, driven through its main loop at different
// frame lengths with idle gaps between the moves, records a move log whose headless replay gives
// exactly the score and the state the game ended with; the keyboard and the mouse record the same log
// for the same moves at the same instants; the saved game's log is carried on when it resumes.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "game_player.h"
#include "rules_replay.h"
#include "screen_world.h"
#include "tavro_files.h"
#include "tavro_levels.h"

// The pool poisons the blocks on its free lists; the leak checker must still follow their links.
extern "C" const char *__lsan_default_options() { return "use_poisoned=1"; }

namespace {

constexpr int MOVES = 30;

class RecordedGame : public screen_test::LoopFixture {
protected:
    uint32_t frame_ms = game_player::FRAME_MS;

    void pass() {
        kfx_tick_advance(frame_ms);
        kfx_loop_pass();
    }
    bool settle() {
        return game_player::settle([this] {
            pass();
            for (int n = 0; n < 800 && tavro_modal_up() && tavro_save.game_in_progress; n++) pass();
        });
    }

    // A new game of the given seed on the board, settled.
    void new_game(unsigned seed) {
        std::srand(seed);
        screen_test::reset_world();
        tavro.ctx_help_on = false;
        game_player::start_from_intro([this] { pass(); });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(settle()) << "the entry animation";
    }

    // The move the search finds, made in four frames and taken in the last: by the mouse (over the
    // cell, press, drag, release) or by the keys (the cursor on the cell, a pick, an arrow).
    void twist_in_one_frame(uint16_t move, bool by_keys) {
        const int x = (move >> 4) & 15, y = move & 15;
        const bool row = move & TAVRO_MOVE_ROW, forward = move & TAVRO_MOVE_FORWARD;
        const uint32_t twists = tavro_rules.twists;
        if (by_keys) {
            tavro_keys.cursor_x = x;
            tavro_keys.cursor_y = y;
            pass();
            pass();
            game_player::key(SDLK_SPACE);
            pass();
            game_player::key(row ? (forward ? SDLK_UP : SDLK_DOWN) : (forward ? SDLK_RIGHT : SDLK_LEFT));
        } else {
            const fpoint c = tavro_cell_centre(x, y);
            const float d = tavro.tile_size * 0.75f;
            const fpoint to = row ? fpoint{c.x, forward ? c.y - d : c.y + d} : fpoint{forward ? c.x + d : c.x - d, c.y};
            game_player::motion(c.x, c.y);
            pass();
            game_player::button(SDL_MOUSEBUTTONDOWN, c.x, c.y);
            pass();
            game_player::motion(to.x, to.y);
            pass();
            game_player::button(SDL_MOUSEBUTTONUP, to.x, to.y);
        }
        ASSERT_EQ(tavro_rules.twists, twists) << "nothing is twisted before the last frame";
        pass();
        ASSERT_EQ(tavro_rules.twists, twists + 1) << "the twist reached the rules";
    }

    // Up to MOVES moves of the search, each after an idle gap drawn from gaps.
    void play(std::mt19937 *gaps, bool by_keys) {
        for (int m = 0; m < MOVES && tavro_save.game_in_progress; m++) {
            const uint32_t idle = std::uniform_int_distribution<uint32_t>(0, 3000)(*gaps);
            for (uint32_t t = 0; t < idle; t += frame_ms) pass();
            ASSERT_TRUE(settle());
            uint16_t move = 0;
            if (!tavro_find_move(nullptr, &move)) break;
            twist_in_one_frame(move, by_keys);
            if (HasFatalFailure()) return;
        }
        ASSERT_TRUE(settle());
    }

    static std::vector<uint8_t> log_bytes(uint8_t reason) {
        rules_log log;
        EXPECT_TRUE(tavro_play_log_now(reason, &log));
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(rules_log_write(log, &bytes));
        return bytes;
    }
};

TEST_F(RecordedGame, AnyFrameLengthRecordsALogThatReplaysToTheGame) {
    for (uint32_t ms : {10u, 25u, 40u}) {
        SCOPED_TRACE(ms);
        frame_ms = ms;
        new_game(11);
        if (HasFatalFailure()) return;
        std::mt19937 gaps(ms);
        play(&gaps, false);
        if (HasFatalFailure()) return;
        const std::vector<uint8_t> bytes = log_bytes(tavro_rules.game_over ? RULES_LOG_END_GAME_OVER : RULES_LOG_END_SAVED);
        const rules_replay_result r = rules_replay_bytes(bytes.data(), bytes.size());
        ASSERT_EQ(r.error, RULES_REPLAY_OK) << rules_replay_describe(r);
        EXPECT_EQ(r.score, tavro_save.score) << "the score the game shows";
        EXPECT_EQ(r.hash, rules_state_hash(&tavro_rules));
        EXPECT_GT(r.moves, 5u);
        EXPECT_EQ(r.play_ms, tavro_play_now());
    }
}

TEST_F(RecordedGame, TheKeysAndTheMouseRecordTheSameLog) {
    std::vector<uint8_t> logs[2];
    for (int by_keys = 0; by_keys < 2; by_keys++) {
        new_game(23);
        if (HasFatalFailure()) return;
        std::mt19937 gaps(5);
        play(&gaps, by_keys != 0);
        if (HasFatalFailure()) return;
        logs[by_keys] = log_bytes(RULES_LOG_END_SAVED);
    }
    EXPECT_GT(logs[0].size(), 40u);
    EXPECT_EQ(logs[0], logs[1]);
}

// The saved game's log goes with it: the resumed game replays it and records on, and its log still
// replays to the game; a saved game whose log is gone resumes unrecorded.
TEST_F(RecordedGame, AResumedGameCarriesItsLogOn) {
    for (bool keep_log : {true, false}) {
        SCOPED_TRACE(keep_log);
        new_game(31);
        if (HasFatalFailure()) return;
        std::mt19937 gaps(2);
        play(&gaps, false);
        if (HasFatalFailure()) return;
        // A bonus round does not survive a resume (nor could its log say so): save after it.
        for (int n = 0; n < 4000 && tavro_rules.bonus_active; n++) pass();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(tavro_save.game_in_progress);
        const uint32_t twists = tavro_rules.twists;
        tavro_save_game();
        char *log_path = tavro_file_path("replays/current.tvr");
        ASSERT_NE(log_path, nullptr);
        if (!keep_log) std::remove(log_path);
        mem_free(log_path);

        ASSERT_TRUE(tavro_load_game());
        tavro_new_game(1);
        ASSERT_TRUE(settle());
        EXPECT_EQ(tavro_play_recorded, keep_log);
        if (!keep_log) continue;
        EXPECT_EQ(tavro_rules.twists, twists) << "the log was replayed";
        play(&gaps, false);
        if (HasFatalFailure()) return;
        const std::vector<uint8_t> bytes = log_bytes(tavro_rules.game_over ? RULES_LOG_END_GAME_OVER : RULES_LOG_END_SAVED);
        const rules_replay_result r = rules_replay_bytes(bytes.data(), bytes.size());
        ASSERT_EQ(r.error, RULES_REPLAY_OK) << rules_replay_describe(r);
        EXPECT_EQ(r.score, tavro_save.score);
        EXPECT_GT(r.moves, twists);
    }
}

}  // namespace

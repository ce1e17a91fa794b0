// Whole games played headless through the real main loop on the virtual clock: the player's mouse
// goes in as SDL events (press on a cell's centre, drag out of the cell, release), the game's own
// move search picks every twist, and the board is left to settle between moves. The games run until
// no twist is left, checking the score, the board's locks and the memory a game in play takes.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "screen_world.h"
#include "game_player.h"
#include "tavro_files.h"
#include "kfx_draw.h"
#include "kfx_drects.h"
#include "kfx_video.h"

// The pool poisons the blocks on its free lists; the leak checker must still follow their links.
extern "C" const char *__lsan_default_options() { return "use_poisoned=1"; }

namespace {

using game_player::FRAME_MS;
constexpr int MOVE_LIMIT = 400;   // a game that would outlast this is ended by the test

// Resident memory of the process in kilobytes (Linux).
long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class PlayTest : public screen_test::LoopFixture {
protected:
    // One pass of the main loop after one frame's time; the score may only move by awards.
    void pass() {
        int32_t before = tavro_save.score;
        kfx_tick_advance(FRAME_MS);
        kfx_loop_pass();
        int32_t delta = tavro_save.score - before;
        if (delta != 0) score_steps.push_back({delta, tavro.chain, tavro.twist_in_bonus != 0});
    }
    // Until the board has settled and no layer covers it (a level-up's scenery transition).
    bool settle(uint32_t limit_ms = 120000) {
        return game_player::settle(
            [this] {
                pass();
                for (int n = 0; n < 800 && tavro_modal_up() && tavro_save.game_in_progress; n++) pass();
            },
            limit_ms);
    }
    void twist(uint16_t move) { game_player::twist(move, [this] { pass(); }); }

    // Every change of the score in one pass, with the chain counter after it.
    struct score_step {
        int32_t delta;
        int32_t chain;
        bool bonus;   // the twist began in a bonus round
    };
    std::vector<score_step> score_steps;
};

// Every award is 15 points per tile times the chain factor m (1 for the twist's own runs, the
// chain's number + 1 after that), plus 1000 per golden tile and 5000 per group with an exploded super
// tile; a twist begun in a bonus round awards 150 points per tile times m plus 1000 per group. The
// awarding step has left the chain counter at c + 1, so m is that counter from 2 on. A step awards
// at least three tiles, in one to eight groups.
bool fair_awards(int32_t delta, int32_t chain_after, bool bonus) {
    int32_t m = chain_after >= 2 ? chain_after : 1;
    if (bonus) {
        for (int32_t groups = 1; groups <= 8; groups++) {
            int32_t tiles = delta - 1000 * groups;
            if (tiles >= 450 * m && tiles % (150 * m) == 0) return true;
        }
        return false;
    }
    for (int32_t extra = 0; extra <= delta; extra += 1000)
        if (delta - extra >= 45 * m && (delta - extra) % (15 * m) == 0) return true;
    return false;
}

TEST_F(PlayTest, WholeGamesThroughTheMouse) {
    long peak_kb = 0;
    for (unsigned seed : {7u, 2026u}) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        screen_test::reset_world();
        tavro.ctx_help_on = false;   // the world's reset turns the help back on
        score_steps.clear();
        game_player::start_from_intro([this] { pass(); });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(settle()) << "the entry animation";

        int moves = 0;
        uint16_t move = 0;
        while (moves < MOVE_LIMIT && tavro_find_move(nullptr, &move)) {
            SCOPED_TRACE(moves);
            int32_t before = tavro_save.score;
            size_t steps_before = score_steps.size();
            twist(move);
            if (HasFatalFailure()) return;
            ASSERT_TRUE(settle()) << "the board never settled";
            for (int i = 0; i < 10; i++) pass();   // reactions and rising scores play out
            ASSERT_TRUE(game_player::board_settled());
            EXPECT_EQ(tavro_input_lock, 0) << "a blocking animation was left behind or released twice";
            EXPECT_FALSE(tavro_board_has_match()) << "a run stayed on a settled board";
            EXPECT_GT(tavro_save.score, before) << "a twist the search chose made no run";
            for (size_t i = steps_before; i < score_steps.size(); i++)
                EXPECT_PRED3(fair_awards, score_steps[i].delta, score_steps[i].chain, score_steps[i].bonus);
            moves++;
            // A look at a game in progress on request (the test movies are plain coloured boxes).
            const char *shot = std::getenv("TAVRO_SCREENSHOT");
            if (moves == 20 && shot && *shot && kfx_game.screen) IMG_SavePNG(kfx_game.screen, shot);
        }
        for (int i = 0; i < 200 && tavro.shown_score != tavro_save.score; i++) pass();
        EXPECT_EQ(tavro.shown_score, tavro_save.score) << "the score display caught up";
        EXPECT_GT(moves, 5);
        peak_kb = std::max(peak_kb, resident_kb());
        RecordProperty("moves_seed_" + std::to_string(seed), moves);
        std::printf("seed %u: %d moves, score %d%s\n", seed, moves, tavro_save.score,
                    moves == MOVE_LIMIT ? " (move limit)" : ", no move left");
    }
    RecordProperty("resident_kb", static_cast<int>(peak_kb));
    std::printf("resident memory of a game in play: %ld kB\n", peak_kb);
}

}  // namespace

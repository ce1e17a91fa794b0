// The soak: a headless player plays game after game over the real content and the real main loop,
// loaded as the start-up loads it, through the help, the pause screen, the main menu, quitting
// mid-game and resuming, level-ups with their scenery sweeps, game over and the name entry. At every
// settle the input lock is balanced and no list grows; at the end the allocator holds no more blocks
// than after the first games. Resident memory, the pictures and sounds in memory and the records
// that came since the last print are printed after game 10, every hundred games and at the end.
//
// Short form (the test suite): a few games. Long form, by hand:
//   TAVRO_SOAK_GAMES=1000 build/release/tests/soak_test
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "flow_world.h"
#include "kfx_clone.h"
#include "kfx_game.h"
#include "kfx_mem.h"
#include "kfx_snd.h"
#include "kfx_surface.h"
#include "tavro_levels.h"

#include <SDL2/SDL_mixer.h>

namespace {

using namespace flow_world;

// Twists per game before the board runs dry; the first games warm up what is made once per run.
constexpr int MOVES_PER_GAME = 8;
constexpr int WARM_GAMES = 1;
// The most entries a list of running things holds at a settle in a healthy game: a changeout's 64
// flips with their sounds and the board's own effects fit well within it.
constexpr uint32_t LIST_BOUND = 160;
// Blocks that come and go with the game's own bookkeeping (a list's array regrown) between two
// counts; a game's board alone holds thousands, and what one game leaves behind adds up.
constexpr size_t BLOCK_NOISE = 5;

// The pool's live blocks and the registries' records at one moment.
struct census {
    size_t blocks;
    uint32_t surfaces, sounds, monads;
};

int soak_games() {
    const char *n = std::getenv("TAVRO_SOAK_GAMES");
    int games = n ? std::atoi(n) : 0;
#if defined(__SANITIZE_ADDRESS__)
    return games > 0 ? games : 3;
#else
    return games > 0 ? games : 5;
#endif
}

// The bytes of pixels and of sound samples in memory.
struct held_bytes {
    size_t pixels = 0, samples = 0;
};

held_bytes in_memory() {
    held_bytes held;
    for (uint32_t i = 0; i < surface_registry.records.count; i++) {
        const SDL_Surface *s = vec_at<kfx_surface>(&surface_registry.records, i)->surface;
        if (s) held.pixels += static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h);
    }
    for (uint32_t i = 0; i < snd_table.count; i++) {
        const Mix_Chunk *c = static_cast<snd_record *>(vec_rec(&snd_table, i, sizeof(snd_record)))->chunk;
        if (c) held.samples += c->alen;
    }
    return held;
}

// The names of the picture and sound records from index `from` on, for the log of a long run: what
// a game used for the first time.
std::string records_since(uint32_t pictures_from, uint32_t sounds_from) {
    std::string names;
    for (uint32_t i = pictures_from; i < surface_registry.records.count; i++)
        names += std::string(" ") + vec_at<kfx_surface>(&surface_registry.records, i)->name;
    for (uint32_t i = sounds_from; i < snd_table.count; i++)
        names += std::string(" ") + static_cast<snd_record *>(vec_rec(&snd_table, i, sizeof(snd_record)))->name;
    return names;
}

long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class Soak : public FlowWorld {
protected:
    // The board settles; nothing is left locked and no list has run away.
    static void checked_settle(const char *when) {
        ASSERT_TRUE(settle()) << when << ": the board never settled";
        EXPECT_EQ(tavro_input_lock, 0) << when;
        for (auto [list, name] : {std::pair{&tavro_game_effects, "effects"}, {&tavro_game_blocking, "blocking"},
                                  {&tavro_reaction_queue, "reactions"}, {&fork_list, "forks"},
                                  {&tavro_music_started, "music"}})
            EXPECT_LT(list->count, LIST_BOUND) << when << ": " << name;
        EXPECT_LE(layer_stack.count, 2u) << when;
    }

    // Twists; false when the deal ran dry on the way, which ends the game by itself.
    static bool play(int moves, const char *when) {
        uint16_t move = 0;
        for (int i = 0; i < moves && !HasFatalFailure(); i++) {
            if (!tavro_find_move(nullptr, &move)) return false;
            twist(move, [] { pass(); });
            checked_settle(when);
        }
        return tavro_find_move(nullptr, &move);
    }

    // Level-ups as the end of a bonus round makes them, each with its scenery sweep, a different
    // number from game to game, so that the long run passes every design again and again.
    static void climb(int game) {
        for (int i = 0; i < game % 3 && !HasFatalFailure(); i++) {
            tavro_level_up();
            tavro_rules.level = tavro_save.level;   // the rules' level follows the shortcut
            ASSERT_TRUE(wait_for_board()) << "the sweep to level " << tavro_save.level;
        }
        checked_settle("after the level-ups");
    }

    // An interruption a player makes while a game runs, a different one from game to game.
    static void interrupt(int game) {
        switch (game % 4) {
        case 0:   // the pause screen, a while away, and back
            click_button("pause-button-clicked");
            ASSERT_TRUE(wait_for_panel("Pause-Screen"));
            passes(40);
            click(400, 300);
            ASSERT_TRUE(wait_for_board());
            break;
        case 1:   // the main menu and back
            key(SDLK_ESCAPE);
            ASSERT_TRUE(wait_for_panel("MainBack"));
            click_button("backtogame/mainmenu");
            ASSERT_TRUE(wait_for_board());
            break;
        case 2:   // quitting mid-game saves it; the next start resumes it
            quit_and_resume();
            break;
        default:  // the help from the side panel and back
            click_button("help-button-clicked");
            ASSERT_TRUE(wait_for_panel("HelpMain"));
            key(SDLK_ESCAPE);
            ASSERT_TRUE(wait_for_board());
            break;
        }
        checked_settle("after the interruption");
    }

    // What closing the window does before the process goes (the game is saved), then a new start
    // of the game screen over the same files, which offers the saved game.
    static void quit_and_resume() {
        int32_t score = tavro_save.score;
        kfx_methods->before_exit();
        screen_test::reset_world(false);
        ASSERT_NO_FATAL_FAILURE(resume_saved_game());
        EXPECT_EQ(tavro_save.score, score);
    }

    // The deal runs dry (no twist of any line makes a run), the game ends; Continue. A game still
    // running is given a dry deal; one whose deal ran dry in play is ending already. A score that
    // took a row of the table gets its name typed, and the next game follows at once through the
    // help; otherwise the main menu comes back. True when the next game is already on its way.
    static bool end_game(bool running) {
        if (running) {
            for (int x = 0; x < TAVRO_BOARD_SIZE; x++)
                for (int y = 0; y < TAVRO_BOARD_SIZE; y++) tavro_set_cell(x, y, (x + 2 * y) % TAVRO_COLOURS + 1, -1);
            tavro_settle();
        }
        EXPECT_TRUE(wait_for_panel("Game-Over-Dialog"));
        bool ranked = tavro.hs_rank >= 0;
        click_button("game-over-continue");
        if (!ranked) {
            EXPECT_TRUE(wait_for_panel("MainMenu"));
            return false;
        }
        EXPECT_TRUE(wait_for_panel("HighScoresDialog"));
        for (SDL_Keycode k : {SDLK_s, SDLK_o, SDLK_a, SDLK_k}) key(k);
        key(SDLK_RETURN);
        EXPECT_TRUE(wait_for_panel("HelpMain"));
        return true;
    }
};

TEST_F(Soak, GameAfterGameLeavesNothingBehind) {
    const int games = soak_games();
    std::srand(1000);
    kfx_preload_after_splash();   // as the splash does at its "begin-preload"
    open_game_screen();
    census last{}, since{};   // this game's count, and the first since the registries last grew
    census printed{};         // the count at the last print
    int since_game = 0;
    bool next_game_shown = false;
    for (int game = 1; game <= games && !HasFatalFailure(); game++) {
        SCOPED_TRACE("game " + std::to_string(game));
        if (next_game_shown) {
            click_button("helpcontinue/help");
            ASSERT_TRUE(wait_for_board());
        } else {
            start_new_game();
        }
        checked_settle("the deal");
        // The blocks are counted on the new board once the game's effects have played out. Pictures,
        // sounds and shared (-monad) instances a game uses for the first time stay for the whole
        // run; a game that adds none may add no block either.
        for (int i = 0; i < 800 && tavro_game_effects.count + fork_list.count > 0; i++) pass();
        const census now{mem_live_count(), surface_registry.records.count, snd_table.count, kfx_monad_count()};
        bool same_records = now.surfaces == since.surfaces && now.sounds == since.sounds && now.monads == since.monads;
        if (game > WARM_GAMES && same_records) {
            EXPECT_LE(now.blocks, since.blocks + BLOCK_NOISE) << "blocks left behind since game " << since_game;
        }
        if (!same_records) since = now, since_game = game;
        last = now;
        bool running = play(MOVES_PER_GAME / 2, "the first half");
        if (running) {
            climb(game);
            interrupt(game);
            running = play(MOVES_PER_GAME / 2, "the second half");
        }
        next_game_shown = end_game(running);
        if (HasFatalFailure()) return;
        if (game == 10 || game == games || game % 100 == 0) {
            const held_bytes held = in_memory();
            std::printf("soak: game %d (level %u): resident %ld KiB, pool blocks %zu, pictures %u (%zu KiB of "
                        "pixels), sounds %u (%zu KiB of samples); new since the last print:%s\n",
                        game, tavro_save.level, resident_kb(), last.blocks, last.surfaces, held.pixels / 1024,
                        last.sounds, held.samples / 1024, printed.surfaces ? records_since(printed.surfaces, printed.sounds).c_str() : " (the first print)");
            std::fflush(stdout);   // a long run by hand shows its progress as it goes
            printed = last;
        }
    }
}

}  // namespace

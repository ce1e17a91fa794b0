// Watching a recorded game: a move log played in the game window through the game's own steps gives
// exactly the logged game (its score and state), to its game-over card or to the log's end, at the
// normal pace and four times as fast; P pauses it, Esc stops it, and nothing of it reaches the
// player's files. The program refuses a log it cannot watch with one line and exit status 1.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "game_player.h"
#include "rules_bot.h"
#include "screen_world.h"
#include "tavro_watch.h"

// The pool poisons the blocks on its free lists; the leak checker must still follow their links.
extern "C" const char *__lsan_default_options() { return "use_poisoned=1"; }

namespace {

namespace fs = std::filesystem;

int finished_runs = 0;
void finished() { finished_runs++; }

// Every file of the player's data folder with its bytes.
std::map<std::string, std::string> data_files() {
    char *probe = tavro_file_path("x");
    const fs::path folder = fs::path(probe).parent_path();
    mem_free(probe);
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        files[it->path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

std::vector<uint8_t> bot_log(const rules_bot_options &o) {
    rules_bot_game g = rules_bot_play(o);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(rules_log_write(g.log, &bytes));
    return bytes;
}

class WatchReplay : public screen_test::LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        finished_runs = 0;
    }

    void watch(const std::vector<uint8_t> &bytes) {
        std::string why;
        ASSERT_TRUE(tavro_watch_load(bytes.data(), bytes.size(), &why)) << why;
        tavro_open_watch_screen(finished);
        game_player::pass();
    }

    // Frames until finished has run or the game-over card is up; how many.
    int play_out(int limit) {
        int n = 0;
        for (; n < limit && finished_runs == 0 && !(tavro_modal_up() && !tavro_save.game_in_progress); n++) game_player::pass();
        return n;
    }
};

TEST_F(WatchReplay, TheGameOnTheScreenIsTheLoggedGameAtEitherSpeed) {
    rules_bot_options daily;
    daily.seed = 0x5eed;
    daily.flags = RULES_LOG_DAILY;
    daily.day = 20261217;
    daily.actions = 60;   // a daily game ends after its 40 twists
    daily.hint_every = 7;
    daily.bad_every = 11;
    rules_bot_options own;
    own.seed = 77;
    own.actions = 24;
    own.hint_every = 5;
    struct row { const char *what; rules_bot_options options; bool fast; bool over; };
    for (const row &c : {row{"a daily game to its end, 4x", daily, true, true}, row{"a game saved on its way", own, false, false}}) {
        SCOPED_TRACE(c.what);
        screen_test::reset_world();
        finished_runs = 0;
        const std::vector<uint8_t> bytes = bot_log(c.options);
        rules_log log;
        ASSERT_EQ(rules_log_read(bytes.data(), bytes.size(), &log).error, RULES_LOG_OK);
        const std::map<std::string, std::string> files_before = data_files();
        watch(bytes);
        if (HasFatalFailure()) return;
        ASSERT_EQ(tavro_game_kind, TAVRO_GAME_WATCH);
        if (c.fast) game_player::key(SDLK_f);
        const uint32_t ticks = kfx_ticks();
        const uint32_t play_start = tavro_play_now();
        play_out(40000);
        if (c.fast) {
            EXPECT_GE(tavro_play_now() - play_start, 3 * (kfx_ticks() - ticks)) << "the clocks ran four times as fast";
        }
        EXPECT_EQ(tavro_rules.twists, rules_bot_play(c.options).state.twists);
        EXPECT_EQ(tavro_rules.score, log.score);
        EXPECT_EQ(rules_state_hash(&tavro_rules), log.state_hash);
        EXPECT_EQ(tavro_rules.game_over, c.over);
        if (c.over) {
            EXPECT_FALSE(tavro_save.game_in_progress) << "the game is over on the screen too";
            EXPECT_TRUE(tavro_modal_up()) << "its game-over card is up";
            EXPECT_EQ(finished_runs, 0) << "the game-over card waits for the player";
            EXPECT_EQ(tavro_save.score, log.score) << "the card's score";
            game_player::passes(100);   // the card comes down
            game_player::key(SDLK_ESCAPE);
            for (int n = 0; n < 400 && finished_runs == 0; n++) game_player::pass();
            EXPECT_LT(tavro.hs_rank, 0) << "no place in the high scores";
        }
        EXPECT_EQ(finished_runs, 1);
        EXPECT_EQ(kfx_game.clock_speed, 1u);
        EXPECT_TRUE(data_files() == files_before) << "the player's files are as they were";
    }
}

TEST_F(WatchReplay, PStopsThePlayClockAndEscStopsTheWatching) {
    rules_bot_options o;
    o.seed = 9;
    o.actions = 30;
    const std::vector<uint8_t> bytes = bot_log(o);
    const std::map<std::string, std::string> files_before = data_files();
    watch(bytes);
    if (HasFatalFailure()) return;
    for (int n = 0; n < 400 && tavro_rules.twists < 3; n++) game_player::pass();
    ASSERT_GE(tavro_rules.twists, 3u);
    game_player::key(SDLK_p);
    game_player::passes(4);
    const uint32_t clock = tavro_play_now(), twists = tavro_rules.twists;
    game_player::passes(400);
    EXPECT_EQ(tavro_play_now(), clock) << "paused";
    EXPECT_EQ(tavro_rules.twists, twists);
    game_player::key(SDLK_p);
    game_player::passes(400);
    EXPECT_GT(tavro_play_now(), clock) << "going on";
    EXPECT_GT(tavro_rules.twists, twists);
    game_player::key(SDLK_ESCAPE);
    game_player::pass();
    EXPECT_EQ(finished_runs, 1);
    EXPECT_FALSE(tavro_save.game_in_progress);
    game_player::passes(40);
    EXPECT_TRUE(data_files() == files_before);
}

// The program itself: a log it cannot watch ends it at once, before any window, with one line.
TEST(WatchReplayProgram, ALogThatCannotBeWatchedEndsTheProgramWithOneLine) {
    const fs::path dir = fs::temp_directory_path() / ("tavro-watch-" + std::to_string(getpid()));
    fs::create_directories(dir);
    rules_bot_options o;
    o.actions = 12;
    std::vector<uint8_t> good = bot_log(o);
    std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    std::vector<uint8_t> edited = good;
    edited[good.size() - 20 + 4] ^= 1;   // the trailer's score (the checksum no longer matches)
    struct row { const char *name; std::vector<uint8_t> bytes; const char *says; };
    const row cases[] = {
        {"empty.tvr", {}, "not a move log"},
        {"garbage.tvr", {'h', 'e', 'l', 'l', 'o'}, "not a move log"},
        {"truncated.tvr", truncated, "truncated"},
        {"edited.tvr", edited, "damaged"},
        {"missing.tvr", {}, "cannot open"},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        if (std::string(c.name) != "missing.tvr") std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        const std::string command = std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=") + dir.string() + " " + TAVRO_PROGRAM +
                                    " --replay " + file.string() + " 2>&1";
        FILE *p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        const int status = pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    fs::remove_all(dir);
}

}  // namespace

// The game's three files survive a crash at any moment and a full disk: a child rewrites the
// preferences, the high scores and the saved game in a loop and is killed at random moments, and
// children whose files may not grow past a few bytes try to write them. Every time each file is the
// old or the new one, whole, and loads.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kfx/kfx.h"
#include "tavro.h"
#include "tavro_files.h"

extern "C" const char *__lsan_default_options() { return "use_poisoned=1"; }

namespace {

namespace fs = std::filesystem;

constexpr const char *FILES[] = {"tvr.cnf", "highscores.cnf", "tvr.save"};

// Kills of the writing child, at moments spread over a few rounds of its writes: a few hundred,
// within a bounded time.
constexpr int KILLS = 500;
constexpr auto KILL_TIME_LIMIT = std::chrono::seconds(15);

std::string file_path(const char *name) {
    char *p = tavro_file_path(name);
    std::string s = p ? p : "";
    mem_free(p);
    return s;
}

std::string bytes_of(const char *name) {
    std::ifstream in(file_path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file as the game means it: the preferences are a set of masked lines whose order follows the
// table's chains, which a rewrite may change; the other files are their bytes.
std::string meaning_of(const char *name) {
    std::string bytes = bytes_of(name);
    if (std::strcmp(name, "tvr.cnf") != 0) return bytes;
    for (char &c : bytes) c = static_cast<char>(c & 0x7F);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(bytes.substr(start, end - start));
    lines.push_back(bytes.substr(start));   // an unterminated tail shows a cut file
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (const std::string &line : lines) joined += line + "\n";
    return joined;
}

// Two versions of every file, told apart by their contents.
void set_version(int v) {
    kfx_game.music_volume = v ? 0.25f : 0.5f;
    tavro_set_screen_name(v ? "Bravo" : "Alpha");
    vec_truncate(&tavro_high_scores, 0);
    for (int32_t i = 0; i < TAVRO_SCORE_ROWS; i++) {
        tavro_score_row row{};
        row.score = (v ? 20000 : 10000) - 1000 * i;
        std::snprintf(row.name, sizeof row.name, "%s %d", v ? "Bravo" : "Alpha", i);
        vec_push_rec(&tavro_high_scores, &row, sizeof row);
    }
    tavro_reset_save_record();
    tavro_save.game_in_progress = 1;
    tavro_save.score = v ? 4242 : 1717;
    for (int x = 0; x < TAVRO_BOARD_SIZE; x++)
        for (int y = 0; y < TAVRO_BOARD_SIZE; y++) {
            tavro_board[x][y].colour = static_cast<int8_t>((x + y + v) % TAVRO_COLOURS + 1);
            tavro_board[x][y].number = -1;
        }
}

void write_all() {
    tavro_save_prefs();
    tavro_save_scores();
    tavro_save_game();
}

class FilesCrash : public testing::Test {
protected:
    std::string old_bytes[3], new_bytes[3];   // what each file means in its two versions

    void SetUp() override {
        fs::remove_all(fs::path(file_path("tvr.cnf")).parent_path());
        strtab_clear(&tavro_pref_table, 1);
        set_version(0);
        write_all();
        for (int i = 0; i < 3; i++) old_bytes[i] = meaning_of(FILES[i]);
        set_version(1);
        write_all();
        for (int i = 0; i < 3; i++) {
            new_bytes[i] = meaning_of(FILES[i]);
            ASSERT_FALSE(new_bytes[i].empty()) << FILES[i];
            ASSERT_NE(new_bytes[i], old_bytes[i]) << FILES[i];
        }
    }
    void TearDown() override {
        fs::remove_all(fs::path(file_path("tvr.cnf")).parent_path());
        strtab_clear(&tavro_pref_table, 1);
        vec_release(&tavro_high_scores);
        tavro_set_screen_name(nullptr);
        std::memset(tavro_board, 0, sizeof tavro_board);
        tavro_reset_save_record();
    }

    // Each file is one of its two versions, whole, and the game reads it back as that version.
    void expect_whole_files(const char *when) {
        for (int i = 0; i < 3; i++) {
            std::string now = meaning_of(FILES[i]);
            EXPECT_TRUE(now == old_bytes[i] || now == new_bytes[i])
                << FILES[i] << " " << when << ": " << now.size() << " bytes, neither version";
        }
        strtab_clear(&tavro_pref_table, 1);
        tavro_set_screen_name(nullptr);
        tavro_load_prefs();
        ASSERT_NE(tavro_prefs.screen_name, nullptr) << when;
        bool bravo = std::strcmp(tavro_prefs.screen_name, "Bravo") == 0;
        EXPECT_TRUE(bravo || std::strcmp(tavro_prefs.screen_name, "Alpha") == 0) << when;
        EXPECT_FLOAT_EQ(kfx_game.music_volume, bravo ? 0.25f : 0.5f) << when;
        tavro_load_scores();
        ASSERT_EQ(tavro_high_scores.count, static_cast<uint32_t>(TAVRO_SCORE_ROWS)) << when;
        int32_t top = tavro_score_at(0)->score;
        EXPECT_TRUE(top == 20000 || top == 10000) << when << ": top score " << top;
        ASSERT_TRUE(tavro_load_game()) << when;
        EXPECT_TRUE(tavro_save.score == 4242 || tavro_save.score == 1717) << when;
    }
};

TEST_F(FilesCrash, AKillAtAnyMomentLeavesEveryFileOldOrNewAndWhole) {
    std::mt19937 random(20261216);
    std::uniform_int_distribution<long> pause_us(0, 15000);
    const auto until = std::chrono::steady_clock::now() + KILL_TIME_LIMIT;
    int kills = 0;
    for (; kills < KILLS && std::chrono::steady_clock::now() < until && !HasFailure(); kills++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int v = 0;; v ^= 1) {
                set_version(v);
                write_all();
            }
        }
        timespec pause{0, pause_us(random) * 1000};
        nanosleep(&pause, nullptr);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
        expect_whole_files(("after kill " + std::to_string(kills)).c_str());
    }
    EXPECT_GE(kills, 50) << "too few kills in the time given";
}

// A child whose files may not grow past 64 bytes: writes of the preferences and the saved game stop
// the game with their messages, the high scores are given up quietly, and every file stays as it
// was, with no temporary file left beside it.
TEST_F(FilesCrash, AFullDiskLeavesThePreviousFilesInPlace) {
    auto limited = [](void (*write)()) {
        rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
        set_version(0);
        write();
        std::exit(0);
    };
    EXPECT_EXIT(limited(tavro_save_prefs), testing::ExitedWithCode(1), "Could not write to rc file");
    EXPECT_EXIT(limited(tavro_save_game), testing::ExitedWithCode(1), "Could not write to save file\\.");
    EXPECT_EXIT(limited(tavro_save_scores), testing::ExitedWithCode(0), "");
    for (int i = 0; i < 3; i++) EXPECT_EQ(meaning_of(FILES[i]), new_bytes[i]) << FILES[i];
    int entries = 0;
    for (const auto &entry : fs::directory_iterator(fs::path(file_path("tvr.cnf")).parent_path())) {
        (void)entry;
        entries++;
    }
    EXPECT_EQ(entries, 3) << "a temporary file was left behind";
}

}  // namespace

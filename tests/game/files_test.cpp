// The game's files against real files in a temporary data folder: preferences with their masked
// lines and kept keys, the high-score table with its defaults and new entries, and the saved game
// byte for byte, with damaged and foreign files read as absent and failed writes stopping the game.
#include <gtest/gtest.h>

#include "kfx/kfx.h"
#include "kfx_game.h"
#include "kfx_snd.h"
#include "kfx_video.h"

#include <SDL2/SDL.h>
#include "tavro.h"
#include "tavro_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// Tells LeakSanitizer to also scan poisoned memory, so pointers kept inside poisoned blocks still
// count as references.
extern "C" const char *__lsan_default_options() { return "use_poisoned=1"; }

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary data folder through XDG_DATA_HOME, and the game's global state
// is reset before and after, so no test depends on another's files or settings.
class Files : public testing::Test {
protected:
    fs::path root;
    fs::path folder;   // the game's folder under the data folder

    // mkdtemp rewrites the XXXXXX in place, so tmpl then holds the real folder's path; the game's
    // files are expected in its "Tavro" subfolder, which write_file creates on demand.
    void SetUp() override {
        char tmpl[] = "/tmp/tavro-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        folder = root / "Tavro";
        // The preference table is emptied so keys read by an earlier test cannot show up in this
        // one's loads or writes.
        strtab_clear(&tavro_pref_table, 1);
        vec_release(&tavro_high_scores);
        tavro_set_screen_name(nullptr);
        tavro_set_location(nullptr);
        // help_at_start starts true, the default MissingOrForeignPreferencesLeaveTheDefaults
        // checks for when no file exists.
        tavro_prefs.help_at_start = true;
        // Value-initialising the engine's state zeroes every field, so any non-zero value a test
        // sees afterwards was set by the load under test.
        kfx_game = kfx_game_state{};
        kfx_display = kfx_display_state{};
        // Sound starts on, so a test can see a preference turn it off.
        snd_set_enabled(1);
        tavro_reset_save_record();
        std::memset(tavro_board, 0, sizeof tavro_board);
    }

    void TearDown() override {
        strtab_clear(&tavro_pref_table, 1);
        vec_release(&tavro_high_scores);
        tavro_set_screen_name(nullptr);
        tavro_set_location(nullptr);
        std::memset(tavro_board, 0, sizeof tavro_board);
        // Removes the whole temporary tree, including the plain file made by
        // FailedWritesOfPreferencesAndSaveAreFatal.
        fs::remove_all(root);
    }

    void write_file(const char *name, const std::string &bytes) {
        fs::create_directories(folder);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the game reads it.
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }

    std::string read_file(const char *name) {
        std::ifstream in(folder / name, std::ios::binary);
        // The default-constructed iterator is end-of-stream; a missing file gives an empty string.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Sets the high bit of every byte but newline, the form the game writes preferences in: 'a'
    // (0x61) becomes 0xE1.
    static std::string masked(const std::string &text) {
        std::string out = text;
        for (char &c : out)
            if (c != '\n') c = static_cast<char>(c | 0x80);
        return out;
    }

    // Names in the folder other than the game's own files: leftovers of a write.
    std::vector<std::string> stray_files() {
        // directory_iterator throws if the folder does not exist, so call this only after a write
        // has created it.
        std::vector<std::string> out;
        std::set<std::string> own = {"tvr.cnf", "highscores.cnf", "tvr.save"};
        for (const auto &e : fs::directory_iterator(folder))
            if (!own.count(e.path().filename().string())) out.push_back(e.path().filename().string());
        return out;
    }
};

// Little-endian bytes, lowest first: 5 becomes 05 00 00 00, matching how the score and save files
// store their integers.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// One 40-byte high-score row: score, four zero bytes, then the name padded with NULs; a name of 32
// or more characters fills the row with no terminator.
std::string score_row(int32_t score, const std::string &name) {
    std::string s = le32(static_cast<uint32_t>(score)) + le32(0) + name;
    s.resize(40, '\0');
    return s;
}

// Rows keep the given order with names "P0", "P1" and so on; nothing is sorted, so callers pass
// best first.
void set_scores(const std::vector<int32_t> &scores) {
    vec_truncate(&tavro_high_scores, 0);
    for (size_t i = 0; i < scores.size(); i++) {
        tavro_score_row row{};
        row.score = scores[i];
        std::snprintf(row.name, sizeof row.name, "P%zu", i);
        vec_push_rec(&tavro_high_scores, &row, sizeof row);
    }
}

std::vector<int32_t> table_scores() {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < tavro_high_scores.count; i++) out.push_back(tavro_score_at(i)->score);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Preferences

TEST_F(Files, PreferencesReadTrimmedAndMaskedAndWrittenBackInBucketOrderKeepingUnknownKeys) {
    // Spaces around key and value, "False" in capitals, a hexadecimal depth, an empty location and
    // an unknown key, all masked as the game writes them.
    write_file("tvr.cnf", masked(" pref-audio = false \n"
                                 "pref-fullscreen=False\n"
                                 "pref-bpp=0x10\n"
                                 "pref-music-volume=0.25\n"
                                 "pref-help-at-start=false\n"
                                 "pref-screen-name=Ann\n"
                                 "pref-location=\n"
                                 "extra-key=keep me\n"));
    // Preset away from 800 so the checks below show that loading sets the screen to 800 by 600.
    kfx_game.screen_w = 1024;
    tavro_load_prefs();
    EXPECT_EQ(snd_enabled(), 0);
    EXPECT_EQ(kfx_game.full_screen, 0);   // only exactly "true" is true
    EXPECT_EQ(kfx_game.screen_depth, 16);
    EXPECT_FLOAT_EQ(kfx_game.music_volume, 0.25f);
    // The file has no effects key, so 0.75 is what loading sets by itself.
    EXPECT_FLOAT_EQ(kfx_game.effects_volume, 0.75f);
    EXPECT_FALSE(tavro_help_at_start());
    EXPECT_TRUE(tavro.ctx_help_on);
    ASSERT_NE(tavro_prefs.screen_name, nullptr);
    EXPECT_STREQ(tavro_prefs.screen_name, "Ann");
    EXPECT_EQ(tavro_prefs.location, nullptr);
    EXPECT_EQ(kfx_game.screen_w, 800);
    EXPECT_EQ(kfx_game.screen_h, 600);

    // Two values changed after loading, so the written file must carry them rather than what was
    // read.
    kfx_game.effects_volume = 0.5f;
    tavro.ctx_help_on = false;
    tavro_save_prefs();
    std::string raw = read_file("tvr.cnf");
    std::string text;
    for (char c : raw) {
        if (c != '\n') {
            // Every byte of the written file except newline must carry the mask bit.
            EXPECT_TRUE(static_cast<unsigned char>(c) & 0x80);
        }
        text += static_cast<char>(c & 0x7f);
    }
    std::vector<std::string> lines;
    // Only newline-terminated lines are collected.
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    // Values come back in one form: depth in decimal, booleans lowercase, volumes with three
    // decimals; the null location writes no line, and keys absent from the file are written
    // anyway.
    std::set<std::string> expected = {"pref-bpp=16", "pref-fullscreen=false", "pref-ctx-help=false",
                                      "pref-help-at-start=false", "pref-audio=false",
                                      "pref-music-volume=0.250", "pref-effects-volume=0.500",
                                      "pref-screen-name=Ann", "extra-key=keep me",
                                      "pref-reduced-motion=false", "pref-language=system"};
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
    // The set comparison would hide a duplicated line; the count catches it.
    EXPECT_EQ(lines.size(), expected.size());
    // Line order is the key table's bucket order.
    uint32_t last_bucket = 0;
    for (const std::string &line : lines) {
        std::string key = line.substr(0, line.find('='));
        // The hash covers the key and its terminator (size + 1); bucket numbers must never go down
        // along the file.
        uint32_t bucket = strtab_hash(key.c_str(), static_cast<uint32_t>(key.size() + 1)) % STRTAB_DEFAULT_BUCKETS;
        EXPECT_GE(bucket, last_bucket) << line;
        last_bucket = bucket;
    }
    EXPECT_TRUE(stray_files().empty());

    // A fresh start reads back what was written.
    strtab_clear(&tavro_pref_table, 1);
    kfx_game = kfx_game_state{};
    kfx_display = kfx_display_state{};
    snd_set_enabled(1);
    tavro_set_screen_name(nullptr);
    tavro_load_prefs();
    EXPECT_EQ(snd_enabled(), 0);
    EXPECT_FALSE(tavro.ctx_help_on);
    EXPECT_FLOAT_EQ(kfx_game.effects_volume, 0.5f);
    EXPECT_STREQ(tavro_prefs.screen_name, "Ann");
    // The length 10 is "extra-key" plus its terminator.
    EXPECT_STREQ(static_cast<const char *>(strtab_get(&tavro_pref_table, "extra-key", 10)), "keep me");
}

TEST_F(Files, MissingOrForeignPreferencesLeaveTheDefaults) {
    tavro_load_prefs();
    EXPECT_EQ(snd_enabled(), 1);
    EXPECT_TRUE(tavro.ctx_help_on);
    EXPECT_TRUE(tavro_help_at_start());
    EXPECT_EQ(kfx_game.full_screen, 1);

    // Binary junk, lines without "=", a value that is no number, a location that keeps the old one.
    tavro_set_location("Oslo");
    // The explicit length keeps the embedded NUL byte in the string; these bytes are not masked.
    write_file("tvr.cnf", std::string("\x01\xff\x00=\n=x\nnothing\npref-music-volume=nan\n"
                                      "pref-effects-volume=7\npref-location=  \n", 70) +
                              std::string(300, 'z') + "\n");
    tavro_load_prefs();
    // The non-number leaves the music volume at 0.75, and 7 is held to 1.0.
    EXPECT_FLOAT_EQ(kfx_game.music_volume, 0.75f);
    EXPECT_FLOAT_EQ(kfx_game.effects_volume, 1.0f);
    EXPECT_STREQ(tavro_prefs.location, "Oslo");
}

// The window's size is remembered across runs under two keys of their own: read when sane, written
// when the program leaves with the window at another size, and files without them still read.
TEST_F(Files, TheWindowSizeIsRememberedAcrossRuns) {
    // Expected size per pair; 0 means that value was refused, and width and height are judged
    // apart, so "abc" by "700" still keeps the height.
    struct row {
        const char *width, *height;
        int w, h;
    } rows[] = {
        {"1000", "700", 1000, 700}, {" 1600 ", "1200", 1600, 1200}, {"abc", "700", 0, 700},
        {"10", "700", 0, 700},      {"99999", "-5", 0, 0},          {"1200x", "0x300", 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.width) + " by " + r.height);
        // Cleared each row so one row's size cannot carry into the next.
        strtab_clear(&tavro_pref_table, 1);
        kfx_game = kfx_game_state{};
        write_file("tvr.cnf", masked(std::string("pref-window-width=") + r.width + "\npref-window-height=" + r.height + "\n"));
        tavro_load_prefs();
        EXPECT_EQ(kfx_game.window_w, r.w);
        EXPECT_EQ(kfx_game.window_h, r.h);
    }

    // The program leaves with its window resized: the size goes into the preferences.
    strtab_clear(&tavro_pref_table, 1);
    kfx_game = kfx_game_state{};
    kfx_game.full_screen = 0;
    // No file means no remembered size, so the resize below differs from it.
    fs::remove(folder / "tvr.cnf");
    tavro_load_prefs();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    video_set_mode(800, 600, 0, nullptr);
    SDL_SetWindowSize(kfx_game.window, 1000, 750);
    SDL_Event e;
    while (SDL_PollEvent(&e)) kfx_handle_event(&e);
    tavro_before_exit();
    std::string text = read_file("tvr.cnf");
    for (char &c : text) c = static_cast<char>(c & 0x7f);
    EXPECT_NE(text.find("pref-window-width=1000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pref-window-height=750\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "tvr.save")) << "no game was in progress";
    // Leaving again at the remembered size writes nothing.
    fs::remove(folder / "tvr.cnf");
    // The window is still at the remembered size, so this exit must not recreate the removed file.
    tavro_before_exit();
    EXPECT_FALSE(fs::exists(folder / "tvr.cnf"));
    video_close();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);

    // The next start reads it back and opens the window at that size.
    strtab_clear(&tavro_pref_table, 1);
    kfx_game = kfx_game_state{};
    // The unmasked text is masked again, as the game would have written it.
    write_file("tvr.cnf", masked(text));
    tavro_load_prefs();
    EXPECT_EQ(kfx_game.window_w, 1000);
    EXPECT_EQ(kfx_game.window_h, 750);
}

// ---------------------------------------------------------------------------------------------
// High scores

TEST_F(Files, MissingOrEmptyHighScoreFileGivesTheDefaultTable) {
    for (const std::string &content : {std::string("<none>"), le32(0), std::string("\x05\x00", 2),
                                       le32(0xffffffffu), le32(3) + std::string(39, 'x')}) {
        SCOPED_TRACE(content.size());
        if (content != "<none>") write_file("highscores.cnf", content);
        tavro_load_scores();
        EXPECT_EQ(table_scores(), (std::vector<int32_t>{8191, 127, 31, 7, 3})) << "best first";
        std::set<std::string> names;
        for (uint32_t i = 0; i < tavro_high_scores.count; i++) names.insert(tavro_score_at(i)->name);
        EXPECT_EQ(names, (std::set<std::string>{"Fimble", "Wex", "Quorry", "Yestle", "Ru"}));
    }
}

TEST_F(Files, HighScoreCountIsBoundedByTheFileAndNamesEndAt31Characters) {
    // The count claims 100000, but only one whole row follows, so one row is read; its
    // 32-character name comes back cut to 31.
    write_file("highscores.cnf", le32(100000) + score_row(42, std::string(32, 'N')) + std::string(20, 'x'));
    tavro_load_scores();
    ASSERT_EQ(tavro_high_scores.count, 1u);
    EXPECT_EQ(tavro_score_at(0)->score, 42);
    EXPECT_EQ(std::string(tavro_score_at(0)->name), std::string(31, 'N'));
}

TEST_F(Files, EnteringAScoreAtEveryRank) {
    struct entry_case {
        int32_t score;
        int row;
        std::vector<int32_t> after;
    };
    // Each case gives the returned row and the table after: a score goes below any equal or higher
    // row, the table stays at five rows, and a score equal to the last row, like 20, is refused
    // with -1.
    const entry_case cases[] = {
        {150, 0, {150, 100, 80, 60, 40}}, {90, 1, {100, 90, 80, 60, 40}}, {70, 2, {100, 80, 70, 60, 40}},
        {50, 3, {100, 80, 60, 50, 40}},   {30, 4, {100, 80, 60, 40, 30}}, {20, -1, {100, 80, 60, 40, 20}},
        {5, -1, {100, 80, 60, 40, 20}},
    };
    for (const entry_case &c : cases) {
        SCOPED_TRACE(c.score);
        set_scores({100, 80, 60, 40, 20});
        EXPECT_EQ(tavro_enter_score(c.score), c.row);
        EXPECT_EQ(table_scores(), c.after);
        for (uint32_t i = 0; i < tavro_high_scores.count; i++)
            EXPECT_EQ(tavro_score_at(i)->name[0] == 0, static_cast<int>(i) == c.row) << i;
    }
    // The first game ever: the default table takes 500 as its second row.
    tavro_load_scores();
    EXPECT_EQ(tavro_enter_score(500), 1);
    EXPECT_EQ(table_scores(), (std::vector<int32_t>{8191, 500, 127, 31, 7}));
    // Extreme scores sort without overflow; an empty table takes nothing.
    set_scores({INT32_MAX, 0, -5});
    EXPECT_EQ(tavro_enter_score(INT32_MIN + 1), -1);
    EXPECT_EQ(tavro_enter_score(1), 1);
    EXPECT_EQ(table_scores(), (std::vector<int32_t>{INT32_MAX, 1, 0, -5}));
    set_scores({});
    EXPECT_EQ(tavro_enter_score(10), -1);
}

TEST_F(Files, HighScoresRoundTripThroughTheFile) {
    set_scores({100, 80, 60, 40, 20});
    // 70 lands at row 2; its name is then filled as a player would type it.
    int row = tavro_enter_score(70);
    std::strcpy(tavro_score_at(row)->name, "Kim");
    tavro_save_scores();
    std::string raw = read_file("highscores.cnf");
    // A 4-byte count and five 40-byte rows: 204 bytes, with "Kim" at offset 4 + 2 * 40.
    ASSERT_EQ(raw.size(), 4u + 5 * 40);
    EXPECT_EQ(raw.substr(0, 4), le32(5));
    EXPECT_EQ(raw.substr(4 + 2 * 40, 40), score_row(70, "Kim"));
    // Releasing the table makes the check below see only what came from the file.
    vec_release(&tavro_high_scores);
    tavro_load_scores();
    EXPECT_EQ(table_scores(), (std::vector<int32_t>{100, 80, 70, 60, 40}));
    EXPECT_STREQ(tavro_score_at(2)->name, "Kim");
    EXPECT_TRUE(stray_files().empty());
}

// ---------------------------------------------------------------------------------------------
// Saved game

kfx_node *const FAKE_SUPER_TILE = reinterpret_cast<kfx_node *>(uintptr_t{0x10});

TEST_F(Files, SavedGameIsTheRecordByteForByteAndLoadsBack) {
    tavro_save.game_in_progress = 1;
    tavro_save.score = -12345;
    tavro_save.best_group_score = 777;
    tavro_save.meter = 0.625;
    tavro_save.level = 9;
    tavro_save.play_time = 123456;
    tavro_save.znet_reported = 1;
    // Cell index is x * 8 + y; the 0xf0 bits must survive the save, while the golden bit is
    // recomputed from the board, where (3, 5) is not golden.
    tavro_save.cells[3 * 8 + 5].bits = 0xf0u | TAVRO_SAVED_GOLDEN;   // other bits survive
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++) {
            tavro_board[x][y].colour = static_cast<int8_t>(1 + (x + y) % 7);
            tavro_board[x][y].number = static_cast<int8_t>((x * y) % 9 - 1);
        }
    // Only whether the pointer is set matters here: the bytes checked below hold a flag for it,
    // not its value.
    tavro_board[3][5].super_tile = FAKE_SUPER_TILE;
    tavro_board[6][1].golden = 1;
    tavro_save_game();
    // Cleared at once so nothing after the save holds the fake pointer.
    tavro_board[3][5].super_tile = nullptr;

    std::string raw = read_file("tvr.save");
    ASSERT_EQ(raw.size(), 584u);
    // The file is the record's memory image, all 584 bytes.
    EXPECT_EQ(std::memcmp(raw.data(), &tavro_save, 584), 0);
    EXPECT_EQ(raw.substr(0, 8), le32(0x2B7D0C51) + le32(65));
    EXPECT_EQ(raw[8], 1);
    EXPECT_EQ(raw.substr(12, 4), le32(static_cast<uint32_t>(-12345)));
    // Cells start at offset 68, eight bytes each, colour byte first and bits at +4: cell (3, 5) is
    // at 68 + 8 * 29 = 300, cell (6, 1) at 460.
    size_t cell35 = 68 + 8 * (3 * 8 + 5), cell61 = 68 + 8 * (6 * 8 + 1);
    EXPECT_EQ(raw[cell35], 1 + (3 + 5) % 7);
    EXPECT_EQ(raw.substr(cell35 + 4, 4), le32(0xf0u | TAVRO_SAVED_SUPER_TILE));
    EXPECT_EQ(raw.substr(cell61 + 4, 4), le32(TAVRO_SAVED_GOLDEN));
    EXPECT_EQ(raw.substr(580, 4), le32(1));
    EXPECT_TRUE(stray_files().empty());

    // The record is copied and then reset, so the comparison shows that loading restores every
    // byte.
    tavro_save_record written = tavro_save;
    tavro_reset_save_record();
    ASSERT_TRUE(tavro_load_game());
    EXPECT_EQ(std::memcmp(&tavro_save, &written, 584), 0);

    tavro_delete_game();
    EXPECT_FALSE(fs::exists(folder / "tvr.save"));
    EXPECT_FALSE(tavro_load_game());
}

// After SetUp's reset no game is in progress, so saving writes nothing.
TEST_F(Files, NoGameInProgressWritesNoSave) {
    tavro_save_game();
    EXPECT_FALSE(fs::exists(folder / "tvr.save"));
}

TEST_F(Files, DamagedOrForeignSavesAreIgnoredAndResetTheRecord) {
    // A valid record holding only magic, version, a game in progress and score 99; each damaged
    // case changes one thing in it.
    tavro_save_record good{};
    good.magic = TAVRO_SAVE_MAGIC;
    good.version = TAVRO_SAVE_VERSION;
    good.game_in_progress = 1;
    good.score = 99;
    std::string bytes(reinterpret_cast<const char *>(&good), sizeof good);
    auto with = [&](size_t at, const std::string &patch) {
        std::string b = bytes;
        b.replace(at, patch.size(), patch);
        return b;
    };
    // The saved boards above use colours 1 to 7 and numbers -1 to 7 (from (x * y) % 9 - 1), so
    // colour 8, number 8 and number -2 at offsets 68 + 80, 69 + 80 and 69 fall outside those
    // ranges.
    const std::string damaged[] = {
        "", bytes.substr(0, 583), with(0, le32(0x2B7D0C52)), with(4, le32(64)),
        with(8, "\x02"), with(68 + 8 * 10, "\x08"), with(69 + 8 * 10, "\x08"), with(69, "\xfe"),
        // A meter that is not a number passes every clamp and would stay so for the whole game.
        with(24, std::string("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8)),
    };
    for (const std::string &b : damaged) {
        SCOPED_TRACE(testing::Message() << "case of " << b.size() << " bytes");
        write_file("tvr.save", b);
        // Set before loading so the comparison shows a failed load resets the record rather than
        // leaving it.
        tavro_save.score = 5;
        EXPECT_FALSE(tavro_load_game());
        tavro_save_record reset{};
        reset.magic = TAVRO_SAVE_MAGIC;
        reset.version = TAVRO_SAVE_VERSION;
        EXPECT_EQ(std::memcmp(&tavro_save, &reset, 584), 0);
    }
    // The untouched bytes load, so each damaged case failed only through its own change.
    write_file("tvr.save", bytes);
    EXPECT_TRUE(tavro_load_game());
    EXPECT_EQ(tavro_save.score, 99);
}

// Reduced motion is off until chosen, is written as its own key, and comes back from the file; a
// file written before the key existed leaves it off.
TEST_F(Files, ReducedMotionRoundTripsThroughThePreferences) {
    write_file("tvr.cnf", masked("pref-audio=true\n"));
    // Preset to 1 so the check shows that loading sets it to 0 when the key is absent.
    kfx_game.reduced_motion = 1;
    tavro_load_prefs();
    EXPECT_EQ(kfx_game.reduced_motion, 0);
    kfx_game.reduced_motion = 1;
    tavro_save_prefs();
    std::string text;
    for (char c : read_file("tvr.cnf")) text += static_cast<char>(c == '\n' ? c : c & 0x7f);
    EXPECT_NE(text.find("pref-reduced-motion=true\n"), std::string::npos) << text;
    kfx_game.reduced_motion = 0;
    // Emptied so the second load can only get the value from the file.
    strtab_clear(&tavro_pref_table, 1);
    tavro_load_prefs();
    EXPECT_EQ(kfx_game.reduced_motion, 1);
    // Put back so later tests start with it off.
    kfx_game.reduced_motion = 0;
}

// ---------------------------------------------------------------------------------------------
// Failed writes

TEST_F(Files, FailedWritesOfPreferencesAndSaveAreFatal) {
    // A data folder that is a plain file: no folder can be made inside it, whoever runs the test.
    std::ofstream(root / "plain") << "x";
    // A folder cannot be made inside a regular file, so both writes fail even for a user who may
    // write anywhere.
    setenv("XDG_DATA_HOME", (root / "plain").c_str(), 1);
    // EXPECT_EXIT runs the call in a child; the message is matched as a regular expression against
    // its error output, hence the escaped dot below.
    EXPECT_EXIT(tavro_save_prefs(), testing::ExitedWithCode(1), "Could not write to rc file");
    tavro_save.game_in_progress = 1;
    EXPECT_EXIT(tavro_save_game(), testing::ExitedWithCode(1), "Could not write to save file\\.");
    // This call returns in this process without stopping it.
    tavro_save_scores();   // the high-score writer reports nothing
    tavro_load_scores();
    // Nothing was written, so loading falls back to the five default rows.
    EXPECT_EQ(tavro_high_scores.count, 5u);
}

}  // namespace

// Damaged or incomplete content over the game's real start-up: the build's data.wad is cut short,
// stripped of an entry, given an entry of garbage or a script that does not parse, and the game
// starts on it in a child process: each case ends with its fatal message (status 1) or, where the
// loader may fall back on a loose file, starts cleanly with the warning. No case may crash.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_wad.h"
#include "tavro_game_methods.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using test_files::entry_list;

// The build's archive, entry by entry, read once.
const entry_list &real_entries() {
    static entry_list entries = [] {
        entry_list out;
        wad_archive *wad = wad_open(KFX_BINARY_DIR "/data.wad");
        if (!wad) return out;
        for (uint32_t i = 0; i < wad->count; i++) {
            wad_entry *e = wad_open_entry(wad, wad->entries[i]);
            std::string bytes(e->length, '\0');
            if (e->length && std::fread(bytes.data(), 1, e->length, e->file) != e->length) return entry_list{};
            out.emplace_back(e->name, std::move(bytes));
        }
        wad_close(wad);
        return out;
    }();
    return entries;
}

// Movie scripts are stored masked in the archive, as the packer stores them.
std::string masked(std::string text) {
    for (char &c : text) c = static_cast<char>(c | 0x80);
    return text;
}

// The start-up stops here once the second preload is done: the game would open its intro next.
kfx_game_methods stop_node;
void stop_after_preload() {
    stop_node.next->after_preload();
    kfx_shutdown(0);
}

// The real program's start-up in the current folder (where it finds "data.wad"), warnings shown.
[[noreturn]] void start_game() {
    setenv("KFX_WARN", "1", 1);
    kfx_game_methods_inherit(tavro_game_methods_install);
    stop_node = kfx_game_methods{};
    stop_node.next = kfx_methods;
    stop_node.after_preload = stop_after_preload;
    kfx_methods = &stop_node;
    kfx_game_methods_fill(&stop_node);
    static char program[] = "tavro", windowed[] = "-w";
    static char *argv[] = {program, windowed, nullptr};
    kfx_game.argc = 2;
    kfx_game.argv = argv;
    kfx_methods->run();
    std::_Exit(3);   // the main loop never returns
}

enum change_kind { TRUNCATE, DROP_ENTRY, GARBAGE_ENTRY, ADD_SCRIPT };

struct bad_content {
    const char *what;
    change_kind kind;
    const char *entry;        // the entry dropped, spoilt or added
    std::string bytes;        // its new bytes (garbage or a script)
    const char *loose_file;   // written beside the archive under the entry's name, or none
    int status;
    const char *message;      // a regular expression over standard error
};

// Writes the changed archive to "data.wad" in the current folder.
void write_changed(const bad_content &c) {
    entry_list entries = real_entries();
    switch (c.kind) {
    case DROP_ENTRY:
        std::erase_if(entries, [&](const auto &e) { return e.first == c.entry; });
        break;
    case GARBAGE_ENTRY:
        for (auto &e : entries)
            if (e.first == c.entry) e.second = c.bytes;
        break;
    case ADD_SCRIPT: entries.emplace_back(c.entry, masked(c.bytes)); break;
    case TRUNCATE: break;
    }
    ASSERT_TRUE(test_files::write_wad("data.wad", entries));
    if (c.loose_file) {
        fs::create_directories(fs::path(c.loose_file).parent_path());
        std::ofstream(c.loose_file, std::ios::binary) << c.bytes;
    }
}

// Garbage that starts as the real format does, so the decoder gets past its first look.
std::string garbage(const char *magic, size_t n) {
    std::string out = magic;
    std::mt19937 random(7);
    while (out.size() < n) out.push_back(static_cast<char>(random()));
    return out;
}

std::string real_bytes(const char *name) {
    for (const auto &[entry, bytes] : real_entries())
        if (entry == name) return bytes;
    return {};
}

class BadContent : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(real_entries().empty()) << "the build makes data.wad in " KFX_BINARY_DIR;
    }
};

// Each damaged archive ends the start-up with the message of the step that meets the damage.
TEST_F(BadContent, EachCaseEndsWithItsMessageOrWarningAndNeverACrash) {
    const bad_content cases[] = {
        {"a picture of the splash missing", DROP_ENTRY, "img/splash/wordmark.png", "", nullptr, 1,
         "Surface file \"img/splash/wordmark.png\" not in wad.*Error: Surface file \"img/splash/wordmark.png\" not "
         "found on file system either! Aborting."},
        {"the same picture beside the archive", DROP_ENTRY, "img/splash/wordmark.png", real_bytes("img/splash/wordmark.png"),
         "img/splash/wordmark.png", 0, "Surface file \"img/splash/wordmark.png\" not in wad"},
        {"a sound of the splash missing", DROP_ENTRY, "snd/splash.wav", "", nullptr, 1,
         "Sound file \"snd/splash.wav\" not in wad.*Error: Failed to read sound data for \"snd/splash.wav\""},
        {"a picture of garbage", GARBAGE_ENTRY, "img/splash/wordmark.png", garbage("\x89PNG\r\n\x1a\n", 3000), nullptr, 1,
         "Error: Failed to read image data for \"img/splash/wordmark.png\""},
        {"music of garbage", GARBAGE_ENTRY, "mus/intro.ogg", garbage("OggS", 20000), nullptr, 1,
         "Error: Failed to read music data for \"mus/intro.ogg\""},
        {"a script with a syntax error", ADD_SCRIPT, "mvs/zz-broken.kmv",
         "sequence Broken { display { -f img/main/background.png } -loop 2 }\n", nullptr, 1,
         "Error: Failed sanity check"},
    };
    for (const bad_content &c : cases) {
        SCOPED_TRACE(c.what);
        test_files::scratch_dir dir("bad_content");
        write_changed(c);
        EXPECT_EXIT(start_game(), testing::ExitedWithCode(c.status), c.message);
    }
}

// An archive cut short holds the entries before the cut: whatever it lost, the start-up stops with
// one of its fatal messages. The cuts are random but the same every run; the last falls in the last
// entry, a movie script, so that every other script loads.
TEST_F(BadContent, ArchiveCutShortStopsWithAStartUpMessage) {
    const std::string whole = test_files::read_file(KFX_BINARY_DIR "/data.wad");
    ASSERT_GT(whole.size(), 100000u);
    std::mt19937 random(18);
    std::vector<size_t> cuts = {8, 13};
    for (int i = 0; i < 3; i++) cuts.push_back(std::uniform_int_distribution<size_t>(16, whole.size() - 1)(random));
    cuts.push_back(whole.size() - 1 - random() % 500);
    const char *startup_fatal =
        "Error: (splash movie \"%Preload-Before-Splash\" not found|could not resolve references|unable to load "
        "(splash|main preload) movie|preload movie \"%Preload-After-Splash\" not found|Failed sanity check|"
        "Surface file \".*\" not found on file system|Failed to read (image|sound|music) data)";
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        test_files::scratch_dir dir("bad_content");
        {
            std::ofstream out("data.wad", std::ios::binary);
            out.write(whole.data(), static_cast<std::streamsize>(cut));
        }
        EXPECT_EXIT(start_game(), testing::ExitedWithCode(1), startup_fatal);
    }
}

}  // namespace

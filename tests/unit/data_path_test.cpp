// Tests of where the program finds data.wad: the order of the current folder, KFX_DATA, the
// program's folder and the installed folders (relative to the program, then absolute), with real
// files in a scratch folder and beside the test program itself.
#include "kfx/kfx.h"
#include "kfx_data_path.h"
#include "kfx_game_methods.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using test_files::scratch_dir;

// The places a data file can be, in the order they are searched.
enum place : unsigned { CWD = 1, ENV = 2, EXE = 4, REL = 8, ABS = 16 };

struct search_case {
    const char *what;
    unsigned holds;          // places that hold a readable file
    unsigned folder_at;      // places where a folder of the same name stands instead
    const char *env;         // KFX_DATA: "set" for the env folder, else the literal value (null: unset)
    const char *expect;      // the place whose file is found, or null
};

const search_case CASES[] = {
    {"the current folder comes first", CWD | ENV | EXE | REL | ABS, 0, "set", "cwd"},
    {"then the folder KFX_DATA names", ENV | EXE | REL | ABS, 0, "set", "env"},
    {"then the program's folder", EXE | REL | ABS, 0, "set", "exe"},
    {"then the install relative to the program", REL | ABS, 0, "set", "rel"},
    {"then the install at its prefix", ABS, 0, "set", "abs"},
    {"nowhere gives nothing", 0, 0, "set", nullptr},
    {"a folder of that name is no data file", ENV, CWD | EXE, "set", "env"},
    {"KFX_DATA unset is skipped", EXE | REL, 0, nullptr, "exe"},
    {"KFX_DATA empty is skipped", REL, 0, "", "rel"},
    {"KFX_DATA naming a missing folder is skipped", ABS, 0, "/nonexistent/kfx-data", "abs"},
};

class DataPath : public testing::Test {
protected:
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(beside_exe, ignored);
        if (saved_env) setenv(PLATFORM_DATA_ENV, saved_env->c_str(), 1);
        else unsetenv(PLATFORM_DATA_ENV);
    }
    void SetUp() override {
        if (const char *v = std::getenv(PLATFORM_DATA_ENV)) saved_env = v;
        // A name no other program uses, so the copy beside the test program is this test's own.
        name = "data-path-" + std::to_string(getpid()) + ".wad";
        beside_exe = fs::canonical("/proc/self/exe").parent_path() / name;
    }
    static void put(const fs::path &path, bool as_folder, const std::string &tag) {
        fs::create_directories(path.parent_path());
        if (as_folder) {
            fs::create_directories(path);
            return;
        }
        std::ofstream(path) << tag;
    }

    std::optional<std::string> saved_env;
    std::string name;
    fs::path beside_exe;
};

TEST_F(DataPath, ThePlacesAreSearchedInOrder) {
    for (const search_case &c : CASES) {
        SCOPED_TRACE(c.what);
        scratch_dir dir("data_path");
        const fs::path root = dir.path();
        fs::create_directories(root / "cwd");
        fs::current_path(root / "cwd");
        const fs::path exe_dir = beside_exe.parent_path();
        const std::pair<unsigned, fs::path> places[] = {
            {CWD, root / "cwd" / name},          {ENV, root / "env" / name}, {EXE, beside_exe},
            {REL, root / "rel" / name},          {ABS, root / "abs" / name},
        };
        const char *tags[] = {"cwd", "env", "exe", "rel", "abs"};
        for (size_t i = 0; i < 5; i++) {
            const auto &[bit, path] = places[i];
            if ((c.holds | c.folder_at) & bit) put(path, (c.folder_at & bit) != 0, tags[i]);
        }
        std::string env_dir = (root / "env").string();
        if (!c.env) unsetenv(PLATFORM_DATA_ENV);
        else setenv(PLATFORM_DATA_ENV, std::string(c.env) == "set" ? env_dir.c_str() : c.env, 1);
        const std::string rel = fs::relative(root / "rel", exe_dir).string();
        const std::string abs = (root / "abs").string();
        const char *installed[] = {rel.c_str(), abs.c_str()};

        char *found = platform_find_data_file(name.c_str(), installed, 2);
        if (!c.expect) {
            EXPECT_EQ(found, nullptr) << found;
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(test_files::read_file(found), c.expect) << found;
            if (std::string(c.expect) == "cwd") {
                EXPECT_STREQ(found, name.c_str()) << "kept relative, as before";
            }
        }
        mem_free(found);
        std::error_code ignored;
        fs::remove_all(beside_exe, ignored);
    }
}

TEST_F(DataPath, TheProgramsFolderIsWhereItRunsFrom) {
    char *dir = platform_exe_dir();
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(fs::path(dir), beside_exe.parent_path());
    mem_free(dir);
}

// The engine's start-up opens the archive it finds: one named by KFX_DATA is read whole, from a
// current folder that holds none.
TEST_F(DataPath, TheEngineOpensTheArchiveKfxDataNames) {
    scratch_dir dir("data_path_wad");
    fs::create_directories("elsewhere");
    fs::create_directories("here");
    ASSERT_TRUE(test_files::write_wad("elsewhere/data.wad", {{"mvs/a.kmv", "a"}, {"img/b.png", "bb"}}));
    setenv(PLATFORM_DATA_ENV, (dir.path() / "elsewhere").c_str(), 1);
    fs::current_path("here");
    wad_archive *wad = kfx_open_wad();
    ASSERT_NE(wad, nullptr);
    EXPECT_NE(wad_find(wad, "img/b.png"), nullptr);
    wad_close(wad);
}

}  // namespace

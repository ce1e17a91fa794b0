// Files for tests: a scratch folder the test works in (made empty, entered, and removed with the
// test), a small archive packed from named byte strings, whole-file reads, and a tool program run
// with its output captured.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kfx_wad.h"

extern char **environ;

namespace test_files {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A folder of its own for the running test, named after it; the test works inside it (it is the
// current folder) until the folder goes.
class scratch_dir {
public:
    explicit scratch_dir(const std::string &prefix) {
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() / (prefix + "_" + std::string(info ? info->name() : "suite") + "_" +
                                             std::to_string(getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
        old_cwd_ = fs::current_path();
        fs::current_path(path_);
    }
    ~scratch_dir() {
        std::error_code ignored;
        fs::current_path(old_cwd_, ignored);
        fs::remove_all(path_, ignored);
    }
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
    fs::path old_cwd_;
};

using entry_list = std::vector<std::pair<std::string, std::string>>;

// Writes an archive of the entries (name, bytes) to path; false when the writer fails.
inline bool write_wad(const fs::path &path, const entry_list &entries) {
    std::vector<wad_source> sources;
    for (const auto &[name, data] : entries) sources.push_back({name.c_str(), data.data(), static_cast<uint32_t>(data.size())});
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool written = wad_write(out, sources.data(), sources.size());
    return std::fclose(out) == 0 && written;
}

// The same, opened: "data.wad" in the current folder. Null (and a test failure) when it fails.
inline wad_archive *pack_wad(const entry_list &entries) {
    EXPECT_TRUE(write_wad("data.wad", entries));
    wad_archive *wad = wad_open("data.wad");
    EXPECT_NE(wad, nullptr);
    return wad;
}

struct tool_result {
    int status;   // exit status, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with its output captured in dir; with stop_after_ms it is asked to close
// (SIGTERM, which SDL turns into the window's close request) after that long.
inline tool_result run_tool(const std::string &program, std::vector<std::string> args, const fs::path &dir,
                            int stop_after_ms = 0) {
    args.insert(args.begin(), program);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    fs::path out = dir / "stdout", err = dir / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot run " << program;
    if (rc != 0) return {-1, "", ""};
    if (stop_after_ms) {
        usleep(static_cast<useconds_t>(stop_after_ms) * 1000);
        kill(pid, SIGTERM);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

}  // namespace test_files

// The command line, the shutdown's bounded wait for the score client, and the program started
// where there is no archive.
#include <gtest/gtest.h>

#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_snd.h"
#include "kfx_tick.h"

#include <sys/wait.h>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace {
void parse(std::vector<const char *> args) {
    kfx_game = kfx_game_state{};
    kfx_display = kfx_display_state{};
    snd_set_enabled(1);
    args.insert(args.begin(), "tavro");
    kfx_parse_args(static_cast<int>(args.size()), const_cast<char **>(args.data()));
}

struct settings {
    int full_screen, parachute, flip, drects, cols, rows, no_audio, w, h, depth, gray;
    bool operator==(const settings &) const = default;
};

settings current() {
    const kfx_game_state &g = kfx_game;
    return {g.full_screen, g.parachute, g.flip_without_drects, g.drect_mode, g.drect_cols, g.drect_rows,
            g.no_audio, g.screen_w, g.screen_h, g.screen_depth, kfx_display.grayscale};
}

std::ostream &operator<<(std::ostream &o, const settings &s) {
    return o << "fs " << s.full_screen << " para " << s.parachute << " flip " << s.flip << " drects " << s.drects
             << " " << s.cols << "x" << s.rows << " noaudio " << s.no_audio << " " << s.w << "x" << s.h << "x"
             << s.depth << " gray " << s.gray;
}
}

TEST(ParseArgs, OptionTable) {
    const settings d = {1, 1, 1, 1, 8, 8, 0, 800, 600, 0, 0};
    auto with = [&](auto change) {
        settings s = d;
        change(s);
        return s;
    };
    struct row {
        std::vector<const char *> args;
        settings expect;
    };
    std::vector<row> rows = {
        {{}, d},
        {{"-w"}, with([](settings &s) { s.full_screen = 0; })},
        {{"-w", "-f"}, d},
        {{"-f", "-w"}, with([](settings &s) { s.full_screen = 0; })},
        {{"-P"}, with([](settings &s) { s.parachute = 0; })},
        {{"-F"}, with([](settings &s) { s.flip = 0; })},
        {{"-grayscale"}, with([](settings &s) { s.gray = 1; })},
        {{"-u"}, with([](settings &s) { s.drects = 0; })},
        {{"-u", "-U", "16", "16"}, with([](settings &s) { s.cols = s.rows = 16; })},
        {{"-U", "0x10", "010"}, with([](settings &s) { s.cols = 16, s.rows = 8; })},
        {{"-U", "4", "3", "-u"}, with([](settings &s) { s.drects = 0, s.cols = 4, s.rows = 3; })},
        {{"-u", "-U", "4"}, with([](settings &s) { s.drects = 0; })},   // values missing: ignored
        {{"--noaudio"}, with([](settings &s) { s.no_audio = 1; })},
        {{"-A"}, with([](settings &s) { s.no_audio = 1; })},
        {{"-geom", "1024x768"}, with([](settings &s) { s.w = 1024, s.h = 768; })},
        {{"-geom", "640x480x32"}, with([](settings &s) { s.w = 640, s.h = 480, s.depth = 32; })},
        {{"-geom", "640x480x"}, with([](settings &s) { s.w = 640, s.h = 480; })},
        // The first "x" splits, yet each number is read with base detection: 0x20, 20, 0x10.
        {{"-geom", "0x20x0x10"}, with([](settings &s) { s.w = 32, s.h = 20, s.depth = 16; })},
        {{"-geom", "010x0x1e"}, with([](settings &s) { s.w = 8, s.h = 30, s.depth = 1; })},
        {{"-geom", "1x2x", "-geom", "800x600x16"}, with([](settings &s) { s.depth = 16; })},
        {{"bogus", "-W", "-geom=800x600", "--help=no"}, d},
        {{"-geom", "1024x768", "-w", "-U", "2", "2", "-A", "-P", "-F", "-grayscale"},
         {0, 0, 0, 1, 2, 2, 1, 1024, 768, 0, 1}},
    };
    for (auto &r : rows) {
        parse(r.args);
        std::string line;
        for (auto *a : r.args) line += std::string(a) + " ";
        EXPECT_EQ(current(), r.expect) << line;
        // The sound registry hears of the no-audio setting at once.
        EXPECT_EQ(snd_enabled(), !r.expect.no_audio) << line;
    }
}

TEST(ParseArgs, BogusArgumentIsSilent) {
    unsetenv("KFX_WARN");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    parse({"--fullscreen", "-x"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ParseArgsDeath, BadGeometryIsFatal) {
    const char *msg = "Error: bad format for -geom\\. use WxHxBpp, or WxH\\. Example: 800x600x16 \\(in function \\?";
    for (const char *g : {"x600", "800", "800x", "800xx600", " 800x600", "ax600"}) {
        EXPECT_EXIT(parse({"-geom", g}), testing::ExitedWithCode(1), msg) << g;
    }
    EXPECT_EXIT(parse({"-w", "-geom"}), testing::ExitedWithCode(1), msg);
}

TEST(ParseArgsDeath, HelpEndsWithStatusZero) {
    EXPECT_EXIT(parse({"-w", "-h", "-geom", "bad"}), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(parse({"--help"}), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------

namespace {
struct fake_client {
    std::vector<std::string> calls;
    std::vector<int> pending;   // what each step reports, the last repeated
    size_t steps = 0;
};
fake_client client;

const kfx_score_client_ops fake_ops = {
    [] { client.calls.push_back("drop"); },
    [] { client.calls.push_back("closing"); },
    [] {
        client.calls.push_back("step");
        size_t i = client.steps++;
        return client.pending[i < client.pending.size() ? i : client.pending.size() - 1];
    },
    [] { client.calls.push_back("free"); },
};

size_t count(const std::string &what) {
    size_t n = 0;
    for (auto &c : client.calls) n += c == what;
    return n;
}

struct Shutdown : testing::Test {
    void SetUp() override {
        kfx_game = kfx_game_state{};
        kfx_display = kfx_display_state{};
        client = fake_client{};
        kfx_tick_use_virtual(0);
        kfx_score_client = &fake_ops;
    }
    void TearDown() override {
        kfx_score_client = nullptr;
        kfx_tick_use_system();
    }
};
}

TEST_F(Shutdown, ScoreClientFinishingAtOnceCostsNoWait) {
    client.pending = {1, 1, 0};
    kfx_shutdown_close(0);
    EXPECT_EQ(client.calls, (std::vector<std::string>{"drop", "closing", "step", "step", "step", "free"}));
    EXPECT_EQ(kfx_tick_slept(), 0u);
    EXPECT_EQ(kfx_score_client, nullptr);
    EXPECT_EQ(kfx_game.exit_status, 0);
}

TEST_F(Shutdown, StuckScoreClientGetsFiveRoundsOfSixteenSteps) {
    client.pending = {3};
    kfx_shutdown_close(1);
    EXPECT_EQ(count("step"), 1u + 5 * 16);
    EXPECT_EQ(kfx_tick_slept(), 5000u);
    EXPECT_EQ(client.calls.back(), "free");
    EXPECT_EQ(kfx_game.exit_status, 1);
}

TEST_F(Shutdown, TransfersEndingInTheSecondRoundStopTheWait) {
    std::vector<int> p(1 + 16 + 5, 2);
    p.back() = 0;
    client.pending = p;
    kfx_shutdown_close(0);
    EXPECT_EQ(count("step"), p.size());
    EXPECT_EQ(kfx_tick_slept(), 1000u);
}

// ---------------------------------------------------------------------------------------------
// The run sequence: every start-up slot in its fixed order, then the splash and the loop.

namespace {
kfx_game_methods order_node;
std::string order;
char title[64];

void note(const char *what) {
    order += what;
    order += ' ';
}
}

TEST(RunDeath, CallsTheStartUpSlotsInOrder) {
    std::memset(&order_node, 0, sizeof order_node);
    std::snprintf(title, sizeof title, "run order %d", static_cast<int>(getpid()));
    order_node.window_title = [] { return (const char *)title; };
    order_node.prime_memory = [] { note("prime_memory"); };
    order_node.parse_args = [](int argc, char **argv) {
        note("parse_args");
        note(std::getenv("SDL_VIDEO_CENTERED"));
        note(argc == 2 && std::strcmp(argv[1], "-w") == 0 ? "args" : "no-args");
    };
    order_node.load_prefs = [] { note("load_prefs"); };
    order_node.load_scores = [] { note("load_scores"); };
    order_node.open_wad = [] { return note("open_wad"), (wad_archive *)nullptr; };
    order_node.before_init = [] { note(kfx_game.double_click_ms == 300 ? "before_init" : "before_init-early"); };
    order_node.init = [] { note("init"); };
    order_node.after_init = [] { note("after_init"); };
    order_node.load_movies = [] { note("load_movies"); };
    order_node.start_splash = [] {
        note("start_splash");
        std::fprintf(stderr, "%s\n", order.c_str());
        kfx_shutdown(0);
    };
    kfx_game_methods_reset();
    order_node.next = kfx_methods;
    kfx_methods = &order_node;
    kfx_game_methods_fill(kfx_methods);
    kfx_game = kfx_game_state{};
    kfx_display = kfx_display_state{};
    static char prog[] = "tavro", w[] = "-w";
    static char *argv[] = {prog, w, nullptr};
    kfx_game.argc = 2;
    kfx_game.argv = argv;
    EXPECT_EXIT(kfx_methods->run(), testing::ExitedWithCode(0),
                "^prime_memory parse_args 1 args load_prefs load_scores open_wad before_init init after_init "
                "load_movies start_splash \n$");
    kfx_game_methods_reset();
}

// ---------------------------------------------------------------------------------------------
// The real program, started in an empty folder.

namespace {
struct run_result {
    int status;
    std::string out, err;
};

std::string slurp(const std::filesystem::path &p) {
    std::string s;
    if (FILE *f = std::fopen(p.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

run_result run_tavro(const std::string &args) {
    std::filesystem::path game = std::filesystem::path(KFX_BINARY_DIR) / "tavro" / "tavro";
    EXPECT_TRUE(std::filesystem::exists(game)) << game << " is built with the tavro target";
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("tavro-run-" + std::to_string(getpid()) + "-" + std::to_string(rand()));
    std::filesystem::create_directories(dir);
    // A private runtime folder, so a copy of the game running on this machine does not answer
    // the single-instance test in its place.
    std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy "
                      "SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR='" + dir.string() + "' '" + game.string() + "' " +
                      args + " >out.txt 2>err.txt";
    int raw = std::system(cmd.c_str());
    run_result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out.txt"), slurp(dir / "err.txt")};
    std::filesystem::remove_all(dir);
    return r;
}
}

TEST(Program, WithoutTheArchiveEndsWithStatusOneAndTheFatalMessage) {
    run_result r = run_tavro("-w");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Error: Could not open wad file.  (in function ? in ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("kfx_game_methods.cpp:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(").\n\nSystem error [2]: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(Program, HelpPrintsTheOptionsAndEndsWithStatusZero) {
    run_result r = run_tavro("-w --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, KFX_USAGE);
    EXPECT_EQ(r.err, "");
}

// lean_bench: what the real game costs while it waits, side by side with a plain SDL floor program
// (lean_floor) in the same run. Starts both in a window under a private Xvfb (headless with the dummy
// driver when Xvfb is missing), drives the game to the main menu and to an idle board with xdotool,
// and prints start-up, CPU, memory and pixels sent, as medians over rounds and as ratios to the floor.
#include <benchmark/benchmark.h>

#include "kfx_wad.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The environment of this process, which spawn copies into every child before replacing the named
// variables.
extern char **environ;

namespace {

#ifndef LEAN_GAME
// Each of these three defaults can be replaced at build time, and at run time by the environment
// variable of the same name through setting.
#define LEAN_GAME "tavro"
#endif
#ifndef LEAN_FLOOR
#define LEAN_FLOOR "lean_floor"
#endif
#ifndef LEAN_WAD_DIR
#define LEAN_WAD_DIR "."
#endif

// Length in seconds of every measured stretch: measure sleeps this long between its two readings.
constexpr double MEASURE_S = 10.0;

// The variable's value, or the fallback when it is unset or set to the empty string.
std::string setting(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v && *v ? v : fallback;
}

double now_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void sleep_s(double s) {
    // Splits s into whole seconds and nanoseconds, e.g. 1.25 gives {1, 250000000}; nanosleep
    // writes the time still left back into ts, so a sleep broken by a signal resumes with only the
    // remainder.
    timespec ts{static_cast<time_t>(s), static_cast<long>((s - double(static_cast<time_t>(s))) * 1e9)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

// True when some folder of PATH holds an executable file of that name; /usr/bin:/bin stands in
// when PATH is unset or empty.
bool on_path(const char *program) {
    std::string path = setting("PATH", "/usr/bin:/bin");
    std::stringstream ss(path);
    for (std::string dir; std::getline(ss, dir, ':');)
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// A child with the environment of this process, the named variables replaced, in folder cwd.
pid_t spawn(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
            const std::string &cwd, bool quiet) {
    // The child's environment is built before the fork: every inherited variable whose name is not
    // in env, then each entry of env, so a named variable appears once, with its new value.
    std::vector<std::string> vars;
    for (char **e = environ; *e; e++) {
        std::string v = *e;
        if (!env.count(v.substr(0, v.find('=')))) vars.push_back(v);
    }
    for (const auto &[k, v] : env) vars.push_back(k + "=" + v);
    pid_t pid = fork();
    // The parent returns here with the child's pid, or with -1 when fork failed, which stop then
    // ignores.
    if (pid != 0) return pid;
    // Exit code 127 in the child marks a program that could not be started, here because the
    // folder could not be entered.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    if (quiet) {
        // Quiet sends standard output and standard error to /dev/null; standard input is left as
        // inherited.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1), dup2(null, 2);
    }
    std::vector<char *> a, e;
    for (const auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
    for (const auto &s : vars) e.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr), e.push_back(nullptr);
    // execve only returns on failure, e.g. when argv[0] is a bare name rather than a path; execvpe
    // then searches PATH, and if that fails too the child exits with 127.
    execve(a[0], a.data(), e.data());
    execvpe(a[0], a.data(), e.data());
    _exit(127);
}

// Blocks until the child ends and gives its exit code, or -1 when it was ended by a signal; its
// output is discarded.
int run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env) {
    pid_t pid = spawn(argv, env, "", true);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// All standard output of a shell command, read in 512-byte pieces; empty when popen fails.
std::string output_of(const std::string &command) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Asks with SIGTERM, then polls up to 40 times at 50 ms, about 2 s, before SIGKILL; either way the
// child is reaped.
void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 40; i++) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        sleep_s(0.05);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Processor ticks (user + system) of a process, from /proc/<pid>/stat.
double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    // The command name in parentheses may itself hold spaces or ')', so fields are taken after the
    // last ')'; close + 2 skips ") " and lands on field 3, the process state.
    size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::stringstream ss(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields are counted from 3; fields 14 and 15 are user and system time in clock ticks, e.g.
    // 250 ticks at 100 per second give 2.5 s.
    for (int i = 3; i <= 15 && ss >> field; i++) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The stats file as whitespace-separated name and number pairs; a later pair with the same name
// overwrites an earlier one, reading stops at the first pair that does not parse, and a missing
// file gives an empty map.
std::map<std::string, unsigned long long> read_stats(const std::string &path) {
    std::map<std::string, unsigned long long> out;
    std::ifstream f(path);
    std::string key;
    unsigned long long v;
    while (f >> key >> v) out[key] = v;
    return out;
}

// What a process and the X server spent over one stretch, and the pixels the game sent.
struct stretch {
    // cpu and server_cpu are percent of one core over the stretch; server_cpu stays 0 without a
    // server.
    double cpu = 0, server_cpu = 0, pixels_per_s = 0;
    double frames_per_s = 0, clipped_share = 0;   // frames drawn, and the share drawn clipped
};

stretch measure(pid_t pid, pid_t server, const std::string &stats_path) {
    auto s0 = read_stats(stats_path);
    // The game's counters and both processes' CPU are read once before and once after the sleep;
    // e.g. 0.3 s of CPU over 10 s of wall time gives 3 %.
    double w0 = now_s(), c0 = cpu_seconds(pid), x0 = server > 0 ? cpu_seconds(server) : 0;
    sleep_s(MEASURE_S);
    double w1 = now_s(), c1 = cpu_seconds(pid), x1 = server > 0 ? cpu_seconds(server) : 0;
    auto s1 = read_stats(stats_path);
    stretch r;
    r.cpu = 100.0 * (c1 - c0) / (w1 - w0);
    r.server_cpu = 100.0 * (x1 - x0) / (w1 - w0);
    // The pixel rate is timed by the game's own now_ns stamps rather than this program's clock,
    // and stays 0 when either reading lacks pixels or the stamp did not advance.
    if (s0.count("pixels") && s1.count("pixels") && s1["now_ns"] > s0["now_ns"])
        r.pixels_per_s = double(s1["pixels"] - s0["pixels"]) * 1e9 / double(s1["now_ns"] - s0["now_ns"]);
    // operator[] reads a missing counter as 0, so frame figures are only set when the frame count
    // grew, which also keeps both divisions off zero.
    if (s1["frames"] > s0["frames"]) {
        double frames = double(s1["frames"] - s0["frames"]);
        r.frames_per_s = frames * 1e9 / double(s1["now_ns"] - s0["now_ns"]);
        r.clipped_share = 100.0 * double(s1["frames_clipped"] - s0["frames_clipped"]) / frames;
    }
    return r;
}

struct memory {
    double rss = 0, anon = 0, file = 0, heap = 0;   // MiB
    std::string gl;                                   // GL, EGL or LLVM libraries mapped
};

// The number after "name:" in a /proc status text, read as KiB and returned in MiB, e.g. "VmRSS:
// 20480 kB" gives 20; 0 when the field is absent.
double kib_field(const std::string &text, const std::string &name) {
    size_t at = text.find(name + ":");
    return at == std::string::npos ? 0 : std::atof(text.c_str() + at + name.size() + 1) / 1024.0;
}

memory read_memory(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/";
    std::ifstream st(dir + "status");
    std::string status((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
    memory m;
    m.rss = kib_field(status, "VmRSS");
    m.anon = kib_field(status, "RssAnon");
    m.file = kib_field(status, "RssFile");
    std::ifstream smaps(dir + "smaps");
    // A mapping line naming [heap] opens it; the next Rss line belongs to that mapping, is added
    // and closes it again.
    bool in_heap = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.find(" [heap]") != std::string::npos) in_heap = true;
        else if (in_heap && line.rfind("Rss:", 0) == 0) m.heap += std::atof(line.c_str() + 4) / 1024.0, in_heap = false;
    }
    std::ifstream maps(dir + "maps");
    for (std::string line; std::getline(maps, line);) {
        // The library's file name follows the last slash; mappings without a path are skipped.
        size_t slash = line.rfind('/');
        if (slash == std::string::npos) continue;
        std::string lib = line.substr(slash + 1);
        bool gl = lib.rfind("libGL", 0) == 0 || lib.rfind("libEGL", 0) == 0 || lib.rfind("libLLVM", 0) == 0 ||
                  lib.find("_dri.so") != std::string::npos || lib.find("swrast") != std::string::npos;
        // Each matching library is listed once, names separated by commas.
        if (gl && m.gl.find(lib) == std::string::npos) m.gl += (m.gl.empty() ? "" : ",") + lib;
    }
    return m;
}

// Waits for the first-present stamp; the start-up time in milliseconds, or -1.
double wait_first_present(const std::string &stats_path, double started, double limit_s) {
    // Polls every 5 ms; the subtraction from started, taken from now_s just before the spawn, only
    // holds if the stamp is on the same monotonic clock.
    double until = now_s() + limit_s;
    while (now_s() < until) {
        auto s = read_stats(stats_path);
        if (s.count("first_present_ns")) return (double(s["first_present_ns"]) * 1e-9 - started) * 1000.0;
        sleep_s(0.005);
    }
    return -1;
}

struct display {
    std::string name;   // ":N", empty when headless
    // -1 when no server was started, which measure and stop both treat as none.
    pid_t server = -1;
};

display start_xvfb() {
    display d;
    // Headless, with an empty name, when Xvfb or xdotool is missing or LEAN_HEADLESS is set to
    // anything non-empty.
    if (!on_path("Xvfb") || !on_path("xdotool") || setting("LEAN_HEADLESS", "")[0]) return d;
    // Display numbers 140 to 399 are tried in turn; a number whose lock or socket file exists is
    // taken to be in use.
    for (int n = 140; n < 400; n++) {
        std::string lock = "/tmp/.X" + std::to_string(n) + "-lock", sock = "/tmp/.X11-unix/X" + std::to_string(n);
        if (access(lock.c_str(), F_OK) == 0 || access(sock.c_str(), F_OK) == 0) continue;
        d.name = ":" + std::to_string(n);
        d.server = spawn({"Xvfb", d.name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {}, "", true);
        // Waits up to 200 x 25 ms = 5 s for the server's socket; a server that does not make one
        // is stopped and the next number tried.
        for (int i = 0; i < 200 && access(sock.c_str(), F_OK) != 0; i++) sleep_s(0.025);
        if (access(sock.c_str(), F_OK) == 0) return d;
        stop(d.server);
    }
    // No number worked: headless.
    return display{};
}

// Where the game's window lies on the screen.
void window_origin(const display &d, int *wx, int *wy) {
    // xdotool prints the geometry of the matching window as shell assignments; only the first X=
    // and Y= are read, and the origin stays 0, 0 when they are absent.
    std::string shell = output_of("DISPLAY=" + d.name + " xdotool search --name Tavro getwindowgeometry --shell 2>/dev/null");
    *wx = *wy = 0;
    if (size_t at = shell.find("X="); at != std::string::npos) *wx = std::atoi(shell.c_str() + at + 2);
    if (size_t at = shell.find("Y="); at != std::string::npos) *wy = std::atoi(shell.c_str() + at + 2);
}

// Four bytes at at as one big-endian number.
uint32_t be32(const std::string &s, size_t at) {
    auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(s[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Whether the pixel (x, y) of the game's window is near the colour (r, g, b), read from a dump of
// the screen (xwd); -1 when the screen cannot be read, so that the caller can go by time alone.
int pixel_near(const display &d, int x, int y, int r, int g, int b) {
    if (!on_path("xwd")) return -1;
    std::string dump = output_of("DISPLAY=" + d.name + " xwd -root -silent 2>/dev/null");
    if (dump.size() < 100) return -1;
    // From the dump's header: its size at 0, bits per pixel at 44 (made bytes), bytes per row at
    // 48 and colour-map entries at 76; 12-byte colour entries follow the header, then the pixel
    // rows.
    uint32_t header = be32(dump, 0), bytes = be32(dump, 44) / 8, line = be32(dump, 48), colours = be32(dump, 76);
    int wx, wy;
    window_origin(d, &wx, &wy);
    // E.g. window at (240, 212), pixel (400, 300), 5120 bytes per row, 4 per pixel: header +
    // colours x 12 + 512 x 5120 + 640 x 4.
    size_t at = header + colours * 12 + size_t(wy + y) * line + size_t(wx + x) * bytes;
    if (bytes < 3 || at + 3 > dump.size()) return -1;
    auto channel = [&](int i) { return int(static_cast<unsigned char>(dump[at + i])); };
    // The pixel's bytes are read as blue, green, red at offsets 0 to 2, and each channel may
    // differ from the wanted one by up to 16.
    return std::abs(channel(2) - r) <= 16 && std::abs(channel(1) - g) <= 16 && std::abs(channel(0) - b) <= 16;
}

// Waits until the pixel shows the colour; false when it did not within limit_s.
bool wait_for_pixel(const display &d, int x, int y, int r, int g, int b, double limit_s) {
    double until = now_s() + limit_s;
    for (;;) {
        int seen = pixel_near(d, x, y, r, g, b);
        // -1, an unreadable screen, counts as seen, so without xwd the wait ends at once and the
        // caller goes by its fixed pauses.
        if (seen != 0) return true;
        if (now_s() > until) return false;
        // Every poll dumps the whole screen, so polls are kept half a second apart.
        sleep_s(0.5);
    }
}

// A click at (x, y) of the game's window: the pointer comes in, rests, presses and lets go, as the
// menus expect a hand to.
void click(const display &d, int x, int y) {
    int wx, wy;
    window_origin(d, &wx, &wy);
    std::map<std::string, std::string> env = {{"DISPLAY", d.name}};
    auto xdo = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        run(args, env);
    };
    // The pointer first comes to 30 pixels up and left of the point, then onto it, then one pixel
    // further, with pauses, before button 1 is pressed and released.
    xdo({"mousemove", std::to_string(wx + x - 30), std::to_string(wy + y - 30)});
    sleep_s(0.3);
    xdo({"mousemove", std::to_string(wx + x), std::to_string(wy + y)});
    sleep_s(0.5);
    xdo({"mousemove", std::to_string(wx + x + 1), std::to_string(wy + y + 1)});
    sleep_s(0.3);
    xdo({"mousedown", "1"});
    sleep_s(0.15);
    xdo({"mouseup", "1"});
}

// Parks the pointer near the far corner of the 1280 x 1024 screen, outside the window, so that
// nothing under it reacts while a stretch is measured.
void pointer_away(const display &d) { run({"xdotool", "mousemove", "1270", "1015"}, {{"DISPLAY", d.name}}); }

std::string temp_dir() {
    // mkdtemp fills in the Xs of tmpl in place, so tmpl then holds the new folder's name.
    char tmpl[] = "/tmp/lean-bench-XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "/tmp";
}

struct round_result {
    // A start-up time of -1 means no first present came within the limit.
    double floor_first_ms = -1, floor_cpu = 0, floor_server = 0;
    double game_first_ms = -1;
    stretch menu, board;
    memory mem;
    bool board_reached = false;
};

// The children's own folders: nothing of the player's, nor of this program's headless set-up
// (whose dummy video driver and data folder the children would otherwise inherit), and nothing
// kept from one round to the next.
std::map<std::string, std::string> video_env(const display &d, const std::string &dir, const std::string &stats) {
    std::map<std::string, std::string> env = {
        {"SDL_AUDIODRIVER", "dummy"},          {"HOME", dir + "/home"},
        {"XDG_DATA_HOME", dir + "/home"},      {"XDG_CONFIG_HOME", dir + "/home"},
        {"XDG_RUNTIME_DIR", dir + "/run"},     {"KFX_STATS_FILE", stats},
        {"KFX_NO_MESSAGE_BOX", "1"}};
    // Headless children use SDL's dummy video driver; otherwise x11 on the private display.
    if (d.name.empty()) {
        env["SDL_VIDEODRIVER"] = "dummy";
    } else {
        env["SDL_VIDEODRIVER"] = "x11";
        env["DISPLAY"] = d.name;
    }
    return env;
}

// The floor runs from its own temporary folder: up to 20 s for its first present, a second to
// settle, one stretch, then it is stopped and the folder removed.
void run_floor(const display &d, round_result *r) {
    std::string dir = temp_dir(), stats = dir + "/stats";
    mkdir((dir + "/home").c_str(), 0700), mkdir((dir + "/run").c_str(), 0700);
    double started = now_s();
    pid_t pid = spawn({setting("LEAN_FLOOR", LEAN_FLOOR)}, video_env(d, dir, stats), dir, true);
    r->floor_first_ms = wait_first_present(stats, started, 20);
    sleep_s(1);
    stretch s = measure(pid, d.server, stats);
    r->floor_cpu = s.cpu, r->floor_server = s.server_cpu;
    stop(pid);
    std::system(("rm -rf " + dir).c_str());
}

void run_game(const display &d, round_result *r) {
    std::string dir = temp_dir(), stats = dir + "/stats";
    mkdir((dir + "/home").c_str(), 0700), mkdir((dir + "/run").c_str(), 0700);
    std::string game = setting("LEAN_GAME", LEAN_GAME);
    double started = now_s();
    // The game is started with -w from the archive's folder and given up to 30 s for its first
    // present.
    pid_t pid = spawn({game, "-w"}, video_env(d, dir, stats), setting("LEAN_WAD_DIR", LEAN_WAD_DIR), true);
    r->game_first_ms = wait_first_present(stats, started, 30);
    // The splash and the intro, up to the main menu (its parchment panel) at rest.
    if (d.name.empty()) sleep_s(8);
    else if (!wait_for_pixel(d, 400, 300, 251, 243, 229, 40)) std::fprintf(stderr, "the main menu did not show\n");
    if (!d.name.empty()) pointer_away(d);
    sleep_s(2);
    r->menu = measure(pid, d.server, stats);
    if (!d.name.empty()) {
        // Click points are in window coordinates; window_origin turns them into screen ones.
        click(d, 541, 279);   // New game
        sleep_s(2.5);
        click(d, 695, 540);   // Play, on the help before every game
        sleep_s(4);
        click(d, 435, 477);   // No more tips, on the first twist's help
        sleep_s(2);
        pointer_away(d);
        // The board's side panel shows its Hint button once no dialog covers it.
        r->board_reached = wait_for_pixel(d, 84, 173, 249, 236, 209, 10);
        if (!r->board_reached) std::fprintf(stderr, "the idle board did not show\n");
        sleep_s(2);
        r->board = measure(pid, d.server, stats);
        r->mem = read_memory(pid);
    } else {
        // Headless there are no clicks, so memory is read at the main menu.
        r->mem = read_memory(pid);
    }
    stop(pid);
    std::system(("rm -rf " + dir).c_str());
}

// Takes its own copy to sort; an even count averages the middle two, e.g. {3, 1, 2, 4} gives 2.5,
// and empty gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of one field over all rounds, picked out by field.
template <typename F> double median_of(const std::vector<round_result> &rounds, F field) {
    std::vector<double> v;
    for (const auto &r : rounds) v.push_back(field(r));
    return median(v);
}

// How long the engine takes to open and index the archive, the part of start-up the floor lacks.
double wad_load_ms() {
    // Five opens of the archive, only wad_open timed, and their median in milliseconds; -1 as soon
    // as one open fails.
    std::string path = setting("LEAN_WAD_DIR", LEAN_WAD_DIR) + "/data.wad";
    std::vector<double> v;
    for (int i = 0; i < 5; i++) {
        double t = now_s();
        wad_archive *wad = wad_open(path.c_str());
        v.push_back((now_s() - t) * 1000.0);
        if (!wad) return -1;
        wad_close(wad);
    }
    return median(v);
}

// The floor and ratio columns are printed only when floor is positive.
void line(const char *what, double game, double floor, const char *unit, const char *target) {
    if (floor > 0)
        std::printf("  %-34s %10.2f %s   floor %9.2f   ratio %6.2f   %s\n", what, game, unit, floor, game / floor, target);
    else
        std::printf("  %-34s %10.2f %s   %s\n", what, game, unit, target);
}

void BM_LeanAtRest(benchmark::State &state) {
    // LEAN_ROUNDS, default 3 and at least 1; a value that is not a number reads as 0 and so gives
    // 1.
    int rounds_wanted = std::max(1, std::atoi(setting("LEAN_ROUNDS", "3").c_str()));
    // One server serves every round and is stopped only after the last.
    display d = start_xvfb();
    std::vector<round_result> rounds;
    // Iterations(1) runs this loop body once, so every round happens within one iteration.
    for (auto _ : state) {
        for (int i = 0; i < rounds_wanted; i++) {
            round_result r;
            run_floor(d, &r);
            run_game(d, &r);
            std::fprintf(stderr, "round %d: floor %.0f ms %.2f %%, game %.0f ms, menu %.2f %%, board %.2f %% %.0f px/s\n",
                         i + 1, r.floor_first_ms, r.floor_cpu, r.game_first_ms, r.menu.cpu, r.board.cpu,
                         r.board.pixels_per_s);
            rounds.push_back(r);
        }
    }
    // The server is stopped before the archive timing, so that timing runs without it.
    stop(d.server);
    double wad_ms = wad_load_ms();
    double floor_first = median_of(rounds, [](auto &r) { return r.floor_first_ms; });
    double floor_cpu = median_of(rounds, [](auto &r) { return r.floor_cpu; });
    double floor_server = median_of(rounds, [](auto &r) { return r.floor_server; });
    double game_first = median_of(rounds, [](auto &r) { return r.game_first_ms; });
    double menu_cpu = median_of(rounds, [](auto &r) { return r.menu.cpu; });
    double board_cpu = median_of(rounds, [](auto &r) { return r.board.cpu; });
    // The last round alone supplies the memory and frame figures and decides whether the board
    // lines print.
    const round_result &last = rounds.back();
    bool board_everywhere = true;
    for (const auto &r : rounds) board_everywhere = board_everywhere && r.board_reached;
    if (!board_everywhere) std::printf("\nNot every round reached the idle board: its figures are not comparable\n");
    std::printf("\nLean at rest (%s, medians of %zu rounds of %.0f s stretches)\n",
                d.name.empty() ? "headless, dummy video" : ("Xvfb " + d.name).c_str(), rounds.size(), MEASURE_S);
    char target[128];
    // The start-up target is 1.5 x the floor's time plus the archive load, e.g. 120 ms and 30 ms
    // give 210 ms.
    std::snprintf(target, sizeof target, "target <= 1.5 x floor + archive load %.1f ms = %.1f ms", wad_ms,
                  1.5 * floor_first + wad_ms);
    line("start-up to first presented frame", game_first, floor_first, "ms", target);
    line("CPU, main menu at rest", menu_cpu, floor_cpu, "% ", "target <= 3 x floor and < 3 %");
    if (last.board_reached) line("CPU, idle board", board_cpu, floor_cpu, "% ", "target <= 3 x floor and < 3 %");
    line("X server CPU, main menu", median_of(rounds, [](auto &r) { return r.menu.server_cpu; }), floor_server, "% ", "");
    if (last.board_reached)
        line("X server CPU, idle board", median_of(rounds, [](auto &r) { return r.board.server_cpu; }), floor_server,
             "% ", "");
    // The reference is a full 800 x 600 window sent at 60 frames a second, 28,800,000 pixels per
    // second.
    line("pixels sent, main menu", median_of(rounds, [](auto &r) { return r.menu.pixels_per_s; }), 800.0 * 600 * 60,
         "px/s", "");
    if (last.board_reached)
        line("pixels sent, idle board", median_of(rounds, [](auto &r) { return r.board.pixels_per_s; }),
             800.0 * 600 * 60, "px/s", "");
    std::printf("  frames drawn: main menu %.1f/s (%.0f %% clipped to their rectangles), idle board %.1f/s (%.0f %%)\n",
                last.menu.frames_per_s, last.menu.clipped_share, last.board.frames_per_s, last.board.clipped_share);
    std::printf("  memory (%s, last round): resident %.1f MiB = anonymous %.1f + file-backed %.1f; [heap] %.1f MiB\n",
                last.board_reached ? "idle board" : "main menu", last.mem.rss, last.mem.anon, last.mem.file,
                last.mem.heap);
    std::printf("  GL libraries mapped: %s\n", last.mem.gl.empty() ? "none" : last.mem.gl.c_str());
    // Start-up as a share of its target; the max keeps the division off zero when both floor and
    // archive times are 0.
    state.counters["first_frame_ratio"] = game_first / std::max(1e-9, 1.5 * floor_first + wad_ms);
    state.counters["menu_cpu_pct"] = menu_cpu;
    state.counters["board_cpu_pct"] = board_cpu;
    state.counters["floor_cpu_pct"] = floor_cpu;
    state.counters["board_cpu_ratio"] = board_cpu / std::max(1e-9, floor_cpu);
    state.counters["rss_mib"] = last.mem.rss;
}

}  // namespace

// Run once, timed in wall time, reported in seconds.
BENCHMARK(BM_LeanAtRest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

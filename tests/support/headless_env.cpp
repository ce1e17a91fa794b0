// Every test program runs headless and never touches the user's files: SDL's dummy video and
// audio drivers unless the caller chose others (a developer may run a test against a real display
// by setting SDL_VIDEODRIVER), and the data and runtime folders in a fresh temporary folder, so
// preferences, scores and saved games of a real player are never read or written, and programs
// running side by side never share a temporary file. The game's texts are English.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct headless_env {
    std::string dir;
    pid_t owner = getpid();

    headless_env() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // English whatever the developer's locale, so the texts tests look for are the ones written;
        // a test of another language sets its own.
        setenv("LANGUAGE", "C", 1);
        char name[] = "/tmp/kfx-test-XXXXXX";
        if (!mkdtemp(name)) return;
        dir = name;
        setenv("XDG_DATA_HOME", name, 1);
        setenv("XDG_RUNTIME_DIR", name, 1);
        // GoogleTest's TempDir() too, so test programs running side by side never share a file.
        setenv("TEST_TMPDIR", name, 1);
    }
    // Death tests' children leave through exit() too; only the process that made the folder
    // removes it.
    ~headless_env() {
        std::error_code ignored;
        if (!dir.empty() && getpid() == owner) std::filesystem::remove_all(dir, ignored);
    }
} const headless;

}  // namespace

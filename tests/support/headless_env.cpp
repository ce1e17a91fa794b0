// Every test program runs headless: SDL's dummy video and audio drivers unless the caller chose
// others (a developer may run a test against a real display by setting SDL_VIDEODRIVER).
#include <cstdlib>

namespace {

struct headless_env {
    headless_env() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
} const headless;

}  // namespace

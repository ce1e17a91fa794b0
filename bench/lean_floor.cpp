// lean_floor: the floor the lean-at-rest benchmark measures the game against. A plain SDL program
// that opens an 800 x 600 window, draws it once and then presents the unchanged window surface 60
// times a second through the same path as the engine (no framebuffer acceleration, no bus launched
// where the session has none), polling events.
#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace {

uint64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// The same stamp the engine writes when KFX_STATS_FILE is set: the time of the first present.
void stamp_first_present(uint64_t when) {
    const char *path = std::getenv("KFX_STATS_FILE");
    if (!path || !*path) return;
    FILE *f = std::fopen(path, "w");
    if (!f) return;
    std::fprintf(f, "first_present_ns %llu\n", static_cast<unsigned long long>(when));
    std::fclose(f);
}

// The engine's start-up tells a session without a message bus that it has none, so that SDL's
// D-Bus library does not fork to launch one; the floor starts SDL the same way.
void no_bus_autolaunch() {
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && address[0]) return;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0]) {
        struct stat st;
        if (stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace

int main() {
    no_bus_autolaunch();
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "lean_floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window *window = SDL_CreateWindow("lean floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800, 600, 0);
    SDL_Surface *surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface) {
        std::fprintf(stderr, "lean_floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 40, 30, 80));
    SDL_UpdateWindowSurface(window);
    stamp_first_present(monotonic_ns());
    const uint64_t period_ns = 1000000000u / 60;
    uint64_t next = monotonic_ns() + period_ns;
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) {
                SDL_Quit();
                return 0;
            }
        }
        SDL_UpdateWindowSurface(window);
        uint64_t now = monotonic_ns();
        if (next > now) SDL_Delay(static_cast<uint32_t>((next - now) / 1000000u));
        next += period_ns;
        if (next + period_ns < monotonic_ns()) next = monotonic_ns() + period_ns;
    }
}

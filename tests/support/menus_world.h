// The menus' small world: the game screen's test script together with small stand-ins of every menu
// and dialog movie (knobs and toggles as mouse actions, the high-score rows and game-over labels as
// display-texts), loaded once, and the files and dialog state cleared between tests.
#pragma once
#include <cstdio>
#include <string>

#include "kfx_mem.h"
#include "screen_world.h"
#include "tavro_files.h"
#include "tavro_menus.h"

namespace menus_test {

// The game reaches the end of a game through a weak declaration until the lead links it for good;
// naming its continue here links the game-over module into the test, as the game will.
[[gnu::used]] inline void (*const game_over_link)() = tavro_game_over_continue;

// The game screen's world, which holds the dialogs.
inline std::string script() { return screen_test::script(); }

inline void load_movies_once() { screen_test::load_script_once(script(), "the menus' test script"); }

using screen_test::remove_file;

// The bytes of one of the game's files, empty when it does not exist.
inline std::string read_file(const char *name) {
    std::string bytes;
    char *path = tavro_file_path(name);
    if (FILE *f = path ? std::fopen(path, "rb") : nullptr) {
        for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(c));
        std::fclose(f);
    }
    mem_free(path);
    return bytes;
}

inline bool file_exists(const char *name) {
    char *path = tavro_file_path(name);
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (f) std::fclose(f);
    mem_free(path);
    return f != nullptr;
}

// The game screen's reset clears the dialogs and the files as well.
inline void reset_world() { screen_test::reset_world(); }

}  // namespace menus_test

// The levels tests' world: the game screen's test script with the level scenery, a side panel that
// holds a hint button and the online score icon, loaded once into the movie registry.
#pragma once
#include "screen_world.h"

namespace levels_test {

inline std::string script() {
    // The game screen's script carries the scenery.
    std::string s = screen_test::script();
    s += R"(
parallel Test-Hint-Panel {
  mouse-action %Hint-Button { -pos (150, 300) -rect (30, 30)
    fill-rect { -rect (30, 30) } fill-rect { -rect (30, 30) } fill-rect { -rect (30, 30) }
    fill-rect { -rect (30, 30) } fill-rect { -rect (30, 30) }
    fill-rect { -rect (30, 30) } fill-rect { -rect (30, 30) } fill-rect { -rect (30, 30) }
    fill-rect { -rect (30, 30) } fill-rect { -rect (30, 30) } } }
)";
    return s;
}

inline void load_movies_once() { screen_test::load_script_once(script(), "the levels' test script"); }

}  // namespace levels_test

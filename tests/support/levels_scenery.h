// Small stand-ins of the level scenery the game screen shows: the ten backgrounds, the transition
// container whose six cargo entries the game fills with the layers of the scenery being left and
// of the new one, those layers for the ten designs, and the mascot's pose during a transition.
#pragma once
#include <string>

namespace levels_test {

// The transition's layers last 400 ms inside a container of 600 ms; the backgrounds never end.
inline std::string scenery_script() {
    std::string s = R"(
fill-rect Tavro-Level-Trans { -rect (5, 5) }
parallel Level_Trans { cargo { $.fg_a $.fg_b $.bg_a $.bg_b $.tree_a $.tree_b }
  delay { -dur 600 } $.bg_a $.bg_b $.tree_a $.tree_b $.fg_a $.fg_b }
)";
    for (const char *entry : {".fg_a", ".fg_b", ".bg_a", ".bg_b", ".tree_a", ".tree_b"})
        s += std::string("delay ") + entry + " { -dur 1 }\n";
    for (int d = 1; d <= 10; d++) {
        std::string n = std::to_string(d);
        s += "fill-rect Level" + n + "_background { -rect (800, 600) -z 900 }\n";
        for (const char *layer : {"fg", "bg", "tree"})
            s += std::string("fill-rect .l") + layer + n + " { -rect (800, 100) -dur 400 }\n";
    }
    return s;
}

}  // namespace levels_test

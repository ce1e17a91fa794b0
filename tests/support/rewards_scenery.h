// The test script's super-tile, logo, bonus and level-up movies: each announces itself with a report of
// its own name and sends the reports the real content sends. Part of the board's test script.
#pragma once
#include <string>

namespace rewards_test {

// Logo sockets along y = 500 from x = 40, 30 apart. What the game holds in a slot never ends: a
// parallel ends with its finite children, so the held movies are sequences ending in a display.
inline std::string rewards_script() {
    std::string s = R"(
sequence Tavro-M5 { report { -cmd Tavro-M5 } delay { -dur 100 } report { -cmd super-tile-build-done } delay { -dur 100 } }
sequence Supertile-Drop { fill-rect { -rect (40, 40) -dur 50 } fill-rect { -rect (40, 40) } }
sequence Supertile-Explode-Good { report { -cmd Supertile-Explode-Good } delay { -dur 100 } }
sequence Audio-Super-Tile-Placed { report { -cmd Audio-Super-Tile-Placed } delay { -dur 10 } }
sequence Audio-Golden-Tiles { report { -cmd Audio-Golden-Tiles } delay { -dur 10 } }
sequence Audio-Changeout-Tiles { report { -cmd Audio-Changeout-Tiles } delay { -dur 10 } }
delay .llcargo { -dur 1 }
sequence Logo-Letter-Tween { cargo { $.llcargo } tween-linear { -abs true -from (0, 0) -to (0, 0) -dur 300 $.llcargo } report { -cmd give-letter } }
sequence Eliminate-Logo-Letters { report { -cmd Eliminate-Logo-Letters } delay { -dur 400 } report { -cmd begin-golden-tiles } }
sequence Bonus-Sign { report { -cmd Bonus-Sign } fill-rect { -rect (100, 20) } }
sequence Bonus-Go { report { -cmd Bonus-Go } delay { -dur 500 } report { -cmd begin-bonus-round } delay { -dur 100 } }
sequence Level-Up { report { -cmd Level-Up } delay { -dur 200 } report { -cmd begin-level-up-changeout }
  delay { -dur 3500 } report { -cmd begin-level-up } }
)";
    for (int n = 1; n <= 6; n++) {
        std::string k = std::to_string(n);
        s += "fill-rect .logo-" + k + " { -pos (" + std::to_string(10 + 30 * n) + ", 500) -rect (0, 0) }\n";
        s += "fill-rect Logo-Letter-" + k + " { -rect (20, 20) }\n";
        if (n < 6)
            s += "sequence Logo-" + k + " { report { -cmd Logo-" + k + " } fill-rect { -rect (20, 20) } }\n";
        else
            s += "sequence Logo-6 { report { -cmd Logo-6 } delay { -dur 200 } report { -cmd request-eliminate-logo } "
                 "fill-rect { -rect (20, 20) } }\n";
    }
    for (int k = 0; k < 8; k++) {
        std::string c = std::to_string(k);
        s += "sequence Tavro-Throw-Super-Tile-" + c + " { report { -cmd Tavro-Throw-Super-Tile-" + c +
             " } delay { -dur 300 } report { -cmd done-toss-" + c + " } delay { -dur 100 } }\n";
    }
    return s;
}

}  // namespace rewards_test

// Small stand-ins of the hint and context-help movies for the game's tests: the hint button with
// its two sets, the marks and bursts that announce themselves, and help panels whose plate is a
// fill-rect of known size with Continue, "don't show" and a sheen that sends "ctx-help-down".
#pragma once
#include <string>

namespace hints_test {

// Every panel's plate, authored for a cell in row -1: top-left (326, 126), 420 x 210.
constexpr float PLATE_X = 326, PLATE_Y = 126, PLATE_W = 420, PLATE_H = 210;

inline constexpr const char *CORNERS[4] = {"NW", "NE", "SW", "SE"};

inline std::string hints_script() {
    std::string s = R"(
mouse-action %Hint-Button { -monad true -auto-toggle false -pos (84, 175) -rect (124, 34)
  fill-rect { -rect (124, 34) } fill-rect { -rect (124, 34) } fill-rect { -rect (124, 34) }
  sequence { report { -cmd hint-button-clicked } fill-rect { -rect (124, 34) } } fill-rect { -rect (124, 34) }
  fill-rect { -rect (124, 34) } fill-rect { -rect (124, 34) } fill-rect { -rect (124, 34) }
  fill-rect { -rect (124, 34) } fill-rect { -rect (124, 34) } }
tween-bezier %Hint-Path-To-Tile { -from (84, 175) -dur 200 -control-points #v2 ((50, -40) (150, -40) (200, 0))
  fill-rect { -rect (6, 6) } }
mouse-action Ctx-Help-First-Move-Sheen { -rect (52, 52)
  fill-rect { -rect (52, 52) } fill-rect { -rect (52, 52) }
  sequence { report { -cmd ctx-help-down } fill-rect { -rect (52, 52) } }
  fill-rect { -rect (52, 52) } fill-rect { -rect (52, 52) } }
display-text Help-Plain-Text { -text "Well done" $Test-Font }
)";
    for (const char *name : {"Panel-Hints-Cover-Roll", "Panel-Hints-Uncover", "Hint-Mask", "Hint-Explode-On-Tiles", "Ctx-Help-Hint"})
        s += std::string("sequence ") + name + " { report { -cmd " + name + " } delay { -dur 100 } }\n";
    // The arrows tell themselves apart by their width: 10 + their place in CORNERS.
    for (int i = 0; i < 4; i++)
        s += std::string("fill-rect CHFM-Arrow-") + CORNERS[i] + " { -rect (" + std::to_string(10 + i) + ", 10) }\n";
    auto panel = [&s](const std::string &name, const std::string &text) {
        s += "parallel " + name + " { fill-rect { -topleft true -pos (326, 126) -rect (420, 210) } " + text +
             " mouse-action { -pos (450, 300) -rect (100, 30) fill-rect { -rect (100, 30) } fill-rect { -rect (100, 30) } "
             "fill-rect { -rect (100, 30) } sequence { report { -cmd ctx-help-continue } fill-rect { -rect (100, 30) } } "
             "fill-rect { -rect (100, 30) } } }\n";
    };
    for (int n = 0; n < 3; n++) {
        std::string k = std::to_string(n);
        panel("Ctx-Help-On-Move-" + k, "display-text %CHFM-Text-" + k + " { -text \"Drag it XXX, then XXX\" $Test-Font }");
        panel("Ctx-Help-On-Vaporize-" + k, "$Help-Plain-Text");
    }
    panel("Ctx-Help-Earned-Supertile", "$Help-Plain-Text");
    panel("Ctx-Help-Placed-Supertile", "$Help-Plain-Text");
    return s;
}

}  // namespace hints_test

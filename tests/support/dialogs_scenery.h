// Small stand-ins of every menu and dialog movie for the game's tests: knobs and toggles as mouse
// actions, the high-score rows and game-over labels as display-texts, closing animations that
// announce themselves. They use the test font of the board's test script.
#pragma once
#include <string>

namespace menus_test {

// Slider tracks run from x 200 to x 600; the music knob rests on y 250, the effects knob on y 350.
constexpr float TRACK_MIN = 200, TRACK_MAX = 600, MUSIC_Y = 250, EFFECTS_Y = 350;

// A mouse action with one set of five states whose pressed and released children send commands.
inline std::string knob(const std::string &name, float y, const std::string &grab, const std::string &release) {
    return "mouse-action " + name + " { -pos (200, " + std::to_string(static_cast<int>(y)) +
           ") -rect (20, 20) fill-rect { -rect (20, 20) } fill-rect { -rect (20, 20) } "
           "sequence { report { -cmd " + grab + " } fill-rect { -rect (20, 20) } } "
           "sequence { report { -cmd " + release + " } delay { -dur 10 } } fill-rect { -rect (20, 20) } }";
}

// A two-set toggle that sends its command from both sets.
inline std::string toggle(const std::string &name, const std::string &attributes, const std::string &command) {
    std::string s = "mouse-action " + name + " { " + attributes + " -rect (20, 20)";
    for (int set = 0; set < 2; set++)
        s += " fill-rect { -rect (20, 20) } fill-rect { -rect (20, 20) } fill-rect { -rect (20, 20) }"
             " sequence { report { -cmd " + command + " } delay { -dur 10 } } fill-rect { -rect (20, 20) }";
    return s + " }";
}

// Closing and opening animations announce themselves and last about 100 ms; dialogs stay until
// closed. The announcement waits a moment: a movie started by a command starts during the report
// pass, and what it reported at once would be cleared with that pass's list.
inline std::string dialog_script() {
    std::string s;
    auto add = [&s](const std::string &line) { s += line + "\n"; };
    auto closing = [&add](const std::string &name) {
        add("sequence " + name + " { delay { -dur 1 } report { -cmd " + name + " } delay { -dur 100 } }");
    };
    for (const char *dialog : {"MainMenu", "MainBack", "NewGameDialog", "ResumeGameDialog", "ResumeGameDialog-Covered",
                               "Tavro-Go-HS", "Tavro-HS-To-At-Ease"})
        add(std::string("fill-rect ") + dialog + " { -pos (400, 300) -rect (300, 200) }");
    for (const char *name : {"MainMenu-Up", "MainBack-Up", "Options-Dialog-Up", "Pause-Screen-Up", "ResumeGameDialog-Down",
                             "ResumeGameDialog-Up", "Audio-Button", "Hide-All-Tiles", "Credits", "Game-Over-Dialog-Down",
                             "Game-Over-Dialog-Up"})
        closing(name);
    add("parallel NewGameDialogUP { delay { -dur 100 } }");
    add("parallel Options-Dialog { fill-rect { -pos (400, 300) -rect (500, 300) } " +
        knob("%Music-Slider", MUSIC_Y, "music-slider-grab", "music-slider-release") + " " +
        knob("%Effects-Slider", EFFECTS_Y, "effects-slider-grab", "effects-slider-release") + " " +
        toggle("%Fullscreen-Toggle", "-pos (650, 250)", "toggle-fullscreen") + " " +
        toggle("%Help-Toggle", "-pos (650, 350)", "toggle-help") + " }");
    add("fill-rect %Music-Slider-Params { -pos (200, 250) -rect (600, 10) }");
    add("fill-rect %Effects-Slider-Params { -pos (200, 350) -rect (600, 10) }");
    add("sequence Pause-Screen { delay { -dur 100 } report { -cmd set-passive-mode/pause } fill-rect { -rect (800, 600) } }");
    // The help's toggle is one shared instance, shown through a reference.
    add(toggle("%HelpAtStart-Toggle", "-monad true -pos (650, 500)", "toggle-HelpAtStart"));
    add("parallel HelpMain { fill-rect { -pos (400, 300) -rect (500, 400) } $%HelpAtStart-Toggle }");
    std::string rows;
    for (int i = 0; i < 5; i++)
        for (const char *field : {"Name", "Score"})
            rows += " display-text %HS-" + std::string(field) + "-" + std::to_string(i) + " { -text \"-\" $Test-Font }";
    add("parallel %HS-Names-And-Scores {" + rows + " }");
    add("parallel HighScoresDialog { cargo { $%HS-Names-And-Scores } fill-rect { -rect (400, 400) } $%HS-Names-And-Scores }");
    for (const char *name : {"HighScoresEndGame-Up", "HighScoresDialog-Up"})
        add("sequence " + std::string(name) + " { cargo { $%HS-Names-And-Scores } delay { -dur 1 } report { -cmd " + name +
            " } parallel { delay { -dur 100 } $%HS-Names-And-Scores } }");
    for (const char *label : {"%GO-Tiles", "%GO-Time", "%GO-BScore", "%GO-STiles", "%GO-Score"})
        add("display-text " + std::string(label) + " { -monad true -text \"\" $Test-Font }");
    add("parallel Game-Over-Dialog { fill-rect { -rect (400, 300) } $%GO-Tiles $%GO-Time $%GO-BScore $%GO-STiles $%GO-Score }");
    add("sequence Game-Over-Sequence { delay { -dur 200 } report { -cmd Game-Over-Sequence } delay { -dur 100 } }");
    return s;
}

}  // namespace menus_test

// The game screen's content in the build's data.wad, played by the engine on a virtual clock:
// the layout the board reads, the movies the game waits for (they must end, or input stays
// locked) and those it holds (they must never end, or they vanish), the reports it relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "content_world.h"

namespace {

using namespace content_world;

class GameContent : public ContentWorld {};

TEST_F(GameContent, BoardLayoutMatchesTheBackdrop) {
    kfx_node *grid = kfx_methods->find_movie("%Grid-Params");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->kind, NODE_FILL_RECT);
    EXPECT_EQ(grid->motion.start_pos.x, 320);
    EXPECT_EQ(grid->motion.start_pos.y, 120);
    EXPECT_EQ(grid->size.x, 52);  // tile size
    EXPECT_EQ(grid->size.y, 4);   // gap

    kfx_node *drag = kfx_methods->find_movie("%Grid-Drag-Area");
    ASSERT_NE(drag, nullptr);
    ASSERT_EQ(drag->kind, NODE_FILL_RECT);
    // The whole board (320..764) lies inside the drag area.
    EXPECT_LE(drag->motion.start_pos.x, 320);
    EXPECT_GE(drag->motion.start_pos.x + drag->size.x, 764);
    EXPECT_LE(drag->motion.start_pos.y, 120);
    EXPECT_GE(drag->motion.start_pos.y + drag->size.y, 564);

    kfx_node *meter = kfx_methods->find_movie("%Bonus-Meter");
    ASSERT_NE(meter, nullptr);
    ASSERT_EQ(meter->kind, NODE_FILL_RECT);
    EXPECT_GE(static_cast<int>(meter->size.x), 1);

    kfx_node *delay = kfx_methods->find_movie("%Twist-Delay");
    ASSERT_NE(delay, nullptr);
    ASSERT_EQ(delay->kind, NODE_DELAY);
    EXPECT_GE(delay->duration, 20u);
    EXPECT_LE(delay->duration, 80u);
}

// Every fall carries its cargo from d cells above down to the cell: the path's start is d pitches
// up and its segments add up to exactly that distance.
TEST_F(GameContent, FallsCarryTheirCargoIntoTheCell) {
    for (int d = 1; d <= 8; d++) {
        std::string name = "Fall_" + std::to_string(d);
        kfx_node *fall = kfx_methods->find_movie(name.c_str());
        ASSERT_NE(fall, nullptr) << name;
        EXPECT_TRUE(has_cargo_entry(fall, "fall_cargo")) << name;
        kfx_node *path = movie_find_kind_in(fall, NODE_TWEEN_BEZIER);
        ASSERT_NE(path, nullptr) << name;
        EXPECT_FLOAT_EQ(path->motion.start_pos.y, -56.0f * d) << name;
        float y = 0;
        for (uint32_t i = 0; i < path->segments.count; i++)
            y += static_cast<const kfx_bezier_segment *>(vec_rec(&path->segments, i, sizeof(kfx_bezier_segment)))->end.y;
        EXPECT_NEAR(y, 56.0f * d, 0.5f) << name;
        bool shows_cargo = false;
        std::set<const kfx_node *> seen;
        walk(path, seen, [&](kfx_node *n) {
            if (n->kind == NODE_REFERENCE && n->name && std::strcmp(n->name, "fall_cargo") == 0) shows_cargo = true;
        });
        EXPECT_TRUE(shows_cargo) << name;
    }
    kfx_node *rising = kfx_methods->find_movie("Rising-Score");
    ASSERT_NE(rising, nullptr);
    EXPECT_TRUE(has_cargo_entry(rising, "RScore-Text"));
    for (const char *text : {"RScore-Text", "RScore-Yellow-Text", "Score-Text", "Score-Text-Negative"}) {
        kfx_node *n = kfx_methods->find_movie(text);
        ASSERT_NE(n, nullptr) << text;
        EXPECT_EQ(n->kind, NODE_DISPLAY_TEXT) << text;
    }
}

// What the game plays and waits for ends in good time and sends what it must; a blocking
// movie that never ended would keep the board locked.
TEST_F(GameContent, AwaitedMoviesEndAndReport) {
    struct expectation {
        std::string name;
        uint32_t within_ms;
        std::vector<std::string> reports;
    };
    std::vector<expectation> table = {
        {"Closer", 600, {}}, {"Supertile-Explode-Bad", 800, {}}, {"Rising-Score", 1500, {}},
        {"Door-Top-Cover", 3000, {}}, {"Tavro-M3", 1500, {}}, {"Tavro-M4", 1800, {}},
        {"Panel_Menu_Out", 800, {}}, {"Panel_Blank_Out", 800, {}}, {"Panel_Main_Out", 800, {}},
        {"Cover-Hints-During-Roll-Out", 800, {}}, {"Cover-Hints-During-Roll-In", 1200, {}},
        {"Panel-Hints-Cover-Roll", 500, {}}, {"Panel-Hints-Uncover", 500, {}},
        {"Match-2", 2000, {}},
    };
    for (int n = 3; n <= 8; n++) table.push_back({"Match-" + std::to_string(n), 2000, {"show-debris"}});
    for (int k = 0; k <= 7; k++)
        table.push_back({"Tavro-Throw-Super-Tile-" + std::to_string(k), 2000, {"done-toss-" + std::to_string(k)}});
    table.push_back({"Supertile-Explode-Good", 800, {}});
    for (int c = 1; c <= 3; c++) table.push_back({"Tavro-C" + std::to_string(c), 3500, {}});
    table.push_back({"Tavro-C4", 3500, {"show-debris"}});
    table.push_back({"Tavro-C5", 3500, {"show-debris", "show-debris"}});
    for (int d = 1; d <= 8; d++) table.push_back({"Fall_" + std::to_string(d), 1000, {}});
    for (int l = 1; l <= 10; l++) {
        char name[16];
        std::snprintf(name, sizeof name, "L%02ddebris", l);
        table.push_back({name, 3000, {}});
    }
    for (char letter : std::string("UDLR"))
        for (int k = 0; k <= 4; k++) table.push_back({std::string("TW_") + letter + char('0' + k), 60, {}});

    for (const expectation &e : table) {
        ASSERT_NE(kfx_methods->find_movie(e.name.c_str()), nullptr) << e.name;
        played p = run(e.name.c_str(), e.within_ms + 2000);
        EXPECT_TRUE(p.finished) << e.name << " never ended";
        EXPECT_LE(p.finished_at, e.within_ms) << e.name;
        EXPECT_EQ(p.reports, e.reports) << e.name;
    }
}

// What the game holds in a slot never ends by itself: a finished pose, panel or tile decoration
// would no longer be drawn.
TEST_F(GameContent, HeldMoviesNeverEnd) {
    const char *held[] = {"Arr", "Arr_U", "Arr_D", "Arr_L", "Arr_R", "Sel-Mask", "Supertile", "Supertile-Drop",
                          "Tavro-At-Ease", "Tavro-Squat", "Panel_Menu", "Panel_Blank", "Panel_Main",
                          "Score-Text", "Score-Text-Negative", "%Mute-Button", "%Hint-Button",
                          "audioButton", "muteButton"};
    for (const char *name : held) {
        kfx_node *def = kfx_methods->find_movie(name);
        ASSERT_NE(def, nullptr) << name;
        EXPECT_TRUE(node_is_endless(def)) << name;
        played p = run(name, 3000);
        EXPECT_FALSE(p.finished) << name << " ended at " << p.finished_at;
        EXPECT_TRUE(p.reports.empty()) << name;
    }
    // Every tile look of every set past the normal one, and the numbered tile: child 0 is the
    // square the game colours, child 1 the place of the digit, and the digits themselves.
    for (int set = 1; set <= 12; set++)
        for (int colour = 1; colour <= 7; colour++) {
            std::string name = "TB" + std::to_string(set) + "_" + std::to_string(colour);
            kfx_node *look = kfx_methods->find_movie(name.c_str());
            ASSERT_NE(look, nullptr) << name;
            EXPECT_TRUE(node_is_endless(look)) << name;
        }
    kfx_node *numbered = kfx_methods->find_movie("3-Layer-Burrito-Tile");
    ASSERT_NE(numbered, nullptr);
    ASSERT_GE(kfx_node_children(numbered)->count, 3u);
    EXPECT_EQ(child(numbered, 0)->kind, NODE_FILL_RECT);
    for (const char *word : {"White", "Black"})
        for (int colour = 1; colour <= 7; colour++) {
            std::string name = std::string("TNum-") + word + "-" + std::to_string(colour);
            ASSERT_NE(kfx_methods->find_movie(name.c_str()), nullptr) << name;
            EXPECT_TRUE(node_is_endless(kfx_methods->find_movie(name.c_str()))) << name;
        }

    // The super-tile pose reports its build once and then holds the tile until the throw.
    played m5 = run("Tavro-M5", 4000);
    EXPECT_FALSE(m5.finished);
    EXPECT_EQ(m5.reports, std::vector<std::string>{"super-tile-build-done"});
}

// The side panel's buttons send the game's commands, and the sound button's released looks say
// what the player chose: with auto-toggle the click switches the set first, so set 1 (muted)
// reports "audio-off" and set 0 "audio-on".
TEST_F(GameContent, PanelButtonsSendTheGamesCommands) {
    kfx_node *panel = kfx_methods->find_movie("Panel_Menu");
    ASSERT_NE(panel, nullptr);
    std::vector<std::string> sent = reports_in(panel);
    for (const char *cmd : {"pause-button-clicked", "newgame-button-clicked", "help-button-clicked",
                            "main-menu-button-clicked", "hint-button-clicked", "audio-on", "audio-off"})
        EXPECT_NE(std::find(sent.begin(), sent.end(), cmd), sent.end()) << cmd;

    kfx_node *in_hack = movie_find_in(panel, "%Mute-Rollin-Hack");
    ASSERT_NE(in_hack, nullptr);
    EXPECT_GE(kfx_node_children(in_hack)->count, 2u);
    kfx_node *out_hack = movie_find_in(kfx_methods->find_movie("Panel_Menu_Out"), "%Mute-Rollout-Hack");
    ASSERT_NE(out_hack, nullptr);
    EXPECT_GE(kfx_node_children(out_hack)->count, 2u);

    kfx_node *mute = kfx_methods->find_movie("%Mute-Button");
    ASSERT_NE(mute, nullptr);
    ASSERT_EQ(mute->kind, NODE_MOUSE_ACTION);
    EXPECT_NE(mute->auto_toggle, 0);
    EXPECT_EQ(reports_in(child(mute, 3)), std::vector<std::string>{"audio-on"});
    EXPECT_EQ(reports_in(child(mute, 8)), std::vector<std::string>{"audio-off"});

    kfx_node *hint = kfx_methods->find_movie("%Hint-Button");
    ASSERT_NE(hint, nullptr);
    ASSERT_EQ(hint->kind, NODE_MOUSE_ACTION);
    EXPECT_EQ(hint->auto_toggle, 0);
    EXPECT_EQ(reports_in(child(hint, 3)), std::vector<std::string>{"hint-button-clicked"});
    for (uint32_t i = 5; i < 10; i++) EXPECT_TRUE(reports_in(child(hint, i)).empty()) << "covered look " << i;
}

}  // namespace

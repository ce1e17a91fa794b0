// The menus' and dialogs' content in the build's data.wad, played by the engine on a virtual clock:
// the dialogs the game holds never end, their closing animations do, every command the game waits
// for comes from a button's click (or, for the pause, from the movie itself), and the options'
// knobs, tracks and switches are laid out the way the game reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "content_world.h"
#include "kfx_clone.h"

namespace {

using namespace content_world;

class MenusContent : public ContentWorld {};


// Where in a tree each report is sent from: 2 inside a mouse-action's pressed child, 3 inside a
// released child, -1 anywhere else (it would be sent as soon as that part plays).
using report_roles = std::map<std::string, std::set<int>>;

void collect_roles(kfx_node *node, int role, std::set<const kfx_node *> &seen, report_roles &roles) {
    if (!node || !seen.insert(node).second) return;
    if (node->kind == NODE_REPORT && node->command) roles[node->command].insert(role);
    if (node->kind == NODE_REFERENCE) collect_roles(node->target, role, seen, roles);
    if (node->kind == NODE_BOX) collect_roles(node->child, role, seen, roles);
    const vec *children = kfx_node_children(node);
    if (!children || node->kind == NODE_GLYPH_SET) return;
    for (uint32_t i = 0; i < children->count; i++) {
        int state = static_cast<int>(i % 5);
        int inner = node->kind == NODE_MOUSE_ACTION && (state == 2 || state == 3) ? state : role;
        collect_roles(vec_at<kfx_node>(children, i), inner, seen, roles);
    }
}

report_roles roles_in(const char *name) {
    report_roles roles;
    std::set<const kfx_node *> seen;
    collect_roles(movie(name), -1, seen, roles);
    return roles;
}

// Steps an instance on its own clock until it has finished or limit ms have passed; returns the
// time it finished at, or limit + 1.
uint32_t play_instance(kfx_node *instance, uint32_t limit) {
    kfx_frame_context clock = kfx_game.real_clock;
    uint32_t start = clock.now;
    node_start(instance, &clock);
    for (uint32_t t = 0; t <= limit; t += STEP_MS) {
        clock.now = start + t;
        node_update(instance, &clock);
        fork_list_update(&clock);
        kfx_reap_instances(&fork_list);
        if (node_is_finished(instance)) return t;
    }
    return limit + 1;
}

// What the game holds stays up until the game takes it down; what it plays on closing (or waits
// for) ends by itself, soon.
TEST_F(MenusContent, HeldDialogsStayAndClosingsEnd) {
    const char *held[] = {"MainMenu", "MainBack", "Options-Dialog", "NewGameDialog", "ResumeGameDialog",
                          "ResumeGameDialog-Covered", "Pause-Screen"};
    for (const char *name : held) {
        ASSERT_NE(movie(name), nullptr);
        EXPECT_TRUE(node_is_endless(movie(name))) << name;
        played p = run(name, 3000);
        EXPECT_FALSE(p.finished) << name << " ended at " << p.finished_at;
        // Nothing is sent by just showing a dialog, except the pause's call to sleep.
        std::vector<std::string> expected;
        if (std::strcmp(name, "Pause-Screen") == 0) expected = {"set-passive-mode/pause"};
        EXPECT_EQ(p.reports, expected) << name;
    }

    struct closing {
        const char *name;
        uint32_t within_ms;
    };
    const closing closings[] = {{"MainMenu-Up", 600},       {"MainBack-Up", 600},
                                {"Options-Dialog-Up", 600}, {"Pause-Screen-Up", 600},
                                {"NewGameDialogUP", 600},   {"Hide-All-Tiles", 800},
                                {"ResumeGameDialog-Down", 700}, {"ResumeGameDialog-Up", 600},
                                {"Credits", 7000}};
    for (const closing &c : closings) {
        ASSERT_NE(movie(c.name), nullptr);
        played p = run(c.name, c.within_ms + 3000);
        EXPECT_TRUE(p.finished) << c.name << " never ended";
        EXPECT_LE(p.finished_at, c.within_ms) << c.name;
        EXPECT_TRUE(p.reports.empty()) << c.name;
    }
    // The credits stay long enough to be read.
    EXPECT_GE(run("Credits", 10000).finished_at, 4000u);
}

// The game builds two groups of its own around these movies: on a confirmed new game it adds
// "Hide-All-Tiles" to the question's closing, which must still end; after "No" to the resume
// question it pairs "ResumeGameDialog-Covered" with the main menu, which must never end.
TEST_F(MenusContent, GameBuiltGroupsBehave) {
    kfx_node *up = movie("NewGameDialogUP");
    ASSERT_NE(up, nullptr);
    ASSERT_EQ(up->kind, NODE_PARALLEL);
    kfx_node *closing = kfx_instantiate(up);
    kfx_node_add_child(closing, kfx_instantiate(movie("Hide-All-Tiles")));
    uint32_t ended = play_instance(closing, 3000);
    EXPECT_LE(ended, 900u) << "the new-game closing with the hidden board never ended";
    kfx_node_release(closing);

    kfx_node *menu = kfx_new_parallel(0, 0, 0, kfx_instantiate(movie("ResumeGameDialog-Covered")),
                                      kfx_instantiate(movie("MainMenu")), nullptr);
    EXPECT_GT(play_instance(menu, 4000), 4000u) << "the main menu under the resume question's exit ended";
    kfx_node_release(menu);
}

// Every command the game waits for is sent by a click on a button (a mouse-action's released
// child), the knobs' grabs by their pressed child, and nothing else in a dialog sends anything.
TEST_F(MenusContent, CommandsComeFromTheButtons) {
    const std::vector<std::string> main_menu = {"newgame/mainmenu",   "daily/mainmenu",         "highscores/mainmenu",
                                                "options/mainmenu",   "url-button-clicked",     "updates-button-clicked",
                                                "quit/mainmenu"};
    std::vector<std::string> main_back = main_menu;
    main_back.push_back("backtogame/mainmenu");
    struct expectation {
        const char *name;
        std::vector<std::string> released, pressed;
    };
    const expectation table[] = {
        {"MainMenu", main_menu, {}},
        {"MainBack", main_back, {}},
        {"Options-Dialog",
         {"accept/options", "toggle-fullscreen", "toggle-help", "toggle-reduced-motion", "music-slider-release",
          "effects-slider-release", "language/options"},
         {"music-slider-grab", "effects-slider-grab"}},
        {"NewGameDialog", {"newgame/newgame", "newgame/cancel"}, {}},
        {"ResumeGameDialog", {"yes-resume-game", "no-resume-game"}, {}},
        {"Daily_Panel", {"daily_practice", "daily_watch", "daily_menu"}, {}},
        {"Daily_Leave_Dlg", {"daily_leave/yes", "daily_leave/no"}, {}},
    };
    for (const expectation &e : table) {
        report_roles roles = roles_in(e.name);
        std::set<std::string> expected;
        for (const std::string &cmd : e.released) {
            EXPECT_EQ(roles[cmd], std::set<int>{3}) << e.name << ": " << cmd;
            expected.insert(cmd);
        }
        for (const std::string &cmd : e.pressed) {
            EXPECT_EQ(roles[cmd], std::set<int>{2}) << e.name << ": " << cmd;
            expected.insert(cmd);
        }
        for (const auto &[cmd, where] : roles) EXPECT_TRUE(expected.count(cmd)) << e.name << " also sends " << cmd;
    }
    // No game runs behind the plain main menu, so it has no way back to one.
    EXPECT_EQ(roles_in("MainMenu").count("backtogame/mainmenu"), 0u);
    EXPECT_EQ(roles_in("Pause-Screen"), (report_roles{{"set-passive-mode/pause", {-1}}}));
}

// The game reads the knobs' tracks from the two fill-rects and moves the knobs in view
// coordinates, so every parent of a knob in the options lies at (0, 0) once the plate rests.
TEST_F(MenusContent, SlidersMatchTheirTracks) {
    kfx_node *options = movie("Options-Dialog");
    ASSERT_NE(options, nullptr);
    const char *const sliders[][2] = {{"%Music-Slider", "%Music-Slider-Params"},
                                      {"%Effects-Slider", "%Effects-Slider-Params"}};
    for (const auto &pair : sliders) {
        kfx_node *knob = movie(pair[0]), *params = movie(pair[1]);
        ASSERT_NE(knob, nullptr);
        ASSERT_NE(params, nullptr);
        EXPECT_EQ(knob->kind, NODE_MOUSE_ACTION) << pair[0];
        EXPECT_TRUE(knob->flags & NF_MONAD) << pair[0];
        EXPECT_FALSE(knob->flags & NF_ABS) << pair[0];
        ASSERT_EQ(params->kind, NODE_FILL_RECT) << pair[1];
        float min = params->motion.start_pos.x, max = params->size.x;
        EXPECT_LT(min + 100, max) << pair[1] << ": the width field is the track's right end";
        EXPECT_GE(knob->motion.start_pos.x, min) << pair[0];
        EXPECT_LE(knob->motion.start_pos.x, max) << pair[0];
        EXPECT_EQ(knob->motion.start_pos.y, params->motion.start_pos.y) << pair[0];

        // Every path from the dialog to the knob: containers at (0, 0), moves that end there.
        int paths = 0;
        std::vector<kfx_node *> trail;
        std::function<void(kfx_node *)> visit = [&](kfx_node *n) {
            if (!n) return;
            if (n->kind == NODE_REFERENCE && n->name && std::strcmp(n->name, pair[0]) == 0) {
                paths++;
                for (kfx_node *a : trail) {
                    fpoint at = a->kind == NODE_TWEEN_LINEAR ? a->to : a->motion.start_pos;
                    if (a->kind == NODE_TWEEN_LINEAR && (a->to.x != 0 || a->to.y != 0)) continue;  // the fall
                    EXPECT_EQ(at.x, 0) << pair[0] << " under " << (a->name ? a->name : "an unnamed parent");
                    EXPECT_EQ(at.y, 0) << pair[0] << " under " << (a->name ? a->name : "an unnamed parent");
                }
                return;
            }
            trail.push_back(n);
            if (n->kind == NODE_REFERENCE) visit(n->target);
            if (n->kind == NODE_BOX) visit(n->child);
            if (const vec *children = kfx_node_children(n))
                for (uint32_t i = 0; i < children->count; i++) visit(vec_at<kfx_node>(children, i));
            trail.pop_back();
        };
        visit(options);
        EXPECT_GT(paths, 0) << "the options show " << pair[0];
    }
}

// The switches have two looks, off (set 0) and on (set 1); a click flips the look first, and
// then the new look's released child sends the command, so both must send it.
TEST_F(MenusContent, SwitchesToggleAndReport) {
    for (const auto &[name, cmd] : {std::pair{"%Fullscreen-Toggle", "toggle-fullscreen"},
                                    std::pair{"%Help-Toggle", "toggle-help"}}) {
        kfx_node *toggle = movie(name);
        ASSERT_NE(toggle, nullptr);
        ASSERT_EQ(toggle->kind, NODE_MOUSE_ACTION) << name;
        EXPECT_TRUE(toggle->flags & NF_MONAD) << name;
        EXPECT_NE(toggle->auto_toggle, 0) << name;
        ASSERT_EQ(kfx_node_children(toggle)->count, 10u) << name;
        EXPECT_EQ(reports_in(child(toggle, 3)), std::vector<std::string>{cmd}) << name;
        EXPECT_EQ(reports_in(child(toggle, 8)), std::vector<std::string>{cmd}) << name;
        // The two sets must look different, or the player could not tell on from off.
        kfx_node *off = movie_find_kind_in(child(toggle, 0), NODE_DISPLAY);
        kfx_node *on = movie_find_kind_in(child(toggle, 5), NODE_DISPLAY);
        ASSERT_TRUE(off && on) << name;
        EXPECT_STRNE(off->file, on->file) << name;
    }
}

// The credits show the card the game shuffles, unturned and unscaled; the button sample exists;
// everything here is preloaded.
TEST_F(MenusContent, CreditsSoundAndPreload) {
    int cards = 0;
    std::set<const kfx_node *> seen;
    walk(movie("Credits"), seen, [&](kfx_node *n) {
        if (n->kind == NODE_DISPLAY && n->file && std::strcmp(n->file, "img/main/credits.png") == 0) {
            cards++;
            EXPECT_EQ(n->prerotate, 0.0f);
            EXPECT_EQ(n->prescale.x, 1.0f);
            EXPECT_EQ(n->prescale.y, 1.0f);
        }
    });
    EXPECT_GT(cards, 0);

    kfx_node *click = movie("Audio-Button");
    ASSERT_NE(click, nullptr);
    ASSERT_EQ(click->kind, NODE_SOUND);
    EXPECT_STREQ(click->file, "snd/button.wav");
    EXPECT_EQ(click->loops, 1);
    EXPECT_NE(wad_find(kfx_game.wad, "snd/button.wav"), nullptr);

    std::set<std::string> preloaded;
    seen.clear();
    walk(movie("%Preload-After-Splash"), seen, [&](kfx_node *n) {
        if (n->name) preloaded.insert(n->name);
    });
    for (const char *name : {"MainMenu", "MainMenu-Up", "MainBack", "MainBack-Up", "Options-Dialog", "Options-Dialog-Up",
                             "%Music-Slider", "%Effects-Slider", "%Fullscreen-Toggle", "%Help-Toggle", "Audio-Button",
                             "Pause-Screen", "Pause-Screen-Up", "NewGameDialog", "NewGameDialogUP", "Hide-All-Tiles",
                             "ResumeGameDialog-Down", "ResumeGameDialog", "ResumeGameDialog-Up",
                             "ResumeGameDialog-Covered", "Credits", "Music-Menu", "Music-On-Pause"})
        EXPECT_TRUE(preloaded.count(name)) << name << " is not preloaded";
}

}  // namespace

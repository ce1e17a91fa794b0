// The pictures in memory over the real content and main loop: a level holds its own scenery and the
// next level's, the sweep to the next level finds both in memory, and a scenery left behind is
// freed, whether the level was reached by play, by resuming a saved game or by a new game; the
// intro's own pictures go when the intro gives way to the game screen.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "flow_world.h"
#include "kfx_game.h"
#include "kfx_surface.h"
#include "tavro_levels.h"

namespace {

using namespace flow_world;

using designs = std::set<uint32_t>;

// The record a display of a scenery list names (registered once any movie showed the picture).
kfx_surface *record_of(const kfx_node *display) {
    return surface_find(display->file, display->prerotate, display->prescale.x, display->prescale.y);
}

// The designs whose pictures are in memory, by the game's lists of each design's own pictures. A
// design half in memory is a fault of its own.
designs in_memory() {
    designs held;
    for (uint32_t d = 1; d <= 10; d++) {
        std::string name = "Level" + std::to_string(d) + "_scenery";
        kfx_node *list = kfx_methods->find_movie(name.c_str());
        EXPECT_NE(list, nullptr) << name;
        if (!list) continue;
        uint32_t loaded = 0;
        const vec *pictures = kfx_node_children(list);
        for (uint32_t i = 0; i < pictures->count; i++) {
            kfx_surface *record = record_of(vec_at<kfx_node>(pictures, i));
            loaded += record && record->surface ? 1 : 0;
        }
        EXPECT_TRUE(loaded == 0 || loaded == pictures->count) << name << ": " << loaded << " of " << pictures->count;
        if (loaded) held.insert(d);
    }
    return held;
}

// How many of the pictures a list names are in memory, and how many it names.
std::pair<uint32_t, uint32_t> loaded_of(const char *list_name) {
    std::pair<uint32_t, uint32_t> counts{0, 0};
    std::vector<kfx_node *> pending = {kfx_methods->find_movie(list_name)};
    EXPECT_NE(pending.back(), nullptr) << list_name;
    std::set<const kfx_node *> seen;
    while (!pending.empty()) {
        kfx_node *n = pending.back();
        pending.pop_back();
        if (!n || !seen.insert(n).second) continue;
        if (n->kind == NODE_REFERENCE) pending.push_back(n->target);
        if (n->kind == NODE_BOX) pending.push_back(n->child);
        if (const vec *children = kfx_node_children(n))
            for (uint32_t i = 0; i < children->count; i++) pending.push_back(vec_at<kfx_node>(children, i));
        if (n->kind == NODE_DISPLAY) {
            kfx_surface *record = record_of(n);
            counts.second++;
            counts.first += record && record->surface ? 1 : 0;
        }
    }
    return counts;
}

designs level_and_next(uint32_t level) { return {tavro_level_design(level), tavro_level_design(level + 1)}; }

class SceneryMemory : public FlowWorld {
protected:
    // Every picture the running transition shows has its pixels (a picture without them is skipped
    // by the renderer, which would leave a hole in the sweep).
    static void expect_sweep_drawn() {
        kfx_node *sweep = top_panel_instance();
        ASSERT_NE(sweep, nullptr) << "no transition up";
        std::vector<kfx_node *> path;
        std::vector<std::vector<kfx_node *>> running;
        running_paths(sweep, path, running);
        int pictures = 0;
        for (const auto &p : running) {
            const kfx_node *n = p.back();
            if (n->kind != NODE_DISPLAY) continue;
            pictures++;
            EXPECT_TRUE(n->surface && n->surface->surface) << n->file << " has no pixels in the sweep";
        }
        EXPECT_GE(pictures, 8) << "six planes (two of them doubled by the sky band) and the board";
    }

    // The level goes up as "begin-level-up" makes it; half way through the sweep both sceneries are
    // in memory and drawn; once it ends, the new level's and the next are.
    static void level_up_and_check() {
        const uint32_t left = tavro_save.level;
        tavro_level_up();
        ASSERT_TRUE(tavro_modal_up());
        passes(1200 / FRAME_MS);
        designs mid = in_memory();
        EXPECT_TRUE(mid.count(tavro_level_design(left)) && mid.count(tavro_level_design(left + 1)));
        expect_sweep_drawn();
        if (left == 0) snap("mid-sweep");
        ASSERT_TRUE(wait_for_board());
        pass();
        EXPECT_EQ(in_memory(), level_and_next(tavro_save.level));
        ASSERT_NE(tavro_level_background, nullptr);
        EXPECT_EQ(tavro_level_background->name,
                  "Level" + std::to_string(tavro_level_design(tavro_save.level)) + "_background");
    }
};

// Play through eleven levels: every design is reached, and the tenth wraps to the first.
TEST_F(SceneryMemory, EachLevelHoldsItsSceneryAndTheNextOnly) {
    open_game_screen();
    start_new_game();
    pass();
    EXPECT_EQ(in_memory(), level_and_next(0));
    for (int level = 1; level <= 11 && !HasFatalFailure(); level++) {
        SCOPED_TRACE("level " + std::to_string(level));
        level_up_and_check();
    }
}

// A saved game resumed at its level holds that level's scenery and the next (the sweep from the
// first design is freed); a new game after it goes back to the first design.
TEST_F(SceneryMemory, ResumedAndNewGamesHoldTheirLevelsSceneries) {
    for (uint32_t saved_level : {4u, 9u}) {
        SCOPED_TRACE("saved at level " + std::to_string(saved_level));
        open_game_screen();
        start_new_game();
        tavro_save.level = saved_level;
        kfx_methods->before_exit();   // closing the window saves the game
        screen_test::reset_world(false);

        ASSERT_NO_FATAL_FAILURE(resume_saved_game());
        pass();
        ASSERT_EQ(tavro_save.level, saved_level);
        EXPECT_EQ(in_memory(), level_and_next(saved_level));

        tavro_new_game(0);
        ASSERT_TRUE(wait_for_board());
        pass();
        EXPECT_EQ(in_memory(), level_and_next(0));
        screen_test::reset_world();
    }
}

// The intro plays with its pictures in memory; once it gives way to the game screen they are freed,
// while the board's tiles it borrowed stay and the main menu shows in full. A later intro loads them
// again.
TEST_F(SceneryMemory, TheIntrosOwnPicturesGoWithIt) {
    kfx_preload_after_splash();   // as the splash does
    for (int time = 0; time < 2; time++) {
        SCOPED_TRACE(time == 0 ? "the first intro" : "an intro again");
        tavro_show_intro();
        passes(2500 / FRAME_MS);
        auto [loaded, named] = loaded_of("Intro-Pictures");
        EXPECT_GE(named, 8u);
        EXPECT_EQ(loaded, named);
        click(400, 300);
        ASSERT_TRUE(wait_for_panel("MainMenu"));
        passes(20);
        EXPECT_EQ(loaded_of("Intro-Pictures").first, 0u);
        auto [tiles, tile_pictures] = loaded_of("Preload-Tiles");
        EXPECT_EQ(tiles, tile_pictures);
        auto [menu, menu_pictures] = loaded_of("MainMenu");
        EXPECT_EQ(menu, menu_pictures);
        if (time == 0) snap("menu-after-intro");
    }
}

// The help's, the game over's and the online panels' own pictures: what the start-up loaded is all
// of what the lists name, they go once the board is played with nothing over it, and they are all
// back, every one drawn, when the help or the game over shows again.
TEST_F(SceneryMemory, PanelsOwnPicturesAreHeldOnlyWhilePanelsShowThem) {
    const char *lists[] = {"Help-Pictures", "Game-Over-Pictures", "ZNet-Pictures"};
    auto expect_freed_on_the_board = [&](const char *when) {
        ASSERT_TRUE(wait_for_board()) << when;
        ASSERT_TRUE(wait_until([] { return fork_list.count == 0; }, 5000)) << when;
        pass();
        for (const char *list : lists) EXPECT_EQ(loaded_of(list).first, 0u) << list << " " << when;
    };
    auto expect_shown_whole = [&](const char *list, const char *when) {
        auto [loaded, named] = loaded_of(list);
        EXPECT_EQ(loaded, named) << list << " " << when;
        std::vector<kfx_node *> path;
        std::vector<std::vector<kfx_node *>> running;
        running_paths(top_panel_instance(), path, running);
        for (const auto &p : running) {
            const kfx_node *n = p.back();
            if (n->kind == NODE_DISPLAY) {
                EXPECT_TRUE(n->surface && n->surface->surface) << n->file << " " << when;
            }
        }
    };
    kfx_preload_after_splash();
    open_game_screen();
    for (const char *list : lists) {
        auto [loaded, named] = loaded_of(list);
        EXPECT_GE(named, 6u) << list;
        EXPECT_EQ(loaded, named) << list << ": the start-up loads the variants the panels show";
    }
    start_new_game();
    expect_freed_on_the_board("after the help before the game");

    click_button("help-button-clicked");
    ASSERT_TRUE(wait_for_panel("HelpMain"));
    passes(10);
    expect_shown_whole("Help-Pictures", "in the help");
    snap("help-again");
    key(SDLK_ESCAPE);
    expect_freed_on_the_board("after the help from the side panel");

    for (int x = 0; x < TAVRO_BOARD_SIZE; x++)
        for (int y = 0; y < TAVRO_BOARD_SIZE; y++) tavro_set_cell(x, y, (x + 2 * y) % TAVRO_COLOURS + 1, -1);
    tavro_settle();
    ASSERT_TRUE(wait_for_panel("Game-Over-Dialog"));
    expect_shown_whole("Game-Over-Pictures", "at the game over");
    snap("game-over");
}

}  // namespace

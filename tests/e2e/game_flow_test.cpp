// The game around the board, played end to end over the real content: the build's data.wad loaded
// as start-up loads it, the game's own method table, the real game screen, menus and dialogs, and
// the player's mouse and keys pushed as SDL events into the real main loop on the virtual clock.
// The game's files live in the test program's private data folder.
#include <gtest/gtest.h>

#include <SDL2/SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../game/screen_world.h"
#include "content_world.h"
#include "game_player.h"
#include "kfx_mouse.h"
#include "tavro_files.h"

namespace {

using namespace game_player;

// Every node of an instance tree that is running, with the path from the root to it.
void running_paths(kfx_node *node, std::vector<kfx_node *> &path, std::vector<std::vector<kfx_node *>> &out,
                   int depth = 0) {
    if (!node || depth > 64 || (node->flags & NF_FINISHED)) return;
    path.push_back(node);
    out.push_back(path);
    if (node->kind == NODE_REFERENCE) running_paths(node->target, path, out, depth + 1);
    if (node->kind == NODE_BOX) running_paths(node->child, path, out, depth + 1);
    if (node->kind == NODE_MOUSE_ACTION) {
        // Only the child its state shows is live; the button is found by what its children send.
        path.pop_back();
        return;
    }
    if (const vec *children = kfx_node_children(node))
        for (uint32_t i = 0; i < children->count; i++) running_paths(vec_at<kfx_node>(children, i), path, out, depth + 1);
    path.pop_back();
}

// The centre of the running button whose children send the command, in the topmost panel or
// screen that has one, placed the way the scheduler places it; false when none shows.
bool button_centre(const char *command, fpoint *centre) {
    kfx_layer *layer = layer_top();
    if (!layer) return false;
    std::vector<kfx_screen *> screens;
    for (uint32_t i = layer->panels.count; i-- > 0;) screens.push_back(vec_at<kfx_screen>(&layer->panels, i));
    screens.push_back(layer->base);
    for (kfx_screen *screen : screens) {
        for (uint32_t i = 0; i < screen->instances.count; i++) {
            std::vector<kfx_node *> path;
            std::vector<std::vector<kfx_node *>> paths;
            running_paths(vec_at<kfx_node>(&screen->instances, i), path, paths);
            for (const auto &p : paths) {
                kfx_node *button = p.back();
                if (button->kind != NODE_MOUSE_ACTION) continue;
                bool sends = false;
                for (const std::string &r : content_world::reports_in(button)) sends |= r == command;
                if (!sends) continue;
                placement_stack.count = 0;
                for (kfx_node *n : p) placement_push_node(n);
                frect r = mouse_hit_rect(button);
                placement_stack.count = 0;
                *centre = {r.x + r.w / 2, r.y + r.h / 2};
                return true;
            }
        }
    }
    return false;
}

class GameFlow : public content_world::ContentWorld {
protected:
    static void SetUpTestSuite() {
        ContentWorld::SetUpTestSuite();
        kfx_methods->after_init();
        kfx_methods->after_preload();
    }
    void SetUp() override {
        screen_test::reset_world();
        for (const char *file : {"tvr.cnf", "highscores.cnf", "tvr.save"}) {
            char *path = tavro_file_path(file);
            std::remove(path);
            mem_free(path);
        }
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        const char *shot = std::getenv("TAVRO_SCREENSHOT");
        if (shot && *shot && kfx_game.screen) {
            std::string name = std::string(shot) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
            IMG_SavePNG(kfx_game.screen, name.c_str());
        }
        screen_test::reset_world();
    }

    // The start-up after the intro: preferences and scores read, the game screen opened.
    static void open_game_screen() {
        tavro_load_prefs();
        tavro_load_scores();
        tavro_open_game_screen();
        pass();
    }
    // Clicks the button that sends the command once it shows (within two seconds).
    static void click_button(const char *command) {
        fpoint c{};
        bool found = false;
        for (int i = 0; i < 80 && !(found = button_centre(command, &c)); i++) pass();
        ASSERT_TRUE(found) << "no button sends \"" << command << "\"";
        click(c.x, c.y);
    }
    static void play_moves(int n) {
        ASSERT_TRUE(settle()) << "the entry animation";
        for (int i = 0; i < n; i++) {
            uint16_t move = 0;
            ASSERT_TRUE(tavro_find_move(nullptr, &move));
            twist(move, [] { pass(); });
            ASSERT_TRUE(settle()) << "the board never settled";
        }
    }
};

TEST_F(GameFlow, AGameIsPlayedOnTheRealContent) {
    std::srand(11);
    open_game_screen();
    play_moves(3);
    EXPECT_GT(tavro_save.score, 0);
    EXPECT_TRUE(tavro_save.game_in_progress);
}

}  // namespace

// The player's world for end-to-end flows over the real content: the build's data.wad loaded as
// start-up loads it, the game's own method table, the real game screen, menus and dialogs, the
// player's mouse and keys pushed as SDL events into the real main loop on the virtual clock, and the
// game's files in the test program's private data folder.
#pragma once
#include <gtest/gtest.h>

#include <SDL2/SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content_world.h"
#include "game_player.h"
#include "kfx_mouse.h"
#include "kfx_sched.h"
#include "screen_world.h"
#include "tavro_files.h"

namespace flow_world {

using namespace game_player;

// Every node of an instance tree that is running, with the path from the root to it.
inline void running_paths(kfx_node *node, std::vector<kfx_node *> &path, std::vector<std::vector<kfx_node *>> &out,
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
    const vec *children = kfx_node_children(node);
    if (children && node->kind == NODE_SEQUENCE) {
        // Only the child playing: the others have not started or are done.
        if (node->current >= 0 && static_cast<uint32_t>(node->current) < children->count)
            running_paths(vec_at<kfx_node>(children, node->current), path, out, depth + 1);
    } else if (children) {
        for (uint32_t i = 0; i < children->count; i++) running_paths(vec_at<kfx_node>(children, i), path, out, depth + 1);
    }
    path.pop_back();
}

// The centre of the running button under one of the roots (first root first) whose children send
// the command, placed the way the scheduler places it; false when none shows.
inline bool button_centre_in(const std::vector<kfx_node *> &roots, const char *command, fpoint *centre) {
    for (kfx_node *root : roots) {
        std::vector<kfx_node *> path;
        std::vector<std::vector<kfx_node *>> paths;
        running_paths(root, path, paths);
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
    return false;
}

// The button that sends the command in the topmost panel or screen that has one: the top layer's
// panels top first, or with none up the game screen's side panel, which holds the in-game buttons.
inline bool button_centre(const char *command, fpoint *centre) {
    kfx_layer *layer = layer_top();
    if (!layer) return false;
    std::vector<kfx_node *> roots;
    for (uint32_t i = layer->panels.count; i-- > 0;) {
        kfx_screen *panel = vec_at<kfx_screen>(&layer->panels, i);
        for (uint32_t j = 0; j < panel->instances.count; j++) roots.push_back(vec_at<kfx_node>(&panel->instances, j));
    }
    if (layer->panels.count == 0) roots.push_back(tavro_side_panel);
    return button_centre_in(roots, command, centre);
}

// The first instance of the top layer's top panel, or null with no panel up.
inline kfx_node *top_panel_instance() {
    kfx_layer *layer = layer_top();
    if (!layer || layer->panels.count == 0) return nullptr;
    auto *screen = static_cast<kfx_screen *>(vec_top(&layer->panels));
    return screen->instances.count ? vec_at<kfx_node>(&screen->instances, 0) : nullptr;
}

// The names of the movies the top layer's panels play, bottom first.
inline std::vector<std::string> panel_movies() {
    std::vector<std::string> names;
    kfx_layer *layer = layer_top();
    for (uint32_t i = 0; layer && i < layer->panels.count; i++) {
        kfx_screen *panel = vec_at<kfx_screen>(&layer->panels, i);
        for (uint32_t j = 0; j < panel->instances.count; j++) {
            kfx_node *node = vec_at<kfx_node>(&panel->instances, j);
            names.push_back(node && node->name ? node->name : "");
            // A group the game builds (the main menu under the resume question's exit) shows its parts.
            const vec *parts = node && !node->name ? kfx_node_children(node) : nullptr;
            for (uint32_t k = 0; parts && k < parts->count; k++) {
                kfx_node *part = vec_at<kfx_node>(parts, k);
                names.push_back(part && part->name ? part->name : "");
            }
        }
    }
    return names;
}

// Names in one line, for a failure's message.
inline std::string joined(const std::vector<std::string> &names) {
    std::string line;
    for (const std::string &name : names) line += " \"" + name + "\"";
    return line.empty() ? " none" : line;
}

inline bool panel_shows(const std::string &movie) {
    for (const std::string &name : panel_movies())
        if (name == movie) return true;
    return false;
}

// A file of the game's data folder, whole; empty when missing.
inline std::string read_game_file(const char *file) {
    char *path = tavro_file_path(file);
    std::string bytes;
    if (FILE *f = std::fopen(path, "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
    }
    mem_free(path);
    return bytes;
}

inline bool game_file_exists(const char *file) {
    char *path = tavro_file_path(file);
    FILE *f = std::fopen(path, "rb");
    mem_free(path);
    if (f) std::fclose(f);
    return f != nullptr;
}

// The value of a key in the masked preferences file, or "" when absent.
inline std::string pref_in_file(const std::string &key) {
    std::string text = read_game_file("tvr.cnf");
    for (char &c : text)
        if (c != '\n') c = static_cast<char>(c & 0x7f);
    size_t at = text.find(key + "=");
    if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) return "";
    size_t end = text.find('\n', at);
    return text.substr(at + key.size() + 1, end - at - key.size() - 1);
}

// The rows of the high-score file as (score, name).
inline std::vector<std::pair<int32_t, std::string>> scores_in_file() {
    std::string bytes = read_game_file("highscores.cnf");
    std::vector<std::pair<int32_t, std::string>> rows;
    if (bytes.size() < 4) return rows;
    uint32_t count;
    std::memcpy(&count, bytes.data(), 4);
    for (uint32_t i = 0; i < count && 4 + 40 * (i + 1) <= bytes.size(); i++) {
        tavro_score_row row;
        std::memcpy(&row, bytes.data() + 4 + 40 * i, 40);
        rows.emplace_back(row.score, std::string(row.name, strnlen(row.name, 32)));
    }
    return rows;
}

// The game over the real content: the game's method table in front of the engine's, the data
// folder's files removed and the preferences reset before every test.
class FlowWorld : public content_world::ContentWorld {
protected:
    static void SetUpTestSuite() {
        ContentWorld::set_up(tavro_game_methods_install);
        kfx_methods->after_init();
        kfx_methods->after_preload();
    }
    void SetUp() override {
        screen_test::reset_world();
        strtab_clear(&tavro_pref_table, 1);
        tavro_prefs.help_at_start = true;
        kfx_game.music_volume = kfx_game.effects_volume = 0.75f;
        kfx_game.full_screen = 0;
        for (const char *file : {"tvr.cnf", "highscores.cnf", "tvr.save"}) {
            char *path = tavro_file_path(file);
            std::remove(path);
            mem_free(path);
        }
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        snap("end");
        screen_test::reset_world();
    }

    // For looking at the screens: with TAVRO_SCREENSHOT set to a path prefix, the frame on screen is
    // written to <prefix>-<test>-<what>.png.
    static void snap(const char *what) {
        const char *shot = std::getenv("TAVRO_SCREENSHOT");
        if (!shot || !*shot || !kfx_game.screen) return;
        std::string name = std::string(shot) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name() +
                           "-" + what + ".png";
        IMG_SavePNG(kfx_game.screen, name.c_str());
    }

    // The start-up after the intro: preferences and scores read, the game screen opened.
    static void open_game_screen() {
        tavro_load_prefs();
        tavro.ctx_help_on = false;   // these flows are not about the first level's help panels
        tavro_load_scores();
        tavro_open_game_screen();
        pass();
    }
    // Clicks the button that sends the command once it shows (within two seconds).
    static void click_button(const char *command) {
        fpoint c{};
        bool found = false;
        for (int i = 0; i < 80 && !(found = button_centre(command, &c)); i++) pass();
        if (!found) snap("no-button");
        ASSERT_TRUE(found) << "no button sends \"" << command << "\"; " << layer_stack.count
                           << " layers, panels on top:" << joined(panel_movies());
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
    // Frames until the condition holds (within limit_ms).
    template <typename Cond> static bool wait_until(Cond &&ready, uint32_t limit_ms) {
        for (uint32_t t = 0; t < limit_ms; t += FRAME_MS) {
            if (ready()) return true;
            pass();
        }
        return ready();
    }
    // Frames until the top layer's panels play the movie (within limit_ms).
    static bool wait_for_panel(const std::string &movie, uint32_t limit_ms = 10000) {
        for (uint32_t t = 0; t < limit_ms; t += FRAME_MS) {
            if (panel_shows(movie)) return true;
            pass();
        }
        return panel_shows(movie);
    }
    // Frames until no panel is up over the game screen.
    static bool wait_for_board(uint32_t limit_ms = 10000) {
        for (uint32_t t = 0; t < limit_ms; t += FRAME_MS) {
            if (!tavro_modal_up()) return true;
            pass();
        }
        return false;
    }
    // The board settles and no layer covers it (a level-up's new scenery passes).
    static bool settle_board() {
        return game_player::settle([] {
            pass();
            for (int n = 0; n < 800 && tavro_modal_up() && tavro_save.game_in_progress; n++) pass();
        });
    }
    // Straight onto a new board from the main menu, with no help first.
    static void start_game_on_board() {
        tavro_set_help_at_start(false);
        ASSERT_TRUE(wait_for_panel("MainMenu"));
        reports_append("newgame/mainmenu", nullptr, 0, 0, 0);
        ASSERT_TRUE(wait_for_board());
        ASSERT_TRUE(settle_board()) << "the entry animation";
    }
    // A new start over the same files resumes the saved game: "yes" to the question, then the help
    // that shows before every game, a resumed one too.
    static void resume_saved_game() {
        open_game_screen();
        ASSERT_TRUE(wait_for_panel("ResumeGameDialog"));
        click_button("yes-resume-game");
        ASSERT_TRUE(wait_for_panel("HelpMain"));
        click_button("helpcontinue/help");
        ASSERT_TRUE(wait_for_board());
    }
    // From the main menu into a new game, through the help that shows before every game.
    static void start_new_game() {
        ASSERT_TRUE(wait_for_panel("MainMenu"));
        click_button("newgame/mainmenu");
        ASSERT_TRUE(wait_for_panel("HelpMain"));
        click_button("helpcontinue/help");
        ASSERT_TRUE(wait_for_board());
        ASSERT_TRUE(tavro_save.game_in_progress);
    }
};

// The flow world with SDL's pads started as the engine starts them, for the tests that play by pad.
class PadFlowWorld : public FlowWorld {
protected:
    static void SetUpTestSuite() {
        FlowWorld::SetUpTestSuite();
        pad_player::start_pads();
    }
};

}  // namespace flow_world

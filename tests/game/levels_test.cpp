// Levels on the game screen through the layer stack's frame passes: the start of a new and of a
// resumed game (the saved record, the board, the saved-game file), the scenery transition with its
// six layers and the background it ends on, the level-up, and the play clock around dialogs.
#include <filesystem>

#include "game_fixture.h"
#include "levels_world.h"
#include "tavro_files.h"
#include "tavro_levels.h"

namespace {

using game_test::start_clock;

bool save_file_exists() {
    char *path = tavro_file_path("tvr.save");
    bool exists = path && std::filesystem::exists(path);
    mem_free(path);
    return exists;
}

const char *name_of(const kfx_node *node) { return node && node->name ? node->name : ""; }

class LevelsTest : public screen_test::ScreenFixture {
protected:
    void SetUp() override {
        levels_test::load_movies_once();
        screen_test::reset_world();
        start_clock(10000);
        std::srand(1234);
        tavro_set_help_at_start(false);
        tavro.ctx_help_on = false;
        tavro.scenery_level = 0;
        tavro.pending_falls = 0;
        tavro.clock_stopped = false;
        tavro.clock_stopped_at = 0;
        tavro_delete_game();
    }
    void TearDown() override {
        screen_test::reset_world();
        tavro_delete_game();
    }

    // The game screen as the intro leaves it, without a menu over it.
    void open_game_screen() {
        layer_replace(layer_new(screen_new(tavro_screen_event, tavro_screen_update, tavro_screen_draw, tavro_screen_report)));
        tavro_reset_game_screen();
    }

    // Frames until the board is free and no layer covers the game screen.
    bool settle(uint32_t limit_ms = 60000) {
        for (uint32_t t = 0; t < limit_ms; t += 10) {
            frame(10);
            if (tavro_input_lock <= 0 && tavro_game_blocking.count == 0 && !layer_has_panel()) return true;
        }
        return false;
    }
    size_t count_seen(const std::string &text) const { return static_cast<size_t>(std::count(seen.begin(), seen.end(), text)); }

    // The movie of the layer over the game screen: the transition followed by its report.
    static kfx_node *covering_movie() {
        kfx_layer *top = layer_top();
        if (!top || top->panels.count == 0) return nullptr;
        auto *panel = vec_at<kfx_screen>(&top->panels, top->panels.count - 1);
        return panel->instances.count ? vec_at<kfx_node>(&panel->instances, 0) : nullptr;
    }
    // The scenery layer the transition shows for one of its six entries (the game's node sits in a
    // box named after the entry).
    static std::string scenery_at(kfx_node *movie, const char *entry) {
        kfx_node *node = movie_find_in(movie, entry);
        if (node && node->kind == NODE_BOX) node = node->child;
        return name_of(node);
    }
    void expect_transition(uint32_t design_a, uint32_t design_b) {
        kfx_node *movie = covering_movie();
        ASSERT_NE(movie, nullptr) << "no transition layer";
        EXPECT_NE(movie_find_in(movie, "Level_Trans"), nullptr);
        for (const char *layer : {"fg", "bg", "tree"}) {
            std::string w = layer;
            EXPECT_EQ(scenery_at(movie, ("." + w + "_a").c_str()), ".l" + w + std::to_string(design_a));
            EXPECT_EQ(scenery_at(movie, ("." + w + "_b").c_str()), ".l" + w + std::to_string(design_b));
        }
        EXPECT_EQ(tavro_level_background, nullptr) << "the old background goes while the scenery changes";
        EXPECT_STREQ(name_of(tavro_mascot_pose), "Tavro-Level-Trans");
    }
    // The transition runs out, its layer goes and the new level's background stays.
    void expect_settled_on(const char *background) {
        ASSERT_TRUE(settle());
        EXPECT_EQ(count_seen("set-level-background"), 1u);
        EXPECT_STREQ(name_of(tavro_level_background), background);
        EXPECT_STREQ(name_of(tavro_mascot_pose), "Tavro-At-Ease");
        EXPECT_EQ(layer_stack.count, 1u);
    }
    void start_new_game_from_question() { EXPECT_TRUE(tavro_dispatch_command("newgame-confirmed")); }
};

// The first game of a run is in the scenery already shown: no transition, only the background. A new
// game resets the whole saved record, deletes the saved-game file and starts its music and the
// online score icon, which stays the same for the rest of the run.
TEST_F(LevelsTest, NewGameAtLevelZeroResetsTheRecordAndOnlySetsTheBackground) {
    open_game_screen();
    tavro_save.score = 4321;
    tavro_save.best_group_score = 99;
    tavro_save.meter = 120.0;
    tavro_save.tiles_removed = 50;
    tavro_save.super_tiles_exploded = 3;
    tavro_save.play_time = 900000;
    tavro_save.letters_earned = 5;
    tavro_save.ctx_move_count = tavro_save.ctx_vaporize_count = 99;
    tavro_save.ctx_earned_shown = tavro_save.ctx_placed_shown = 1;
    tavro_save.znet_reported = 1;
    tavro_save.cells[9].bits = 0xF0F0F0F3u;
    tavro_save.game_in_progress = 1;
    tavro_save_game();
    ASSERT_TRUE(save_file_exists());
    tavro.bonus_rounds_completed = 4;
    tavro.current_tile_set = 7;
    tavro.bonus_round_active = tavro.level_up_pending = true;
    tavro.logo_elimination_pending = true;
    tavro_stop_clock();
    uint32_t music_before = tavro_music_started.count;

    start_new_game_from_question();

    EXPECT_FALSE(layer_has_panel()) << "no transition within the same scenery";
    EXPECT_STREQ(name_of(tavro_level_background), "Level1_background");
    EXPECT_FALSE(save_file_exists());
    tavro_save_record expected{};
    expected.magic = TAVRO_SAVE_MAGIC;
    expected.version = TAVRO_SAVE_VERSION;
    expected.game_in_progress = 1;
    EXPECT_EQ(std::memcmp(&tavro_save, &expected, sizeof expected), 0) << "the whole record starts from zero";
    EXPECT_EQ(tavro.shown_score, 0);
    ASSERT_NE(tavro_meter_bar, nullptr);
    EXPECT_EQ(tavro_meter_bar->size.x, 0.0f);
    EXPECT_EQ(tavro.bonus_rounds_completed, 0);
    EXPECT_EQ(tavro.current_tile_set, 0);
    EXPECT_FALSE(tavro.bonus_round_active || tavro.level_up_pending ||
                 tavro.logo_elimination_pending || tavro.clock_stopped);
    EXPECT_EQ(tavro.play_tick, kfx_game.real_clock.now);
    EXPECT_EQ(tavro.last_move_time, kfx_game.game_clock.now);
    EXPECT_EQ(tavro.last_hint_time, kfx_game.game_clock.now);
    ASSERT_EQ(tavro_music_started.count, music_before + 1);
    EXPECT_STREQ(name_of(vec_at<kfx_node>(&tavro_music_started, tavro_music_started.count - 1)), "Music-New-Game");
    kfx_node *icon = tavro_znet_icon;
    EXPECT_STREQ(name_of(icon), "ZNet_Icon");
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++) {
            EXPECT_GE(tavro_board[x][y].colour, 1);
            EXPECT_NE(tavro_board[x][y].tile, nullptr);
        }
    EXPECT_FALSE(tavro_board_has_match());
    ASSERT_TRUE(settle());
    EXPECT_EQ(tavro_input_lock, 0);
    EXPECT_EQ(count_seen("set-level-background"), 0u);

    start_new_game_from_question();
    EXPECT_EQ(tavro_znet_icon, icon) << "the icon is started once per run";
    EXPECT_TRUE(settle());
}

// A new game starts with the hint button usable, shown at once on its first face.
TEST_F(LevelsTest, NewGameEnablesTheHintButton) {
    open_game_screen();
    tavro_set_panel("Test-Hint-Panel");
    kfx_node *button = movie_find_in(tavro_side_panel, "%Hint-Button");
    ASSERT_NE(button, nullptr);
    button->toggle_set = 1;
    tavro.hints_available = false;
    tavro_new_game(0);
    EXPECT_EQ(button->toggle_set, 0);
    EXPECT_TRUE(tavro.hints_available);
    EXPECT_TRUE(settle());
}

// A new game after one that ended in level 4 plays the change from the design-5 scenery to the
// design-1 scenery and ends on the first level's background once its layer has gone.
TEST_F(LevelsTest, NewGameAfterLevelFourPlaysTheTransitionBackToDesignOne) {
    open_game_screen();
    tavro_save.level = 4;
    tavro.scenery_level = 4;
    start_new_game_from_question();
    EXPECT_EQ(tavro.scenery_level, 4);
    EXPECT_EQ(tavro_save.level, 0u);
    ASSERT_TRUE(layer_has_panel());
    expect_transition(5, 1);
    EXPECT_TRUE(tavro_modal_up());
    expect_settled_on("Level1_background");
}

// "begin-level-up" takes the next level and plays the change from its scenery; designs cycle by ten.
TEST_F(LevelsTest, LevelUpChangesTheScenery) {
    struct row {
        uint32_t from;
        uint32_t design_a, design_b;
        const char *background;
    } rows[] = {{0, 1, 2, "Level2_background"}, {4, 5, 6, "Level6_background"}, {9, 10, 1, "Level1_background"},
                {19, 10, 1, "Level1_background"}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.from);
        screen_test::reset_world();
        seen.clear();
        tavro.scenery_level = 0;
        open_game_screen();
        tavro_new_game(0);
        ASSERT_TRUE(settle());
        tavro_save.level = r.from;
        tavro.scenery_level = static_cast<int32_t>(r.from);
        seen.clear();
        EXPECT_TRUE(tavro_dispatch_command("begin-level-up"));
        EXPECT_EQ(tavro_save.level, r.from + 1);
        EXPECT_EQ(tavro.scenery_level, static_cast<int32_t>(r.from));
        expect_transition(r.design_a, r.design_b);
        expect_settled_on(r.background);
    }
}

// "set-level-background" on its own replaces the background with the current level's and sets the
// mascot at ease; with a level-up waiting and no bonus module linked nothing else happens.
TEST_F(LevelsTest, SetLevelBackgroundReplacesTheBackground) {
    open_game_screen();
    tavro_new_game(0);
    ASSERT_TRUE(settle());
    tavro_save.level = 12;
    tavro.level_up_pending = true;
    tavro_set_pose("Tavro-Squat");
    EXPECT_TRUE(tavro_dispatch_command("set-level-background"));
    EXPECT_STREQ(name_of(tavro_level_background), "Level3_background");
    EXPECT_STREQ(name_of(tavro_mascot_pose), "Tavro-At-Ease");
    EXPECT_FALSE(layer_has_panel());
}

// A resumed game continues the saved one: board (colours, numbers, golden tiles), score, level,
// meter, statistics, letters and the help counters come from the record (a resumed first level does
// not show again the panels it has shown, help on or off); the scenery changes to the saved level's
// and the file is gone.
TEST_F(LevelsTest, ResumedGameContinuesTheSavedOne) {
    for (bool help : {false, true}) {
        SCOPED_TRACE(help ? "context help on" : "context help off");
        screen_test::reset_world();
        seen.clear();
        tavro.scenery_level = 0;
        tavro.ctx_help_on = help;
        // The game as it was when the program quit.
        open_game_screen();
        tavro_new_game(0);
        ASSERT_TRUE(settle());
        for (int x = 0; x < 8; x++)
            for (int y = 0; y < 8; y++) {
                tavro_set_cell(x, y, (x * 3 + y * 5) % 7 + 1, (x + y) % 4 == 0 ? (x + 2 * y) % 8 : -1);
                tavro_board[x][y].golden = (x == y) ? 1 : 0;
            }
        tavro_board[2][5].super_tile = tavro_instance("Supertile");
        tavro_save.score = 1234;
        tavro_save.best_group_score = 300;
        tavro_save.meter = 150.5;
        tavro_save.level = 3;
        tavro_save.tiles_removed = 77;
        tavro_save.super_tiles_exploded = 2;
        tavro_save.play_time = 65000;
        tavro_save.letters_earned = 4;
        tavro_save.ctx_move_count = 3;
        tavro_save.ctx_vaporize_count = 2;
        tavro_save.ctx_earned_shown = 1;
        tavro_save.ctx_placed_shown = 1;
        tavro_save.znet_reported = 1;
        tavro_save_game();
        ASSERT_TRUE(save_file_exists());
        tavro_save_record saved = tavro_save;

        // The next start: the game screen opens on a fresh record, the saved game loads and resumes.
        screen_test::reset_world(false);
        tavro.ctx_help_on = help;
        seen.clear();
        tavro.scenery_level = 0;
        tavro_reset_save_record();
        open_game_screen();
        ASSERT_TRUE(tavro_load_game());
        tavro_set_help_at_start(false);
        tavro_start_game(1);

        EXPECT_FALSE(save_file_exists());
        EXPECT_EQ(tavro_save.score, 1234);
        EXPECT_EQ(tavro.shown_score, 1234);
        EXPECT_EQ(tavro_save.best_group_score, 300);
        EXPECT_EQ(tavro_save.meter, 150.5);
        EXPECT_EQ(tavro_save.level, 3u);
        EXPECT_EQ(tavro_save.tiles_removed, 77);
        EXPECT_EQ(tavro_save.super_tiles_exploded, 2);
        EXPECT_EQ(tavro_save.play_time, 65000u);
        EXPECT_EQ(tavro_save.letters_earned, 4u);
        EXPECT_EQ(tavro_save.znet_reported, 1u) << "the score service has this game's score already";
        EXPECT_EQ(tavro_save.game_in_progress, 1);
        EXPECT_EQ(tavro_save.ctx_move_count, 3u);
        EXPECT_EQ(tavro_save.ctx_vaporize_count, 2u);
        EXPECT_EQ(tavro_save.ctx_earned_shown, 1u);
        EXPECT_EQ(tavro_save.ctx_placed_shown, 1u);
        for (int x = 0; x < 8; x++)
            for (int y = 0; y < 8; y++) {
                const tavro_cell &cell = tavro_board[x][y];
                const tavro_saved_cell &s = saved.cells[x * 8 + y];
                EXPECT_EQ(cell.colour, s.colour);
                EXPECT_EQ(cell.number, s.number);
                EXPECT_EQ(cell.golden, (s.bits & TAVRO_SAVED_GOLDEN) ? 1u : 0u);
                EXPECT_NE(cell.tile, nullptr);
                // The saved super tile lands again on the top of its column.
                EXPECT_EQ(cell.super_tile != nullptr, x == 2 && y == 0) << x << "," << y;
            }
        EXPECT_EQ(saved.cells[2 * 8 + 5].bits & TAVRO_SAVED_SUPER_TILE, TAVRO_SAVED_SUPER_TILE);
        ASSERT_NE(tavro_logo, nullptr);
        EXPECT_STREQ(tavro_logo->name, "Logo-4") << "the logo shows the letters held";
        expect_transition(1, 4);
        expect_settled_on("Level4_background");
        EXPECT_EQ(tavro_input_lock, 0) << "the landing gives back the lock raised for it";
        EXPECT_GT(tavro_save.play_time, 65000u) << "the play time goes on from the saved one";
    }
}

// A game saved while tiles were falling has empty cells; the resumed board has a tile in every cell
// and no run of three made by the filling.
TEST_F(LevelsTest, ResumedGameFillsEmptyCells) {
    open_game_screen();
    tavro_reset_save_record();
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++) tavro_save.cells[x * 8 + y].colour = static_cast<int8_t>((x * 3 + y * 5) % 7 + 1);
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 3; y++) tavro_save.cells[x * 8 + y].colour = 0;
    tavro_save.game_in_progress = 1;
    tavro_new_game(1);
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++) {
            EXPECT_GE(tavro_board[x][y].colour, 1);
            EXPECT_LE(tavro_board[x][y].colour, 7);
            EXPECT_NE(tavro_board[x][y].tile, nullptr);
        }
    EXPECT_FALSE(tavro_board_has_match());
    EXPECT_TRUE(settle());
}

// A pause of a minute (the clock stopped under a dialog) adds nothing to the play time, on which the
// rules run the meter and a bonus round's countdown; the frame rate is measured afresh.
TEST_F(LevelsTest, StoppedClockSkipsThePause) {
    open_game_screen();
    tavro_new_game(0);
    ASSERT_TRUE(settle());
    frame(10);
    uint32_t played = tavro_save.play_time;
    kfx_game.fast_windows = 0;

    tavro_stop_clock();
    uint32_t stopped_at = tavro.clock_stopped_at;
    EXPECT_EQ(stopped_at, kfx_game.real_clock.now);
    tavro_push_dialog(tavro_instance("Panel_Blank"), nullptr, nullptr, nullptr);
    for (int i = 0; i < 600; i++) frame(100);
    tavro_stop_clock();
    EXPECT_EQ(tavro.clock_stopped_at, stopped_at) << "a second stop keeps the first";
    panel_pop();
    tavro_resume_clock();
    EXPECT_FALSE(tavro.clock_stopped);
    EXPECT_EQ(tavro.clock_stopped_at, 0u);
    EXPECT_EQ(tavro_play_now(), played) << "the play clock stood still";
    EXPECT_EQ(kfx_game.fast_windows, 30);
    frame(10);
    EXPECT_EQ(tavro_save.play_time, played + 10) << "only the frame after the pause counts";

    // A stop and resume within one instant moves nothing.
    kfx_game.fast_windows = 0;
    uint32_t tick = tavro.play_tick;
    tavro_stop_clock();
    tavro_resume_clock();
    EXPECT_EQ(tavro.play_tick, tick);
    EXPECT_EQ(kfx_game.fast_windows, 0);
}

// Time under a dialog that does not stop the clock is counted at the first frame without it.
TEST_F(LevelsTest, TimeUnderARunningDialogCountsAtTheNextFrame) {
    open_game_screen();
    tavro_new_game(0);
    ASSERT_TRUE(settle());
    frame(10);
    uint32_t played = tavro_save.play_time;
    tavro_push_dialog(tavro_instance("Panel_Blank"), nullptr, nullptr, nullptr);
    for (int i = 0; i < 100; i++) frame(100);
    EXPECT_EQ(tavro_save.play_time, played) << "nothing is counted while the dialog is up";
    panel_pop();
    frame(10);
    EXPECT_EQ(tavro_save.play_time, played + 10010);

    // Without a game in progress nothing is counted at all.
    tavro_save.game_in_progress = 0;
    frame(500);
    EXPECT_EQ(tavro_save.play_time, played + 10010);
}

}  // namespace

// Hints and context help on the game screen's layer: the hint button's price and marks, its faces,
// the move panel's words and placement for every cell, the panels' commands (Continue, No more
// tips, a press on the sheen), the deferred removal, and the first level's timer.
#include <SDL2/SDL.h>

#include <algorithm>

#include "game_fixture.h"
#include "menus_world.h"
#include "screen_world.h"
#include "tavro_hints.h"

namespace {

using game_test::start_clock;

const std::vector<std::string> QUIET = {
    "12345671", "45671234", "71234567", "34567123", "67123456", "23456712", "56712345", "12345671",
};
// The only move: the top row one colour forward, which lines up column 1's top three.
const std::vector<std::string> ONE_MOVE = {
    "17345671", "41671234", "71234567", "34567123", "67123456", "23456712", "56712345", "12345671",
};

std::vector<std::string> transposed(const std::vector<std::string> &rows) {
    std::vector<std::string> out(8, std::string(8, '0'));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) out[x][y] = rows[y][x];
    return out;
}
// Colour c becomes 8 - c: runs stay runs, and a forward step becomes a backward one.
std::vector<std::string> mirrored(std::vector<std::string> rows) {
    for (std::string &row : rows)
        for (char &c : row) c = static_cast<char>('0' + 8 - (c - '0'));
    return rows;
}

class HintsTest : public screen_test::ScreenFixture {
protected:
    void SetUp() override {
        screen_test::load_movies_once();
        screen_test::reset_world();
        start_clock(10000);
        std::srand(1234);
        layer_push(layer_new(screen_new(tavro_screen_event, tavro_screen_update, tavro_screen_draw, tavro_screen_report)));
        tavro_save.game_in_progress = 1;
        tavro_save.level = 0;
        tavro.ctx_help_on = true;
        tavro.last_move_time = tavro.last_hint_time = kfx_game.game_clock.now;
    }
    void TearDown() override { screen_test::reset_world(); }

    void board(const std::vector<std::string> &rows) {
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) tavro_set_cell(x, y, rows[y][x] - '0', -1);
        tavro_play_adopt();
    }
    size_t count_seen(const std::string &text) const { return static_cast<size_t>(std::count(seen.begin(), seen.end(), text)); }
    void run(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) frame(10);
    }
    // A report as a movie of the panel would send it, through the frame's report pass.
    void send(const char *text) {
        reports_append(text, nullptr, 0, 0, 0);
        layer_frame_report_pass(&report_list);
        reports_clear();
    }
    // The help panel's group (the moved movie first, then arrow and sheens), or none.
    kfx_node *panel_group() const {
        kfx_layer *top = layer_top();
        if (!top || top->panels.count == 0 || !tavro_help_panel_up()) return nullptr;
        auto *screen = static_cast<kfx_screen *>(vec_top(&top->panels));
        return screen->instances.count ? static_cast<kfx_node *>(vec_get(&screen->instances, 0)) : nullptr;
    }
    // What the group shows beside the movie, by the stand-ins' kinds and sizes (instances carry no names).
    std::vector<std::string> group_names() const {
        std::vector<std::string> out;
        kfx_node *group = panel_group();
        for (uint32_t i = 1; group && i < group->children.count; i++) {
            auto *box = static_cast<kfx_node *>(vec_get(&group->children, i));
            const kfx_node *child = box->kind == NODE_BOX && box->child ? box->child : box;
            int corner = static_cast<int>(child->size.x) - 10;
            if (child->kind == NODE_MOUSE_ACTION)
                out.emplace_back("Ctx-Help-First-Move-Sheen");
            else if (child->kind == NODE_FILL_RECT && corner >= 0 && corner < 4)
                out.emplace_back(std::string("CHFM-Arrow-") + hints_test::CORNERS[corner]);
            else
                out.emplace_back("?");
        }
        return out;
    }
    fpoint child_pos(uint32_t i) const { return static_cast<kfx_node *>(vec_get(&panel_group()->children, i))->motion.start_pos; }
};

// The button's hint marks and bursts every cell of the run it found and costs 250 each time; its
// spark flies from the button to the first cell. With no move it does nothing and costs nothing,
// and while a bonus round has covered the button the command is ignored. H does what the button does.
TEST_F(HintsTest, HintButtonShowsTheMoveForItsPrice) {
    tavro_save.score = 1000;
    board(ONE_MOVE);
    tavro_dispatch_command("hint-button-clicked");
    key('h');
    EXPECT_EQ(tavro_save.score, 500);
    ASSERT_EQ(tavro_game_effects.count, 2u);
    kfx_node *path = movie_find_in(static_cast<kfx_node *>(vec_get(&tavro_game_effects, 0)), "%Hint-Path-To-Tile");
    ASSERT_NE(path, nullptr);
    auto *segment = static_cast<kfx_bezier_segment *>(vec_rec(&path->segments, 0, sizeof(kfx_bezier_segment)));
    fpoint first = tavro_cell_centre(1, 0);
    EXPECT_FLOAT_EQ(segment->end.x, first.x - 84);
    EXPECT_FLOAT_EQ(segment->end.y, first.y - 175);
    run(1000);
    EXPECT_EQ(count_seen("Hint-Mask"), 6u);
    EXPECT_EQ(count_seen("Hint-Explode-On-Tiles"), 6u);
    EXPECT_EQ(tavro_game_effects.count, 0u);

    for (bool quiet : {true, false}) {
        SCOPED_TRACE(quiet);
        board(quiet ? QUIET : ONE_MOVE);
        tavro.hints_available = quiet;
        seen.clear();
        tavro_dispatch_command("hint-button-clicked");
        key('h');
        run(1000);
        EXPECT_EQ(tavro_save.score, 500);
        EXPECT_EQ(count_seen("Hint-Mask"), 0u);
    }
}

// Covered in a bonus round, usable again after it (each with its animation); a new game's
// enabling plays none.
TEST_F(HintsTest, HintButtonFacesAndTheirAnimations) {
    kfx_node *button = tavro_shown_node(tavro_side_panel, "%Hint-Button");
    ASSERT_NE(button, nullptr);
    tavro_set_hint_button(false, true);
    EXPECT_EQ(button->toggle_set, 1);
    tavro_set_hint_button(true, true);
    EXPECT_EQ(button->toggle_set, 0);
    tavro_set_hint_button(false, false);
    EXPECT_EQ(button->toggle_set, 1);
    tavro_set_hint_button(true, false);
    EXPECT_EQ(button->toggle_set, 0);
    run(300);
    EXPECT_EQ(seen, (std::vector<std::string>{"Panel-Hints-Cover-Roll", "Panel-Hints-Uncover"}));
}

// The tip speaks to the device the player used last: the keys press an arrow key, a pad pushes its
// d-pad or stick, in the tip's own words (the test script's panels hold the mouse's).
TEST_F(HintsTest, TheMoveTipTellsTheKeysOrThePadHowToTwist) {
    struct row {
        int device;
        std::vector<std::string> rows;
        const char *starts, *direction;
    };
    const row table[] = {
        {KFX_DEVICE_KEYS, ONE_MOVE, "Go to the shining tile, pick it up with Space and press ", "Up"},
        {KFX_DEVICE_KEYS, mirrored(transposed(ONE_MOVE)), "Go to the shining tile, pick it up with Space and press ", "Left"},
        {KFX_DEVICE_PAD, mirrored(ONE_MOVE), "Go to the shining tile, pick it up and push ", "down"},
        {KFX_DEVICE_MOUSE, transposed(ONE_MOVE), "Drag it ", "to the right"},
    };
    for (const row &r : table) {
        SCOPED_TRACE(r.direction);
        tavro_save.ctx_move_count = tavro_save.ctx_vaporize_count = 0;
        tavro_clear_selection();
        board(r.rows);
        kfx_set_last_device(r.device);
        tavro_help_on_move();
        kfx_node *group = panel_group();
        ASSERT_NE(group, nullptr);
        kfx_node *label = movie_find_in(group, "%CHFM-Text-0");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(std::string(label->text).rfind(std::string(r.starts) + r.direction, 0), 0u) << label->text;
        TearDown();   // the panel goes with the world
        SetUp();
    }
    kfx_set_last_device(KFX_DEVICE_MOUSE);
}

// The move panel names the way of the only move on the board in words, shines on its tile with the
// arrow of its corner, and a press on the sheen closes it and hands the press to the board.
TEST_F(HintsTest, MovePanelSaysTheWayAndThePressGoesOnOnTheBoard) {
    struct row {
        std::vector<std::string> rows;
        const char *words;
        int x, y;
    };
    const row table[] = {
        {ONE_MOVE, "Drag it upwards, then upwards", 1, 0},
        {mirrored(ONE_MOVE), "Drag it downwards, then downwards", 1, 0},
        {transposed(ONE_MOVE), "Drag it to the right, then to the right", 0, 1},
        {mirrored(transposed(ONE_MOVE)), "Drag it to the left, then to the left", 0, 1},
    };
    for (const row &r : table) {
        SCOPED_TRACE(r.words);
        tavro_save.ctx_move_count = tavro_save.ctx_vaporize_count = 0;
        tavro_clear_selection();
        board(r.rows);
        tavro_help_on_move();
        kfx_node *group = panel_group();
        ASSERT_NE(group, nullptr);
        kfx_node *label = movie_find_in(group, "%CHFM-Text-0");
        ASSERT_NE(label, nullptr);
        EXPECT_STREQ(label->text, r.words);
        EXPECT_EQ(group_names(), (std::vector<std::string>{"CHFM-Arrow-NW", "Ctx-Help-First-Move-Sheen"}));
        fpoint c = tavro_cell_centre(r.x, r.y);
        EXPECT_EQ(child_pos(2).x, c.x);
        EXPECT_EQ(child_pos(2).y, c.y);

        mouse(SDL_MOUSEMOTION, c.x, c.y);
        mouse(SDL_MOUSEBUTTONDOWN, c.x, c.y);
        frame(10);
        frame(10);
        EXPECT_FALSE(tavro_help_panel_up());
        EXPECT_TRUE(on_game_screen());
        EXPECT_EQ(tavro.selected_x, r.x);
        EXPECT_EQ(tavro.selected_y, r.y);
        EXPECT_EQ(tavro_save.ctx_move_count, 1u);
        mouse(SDL_MOUSEBUTTONUP, c.x, c.y);
    }
}

// Every cell of the board: the panel lies wholly on the screen and clear of the cell it points
// at, with the arrow of the cell's corner.
TEST_F(HintsTest, PanelsNeverCoverTheirCell) {
    board(ONE_MOVE);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            ASSERT_TRUE(tavro_show_help_panel(nullptr, 0, tavro_instance("Ctx-Help-Placed-Supertile"), x, y, true, false));
            float dy = panel_group() ? static_cast<kfx_node *>(vec_get(&panel_group()->children, 0))->motion.start_pos.y : -1;
            frect plate = {hints_test::PLATE_X, hints_test::PLATE_Y + dy, hints_test::PLATE_W, hints_test::PLATE_H};
            EXPECT_FALSE(frect_overlap(plate, tavro_cell_rect(x, y)));
            EXPECT_TRUE(frect_contains_rect({0, 0, 800, 600}, plate));
            const char *corner = y < 4 ? (x < 4 ? "CHFM-Arrow-NW" : "CHFM-Arrow-NE") : (x < 4 ? "CHFM-Arrow-SW" : "CHFM-Arrow-SE");
            EXPECT_EQ(group_names(), std::vector<std::string>{corner});
            send("ctx-help-continue");
            ASSERT_FALSE(tavro_help_panel_up());
        }
    // Off the board, or with no move left, nothing shows.
    EXPECT_FALSE(tavro_show_help_panel(nullptr, 0, tavro_instance("Ctx-Help-Placed-Supertile"), 8, 0, true, false));
    board(QUIET);
    EXPECT_FALSE(tavro_show_help_panel(nullptr, 0, tavro_instance("Ctx-Help-Placed-Supertile"), 1, 1, true, false));
    EXPECT_TRUE(on_game_screen());
}

// A good twist's panel holds the removal back: a press on its sheen does nothing, Continue counts
// the step and removes the run. The super-tile panels hold it back too but are not steps of the
// first level's sequence.
TEST_F(HintsTest, VaporizePanelDefersTheRemovalUntilItCloses) {
    const std::vector<std::string> run3 = {
        "11145671", "45671234", "71234567", "34567123", "67123456", "23456712", "56712345", "12345671",
    };
    board(run3);
    tavro.twist_x = 1;
    tavro.twist_y = 0;
    tavro.twist_vertical = 0;   // a column twist: the run lies across it, along the row
    tavro_save.ctx_move_count = 1;
    tavro_mark_matches();
    tavro_help_on_vaporize(tavro_vaporize);
    ASSERT_TRUE(tavro_help_panel_up());
    EXPECT_TRUE(tavro.vaporize_deferred);
    run(500);
    EXPECT_EQ(count_seen("Audio-Closer"), 0u);
    EXPECT_EQ(group_names(), (std::vector<std::string>{"CHFM-Arrow-NW", "Ctx-Help-First-Move-Sheen", "Ctx-Help-First-Move-Sheen",
                                                       "Ctx-Help-First-Move-Sheen"}));
    EXPECT_EQ(child_pos(2).x, tavro_cell_centre(0, 0).x);
    send("ctx-help-down");
    EXPECT_TRUE(tavro_help_panel_up());
    EXPECT_LT(tavro.selected_x, 0);
    send("ctx-help-continue");
    EXPECT_FALSE(tavro_help_panel_up());
    EXPECT_FALSE(tavro.vaporize_deferred);
    EXPECT_EQ(tavro_save.ctx_vaporize_count, 1u);
    run(3000);
    EXPECT_EQ(count_seen("Audio-Closer"), 1u);

    board(ONE_MOVE);
    tavro_help_earned(2, 3, tavro_vaporize);
    EXPECT_TRUE(tavro.vaporize_deferred);
    EXPECT_EQ(tavro_save.ctx_earned_shown, 1u);
    send("ctx-help-continue");
    EXPECT_FALSE(tavro.vaporize_deferred);
    tavro_help_placed(5);
    EXPECT_EQ(group_names(), std::vector<std::string>{"CHFM-Arrow-NE"});
    send("ctx-help-continue");
    EXPECT_EQ(tavro_save.ctx_placed_shown, 1u);
    EXPECT_EQ(tavro_save.ctx_move_count, 1u);
    EXPECT_EQ(tavro_save.ctx_vaporize_count, 1u);
}

// No more tips: 99 in both counters, both shown flags set, help off in the saved preferences, and
// no panel or contextual hint however long the player waits.
TEST_F(HintsTest, NoMoreTipsSwitchesHelpOffForGood) {
    board(ONE_MOVE);
    tavro_on_sprinkle_done();
    run(10);   // the panel comes with the next frame on a free board
    ASSERT_TRUE(tavro_help_panel_up());
    send("ctx-help-disable");
    EXPECT_FALSE(tavro_help_panel_up());
    EXPECT_FALSE(tavro.ctx_help_on);
    EXPECT_EQ(tavro_save.ctx_move_count, 99u);
    EXPECT_EQ(tavro_save.ctx_vaporize_count, 99u);
    EXPECT_EQ(tavro_save.ctx_earned_shown, 1u);
    EXPECT_EQ(tavro_save.ctx_placed_shown, 1u);
    std::string prefs = menus_test::read_file("tvr.cnf");
    for (char &c : prefs) c = static_cast<char>(c & 0x7f);
    EXPECT_NE(prefs.find("pref-ctx-help=false\n"), std::string::npos);
    run(30000);
    EXPECT_TRUE(on_game_screen());
    EXPECT_EQ(count_seen("Ctx-Help-Hint"), 0u);
}

// The first level's timer: a move panel after 4 s without a good move while the tutorial runs, a
// contextual hint (free) every 12 s after it; nothing in a later level or while the board is busy.
TEST_F(HintsTest, TheTimerWaitsForAQuietFirstLevel) {
    board(ONE_MOVE);
    tavro_save.score = 700;
    run(3900);
    EXPECT_FALSE(tavro_help_panel_up());
    run(200);
    ASSERT_TRUE(tavro_help_panel_up());
    send("ctx-help-continue");
    // Waiting for the good twist: the move panel does not come again.
    run(9000);
    EXPECT_TRUE(on_game_screen());

    tavro_save.ctx_move_count = tavro_save.ctx_vaporize_count = 3;
    tavro.last_move_time = tavro.last_hint_time = kfx_game.game_clock.now;
    seen.clear();
    run(11900);
    EXPECT_EQ(count_seen("Ctx-Help-Hint"), 0u);
    run(1200);
    EXPECT_EQ(count_seen("Ctx-Help-Hint"), 3u);
    EXPECT_EQ(tavro_save.score, 700);

    for (int busy = 0; busy < 2; busy++) {
        seen.clear();
        tavro_save.level = busy ? 0 : 1;
        tavro_input_lock = busy;
        run(13000);
        EXPECT_EQ(count_seen("Ctx-Help-Hint"), 0u) << busy;
    }
}

}  // namespace

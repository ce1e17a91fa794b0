// Reduced motion over the real content and main loop: the same seeded game, through a bonus round and
// its level-up, played with full motion and with reduced motion makes the same moves to the same
// score and board, while the scenery of the reduced one never jumps (no sweep, no debris, no
// twinkle, the new scenery faded in: measured as the mean change of luminance from one frame to the
// next beside the board),
// a dialog's drop shows the dialog at rest from its first frame instead of falling into place, and
// the intro's Tavro stands on his knoll instead of hopping in.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "flow_world.h"

namespace {

using namespace flow_world;

// The luminance (gray = (30 R + 59 G + 11 B) / 100) of the strip of scenery right of the board
// frame, from the top of the view to its bottom, at every second pixel each way. Nothing of the
// play is drawn there: it changes only when the scenery moves or changes, or when something busy
// (debris, twinkles) passes over it.
// Also of any other rectangle of the view (x0, y0 to x1, y1 in view pixels).
std::vector<uint8_t> luminance(int x0 = 784, int y0 = 0, int x1 = 800, int y1 = 600) {
    std::vector<uint8_t> out;
    SDL_Surface *s = kfx_game.screen;
    if (!s || s->format->BytesPerPixel != 4) return out;
    SDL_LockSurface(s);
    for (int y = s->h * y0 / 600; y < s->h * y1 / 600; y += 2)
        for (int x = s->w * x0 / 800; x < s->w * x1 / 800; x += 2) {
            uint32_t px = *reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(s->pixels) + y * s->pitch + x * 4);
            uint8_t r, g, b;
            SDL_GetRGB(px, s->format, &r, &g, &b);
            out.push_back(static_cast<uint8_t>((30 * r + 59 * g + 11 * b) / 100));
        }
    SDL_UnlockSurface(s);
    return out;
}

double mean_change(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.empty() || a.size() != b.size()) return 0;
    long sum = 0;
    for (size_t i = 0; i < a.size(); i++) sum += std::abs(a[i] - b[i]);
    return static_cast<double>(sum) / static_cast<double>(a.size());
}

struct game_record {
    std::vector<uint16_t> moves;
    std::vector<int32_t> scores;      // after every twist
    std::array<int, 64> board{};      // colours at the end, in the board's storage order
    uint32_t level = 0;
    double largest_jump = 0;          // the largest frame-to-frame mean luminance change
    int jumps = 0;                    // frames changing by more than JUMP on average
};

constexpr double JUMP = 2.0;
constexpr int MOVES = 12;

class ReducedMotion : public FlowWorld {
protected:
    void TearDown() override {
        FlowWorld::TearDown();
        kfx_game.reduced_motion = 0;
    }

    static game_record *recording;
    static std::vector<uint8_t> last_frame;

    // One pass, measuring the picture it drew against the one before.
    static void watched_pass() {
        pass();
        std::vector<uint8_t> now = luminance();
        double change = mean_change(last_frame, now);
        if (recording) {
            recording->largest_jump = std::max(recording->largest_jump, change);
            if (change > JUMP) recording->jumps++;
        }
        last_frame.swap(now);
    }
    static bool play_until(bool (*done)(), uint32_t limit_ms) {
        for (uint32_t t = 0; t < limit_ms; t += FRAME_MS) {
            if (done()) return true;
            watched_pass();
        }
        return done();
    }
    static bool settled() { return board_settled() && !tavro_modal_up(); }

    // From the seed: a few twists the search picks, then a full meter plays the bonus round through
    // its level-up into the next scenery, then a few more twists.
    static game_record play(unsigned seed, bool reduced) {
        game_record rec;
        recording = nullptr;
        last_frame.clear();
        screen_test::reset_world();
        std::srand(seed);
        open_game_screen();
        kfx_game.reduced_motion = reduced;
        tavro_set_help_at_start(false);
        reports_append("newgame/mainmenu", nullptr, 0, 0, 0);
        EXPECT_TRUE(play_until(settled, 20000)) << "the entry animation";
        recording = &rec;
        auto twist_once = [&rec] {
            uint16_t move = 0;
            if (!tavro_find_move(nullptr, &move)) return false;
            twist(move, [] { watched_pass(); });
            EXPECT_TRUE(play_until(settled, 120000)) << "the board never settled";
            rec.moves.push_back(move);
            rec.scores.push_back(tavro_save.score);
            return true;
        };
        for (int i = 0; i < MOVES / 2 && twist_once(); i++) {}
        tavro_rules.meter_milli = (tavro.meter_max - 2) * 1000;
        tavro_rules.meter_at_ms = tavro_play_now();
        twist_once();
        EXPECT_TRUE(play_until([] { return tavro.bonus_round_active; }, 20000)) << "the bonus round";
        EXPECT_TRUE(play_until([] { return tavro_save.level == 1; }, 60000)) << "the level-up";
        // Half way through the new scenery's coming (2.4 s), for looking at with TAVRO_SCREENSHOT.
        for (int i = 0; i < 48; i++) watched_pass();
        snap(reduced ? "calm-mid-level-change" : "full-mid-level-change");
        EXPECT_TRUE(play_until([] { return !tavro.bonus_round_active && settled(); }, 20000)) << "the new scenery";
        for (int i = 0; i < MOVES / 2 && twist_once(); i++) {}
        recording = nullptr;
        for (int x = 0; x < TAVRO_BOARD_SIZE; x++)
            for (int y = 0; y < TAVRO_BOARD_SIZE; y++) rec.board[x * TAVRO_BOARD_SIZE + y] = tavro_board[x][y].colour;
        rec.level = tavro_save.level;
        return rec;
    }
};
game_record *ReducedMotion::recording = nullptr;
std::vector<uint8_t> ReducedMotion::last_frame;

// Only what is drawn changes: the same twists score the same, the round ends in the same level and
// the board is the same; with full motion the level's sweep moves the whole view at once, with
// reduced motion no frame jumps.
TEST_F(ReducedMotion, TheSameGameWithoutJumps) {
    game_record full = play(5, false);
    ASSERT_FALSE(HasFatalFailure());
    snap("full-end");
    game_record calm = play(5, true);
    ASSERT_FALSE(HasFatalFailure());
    snap("calm-end");
    EXPECT_GT(full.moves.size(), static_cast<size_t>(MOVES / 2));
    EXPECT_EQ(calm.moves, full.moves);
    EXPECT_EQ(calm.scores, full.scores);
    EXPECT_EQ(calm.board, full.board);
    EXPECT_EQ(calm.level, 1u);
    EXPECT_EQ(calm.level, full.level);
    std::printf("largest mean luminance change per frame: full motion %.2f (%d jumps), reduced %.2f (%d jumps)\n",
                full.largest_jump, full.jumps, calm.largest_jump, calm.jumps);
    EXPECT_GT(full.jumps, 10) << "the sweep and the debris are seen with full motion";
    // The new scenery fades in over the old one where full motion sweeps it in: it changes the
    // view a little every frame, never at once.
    EXPECT_EQ(calm.jumps, 0) << "largest change " << calm.largest_jump;
    EXPECT_GT(calm.largest_jump, 0.3) << "the new scenery comes in";
}

// A dialog's drop: with full motion the options plate falls through the sky above the board and
// is seen at its place only at the end; with reduced motion the sky above the board never changes
// and the plate stands at rest from the drop's first frames, the same drop in time (the dialog's
// live switches are there too, so the plate is clickable where it is drawn).
TEST_F(ReducedMotion, ADialogDropsInWithoutTravelling) {
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        screen_test::reset_world();
        open_game_screen();
        kfx_game.reduced_motion = reduced;
        ASSERT_TRUE(wait_for_panel("MainMenu"));
        passes(40);
        const std::vector<uint8_t> sky_before = luminance(400, 0, 690, 104);
        click_button("options/mainmenu");
        std::vector<std::vector<uint8_t>> sky, plate;
        for (int i = 0; i < 16; i++) {   // 400 ms: the whole drop and its settling
            pass();
            sky.push_back(luminance(400, 0, 690, 104));
            plate.push_back(luminance(380, 200, 700, 520));
        }
        if (reduced) snap("options-mid-drop");
        passes(20);
        ASSERT_TRUE(panel_shows("Options-Dialog"));
        const std::vector<uint8_t> plate_at_rest = luminance(380, 200, 700, 520);
        double sky_change = 0;
        for (const auto &frame : sky) sky_change = std::max(sky_change, mean_change(sky_before, frame));
        // The third frame: 50 to 75 ms into the fall, the plate is far above its place.
        const double early_plate = mean_change(plate[2], plate_at_rest);
        std::printf("%s: the sky above the board changes by %.2f at most, the plate 3 frames in differs by %.2f\n",
                    reduced ? "reduced" : "full", sky_change, early_plate);
        if (reduced) {
            EXPECT_LT(sky_change, 0.5) << "nothing passes over the sky";
            EXPECT_LT(early_plate, 0.5) << "the plate is at rest from the start";
            // The switch drawn in place answers the pointer in place while the drop still runs.
            screen_test::reset_world();
            open_game_screen();
            kfx_game.reduced_motion = 1;
            ASSERT_TRUE(wait_for_panel("MainMenu"));
            passes(40);
            click_button("options/mainmenu");
            passes(3);
            click(370 + 173, 427 + 16);
            passes(2);
            EXPECT_EQ(kfx_game.reduced_motion, 0) << "the Reduced motion switch took the click mid-drop";
        } else {
            EXPECT_GT(sky_change, 5.0) << "the plate falls through the sky";
            EXPECT_GT(early_plate, 5.0) << "the plate is still falling";
        }
    }
}

// The intro's walk-in: with full motion Tavro hops in across the meadow left of the knoll between 1 s
// and 2.6 s; with reduced motion that meadow never changes, and he stands on the knoll from the
// hops' first frames as he does once they are over.
TEST_F(ReducedMotion, TavroStandsOnTheKnollThroughTheIntroWalkIn) {
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        screen_test::reset_world();
        tavro_load_prefs();
        kfx_game.reduced_motion = reduced;
        tavro_show_intro();
        std::vector<std::vector<uint8_t>> meadow, knoll;
        for (int i = 0; i < 110; i++) {   // 2.75 s
            pass();
            meadow.push_back(luminance(0, 330, 290, 540));
            knoll.push_back(luminance(320, 330, 480, 540));
        }
        if (reduced) snap("intro-walk-in");
        // From 1.05 s, when the hops have begun (the scene has faded up by 0.7 s), to their end.
        double meadow_change = 0;
        for (size_t i = 42; i < meadow.size(); i++)
            meadow_change = std::max(meadow_change, mean_change(meadow[i - 1], meadow[i]));
        const double knoll_early = mean_change(knoll[43], knoll.back());
        std::printf("%s: the meadow changes by %.2f at most a frame, the knoll at 1.1 s differs by %.2f from 2.75 s\n",
                    reduced ? "reduced" : "full", meadow_change, knoll_early);
        if (reduced) {
            EXPECT_LT(meadow_change, 0.5) << "nothing hops across the meadow";
            EXPECT_LT(knoll_early, 1.0) << "he stands on the knoll from the start";
        } else {
            EXPECT_GT(meadow_change, 2.0) << "he hops across the meadow";
            EXPECT_GT(knoll_early, 2.0) << "he is not on the knoll yet";
        }
        tavro_intro_done();
    }
}

// The switch in the options: a click turns reduced motion on, the plate shows it on when opened
// again, and OK writes it into the preferences (looked at with TAVRO_SCREENSHOT).
TEST_F(ReducedMotion, TheOptionsSwitchTurnsItOnAndItIsRemembered) {
    open_game_screen();
    ASSERT_TRUE(wait_for_panel("MainMenu"));
    click_button("options/mainmenu");
    ASSERT_TRUE(wait_for_panel("Options-Dialog"));
    passes(20);
    snap("options-off");
    EXPECT_EQ(kfx_game.reduced_motion, 0);
    click_button("toggle-reduced-motion");
    passes(4);
    EXPECT_EQ(kfx_game.reduced_motion, 1);
    snap("options-on");
    click_button("accept/options");
    ASSERT_TRUE(wait_until([] { return panel_movies() == std::vector<std::string>{"MainMenu"}; }, 5000)) << joined(panel_movies());
    passes(20);
    EXPECT_EQ(pref_in_file("pref-reduced-motion"), "true");
    click_button("options/mainmenu");
    ASSERT_TRUE(wait_for_panel("Options-Dialog"));
    passes(20);
    kfx_node *toggle = tavro_shown_node(top_panel_instance(), "%Motion-Toggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->toggle_set, 1) << "the switch shows on";
    click_button("toggle-reduced-motion");
    passes(4);
    EXPECT_EQ(kfx_game.reduced_motion, 0);
}

}  // namespace

// A small world for the board's tests: one script that defines every movie the board, twist and
// cascade steps name (effects announce themselves with a report of their own name), loaded into the
// movie registry and the fast table, a settable clock, and a frame step that runs the game screen's
// order: board and effect updates, pruning, then the frame's reports dispatched as the game does.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kfx_clone.h"
#include "kfx_core.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_movie.h"
#include "kfx_movie_load.h"
#include "kfx_movie_play.h"
#include "kfx_reports.h"
#include "tavro.h"

// The pool poisons the blocks on its free lists; the leak checker must still follow their links.
extern "C" const char *__lsan_default_options() { return "use_poisoned=1"; }

namespace game_test {

// Board at (320, 120), tiles 52 with gaps of 4 (pitch 56); the twist wave steps 50 ms.
inline std::string script() {
    std::string s = R"(
fill-rect %Grid-Params { -topleft true -pos (320, 120) -rect (52, 4) }
fill-rect %Grid-Drag-Area { -topleft true -pos (300, 100) -rect (484, 484) }
fill-rect %Bonus-Meter { -topleft true -pos (40, 560) -rect (300, 10) }
delay %Twist-Delay { -dur 50 }
fill-rect Background { -rect (800, 600) -z 1000 }
parallel 3-Layer-Burrito-Tile { fill-rect { -rect (52, 52) } fill-rect { -rect (10, 10) } fill-rect { -rect (52, 52) } }
fill-rect Tile-Blank { -rect (52, 52) -color #202020 }
sequence Tile-Sheen { report { -cmd Tile-Sheen } delay { -dur 100 } }
sequence Door-Top-Cover { delay { -dur 500 } }
delay fall_cargo { -dur 1 }
fill-rect Supertile { -rect (40, 40) }
sequence Supertile-Explode-Bad { report { -cmd Supertile-Explode-Bad } delay { -dur 100 } }
sequence Closer { delay { -dur 150 } }
glyph-set Test-Font { -usegfx true }
display-text RScore-Text { -text "" $Test-Font }
display-text RScore-Yellow-Text { -text "" $Test-Font }
display-text Score-Text { -text "" $Test-Font }
display-text Score-Text-Negative { -text "" $Test-Font }
sequence Rising-Score { cargo { $RScore-Text } parallel { delay { -dur 400 } $RScore-Text } }
fill-rect Sel-Mask { -rect (52, 52) }
fill-rect Tavro-Squat { -rect (5, 5) }
fill-rect Tavro-At-Ease { -rect (5, 5) }
)";
    auto add = [&s](const std::string &line) { s += line + "\n"; };
    for (int set = 0; set < TAVRO_TILE_SETS; set++)
        for (int c = 1; c <= 7; c++)
            add("fill-rect TB" + std::to_string(set) + "_" + std::to_string(c) + " { -rect (52, 52) }");
    for (const char *word : {"White", "Black"})
        for (int c = 1; c <= 7; c++) add("fill-rect TNum-" + std::string(word) + "-" + std::to_string(c) + " { -rect (20, 20) }");
    for (int d = 1; d <= 8; d++)
        add("sequence Fall_" + std::to_string(d) + " { cargo { $fall_cargo } parallel { delay { -dur " +
            std::to_string(60 * d) + " } $fall_cargo } }");
    for (const char *a : {"Arr", "Arr_U", "Arr_D", "Arr_L", "Arr_R"}) add(std::string("fill-rect ") + a + " { -rect (8, 8) }");
    for (char l : std::string("UDLR"))
        for (int k = 0; k < 5; k++) add(std::string("delay TW_") + l + std::to_string(k) + " { -dur 20 }");
    // Effects and reactions announce themselves when they start, so tests see what played.
    std::vector<std::string> announced = {"Audio-Bad-Twist", "Audio-Closer", "Audio-Match-3", "Audio-Match-4",
                                          "Audio-Sprinkle-Tiles", "Tavro-M3", "Tavro-M4", "Tavro-M5"};
    for (int n = 2; n <= 8; n++) announced.push_back("Match-" + std::to_string(n));
    for (int n = 1; n <= 5; n++) announced.push_back("Tavro-C" + std::to_string(n));
    for (int n = 1; n <= 8; n++) announced.push_back("Audio-Cascade-" + std::to_string(n));
    for (int n = 1; n <= 10; n++) announced.push_back((n < 10 ? "L0" : "L") + std::to_string(n) + "debris");
    for (const std::string &name : announced)
        add("sequence " + name + " { report { -cmd " + name + " } delay { -dur 100 } }");
    return s;
}

inline void load_movies_once() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    std::string bytes = script();
    bytes.push_back('\0');
    bytes.push_back('\0');
    vec *list = movie_load_buffer(bytes.data(), bytes.size());
    ASSERT_NE(list, nullptr) << "the test script must parse";
    for (uint32_t i = 0; i < list->count; i++) vec_push(&movie_registry, vec_get(list, i));
    vec_release(list);
    mem_free(list);
    movie_fast_table_fill(&movie_registry);
    ASSERT_EQ(movie_resolve_references(&movie_registry, nullptr, nullptr), 1);
    tavro_load_tile_names();
    tavro_read_layout();
}

// What the game screen's command handler does with the reports the board's steps rely on.
inline std::vector<std::string> dispatch_reports() {
    struct taken {
        bool has_text;
        std::string text;
        kfx_report_fn callback;
        intptr_t args[3];
    };
    // Handlers may start movies that report at once; those wait for the next frame.
    std::vector<taken> frame_reports;
    for (uint32_t i = 0; i < report_list.count; i++) {
        auto *r = static_cast<report_record *>(vec_rec(&report_list, i, sizeof(report_record)));
        frame_reports.push_back({r->text != nullptr, r->text ? r->text : "", r->callback, {r->args[0], r->args[1], r->args[2]}});
    }
    reports_clear();
    std::vector<std::string> texts;
    for (const taken &r : frame_reports) {
        if (r.callback) r.callback(r.args[0], r.args[1], r.args[2]);
        if (!r.has_text) continue;
        texts.push_back(r.text);
        const char *t = r.text.c_str();
        if (std::strncmp(t, "t-swap-", 7) == 0)
            tavro_on_swap(t);
        else if (std::strcmp(t, "t-done") == 0)
            tavro_on_twist_done();
        else if (std::strcmp(t, "closers-done") == 0)
            tavro_on_closers_done();
        else if (std::strcmp(t, "next-chain") == 0)
            tavro_next_reaction();
    }
    return texts;
}

class GameTest : public testing::Test {
protected:
    std::vector<std::string> seen;   // every report text since the test began, in order

    void SetUp() override {
        seen.clear();
        kfx_modules = {node_start, node_update, node_is_finished};
        load_movies_once();
        kfx_clocks_set(10000);
        reports_clear();
        tavro_clear_effects();
        tavro_clear_board();
        tavro_clear_selection();
        input_lock = 0;
        kfx_game.real_clock.button = 0;
        tavro_save_record fresh{};
        fresh.magic = TAVRO_SAVE_MAGIC;
        fresh.version = TAVRO_SAVE_VERSION;
        tavro_save = fresh;
        tavro.current_tile_set = 0;
        tavro.chain = 0;
        tavro.twist_dir = 1;
        tavro.twist_in_bonus = 0;
        tavro.bonus_round_active = tavro.level_up_pending = tavro.bonus_pending = tavro.super_tile_earning = false;
        tavro.bonus_rounds_completed = 0;
        tavro.ctx_help_on = false;
        tavro.vaporize_deferred = false;
        tavro.shown_score = 0;
        tavro.meter_pending = 0;
        std::srand(1234);
    }

    void TearDown() override {
        tavro_clear_effects();
        tavro_clear_board();
        tavro_clear_selection();
        tavro_set_pose(nullptr);
        kfx_node_release(hover_mask);
        hover_mask = nullptr;
        kfx_node_release(score_text);
        score_text = nullptr;
        kfx_release_all(&fork_list);
        reports_clear();
        placement_stack.count = 0;
    }

    // Sets the board from rows of digits (top row first), creating the tiles.
    void board(const std::vector<std::string> &rows) {
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) tavro_set_cell(x, y, rows[y][x] - '0', -1);
    }

    std::vector<std::string> rows() const {
        std::vector<std::string> out(8, std::string(8, '0'));
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) out[y][x] = static_cast<char>('0' + tavro_board[x][y].colour);
        return out;
    }

    // One frame of ms milliseconds in the game screen's order.
    void frame(uint32_t ms) {
        kfx_clocks_set(kfx_game.real_clock.now + ms);
        tavro_board_update(&kfx_game.real_clock);
        tavro_update_effects();
        tavro_prune_effects();
        for (const std::string &t : dispatch_reports()) seen.push_back(t);
    }

    // Runs frames until the input lock has dropped and no report is left; false on a time-out.
    bool settle(uint32_t limit_ms = 60000, uint32_t step = 10) {
        for (uint32_t t = 0; t < limit_ms; t += step) {
            frame(step);
            if (input_lock <= 0 && game_blocking.count == 0 && report_list.count == 0) return true;
        }
        return false;
    }

    size_t count_seen(const std::string &text) const {
        size_t n = 0;
        for (const std::string &s : seen) n += s == text;
        return n;
    }
};

}  // namespace game_test

// Levels, the play clock and the start of a game. The play clock is the game's own notion of running
// time: it stops while a menu, the pause screen, the help or the new-game question is up, and the
// stopped span is skipped when it resumes, so neither the play time nor the bonus countdown counts it.
#include "tavro_levels.h"

#include <cstdio>
#include <initializer_list>
#if defined(__GLIBC__)
#endif

#include "kfx_assets.h"
#include "kfx_mem.h"
#include "kfx_clone.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_movie.h"
#include "kfx_sched.h"
#include "tavro.h"
#include "tavro_files.h"
#include "tavro_hints.h"
#include "tavro_play.h"
#include "tavro_rewards.h"
#include "tavro_stage.h"

namespace {

constexpr int16_t FAST_RATE_WINDOWS = 30;
constexpr int N = TAVRO_BOARD_SIZE;
uint32_t real_now() { return kfx_game.real_clock.now; }

kfx_node *started(const char *name) {
    kfx_node *node = tavro_instance(name);
    node_start(node, tavro_real_clock());
    return node;
}

// The board of the saved record: colours, numbers and golden flags first (a golden cell's tile
// takes the golden look), every tile after. A game saved while tiles were falling has empty cells,
// and an empty cell has no tile look to show in the entry animation: each gets the first colour
// that makes no run with the board around it, as a deal would.
void restore_board() {
    for (int x = 0; x < N; x++)
        for (int y = 0; y < N; y++) {
            const tavro_saved_cell &saved = tavro_save.cells[x * N + y];
            tavro_cell &cell = tavro_board[x][y];
            bool usable = saved.colour >= 1 && saved.colour <= TAVRO_COLOURS;
            cell.colour = usable ? saved.colour : 0;
            cell.number = saved.number >= 0 && saved.number <= 7 ? saved.number : -1;
            cell.golden = (saved.bits & TAVRO_SAVED_GOLDEN) ? 1 : 0;
        }
    for (int x = 0; x < N; x++)
        for (int y = 0; y < N; y++) {
            tavro_cell &cell = tavro_board[x][y];
            if (cell.colour != 0) continue;
            for (int8_t c = 1; c <= TAVRO_COLOURS; c++) {
                cell.colour = c;
                if (!tavro_match_at(x, y)) break;
            }
        }
}

// Saved super tiles come back on the top row of their column through the landing step, which
// lowers the input lock it expects the throw to have raised.
void replace_saved_super_tiles() {
    for (int x = 0; x < N; x++)
        for (int y = 0; y < N; y++) {
            if (!(tavro_save.cells[x * N + y].bits & TAVRO_SAVED_SUPER_TILE)) continue;
            tavro_input_lock++;
            tavro_place_super_tile(x);
        }
}

// Of the ten sceneries only the one shown and the next level's are in memory: the next one is
// decoded as its level is reached, so the sweep to it never waits, and a scenery left behind is
// freed. Each design's own pictures are listed in "Level<d>_scenery"; content without the lists
// keeps whatever it loaded.
constexpr uint32_t SCENERY_DESIGNS = 10;

void keep_sceneries_for(uint32_t level) {
    const uint32_t shown = tavro_level_design(level), next = tavro_level_design(level + 1);
    for (uint32_t d = 1; d <= SCENERY_DESIGNS; d++) {
        char name[24];
        std::snprintf(name, sizeof name, "Level%u_scenery", d);
        kfx_node *list = kfx_methods->find_movie(name);
        if (!list) continue;
        if (d == shown || d == next)
            kfx_require_movie(name);
        else
            asset_unload_walk(list);
    }
    mem_trim();   // a scenery's pictures are a few large blocks
}

// The online score icon runs for the whole run once started (leaving the rankings starts a new one).
void start_znet_icon() {
    if (tavro_znet_icon) return;
    tavro_znet_icon = started("ZNet_Icon");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The start of a game

void tavro_new_game(int resume) {
    const bool fresh = resume == 0;

    tavro.play_tick = real_now();
    if (fresh) {
        tavro_save.play_time = 0;
        tavro_save.znet_reported = 0;
    }

    tavro_clear_effects();
    // A throw or a logo elimination cut short by the new game never gives its lock back itself.
    tavro_rewards_reset();
    tavro_set_hint_button(true, false);
    tavro.hints_available = true;

    tavro_free_slot(&tavro_score_text);
    if (fresh) {
        // The scenery of the game just ended is where the new game's transition starts.
        tavro.scenery_level = static_cast<int32_t>(tavro_save.level);
        tavro_reset_save_record();
    }

    tavro.shown_score = tavro_save.score;
    tavro_show_score();
    tavro_show_logo();

    tavro_free_slot(&tavro_meter_bar);
    tavro_meter_bar = tavro_instance("%Bonus-Meter");
    tavro_meter_bar->size.x = 0;
    node_start(tavro_meter_bar, tavro_real_clock());

    tavro_state_reset();
    // The meter is part of the saved game: a resumed game keeps it (a new one has 0 from the reset).
    if (fresh) tavro_save.meter = 0;

    tavro_set_pose("Tavro-At-Ease");

    tavro_clear_selection();
    tavro_clear_board();
    if (fresh)
        tavro_play_deal();
    else
        restore_board();
    for (int x = 0; x < N; x++)
        for (int y = 0; y < N; y++) tavro_set_cell(x, y, tavro_board[x][y].colour, tavro_board[x][y].number);
    if (!fresh) {
        replace_saved_super_tiles();
        // The saved game's log, replayed, carries on recording; without one the game goes on unrecorded.
        rules_log log;
        if (!tavro_load_current_replay(&log) || !tavro_play_resume(log)) tavro_play_adopt();
    }
    tavro_sprinkle_board();
    tavro_show_level_transition();

    // The player's own new game replaces the saved one; a daily or watched game leaves it be.
    if (tavro_game_keeps().saved) tavro_delete_game();

    uint32_t now = kfx_game.game_clock.now;
    tavro.last_move_time = tavro.last_sheen_time = tavro.last_hint_time = now;
    tavro_save.game_in_progress = 1;

    // A resumed game keeps the help counters it was saved with, so its panels do not come again.
    if (fresh && tavro_play_help_panels()) tavro_enable_context_help();
    start_znet_icon();
    tavro_play_music("Music-New-Game");
}

// ---------------------------------------------------------------------------------------------
// Levels and scenery

void tavro_level_up() {
    tavro.scenery_level = static_cast<int32_t>(tavro_save.level);
    tavro_save.level += 1;
    tavro_show_level_transition();
}

void tavro_show_level_transition() {
    if (tavro.scenery_level == static_cast<int32_t>(tavro_save.level)) {
        tavro_set_level_background();
        return;
    }
    tavro_free_slot(&tavro_level_background);
    tavro_set_pose("Tavro-Level-Trans");
    // Side a is the scenery being left, side b the new level's; each of the three layers has both,
    // once for the sweep and once for its calm form (reduced motion), where the planes stand still.
    const uint32_t design_a = tavro_level_design(static_cast<uint32_t>(tavro.scenery_level));
    const uint32_t design_b = tavro_level_design(tavro_save.level);
    kfx_node *transition = tavro_instance("Level_Trans");
    for (const char *form : {"", "_calm"})
        for (const char *layer : {"fg", "bg", "tree"})
            for (char side : {'a', 'b'}) {
                char entry[24], movie[24];
                std::snprintf(entry, sizeof entry, ".%s_%c%s", layer, side, form);
                std::snprintf(movie, sizeof movie, ".l%s%u", layer, side == 'a' ? design_a : design_b);
                tavro_cargo_replace(transition, entry, started(movie));
            }
    // The layer's last step names the new background; the game screen's handler takes it.
    tavro_push_transient(kfx_new_sequence(0, 0, 0, transition, kfx_new_report("set-level-background"), nullptr));
}

void tavro_set_level_background() {
    tavro_free_slot(&tavro_level_background);
    char name[32];
    std::snprintf(name, sizeof name, "Level%u_background", tavro_level_design(tavro_save.level));
    tavro_level_background = started(name);
    keep_sceneries_for(tavro_save.level);
    tavro_set_pose("Tavro-At-Ease");
    if (tavro.level_up_pending && tavro.pending_falls == 0) tavro_finish_bonus();
}

// ---------------------------------------------------------------------------------------------
// The play clock

void tavro_stop_clock() {
    if (tavro.clock_stopped) return;
    tavro.clock_stopped = true;
    tavro.clock_stopped_at = real_now();
}

void tavro_resume_clock() {
    if (!tavro.clock_stopped) return;
    uint32_t now = real_now();
    if (tavro.clock_stopped_at < now) {
        uint32_t d = now - tavro.clock_stopped_at;
        tavro.play_tick += d;
        // The frame rate measured while a dialog was up says nothing about play.
        kfx_game.fast_windows = FAST_RATE_WINDOWS;
    }
    tavro.clock_stopped = false;
    tavro.clock_stopped_at = 0;
}

void tavro_count_play_time() {
    uint32_t now = real_now();
    if (tavro.play_tick >= now) return;
    tavro_save.play_time += now - tavro.play_tick;
    tavro.play_tick = now;
}

// What follows a good twist: the matched tiles close and score by group, the tiles above fall and
// new ones drop in, new runs continue the chain with growing awards, and the quiet board settles.
// Also the counting score display.
#include "tavro.h"

#include <cstdio>
#include <cstdlib>

#include "kfx_clone.h"
#include "kfx/kfx.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_sched.h"
#include "kfx_text.h"
#include "tavro_game_over.h"
#include "tavro_play.h"
#include "tavro_rewards.h"

namespace {

constexpr int N = TAVRO_BOARD_SIZE;
// Each group holds at least one cell, so there can never be more groups than the board's 64 cells.
constexpr int MAX_GROUPS = N * N;

void start_now(kfx_node *node) {
    node_start(node, tavro_real_clock());
    node_update(node, tavro_real_clock());
}

kfx_node *numbered(const char *format, int n) {
    char name[40];
    std::snprintf(name, sizeof name, format, n);
    return tavro_instance(name);
}

// Grows a group from (x, y) to the right and downwards through matched cells of the same colour.
void fill_group(int x, int y, bool visited[N][N], tavro_group *group) {
    visited[x][y] = true;
    group->cells++;
    // The first cell sets the rectangle; each later cell widens it by union, so the rectangle
    // bounds the whole group.
    group->rect = group->cells == 1 ? tavro_cell_rect(x, y) : frect_union(group->rect, tavro_cell_rect(x, y));
    const int steps[2][2] = {{1, 0}, {0, 1}};
    for (const auto &s : steps) {
        int nx = x + s[0], ny = y + s[1];
        if (!tavro_on_board(nx, ny) || visited[nx][ny] || !tavro_board[nx][ny].matched) continue;
        if (tavro_board[nx][ny].colour != tavro_board[x][y].colour) continue;
        fill_group(nx, ny, visited, group);
    }
}

bool matched(int x, int y) { return tavro_on_board(x, y) && tavro_board[x][y].matched; }

// One fall landing on (x, y) from d rows above, carrying the tile look and any super tile.
kfx_node *build_fall(int x, int y, int d, int colour, int number, bool golden_look, bool with_super_tile) {
    char name[] = "Fall_1";
    name[5] = static_cast<char>('0' + d);
    kfx_node *fall = tavro_instance(name);
    fall->z = -20;
    kfx_node *cargo = kfx_new_parallel(0, 0, 0, tavro_tile_look(number, colour, golden_look), nullptr);
    if (with_super_tile) kfx_node_add_child(cargo, tavro_instance("Supertile"));
    tavro_cargo_replace(fall, "fall_cargo", cargo);
    fpoint c = tavro_cell_centre(x, y);
    // When the fall has played, this report calls tavro_on_fall_landed with the landing cell's x
    // and y.
    kfx_node *landed = kfx_new_call_report(
        [](intptr_t lx, intptr_t ly, intptr_t) { tavro_on_fall_landed(static_cast<int>(lx), static_cast<int>(ly)); }, x,
        y, 0);
    kfx_node *seq = kfx_new_sequence(c.x, c.y, 0, fall, landed, nullptr);
    if (with_super_tile) kfx_node_add_child(seq, tavro_instance("Supertile-Explode-Bad"));
    // Each fall built raises pending_falls. tavro_vaporize sets it back to 0, and
    // tavro_on_fall_landed counts it down to the last landing.
    tavro.pending_falls++;
    return seq;
}

// The colour of the new tile the rules dropped onto (x, y). Without their event (a board a test laid
// out by hand) the first colour that makes no run there keeps the board quiet.
int refill_colour(int x, int y) {
    rules_event refill{};
    // The rules' refill event gives the colour in its b field; an event with an out-of-range
    // colour is treated the same as no event.
    if (tavro_play_take_at(RULES_EV_REFILL, x, y, &refill) && refill.b >= 1 && refill.b <= TAVRO_COLOURS) return refill.b;
    KFX_WARN("a refill of (%d, %d) the rules did not make", x, y);
    // Colours 1 to 6 are tried in turn against the board as it is at that moment, which includes
    // neighbours not yet refilled. If all six make a run, 7 is returned unchecked. The colour
    // written into the cell here is overwritten by the caller's tavro_set_cell.
    int c = 1;
    for (; c < TAVRO_COLOURS; c++) {
        tavro_board[x][y].colour = static_cast<int8_t>(c);
        if (!tavro_match_at(x, y)) break;
    }
    return c;
}

void queue_reaction_named(const char *name) { tavro_queue_reaction(tavro_instance(name)); }

}  // namespace

// Level 0 gives 8, level 3 gives 5, level 5 gives 3, and every level from 6 on gives 2.
int32_t tavro_meter_factor(uint32_t level) { return level <= 5 ? 8 - static_cast<int32_t>(level) : 2; }

// ---------------------------------------------------------------------------------------------
// Groups and runs

int tavro_find_groups(tavro_group *groups, int max) {
    bool visited[N][N] = {};
    int count = 0;
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            if (!tavro_board[x][y].matched || visited[x][y]) continue;
            tavro_group g{};
            fill_group(x, y, visited, &g);
            if (count < max) groups[count] = g;
            count++;
        }
    return count < max ? count : max;
}

// Returns 0 when no cell is matched, leaving *rx and *ry untouched. A tie keeps the run found
// first; horizontal runs are tried before vertical ones at each cell.
int tavro_longest_matched_run(int *rx, int *ry) {
    int best = 0;
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            if (!matched(x, y)) continue;
            for (int horizontal = 1; horizontal >= 0; horizontal--) {
                int dx = horizontal, dy = 1 - horizontal;
                // Count only from the first cell of a run, so each run is measured once.
                if (matched(x - dx, y - dy)) continue;
                int run = 0;
                while (matched(x + run * dx, y + run * dy)) run++;
                if (run > best) {
                    best = run;
                    if (rx) *rx = x;
                    if (ry) *ry = y;
                }
            }
        }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Removal and awards

void tavro_vaporize() {
    // Matches are marked again from the board as it stands, so the flags describe the runs on the
    // board now.
    tavro_mark_matches();
    tavro.pending_falls = 0;
    tavro.super_tile_exploded = false;
    kfx_node *closers = kfx_new_parallel(0, 0, 0, nullptr);
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            tavro_cell &cell = tavro_board[x][y];
            if (!cell.matched) continue;
            kfx_node_add_child(closers, tavro_wrapped_at("Closer", tavro_cell_centre(x, y)));
            if (cell.super_tile) {
                tavro_explode_super_tile_good(x, y);
                tavro.super_tile_exploded = true;
            }
        }
    // The closers start after a 200 ms delay with their sound, and the sequence reports
    // "closers-done" only after every closer has finished.
    tavro_play_blocking(kfx_new_sequence(0, 0, 0, kfx_new_delay(200), tavro_instance("Audio-Closer"), closers,
                                         kfx_new_report("closers-done"), nullptr));
    // Awards are given at once, so the score and its rising texts appear while the closers are
    // still playing.
    tavro_award_groups();
}

void tavro_award_groups() {
    tavro_group groups[MAX_GROUPS];
    int n = tavro_find_groups(groups, MAX_GROUPS);
    // c is the chain count before this removal; it rises by one at the end, so the first removal
    // of a chain sees c = 0.
    const int c = tavro.chain;
    int largest = 0;
    // The groups come in the rules' order: each takes its award from the rules' report of it.
    for (int i = 0; i < n; i++) {
        rules_event award{};
        // One rules event is consumed for each group, in order. A missing event only warns, and
        // the group then scores the zeroed award.
        if (!tavro_play_take(RULES_EV_GROUP, &award)) KFX_WARN("a group without the rules' award");
        const int t = groups[i].cells, g = award.b;
        const int32_t a = award.value;
        tavro_save.tiles_removed += award.a;
        if (a > tavro_save.best_group_score) tavro_save.best_group_score = a;
        if (t > largest) largest = t;

        // The yellow text is used only outside a bonus-round twist, when a super tile exploded in
        // this removal or the award's b field is 1 or more.
        bool yellow = !tavro.twist_in_bonus && (tavro.super_tile_exploded || g >= 1);
        kfx_node *text = tavro_instance(yellow ? "RScore-Yellow-Text" : "RScore-Text");
        text_set_int(text, a, "%+d");
        frect r = groups[i].rect;
        kfx_node *rising = tavro_wrapped_at("Rising-Score", {r.x + r.w * 0.5f, r.y + r.h * 0.5f});
        // The wrapped box's child holds the "RScore-Text" cargo slot, so the text goes into the
        // child, not into the box.
        tavro_cargo_replace(rising->child, "RScore-Text", text);
        tavro_play_effect(rising);
        tavro_add_score(a);
    }

    if (n >= 2 && n <= 8) tavro_play_effect(numbered("Match-%d", n));

    // Only the first removal of a chain plays a match sound: "Audio-Match-3" when the largest
    // group has 3 cells or fewer, "Audio-Match-4" otherwise.
    if (c == 0) tavro_play_effect(tavro_instance(largest <= 3 ? "Audio-Match-3" : "Audio-Match-4"));
    int r = tavro_longest_matched_run(nullptr, nullptr);
    // A reaction comes from the first removal of a chain or from a run of exactly 5, and never
    // while a super tile is being earned. Runs of 6 or more get no reaction here.
    if ((c == 0 || r == 5) && !tavro.super_tile_earning) {
        if (r == 3) queue_reaction_named("Tavro-M3");
        if (r == 4) queue_reaction_named("Tavro-M4");
        if (r == 5) {
            // Earning a super tile queues its own "Tavro-M5".
            tavro_earn_super_tile();
        }
    }

    // Chain reactions exist for c = 1..5 and cascade sounds for c = 1..8; longer chains play
    // neither.
    if (c >= 1 && c <= 5 && !tavro.super_tile_earning) tavro_queue_reaction(numbered("Tavro-C%d", c));
    if (c >= 1 && c <= 8) tavro_play_effect(numbered("Audio-Cascade-%d", c));
    tavro.chain = c + 1;
}


// ---------------------------------------------------------------------------------------------
// Falls

void tavro_on_closers_done() {
    // removed[x] is the number of matched cells in column x, which is also how many new tiles that
    // column needs.
    int removed[N] = {};
    for (int x = 0; x < N; x++)
        for (int y = 0; y < N; y++) removed[x] += tavro_board[x][y].matched ? 1 : 0;

    // Working from the bottom up, each unmatched tile falls by the number of matched cells below
    // it. With matches at y = 6 and 7, the tile at y = 5 lands on 7 and the tile at y = 4 lands on
    // 6. Each destination has already been emptied or moved out of by the time it is written.
    for (int y = N - 1; y >= 0; y--)
        for (int x = 0; x < N; x++) {
            tavro_cell &cell = tavro_board[x][y];
            if (cell.matched) continue;
            int c = 0;
            for (int k = y; k < N; k++) c += tavro_board[x][k].matched ? 1 : 0;
            if (c < 1) continue;
            bool golden_look = cell.golden && !tavro.bonus_round_active;
            tavro_play_blocking(build_fall(x, y + c, c, cell.colour, cell.number, golden_look, cell.super_tile != nullptr));
            // The super tile on the old cell is freed here; the fall carries a super tile look
            // while it moves.
            kfx_node_release(cell.super_tile);
            cell.super_tile = nullptr;
            // Golden flags move with their tiles only outside bonus rounds.
            if (!tavro.bonus_round_active) tavro_board[x][y + c].golden = cell.golden;
            tavro_set_cell(x, y + c, cell.colour, cell.number);
        }

    for (int x = 0; x < N; x++) {
        int k = removed[x];
        if (k < 1) continue;
        // New tiles fill rows k - 1 down to 0, each falling k rows. With k = 2, rows 1 and 0 both
        // drop two rows into place.
        for (int n = k - 1; n >= 0; n--) {
            const int colour = refill_colour(x, n);
            tavro_play_blocking(build_fall(x, n, k, colour, -1, false, false));
            if (!tavro.bonus_round_active) tavro_board[x][n].golden = 0;
            tavro_set_cell(x, n, colour, -1);
        }
        tavro_show_debris(x);
    }

    // Cells from the lowest removed row up to the top are covered until their falls land. This
    // comes after the tavro_set_cell calls above, because tavro_set_cell frees the overlay.
    for (int x = 0; x < N; x++) {
        int lowest = -1;
        for (int y = 0; y < N; y++)
            if (tavro_board[x][y].matched) lowest = y;
        for (int y = lowest; y >= 0; y--) tavro_cover_cell(x, y);
    }
    for (int x = 0; x < N; x++)
        for (int y = 0; y < N; y++) tavro_board[x][y].matched = 0;
}

void tavro_on_fall_landed(int x, int y) {
    tavro_uncover_cell(x, y);
    // The last landing of the pass, when pending_falls reaches zero, hands over to
    // tavro_on_falls_done.
    if (--tavro.pending_falls == 0) tavro_on_falls_done();
}

void tavro_on_falls_done() {
    for (int x = 0; x < N; x++)
        for (int y = 0; y < N; y++) {
            tavro_uncover_cell(x, y);
            tavro_board[x][y].matched = 0;
        }
    // Any new run starts another removal, and the chain count carries over. A quiet board settles
    // instead.
    if (tavro_board_has_match())
        tavro_vaporize();
    else
        tavro_settle();
}

// Does nothing when no game is in progress. A board with no move ends the game; otherwise the
// steps run in this order: sink super tiles, build step, start a bonus if the rules reported one,
// finish a pending level-up.
void tavro_settle() {
    if (!tavro_save.game_in_progress) return;
    if (!tavro_find_move(nullptr, nullptr)) {
        tavro_game_over();
        return;
    }
    tavro_sink_super_tiles();
    tavro_build_step();
    if (tavro_play_take(RULES_EV_BONUS_START, nullptr)) tavro_begin_bonus();
    if (tavro.level_up_pending) tavro_finish_bonus();
}

void tavro_show_debris(int x) {
    char name[16];
    // The scenery index cycles through ten: level 12 gives "L03debris". The debris is placed above
    // column x, at y = 0.
    std::snprintf(name, sizeof name, "L%02ddebris", static_cast<int>(tavro_save.level % 10) + 1);
    tavro_play_effect(tavro_wrapped_at(name, {tavro_cell_centre(x, 0).x, 0.0f}));
}

// ---------------------------------------------------------------------------------------------
// Score display

void tavro_update_score_display() {
    int32_t d = tavro_save.score - tavro.shown_score;
    if (d == 0) return;
    // The step grows with the gap: 1 up to 10 points, 7 up to 100, 27 up to 1000 and 271 beyond.
    // Each step is capped at the gap itself, so the display never overshoots; a gap of 50 closes
    // by 7 per call.
    int32_t limit = std::abs(d) <= 10 ? 1 : std::abs(d) <= 100 ? 7 : std::abs(d) <= 1000 ? 27 : 271;
    tavro.shown_score += d > 0 ? (d < limit ? d : limit) : (d > -limit ? d : -limit);
    tavro_show_score();
}

void tavro_show_score() {
    kfx_node_release(tavro_score_text);
    // A new text instance replaces the old one on each call, and the negative movie is chosen
    // whenever the shown score is below zero.
    tavro_score_text = tavro_instance(tavro.shown_score < 0 ? "Score-Text-Negative" : "Score-Text");
    text_set_int(tavro_score_text, tavro.shown_score, "%+d");
    start_now(tavro_score_text);
}

// The board: its cells and their tile instances, the layout read from the movies, the mapping of
// board squares to the screen, dealing without ready-made matches, the entry animation, the sheen,
// and the two lists of running effects whose blocking half holds the input lock.
#include "tavro.h"

#include <cstdio>
#include <cstring>

#include "kfx_clone.h"
#include "kfx/kfx.h"
#include "kfx_error.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_movie.h"
#include "kfx_sched.h"

// Static storage zero-fills the board, so each cell starts with colour 0 (empty), no tile, overlay
// or super tile instance, and both flags cleared.
tavro_cell tavro_board[TAVRO_BOARD_SIZE][TAVRO_BOARD_SIZE];
// The record starts zeroed except for its magic and version, so game_in_progress is 0 and every
// count is 0 until a game or a loaded save fills them.
tavro_save_record tavro_save = [] {
    tavro_save_record r{};
    r.magic = TAVRO_SAVE_MAGIC;
    r.version = TAVRO_SAVE_VERSION;
    return r;
}();
// No cell is selected at start (-1, -1). hints_available and twist_dir get the same values
// tavro_state_reset restores, so a fresh program and a reset game agree on them.
tavro_state tavro = [] {
    tavro_state s{};
    s.selected_x = s.selected_y = -1;
    s.hints_available = true;
    s.twist_dir = 1;
    return s;
}();

kfx_node *tavro_selection_arrow, *tavro_line_preview, *tavro_hover_mask, *tavro_mascot_pose, *tavro_score_text, *tavro_board_background;
vec tavro_game_effects, tavro_game_blocking, tavro_reaction_queue;
int32_t tavro_input_lock;
// A null entry means the name is not made yet; tavro_tile_look calls tavro_load_tile_names on
// first use if entry [0][0] is still null.
const char *tavro_tile_movie_names[TAVRO_TILE_SETS][TAVRO_COLOURS];

// tavro_tile_look tests the RGB bytes of these entries, ignoring alpha, to choose between white
// and black digits; only entry 0 has all three RGB bytes zero.
const uint32_t tavro_pattern_colours[8] = {0x000000FF, 0xFFFFFFFF, 0xFF0000FF, 0xFF9900FF,
                                     0xFFFF00FF, 0x00FF00FF, 0x0066FFFF, 0x9900FFFF};

namespace {

constexpr int N = TAVRO_BOARD_SIZE;

// The pattern numbers of the numbered tile sets 6, 8 and 9, rows by x, values by y.
constexpr int8_t PATTERN_SET6[N][N] = {
    {0, 2, 0, 3, 0, 4, 0, 5}, {2, 0, 3, 0, 4, 0, 5, 0}, {0, 3, 0, 4, 0, 5, 0, 6}, {3, 0, 4, 0, 5, 0, 6, 0},
    {0, 4, 0, 5, 0, 6, 0, 7}, {4, 0, 5, 0, 6, 0, 7, 0}, {0, 5, 0, 6, 0, 7, 0, 1}, {5, 0, 6, 0, 7, 0, 1, 0},
};
// Indexed [x][y] like the board. Every row reads the same backwards, and row x equals row 7 - x,
// so the pattern is unchanged by flipping either axis.
constexpr int8_t PATTERN_SET8[N][N] = {
    {2, 1, 1, 2, 2, 1, 1, 2}, {1, 2, 1, 2, 2, 1, 2, 1}, {1, 1, 2, 1, 1, 2, 1, 1}, {2, 2, 1, 2, 2, 1, 2, 2},
    {2, 2, 1, 2, 2, 1, 2, 2}, {1, 1, 2, 1, 1, 2, 1, 1}, {1, 2, 1, 2, 2, 1, 2, 1}, {2, 1, 1, 2, 2, 1, 1, 2},
};
// Set 9's number depends on the column alone: columns 0 and 7 give 0, column 1 gives 2, and so on
// up to column 6, which gives 7.
constexpr int8_t PATTERN_SET9_BY_X[N] = {0, 2, 3, 4, 5, 6, 7, 0};

// tavro_sheen_timer runs a sheen only after more than this many game-clock ms have passed since
// the last one.
constexpr uint32_t SHEEN_PERIOD_MS = 15000;

// These are the only sets for which tavro_pattern_number returns a number, and the only ones in
// which tavro_tile_look builds the layered numbered look.
bool numbered_set(int set) { return set == 2 || set == 6 || set == 8 || set == 9; }

// Starts the node on the real clock and advances it once on that clock at once, so it has had an
// update before its first draw.
void start_now(kfx_node *node) {
    node_start(node, tavro_real_clock());
    node_update(node, tavro_real_clock());
}


// Places a run-time container or box at p, its own position from the start.
kfx_node *place(kfx_node *node, fpoint p) {
    node->motion.start_pos = p;
    node->motion.pos = p;
    return node;
}

// The layout elements are movies read only for their numbers. kfx_require_movie fetches the
// element, and a wrong node kind stops the program with a fatal error instead of reading fields
// that mean something else for that kind.
const kfx_node *require_kind(const char *name, int32_t kind) {
    kfx_node *node = kfx_require_movie(name);
    if (node->kind != kind) KFX_FATAL("Layout element \"%s\" is a %s, not a %s.", name, kfx_node_kind_name(node->kind),
                                      kfx_node_kind_name(kind));
    return node;
}

// A golden cell shows the golden set only while a game is in progress, and not during a bonus
// round unless a level-up is pending.
bool golden_look_of(const tavro_cell &cell) {
    return tavro_save.game_in_progress && cell.golden && (!tavro.bonus_round_active || tavro.level_up_pending);
}

}  // namespace

kfx_frame_context *tavro_real_clock() { return &kfx_game.real_clock; }

// Leaves the selection, the layout, shown_score and the timers untouched. Only the per-game flags,
// the chain and the tile set go back to their starting values.
void tavro_state_reset() {
    tavro.clock_stopped = false;
    tavro.clock_stopped_at = 0;
    tavro.bonus_rounds_completed = 0;
    tavro.chain = 0;
    tavro.current_tile_set = 0;
    tavro.bonus_round_active = tavro.level_up_pending = false;
    tavro.logo_elimination_pending = false;
    tavro.super_tile_earning = false;
    tavro.vaporize_deferred = false;
    tavro.move_help_due = false;
    tavro.hints_available = true;
    tavro.twist_dir = 1;
    tavro.twist_in_bonus = 0;
}

// ---------------------------------------------------------------------------------------------
// Movies

kfx_node *tavro_instance(const char *name) { return kfx_instantiate(kfx_require_movie(name)); }

// The search inside holder comes first. When it fails, only a definition flagged NF_MONAD yields a
// node, made through tavro_instance; any other name, or a name with no movie, gives nullptr.
kfx_node *tavro_shown_node(kfx_node *holder, const char *name) {
    if (kfx_node *node = movie_find_in(holder, name)) return node;
    kfx_node *definition = kfx_methods->find_movie(name);
    return definition && (definition->flags & NF_MONAD) ? tavro_instance(name) : nullptr;
}

// Emptying the slot right after the release keeps cell and screen-object fields from pointing at a
// freed node. tavro_set_cell and tavro_clear_cell rely on this when they refill a slot.
void tavro_free_slot(kfx_node **slot) {
    kfx_node_release(*slot);
    *slot = nullptr;
}

kfx_node *tavro_wrapped_at(const char *name, fpoint p) { return place(kfx_instantiate_wrapped(kfx_require_movie(name)), p); }

// The slot's old target is released only when the slot owns it or it carries NF_INSTANCE.
// Otherwise it is just detached. Either way the slot is emptied before movie_cargo_put stores the
// new node.
void tavro_cargo_replace(kfx_node *container, const char *name, kfx_node *node) {
    if (kfx_node *slot = cargo_find(kfx_node_cargo(container), name); slot && slot->target) {
        if (slot->owns_target || (slot->flags & NF_INSTANCE)) kfx_node_release(slot->target);
        slot->target = nullptr;
    }
    movie_cargo_put(container, name, node);
}

// ---------------------------------------------------------------------------------------------
// Start-up

void tavro_load_tile_names() {
    // Only null entries are filled, so a name set earlier is kept. For example, set 3 with colour
    // 5 becomes "TB3_5", stored at [3][4].
    for (int s = 0; s < TAVRO_TILE_SETS; s++)
        for (int c = 1; c <= TAVRO_COLOURS; c++)
            if (!tavro_tile_movie_names[s][c - 1]) tavro_tile_movie_names[s][c - 1] = str_printf("TB%d_%d", s, c);
}

void tavro_read_layout() {
    // The background instance is made and started once; a later call to read the layout again
    // keeps it.
    if (!tavro_board_background) {
        tavro_board_background = tavro_instance("Background");
        start_now(tavro_board_background);
    }
    const kfx_node *grid = require_kind("%Grid-Params", NODE_FILL_RECT);
    tavro.grid_x0 = grid->motion.start_pos.x;
    tavro.grid_y0 = grid->motion.start_pos.y;
    // The grid fill is used as a carrier of numbers: its position is the board's top-left corner,
    // its width the tile size S and its height the gap G.
    tavro.tile_size = grid->size.x;
    tavro.tile_gap = grid->size.y;
    // The drag area is a fill like any other: centred on its position unless drawn from the corner.
    const kfx_node *drag = require_kind("%Grid-Drag-Area", NODE_FILL_RECT);
    frect area = {drag->motion.start_pos.x, drag->motion.start_pos.y, drag->size.x, drag->size.y};
    if (!(drag->fill_flags & FILL_TOPLEFT)) area = frect_center_on(area, area.x, area.y);
    tavro.drag_area = area;
    const kfx_node *meter = require_kind("%Bonus-Meter", NODE_FILL_RECT);
    tavro.meter_width = meter->size.x;
    // The meter's maximum is the width truncated toward zero, so a width of 123.7 gives 123, while
    // meter_width keeps the fraction.
    tavro.meter_max = static_cast<int32_t>(meter->size.x);
    tavro.twist_delay = require_kind("%Twist-Delay", NODE_DELAY)->duration;
    tavro.layout_read = true;
}

// ---------------------------------------------------------------------------------------------
// Geometry

fpoint tavro_cell_origin(int x, int y) {
    // Each step to the next cell is S + G. With S = 40 and G = 4, cell x = 2 starts at grid_x0 +
    // 88.
    float pitch = tavro.tile_size + tavro.tile_gap;
    return {tavro.grid_x0 + pitch * x, tavro.grid_y0 + pitch * y};
}

fpoint tavro_cell_centre(int x, int y) {
    fpoint o = tavro_cell_origin(x, y);
    return {o.x + tavro.tile_size * 0.5f, o.y + tavro.tile_size * 0.5f};
}

// The hit rectangle takes in the gap to its right and below it, so the cell rectangles cover the
// board with no holes. The last row and column reach one gap past tavro_board_rect, which spans 8S
// + 7G.
frect tavro_cell_rect(int x, int y) {
    fpoint o = tavro_cell_origin(x, y);
    float side = tavro.tile_size + tavro.tile_gap;
    return {o.x, o.y, side, side};
}

frect tavro_board_rect() {
    float side = 8 * tavro.tile_size + 7 * tavro.tile_gap;
    return {tavro.grid_x0, tavro.grid_y0, side, side};
}

// Scans row by row and returns the first cell whose rectangle holds the point. On false, *x and *y
// are left as they were.
bool tavro_cell_at(float px, float py, int *x, int *y) {
    for (int cy = 0; cy < N; cy++)
        for (int cx = 0; cx < N; cx++)
            if (frect_contains_point(tavro_cell_rect(cx, cy), {px, py})) {
                *x = cx;
                *y = cy;
                return true;
            }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Cells and looks

int tavro_pattern_number(int x, int y) {
    // Returns -1 for a square off the board and for every set that has no numbered looks.
    if (!tavro_on_board(x, y)) return -1;
    switch (tavro.current_tile_set) {
    case 2:
        // Set 2 is a checkerboard: (0, 0) gives 1 and (1, 0) gives 0.
        return (x + y) % 2 == 0 ? 1 : 0;
    case 6:
        return PATTERN_SET6[x][y];
    case 8:
        return PATTERN_SET8[x][y];
    case 9:
        return PATTERN_SET9_BY_X[x];
    default:
        return -1;
    }
}

// Returns nullptr for colour 0 or any out-of-range colour. The layered numbered look is built only
// when the number is 0..7 and the current set is numbered; every other case uses the movie name
// for its set and colour.
kfx_node *tavro_tile_look(int number, int colour, bool golden_look) {
    if (colour < 1 || colour > TAVRO_COLOURS) return nullptr;
    if (number >= 0 && number <= 7 && numbered_set(tavro.current_tile_set)) {
        kfx_node *look = tavro_instance("3-Layer-Burrito-Tile");
        vec *layers = kfx_node_children(look);
        // The look needs a first child to recolour and a second child to swap for the digit; fewer
        // than two children is fatal.
        if (!layers || layers->count < 2) KFX_FATAL("Movie \"3-Layer-Burrito-Tile\" needs a fill and a digit layer.");
        if (kfx_node *fill = vec_at<kfx_node>(layers, 0); fill && fill->kind == NODE_FILL_RECT)
            fill->color = tavro_pattern_colours[number];
        // Only black squares carry white digits.
        const char *word = (tavro_pattern_colours[number] & 0xFFFFFF00u) == 0 ? "White" : "Black";
        char name[32];
        // The digit movie's name comes from the tile's colour, not from its number: colour 3 on a
        // black square gives "TNum-White-3".
        std::snprintf(name, sizeof name, "TNum-%s-%d", word, colour);
        // The template's digit layer is released before its slot in the child list is overwritten
        // with the new digit instance.
        kfx_node_release(vec_at<kfx_node>(layers, 1));
        vec_set(layers, 1, tavro_instance(name));
        return look;
    }
    // The golden look always uses set 11, whatever set is current. An out-of-range current set
    // falls back to set 0.
    int set = golden_look ? TAVRO_SET_GOLDEN : tavro.current_tile_set;
    if (set < 0 || set >= TAVRO_TILE_SETS) set = 0;
    if (!tavro_tile_movie_names[0][0]) tavro_load_tile_names();
    return tavro_instance(tavro_tile_movie_names[set][colour - 1]);
}

void tavro_set_cell(int x, int y, int colour, int number) {
    if (!tavro_on_board(x, y)) return;
    tavro_cell &cell = tavro_board[x][y];
    cell.colour = static_cast<int8_t>(colour);
    cell.number = static_cast<int8_t>(number);
    tavro_free_slot(&cell.tile);
    tavro_free_slot(&cell.overlay);
    if (colour < 1 || colour > TAVRO_COLOURS) return;
    // The look is wrapped in a box centred on the cell, so the look itself needs no position.
    cell.tile = place(kfx_wrap_box(1, tavro_tile_look(number, colour, golden_look_of(cell))), tavro_cell_centre(x, y));
    start_now(cell.tile);
}

// Unlike tavro_set_cell, this also frees the super tile and clears both flags, leaving the cell
// fully empty.
void tavro_clear_cell(int x, int y) {
    if (!tavro_on_board(x, y)) return;
    tavro_cell &cell = tavro_board[x][y];
    cell.colour = 0;
    cell.number = -1;
    tavro_free_slot(&cell.tile);
    tavro_free_slot(&cell.overlay);
    tavro_free_slot(&cell.super_tile);
    cell.matched = 0;
    cell.golden = 0;
}

void tavro_clear_board() {
    for (int x = 0; x < N; x++)
        for (int y = 0; y < N; y++) tavro_clear_cell(x, y);
}

// Any earlier overlay is freed first, so covering a cell twice does not stack two blanks.
// tavro_board_draw then draws only the blank on that cell.
void tavro_cover_cell(int x, int y) {
    if (!tavro_on_board(x, y)) return;
    tavro_cell &cell = tavro_board[x][y];
    tavro_free_slot(&cell.overlay);
    cell.overlay = tavro_wrapped_at("Tile-Blank", tavro_cell_centre(x, y));
    start_now(cell.overlay);
}

void tavro_uncover_cell(int x, int y) {
    if (!tavro_on_board(x, y)) return;
    tavro_free_slot(&tavro_board[x][y].overlay);
}

// ---------------------------------------------------------------------------------------------
// Entry animation and sheen

void tavro_sprinkle_board() {
    // The door cover runs in parallel with a 3000 ms delay, so it lasts at least that long. It is
    // a plain effect and does not hold the input lock.
    tavro_play_effect(kfx_new_parallel(0, 0, 0, tavro_instance("Door-Top-Cover"), kfx_new_delay(3000), nullptr));
    uint32_t column_delay[N] = {};
    uint32_t longest = 0;
    // Rows run from bottom to top, so each column's delay grows upward and the bottom tile of a
    // column falls first.
    for (int y = N - 1; y >= 0; y--)
        for (int x = 0; x < N; x++) {
            // Each row adds a truncated random 20..140 ms plus 1 to its column. For example, steps
            // of 50 and 71 put the second tile from the bottom at 121 ms.
            column_delay[x] += static_cast<uint32_t>(rand_range(20.0f, 140.0f)) + 1;
            if (column_delay[x] > longest) longest = column_delay[x];
            const tavro_cell &cell = tavro_board[x][y];
            kfx_node *fall = tavro_instance("Fall_8");
            // The falling look is built with golden_look false, from the colour and number already
            // stored in the cell.
            tavro_cargo_replace(fall, "fall_cargo", tavro_tile_look(cell.number, cell.colour, false));
            // Lower rows get smaller z values: row 7 gets -27 and row 0 gets -20.
            fall->z = static_cast<int16_t>(-20 - y);
            fpoint c = tavro_cell_centre(x, y);
            // Each of the 64 cells adds one blocking node that shows a blank and then the delayed
            // fall. With the closing sequence, the deal raises tavro_input_lock by 65.
            tavro_play_blocking(kfx_new_parallel(c.x, c.y, 0, tavro_instance("Tile-Blank"),
                                                 kfx_new_sequence(0, 0, 0, kfx_new_delay(column_delay[x]), fall, nullptr),
                                                 nullptr));
        }
    // longest is the largest delay of any column, so "sprinkle-done" is reported only after the
    // last fall has begun.
    tavro_play_blocking(kfx_new_sequence(0, 0, 0, tavro_instance("Audio-Sprinkle-Tiles"), kfx_new_delay(longest),
                                         kfx_new_report("sprinkle-done"), nullptr));
}

void tavro_sheen() {
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            fpoint c = tavro_cell_centre(x, y);
            // The delay (x + y) * 20 + 1 sends a diagonal wave from the top-left corner: (0, 0)
            // starts at 1 ms and (7, 7) at 281 ms.
            tavro_play_effect(kfx_new_sequence(c.x, c.y, 0, kfx_new_delay(static_cast<uint32_t>((x + y) * 20 + 1)),
                                               tavro_instance("Tile-Sheen"), nullptr));
        }
}

void tavro_sheen_timer() {
    uint32_t now = kfx_game.game_clock.now;
    // While any of these conditions holds, last_sheen_time is not moved on, so once play is free
    // again the sheen comes on the first frame after the period has passed.
    if (!tavro_save.game_in_progress || !tavro_input_unlocked() || tavro.game_paused || tavro.modal_up) return;
    // Unsigned subtraction still gives the elapsed time correctly after the game clock wraps
    // around.
    if (now - tavro.last_sheen_time <= SHEEN_PERIOD_MS) return;
    tavro.last_sheen_time = now;
    tavro_sheen();
}

void tavro_board_update(kfx_frame_context *clock) {
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            tavro_cell &cell = tavro_board[x][y];
            node_update(cell.overlay, clock);
            node_update(cell.super_tile, clock);
            node_update(cell.tile, clock);
        }
}

// Cells with an overlay draw only the overlay. Otherwise the super tile is drawn first and the
// tile on top of it.
void tavro_board_draw(draw_target *target) {
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            tavro_cell &cell = tavro_board[x][y];
            if (cell.overlay) {
                node_draw(cell.overlay, target);
                continue;
            }
            node_draw(cell.super_tile, target);
            node_draw(cell.tile, target);
        }
}

// ---------------------------------------------------------------------------------------------
// Effect lists

void tavro_play_effect(kfx_node *node) {
    if (!node) return;
    start_now(node);
    vec_push(&tavro_game_effects, node);
}

// Each blocking node adds one to the lock, and tavro_prune_effects takes one off for each blocking
// node it reaps, so input opens again only when every blocking node has finished.
void tavro_play_blocking(kfx_node *node) {
    if (!node) return;
    start_now(node);
    vec_push(&tavro_game_blocking, node);
    tavro_input_lock++;
}

void tavro_update_effects() {
    nodes_update_all(&tavro_game_effects, tavro_real_clock());
    nodes_update_all(&tavro_game_blocking, tavro_real_clock());
}

static bool list_holds(const vec *list, const kfx_node *node) {
    for (uint32_t i = 0; i < list->count; i++)
        if (vec_get(list, i) == node) return true;
    return false;
}

void tavro_prune_effects() {
    kfx_reap_instances(&tavro_game_effects);
    // The playing reaction is held by tavro_game_effects; once it is freed the queue keeps an empty slot
    // so that nothing reaches the freed node before "next-chain" moves the queue on.
    if (tavro_reaction_queue.count && vec_get(&tavro_reaction_queue, 0) && !list_holds(&tavro_game_effects, vec_at<kfx_node>(&tavro_reaction_queue, 0)))
        vec_set(&tavro_reaction_queue, 0, nullptr);
    // kfx_reap_instances returns how many nodes it freed, which is the amount this list added to
    // the lock.
    tavro_input_lock -= static_cast<int32_t>(kfx_reap_instances(&tavro_game_blocking));
    // A wave that has been reaped can no longer take the closing report.
    if (!list_holds(&tavro_game_blocking, tavro.last_twist_sequence)) tavro.last_twist_sequence = nullptr;
}

void tavro_draw_effects(draw_target *target) {
    nodes_draw_all(&tavro_game_effects, target);
    nodes_draw_all(&tavro_game_blocking, target);
}

void tavro_clear_effects() {
    kfx_release_all(&tavro_game_effects);
    // The lock is lowered by the list's size before the release, matching the one unit each node
    // added when it started.
    tavro_input_lock -= static_cast<int32_t>(tavro_game_blocking.count);
    kfx_release_all(&tavro_game_blocking);
    // The playing reaction belonged to tavro_game_effects; the rest wait here.
    for (uint32_t i = 1; i < tavro_reaction_queue.count; i++) kfx_node_release(vec_at<kfx_node>(&tavro_reaction_queue, i));
    tavro_reaction_queue.count = 0;
    tavro.last_twist_sequence = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reactions and the score

void tavro_queue_reaction(kfx_node *animation) {
    // Each reaction is followed by a "next-chain" report, which keeps the queue moving one entry
    // at a time.
    kfx_node *seq = kfx_new_sequence(0, 0, 0, animation, kfx_new_report("next-chain"), nullptr);
    // On an empty queue a null placeholder goes in front so that tavro_next_reaction can pop it
    // and start the new entry at once. Otherwise the entry waits behind the one playing.
    if (tavro_reaction_queue.count == 0) {
        vec_push(&tavro_reaction_queue, nullptr);
        vec_push(&tavro_reaction_queue, seq);
        tavro_next_reaction();
    } else {
        vec_push(&tavro_reaction_queue, seq);
    }
}

void tavro_next_reaction() {
    if (tavro_reaction_queue.count == 0) return;
    // The entry that played belongs to tavro_game_effects, which frees it once it has finished.
    vec_pop_front(&tavro_reaction_queue);
    // tavro_play_effect ignores a null head, and this call passes it only the front entry, so the
    // queue waits for the next "next-chain" before starting anything else.
    if (tavro_reaction_queue.count) tavro_play_effect(vec_at<kfx_node>(&tavro_reaction_queue, 0));
}

// Only the saved score changes here; tavro_update_score_display moves shown_score toward it step
// by step.
void tavro_add_score(int32_t delta) { tavro_save.score += delta; }

// ---------------------------------------------------------------------------------------------
// The match rule: a run of three or more of one colour along a row or a column

int tavro_run_length(int x, int y, bool horizontal) {
    // An off-board or empty square returns 1, never 0, so such squares can never reach the length
    // of three that counts as a match.
    if (!tavro_on_board(x, y)) return 1;
    int c = tavro_board[x][y].colour;
    if (c < 1 || c > TAVRO_COLOURS) return 1;
    int dx = horizontal ? 1 : 0, dy = horizontal ? 0 : 1;
    // The square itself counts once, plus the same-coloured squares on each side. With colours 2,
    // 2, 2, 5 in x = 0..3, the square at x = 1 has a run of 3.
    int run = 1;
    for (int k = 1; tavro_on_board(x - k * dx, y - k * dy) && tavro_board[x - k * dx][y - k * dy].colour == c; k++)
        run++;
    for (int k = 1; tavro_on_board(x + k * dx, y + k * dy) && tavro_board[x + k * dx][y + k * dy].colour == c; k++)
        run++;
    return run;
}

bool tavro_match_at(int x, int y) {
    if (!tavro_on_board(x, y)) return false;
    return tavro_run_length(x, y, true) >= 3 || tavro_run_length(x, y, false) >= 3;
}

bool tavro_board_has_match() {
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++)
            if (tavro_match_at(x, y)) return true;
    return false;
}

// Every cell is rewritten, so matched flags left over from an earlier pass are cleared as well.
void tavro_mark_matches() {
    for (int x = 0; x < N; x++)
        for (int y = 0; y < N; y++) tavro_board[x][y].matched = tavro_match_at(x, y) ? 1 : 0;
}

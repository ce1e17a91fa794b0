// The rewards: super tiles from earning to their explosion, the letters flying into the logo and the
// golden board of a complete logo, the bonus meter with its timed bonus round and level-up, and the
// changeout, the tile-by-tile flip every board-wide change of tile set plays.
#include "tavro_rewards.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "kfx_clone.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_movie.h"
#include "kfx_rand.h"
#include "kfx_sched.h"
#include "tavro.h"
#include "tavro_hints.h"
#include "tavro_play.h"
#include "tavro_stage.h"

// Shared reward state: whether a thrown super tile still holds an input lock, the build steps left
// before the throw, whether a logo elimination holds an input lock, and the chosen changeout
// pattern with its mirror, transpose and reverse flags.
tavro_rewards_state tavro_rewards;

namespace {

// PATTERNS must equal the first dimension of both UNITS and LETTERS. LOGO_LETTERS bounds
// letters_earned, which names the numbered movies "Logo-n", ".logo-n" and "Logo-Letter-n" for n
// from 1 to 6.
constexpr int N = TAVRO_BOARD_SIZE;
constexpr int PATTERNS = 10;
constexpr int LOGO_LETTERS = 6;

// Delay units and flip letters of the ten changeout patterns, [pattern][row y][column x].
constexpr int8_t UNITS[PATTERNS][N][N] = {
    {{0, 1, 2, 3, 4, 5, 6, 7},
     {1, 2, 3, 4, 5, 6, 7, 8},
     {2, 3, 4, 5, 6, 7, 8, 9},
     {3, 4, 5, 6, 7, 8, 9, 10},
     {4, 5, 6, 7, 8, 9, 10, 11},
     {5, 6, 7, 8, 9, 10, 11, 12},
     {6, 7, 8, 9, 10, 11, 12, 13},
     {7, 8, 9, 10, 11, 12, 13, 14}},
    {{0, 1, 2, 3, 4, 5, 6, 7},
     {15, 14, 13, 12, 11, 10, 9, 8},
     {16, 17, 18, 19, 20, 21, 22, 23},
     {24, 25, 26, 27, 27, 26, 25, 24},
     {24, 25, 26, 27, 28, 26, 25, 24},
     {23, 22, 21, 20, 19, 18, 17, 16},
     {8, 9, 10, 11, 12, 13, 14, 15},
     {7, 6, 5, 4, 3, 2, 1, 0}},
    {{0, 14, 0, 14, 0, 14, 0, 14},
     {0, 14, 0, 14, 0, 14, 0, 14},
     {0, 14, 0, 14, 0, 14, 0, 14},
     {0, 14, 0, 14, 0, 14, 0, 14},
     {0, 14, 0, 14, 0, 14, 0, 14},
     {0, 14, 0, 14, 0, 14, 0, 14},
     {0, 14, 0, 14, 0, 14, 0, 14},
     {0, 14, 0, 14, 0, 14, 0, 14}},
    {{0, 2, 4, 6, 8, 10, 12, 14},
     {1, 3, 5, 7, 9, 12, 13, 15},
     {0, 2, 4, 6, 8, 10, 12, 14},
     {1, 3, 5, 7, 9, 12, 13, 15},
     {0, 2, 4, 6, 8, 10, 12, 14},
     {1, 3, 5, 7, 9, 12, 13, 15},
     {0, 2, 4, 6, 8, 10, 12, 14},
     {1, 3, 5, 7, 9, 12, 13, 15}},
    {{0, 1, 2, 3, 4, 5, 6, 7},
     {13, 14, 15, 16, 17, 18, 19, 8},
     {12, 23, 24, 25, 26, 27, 20, 9},
     {11, 22, 29, 30, 31, 28, 21, 10},
     {10, 21, 28, 31, 30, 29, 22, 11},
     {9, 20, 27, 26, 25, 24, 23, 12},
     {8, 19, 18, 17, 16, 15, 14, 13},
     {7, 6, 5, 4, 3, 2, 1, 0}},
    {{11, 10, 8, 7, 7, 8, 10, 11},
     {10, 7, 6, 5, 5, 6, 7, 10},
     {8, 6, 4, 2, 3, 4, 6, 8},
     {7, 5, 3, 0, 0, 2, 5, 7},
     {7, 5, 2, 0, 0, 3, 5, 7},
     {8, 6, 4, 3, 2, 4, 6, 8},
     {10, 7, 6, 5, 5, 6, 7, 10},
     {11, 10, 8, 7, 7, 8, 10, 11}},
    {{0, 0, 0, 0, 5, 5, 5, 5},
     {0, 0, 0, 0, 5, 5, 5, 5},
     {0, 0, 0, 0, 5, 5, 5, 5},
     {0, 0, 0, 0, 5, 5, 5, 5},
     {15, 15, 15, 15, 10, 10, 10, 10},
     {15, 15, 15, 15, 10, 10, 10, 10},
     {15, 15, 15, 15, 10, 10, 10, 10},
     {15, 15, 15, 15, 10, 10, 10, 10}},
    {{22, 23, 24, 25, 1, 2, 2, 3},
     {21, 22, 23, 24, 1, 2, 3, 4},
     {20, 21, 22, 24, 1, 3, 4, 5},
     {19, 20, 20, 19, 0, 5, 5, 6},
     {18, 18, 18, 13, 7, 8, 7, 7},
     {17, 17, 16, 13, 11, 9, 8, 8},
     {16, 16, 15, 14, 12, 10, 9, 9},
     {16, 15, 14, 14, 12, 11, 10, 9}},
    {{0, 16, 0, 16, 0, 16, 0, 16},
     {1, 15, 1, 15, 1, 15, 1, 15},
     {2, 14, 2, 14, 2, 14, 2, 14},
     {3, 13, 3, 13, 3, 13, 3, 13},
     {4, 12, 4, 12, 4, 12, 4, 12},
     {5, 11, 5, 11, 5, 11, 5, 11},
     {6, 10, 6, 10, 6, 10, 6, 10},
     {7, 9, 7, 9, 7, 9, 7, 9}},
    {{0, 14, 1, 13, 2, 12, 3, 11},
     {14, 1, 13, 2, 12, 3, 11, 4},
     {1, 13, 2, 12, 3, 11, 4, 10},
     {13, 2, 12, 3, 11, 4, 10, 5},
     {2, 12, 3, 11, 4, 10, 5, 9},
     {12, 3, 11, 4, 10, 5, 9, 6},
     {3, 11, 4, 10, 5, 9, 6, 8},
     {11, 4, 10, 5, 9, 6, 8, 7}},
};

// Every cell flips with its 'R' frames; patterns 0, 2 and 3 share these rows.
constexpr const char *ALL_R[N] = {"RRRRRRRR", "RRRRRRRR", "RRRRRRRR", "RRRRRRRR",
                                  "RRRRRRRR", "RRRRRRRR", "RRRRRRRR", "RRRRRRRR"};
// Shared by patterns 5 and 7, which flip the same directions but with different delays.
constexpr const char *RADIAL[N] = {"LUUUUUUU", "LUUUUURR", "LLLUUURR", "LLLURRRR",
                                   "LLLLDRRR", "LLDDDRRR", "LLDDDDDR", "DDDDDDDR"};
// LETTERS[pattern][y][x] is one cell's letter, and it picks the frame family TW_<letter>0 to
// TW_<letter>4 for that cell's flip. A transposed changeout reads [x][y] instead and maps the
// letter through transposed_letter.
constexpr const char *const LETTERS[PATTERNS][N] = {
    {ALL_R[0], ALL_R[1], ALL_R[2], ALL_R[3], ALL_R[4], ALL_R[5], ALL_R[6], ALL_R[7]},
    {"RRRRRRRR", "LLLLLLLL", "RRRRRRRR", "RRRRLLLL", "RRRRLLLL", "LLLLLLLL", "RRRRRRRR", "LLLLLLLL"},
    {ALL_R[0], ALL_R[1], ALL_R[2], ALL_R[3], ALL_R[4], ALL_R[5], ALL_R[6], ALL_R[7]},
    {ALL_R[0], ALL_R[1], ALL_R[2], ALL_R[3], ALL_R[4], ALL_R[5], ALL_R[6], ALL_R[7]},
    {"RRRRRRRR", "URRRRRRD", "UURRRRDD", "UUURRDDD", "UUULLDDD", "UULLLLDD", "ULLLLLLD", "LLLLLLLL"},
    {RADIAL[0], RADIAL[1], RADIAL[2], RADIAL[3], RADIAL[4], RADIAL[5], RADIAL[6], RADIAL[7]},
    {"RRRRDDDD", "RRRRDDDD", "RRRRDDDD", "RRRRDDDD", "UUUULLLL", "UUUULLLL", "UUUULLLL", "UUUULLLL"},
    {RADIAL[0], RADIAL[1], RADIAL[2], RADIAL[3], RADIAL[4], RADIAL[5], RADIAL[6], RADIAL[7]},
    {"DUDUDUDU", "DUDUDUDU", "DUDUDUDU", "DUDUDUDU", "DUDUDUDU", "DUDUDUDU", "DUDUDUDU", "DUDUDUDU"},
    {"RLRLRLRL", "LRLRLRLR", "RLRLRLRL", "LRLRLRLR", "RLRLRLRL", "LRLRLRLR", "RLRLRLRL", "LRLRLRLR"},
};

// The real clock, not the play clock; tavro_end_bonus stamps clock_stopped_at with it.
uint32_t real_now() { return tavro_real_clock()->now; }

// Starts the node on the real clock and returns it, so creation and start chain in one expression.
kfx_node *started(kfx_node *node) {
    node_start(node, tavro_real_clock());
    return node;
}

// Builds a movie name from a format with one number, e.g. "Logo-%d" with 3 gives "Logo-3".
// snprintf truncates anything longer than 39 characters.
kfx_node *numbered(const char *format, int n) {
    char name[40];
    std::snprintf(name, sizeof name, format, n);
    return tavro_instance(name);
}

// A movie of the board placed at the centre of cell (x, y), started on its own clock.
kfx_node *at_cell(const char *name, int x, int y) { return started(tavro_wrapped_at(name, tavro_cell_centre(x, y))); }

// Frees whatever the slot held before storing the new node, so a cell owns at most one super-tile
// node.
void replace_super_tile(int x, int y, kfx_node *node) {
    tavro_free_slot(&tavro_board[x][y].super_tile);
    tavro_board[x][y].super_tile = node;
}

// A super tile pushed off the bottom row. It is freed and its bad explosion plays blocking, and
// unlike the good explosion no letter is earned.
void explode_bad(int x, int y) {
    tavro_free_slot(&tavro_board[x][y].super_tile);
    tavro_play_blocking(tavro_wrapped_at("Supertile-Explode-Bad", tavro_cell_centre(x, y)));
}

// Finishes the first "Tavro-M5" found among the reactions and then the running effects: the mascot
// stops holding the built super tile up and throws it.
void finish_build_reaction() {
    // The reaction queue is searched before the running effects, and the return stops after the
    // first match, so only one M5 is finished per call.
    for (vec *list : {&tavro_reaction_queue, &tavro_game_effects})
        for (uint32_t i = 0; i < list->count; i++)
            if (kfx_node *m5 = movie_find_in(vec_at<kfx_node>(list, i), "Tavro-M5")) {
                node_finish(m5);
                return;
            }
}

// The column is the rules' throw.
void throw_super_tile() {
    // Zero-initialised, so a failed take leaves x at 0. Any column outside 0 to N-1 also falls
    // back to 0; e.g. x 3 queues "Tavro-Throw-Super-Tile-3", while x 8 queues column 0.
    rules_event thrown{};
    if (!tavro_play_take(RULES_EV_SUPER_THROWN, &thrown)) KFX_WARN("a super tile thrown without the rules' column");
    const int column = thrown.x >= 0 && thrown.x < N ? thrown.x : 0;
    tavro_queue_reaction(numbered("Tavro-Throw-Super-Tile-%d", column));
}

// The letter flight from p into its place in the logo; nothing flies once the logo is complete.
void fly_letter(fpoint p) {
    // letters_earned above 5 means all six letters are already earned. The increment comes first
    // so n runs 1 to 6; e.g. 2 earned gives n 3, which flies to ".logo-3" carrying
    // "Logo-Letter-3".
    if (tavro_save.letters_earned > LOGO_LETTERS - 1) return;
    const int n = static_cast<int>(++tavro_save.letters_earned);
    kfx_node *flight = tavro_instance("Logo-Letter-Tween");
    // Both the flight and its inner linear tween start at p. The tween then ends at the start
    // position of the logo spot movie.
    flight->motion.start_pos = flight->motion.pos = p;
    if (kfx_node *tween = movie_find_kind_in(flight, NODE_TWEEN_LINEAR)) {
        tween->motion.start_pos = tween->motion.pos = p;
        char spot[16];
        std::snprintf(spot, sizeof spot, ".logo-%d", n);
        tween->to = kfx_require_movie(spot)->motion.start_pos;
    }
    // The flight's ".llcargo" child becomes the letter movie, already started, and the flight
    // plays blocking.
    tavro_cargo_replace(flight, ".llcargo", started(numbered("Logo-Letter-%d", n)));
    tavro_play_blocking(flight);
}

// Frees the logo; an elimination cut short gives its input lock back.
void free_logo() {
    // The lock was taken by eliminate_logo. It is given back only while that elimination is still
    // marked and its node still exists, which keeps tavro_input_lock balanced.
    if (tavro_rewards.eliminating_logo && tavro_logo) tavro_input_lock--;
    tavro_rewards.eliminating_logo = false;
    tavro_free_slot(&tavro_logo);
}

void eliminate_logo() {
    // Clearing the pending flag stops tavro_finish_bonus from running this again. free_logo runs
    // before the new lock is taken, so a running elimination's lock is returned first and the net
    // count rises by one.
    tavro.logo_elimination_pending = false;
    free_logo();
    tavro_logo = started(tavro_instance("Eliminate-Logo-Letters"));
    tavro_rewards.eliminating_logo = true;
    tavro_input_lock++;
}

// ---------------------------------------------------------------------------------------------
// Changeout

char swap_letter(char l, char a, char b) { return l == a ? b : l == b ? a : l; }

// Swapping x and y turns horizontal flips into vertical ones: R becomes D, L becomes U, and the
// reverse. Any other letter passes through unchanged.
char transposed_letter(char l) {
    switch (l) {
    case 'R':
        return 'D';
    case 'L':
        return 'U';
    case 'U':
        return 'L';
    case 'D':
        return 'R';
    default:
        return l;
    }
}

// The call in the middle of a flip: the cell takes its look in the target set.
void flip_cell(intptr_t x, intptr_t y, intptr_t target_set) {
    // Switches current_tile_set only for this one tavro_set_cell call, so the cell is drawn in the
    // target set while the board keeps its set until finish_changeout. The parameters are intptr_t
    // because kfx_new_call_report calls it.
    const int32_t kept = tavro.current_tile_set;
    tavro.current_tile_set = static_cast<int32_t>(target_set);
    const int cx = static_cast<int>(x), cy = static_cast<int>(y);
    tavro_set_cell(cx, cy, tavro_board[cx][cy].colour, tavro_pattern_number(cx, cy));
    tavro.current_tile_set = kept;
}

// The changeout's last step: the target set for good; the golden look lives on in the cells' flags.
void finish_changeout(intptr_t target_set, intptr_t, intptr_t) {
    // The golden set never stays in current_tile_set. Every cell's golden flag is set instead, and
    // the set returns to 0.
    if (target_set == TAVRO_SET_GOLDEN) {
        for (auto &column : tavro_board)
            for (tavro_cell &cell : column) cell.golden = 1;
        tavro.current_tile_set = 0;
        return;
    }
    tavro.current_tile_set = static_cast<int32_t>(target_set);
}

// Six bytes hold "TW_", the letter, one digit and the terminator. Forward adds frames 0 to 4 and
// back adds 4 to 0, e.g. 'R' forward gives TW_R0 through TW_R4.
void add_flip_frames(kfx_node *seq, char letter, bool back) {
    char name[6] = {'T', 'W', '_', letter, '0', 0};
    for (int k = 0; k < 5; k++) {
        name[4] = static_cast<char>('0' + (back ? 4 - k : k));
        kfx_node_add_child(seq, tavro_instance(name));
    }
}

// A sequence at the cell centre: five frames out, the call that redraws the cell in the target
// set, then five frames back. The redraw therefore falls at the flip's midpoint.
kfx_node *build_flip(int x, int y, char letter, int32_t target_set) {
    fpoint c = tavro_cell_centre(x, y);
    kfx_node *flip = kfx_new_sequence(c.x, c.y, 0, nullptr);
    add_flip_frames(flip, letter, false);
    kfx_node_add_child(flip, kfx_new_call_report(flip_cell, x, y, target_set));
    add_flip_frames(flip, letter, true);
    return flip;
}

// A negative pattern picks one at random, and the modulo keeps any value in 0 to 9. Pattern 0
// clears all transforms. For the others, rand_below(5) cases 1 to 4 each turn one transform on and
// case 0 adds none; the flags are cleared only when pattern 0 is chosen.
void choose_pattern(int pattern) {
    tavro_rewards_state &s = tavro_rewards;
    if (pattern < 0) pattern = rand_below(PATTERNS) % PATTERNS;
    s.changeout_pattern = pattern % PATTERNS;
    if (s.changeout_pattern == 0) {
        s.mirror_lr = s.mirror_ud = s.transpose = s.reverse = false;
        return;
    }
    switch (rand_below(5)) {
    case 1:
        s.mirror_lr = true;
        break;
    case 2:
        s.mirror_ud = true;
        break;
    case 3:
        s.transpose = true;
        break;
    case 4:
        s.reverse = true;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Bonus meter

// The bar shows the rules' meter: it grows by a unit a frame towards a higher value and follows a
// lower one at once.
int32_t shown_meter_units = 0;

// The saved meter takes the rules' milli value in whole units. The bar rises one unit per call and
// drops at once: shown 3 with rules at 7 becomes 4, while rules at 2 gives 2. Width is left
// unchanged without a bar or a positive meter_max, which also avoids dividing by zero.
void show_meter() {
    const uint32_t now = tavro_play_now();
    tavro_save.meter = rules_meter_milli(&tavro_rules, now) / 1000.0;
    const int32_t units = rules_meter_units(&tavro_rules, now);
    shown_meter_units = units > shown_meter_units ? shown_meter_units + 1 : units;
    if (!tavro_meter_bar || tavro.meter_max <= 0) return;
    tavro_meter_bar->size.x = tavro.meter_width * static_cast<float>(shown_meter_units) / static_cast<float>(tavro.meter_max);
}

}  // namespace

// Returns the throw's input lock if one is still held, cancels any build, and through free_logo
// returns an elimination's lock too.
void tavro_rewards_reset() {
    if (tavro_rewards.throw_pending) tavro_input_lock--;
    tavro_rewards.throw_pending = false;
    tavro_rewards.build_steps = 0;
    tavro.super_tile_earning = false;
    free_logo();
}

// ---------------------------------------------------------------------------------------------
// Super tiles

void tavro_explode_super_tile_good(int x, int y) {
    // Off-board cells are ignored. The good explosion plays as an effect, not blocking, and the
    // letter flight starts from the same cell centre.
    if (!tavro_on_board(x, y)) return;
    tavro_free_slot(&tavro_board[x][y].super_tile);
    fpoint c = tavro_cell_centre(x, y);
    tavro_play_effect(tavro_wrapped_at("Supertile-Explode-Good", c));
    tavro_save.super_tiles_exploded += 1;
    fly_letter(c);
}

// The earning flag refuses a second build while one runs. The input lock taken here is held until
// tavro_place_super_tile, and the two build steps mean tavro_build_step must run twice before the
// throw.
void tavro_earn_super_tile() {
    if (tavro.super_tile_earning) return;
    tavro_queue_reaction(tavro_instance("Tavro-M5"));
    tavro.super_tile_earning = true;
    tavro_rewards.throw_pending = true;
    tavro_input_lock++;
    tavro_rewards.build_steps = 2;
}

// With build_steps at 2, the first call leaves 1 and returns. The second reaches 0, ends the M5
// reaction and throws. Calls made while nothing is being earned do nothing.
void tavro_build_step() {
    if (!tavro.super_tile_earning) return;
    if (--tavro_rewards.build_steps > 0) return;
    tavro.super_tile_earning = false;
    finish_build_reaction();
    throw_super_tile();
}

// Only columns on the board are placed, always in row 0. Placing releases the lock taken by
// tavro_earn_super_tile, and the help panel shows once until ctx_placed_shown is set.
void tavro_place_super_tile(int x) {
    if (!tavro_on_board(x, 0)) return;
    tavro_input_lock--;
    tavro_rewards.throw_pending = false;
    tavro_play_effect(tavro_instance("Audio-Super-Tile-Placed"));
    replace_super_tile(x, 0, at_cell("Supertile", x, 0));
    if (tavro_play_help_panels() && !tavro_save.ctx_placed_shown) tavro_help_placed(x);
}

// Each column is walked bottom-up, so row y+1 has already been moved or exploded and emptied
// before the tile above moves into it. A tile on the bottom row explodes instead of moving.
void tavro_sink_super_tiles() {
    for (int x = 0; x < N; x++)
        for (int y = N - 1; y >= 0; y--) {
            if (!tavro_board[x][y].super_tile) continue;
            if (y == N - 1) {
                explode_bad(x, y);
                continue;
            }
            replace_super_tile(x, y + 1, at_cell("Supertile-Drop", x, y + 1));
            tavro_free_slot(&tavro_board[x][y].super_tile);
        }
}

// ---------------------------------------------------------------------------------------------
// Logo and golden tiles

void tavro_show_logo() {
    // free_logo also ends a running elimination. Only 1 to 6 letters show a logo, and 0 leaves
    // none.
    free_logo();
    const uint32_t n = tavro_save.letters_earned;
    if (n >= 1 && n <= LOGO_LETTERS) tavro_logo = started(numbered("Logo-%d", static_cast<int>(n)));
}

// Frees the logo only after its movie has finished, which covers both a numbered logo and an
// elimination.
void tavro_free_finished_logo() {
    if (tavro_logo && node_is_finished(tavro_logo)) free_logo();
}

// letters_earned never exceeds 6 through fly_letter, so this shows the logo for the letters earned
// so far.
void tavro_give_letter() {
    if (tavro_save.letters_earned <= LOGO_LETTERS) tavro_show_logo();
}

// During a bonus round the elimination is deferred, and tavro_finish_bonus runs it when the round
// ends.
void tavro_request_logo_elimination() {
    if (tavro.bonus_round_active) {
        tavro.logo_elimination_pending = true;
        return;
    }
    eliminate_logo();
}

// Letters restart from 0. Pattern 0 is the plain diagonal wave with no transforms, ending in the
// golden flags set by finish_changeout.
void tavro_begin_golden_tiles() {
    tavro_save.letters_earned = 0;
    tavro_changeout(0, false, tavro.current_tile_set, TAVRO_SET_GOLDEN);
    tavro_play_effect(tavro_instance("Audio-Golden-Tiles"));
}

// ---------------------------------------------------------------------------------------------
// Bonus meter and bonus round

void tavro_update_meter(kfx_frame_context *) {
    // The rules' time advances first, so events due by the play clock can be taken. Requiring no
    // level-up pending makes the round end only once.
    tavro_play_advance();
    if (!tavro_save.game_in_progress) return;
    // The round ends when the rules' countdown runs out, on the play clock.
    if (tavro.bonus_round_active && !tavro.level_up_pending && tavro_play_take_due(RULES_EV_BONUS_END, nullptr))
        tavro_end_bonus();
    show_meter();
}

// Hints stay unavailable and the play clock keeps running for the whole round.
void tavro_begin_bonus() {
    if (!tavro_save.game_in_progress) return;
    tavro.bonus_round_active = true;
    tavro.clock_stopped = false;
    tavro.clock_stopped_at = 0;
    tavro.hints_available = false;
    tavro_play_effect(tavro_instance("Bonus-Sign"));
    tavro_play_blocking(tavro_instance("Bonus-Go"));
    tavro_set_hint_button(false, true);
}

// The target set cycles through 1 to 10 as rounds complete, e.g. 12 completed rounds gives set 3.
// The pattern is random.
void tavro_on_begin_bonus_round() {
    tavro_play_effect(tavro_instance("Audio-Changeout-Tiles"));
    tavro_changeout(-1, false, tavro.current_tile_set, tavro.bonus_rounds_completed % 10 + 1);
    tavro_play_music("Music-Bonus-Round");
}

// The play clock stops at the current real time while the blocking level-up plays. The selection
// arrow is freed.
void tavro_end_bonus() {
    if (!tavro_save.game_in_progress) return;
    tavro_save.meter = 0;
    tavro.level_up_pending = true;
    tavro.clock_stopped = true;
    tavro.clock_stopped_at = real_now();
    tavro_play_blocking(tavro_instance("Level-Up"));
    tavro_free_slot(&tavro_selection_arrow);
}

// keep reuses the bonus round's pattern and transforms, and returns the board to set 0.
void tavro_on_level_up_changeout() {
    tavro_play_effect(tavro_instance("Audio-Changeout-Tiles"));
    tavro_changeout(0, true, tavro.current_tile_set, 0);
}

// Undoes the bonus round's state and counts the round. A logo elimination deferred during the
// round runs now.
void tavro_finish_bonus() {
    tavro.level_up_pending = false;
    tavro.bonus_round_active = false;
    movie_remove_named(&tavro_game_effects, "Bonus-Sign");
    tavro.hints_available = true;
    tavro_set_hint_button(true, true);
    tavro.clock_stopped = false;
    tavro.clock_stopped_at = 0;
    tavro_save.meter = 0;
    tavro_play_music("Music-In-Game-Resume");
    tavro.bonus_rounds_completed += 1;
    if (tavro.logo_elimination_pending) eliminate_logo();
}

// ---------------------------------------------------------------------------------------------
// Changeout

int tavro_changeout_max_units(int pattern) {
    // The largest delay unit in a pattern, which the reverse transform subtracts from; for pattern
    // 0 this is 14.
    int best = 0;
    for (const auto &row : UNITS[pattern % PATTERNS])
        for (int8_t u : row) best = u > best ? u : best;
    return best;
}

// Reverse swaps both letter pairs and counts delays down from the maximum. In pattern 0, cell
// (0,0) goes from 0 to 14, so the wave starts at the opposite corner.
void tavro_changeout_flip(int x, int y, int *units, char *letter) {
    const tavro_rewards_state &s = tavro_rewards;
    const int p = s.changeout_pattern % PATTERNS;
    int u = s.transpose ? UNITS[p][x][y] : UNITS[p][y][x];
    char l = s.transpose ? transposed_letter(LETTERS[p][x][y]) : LETTERS[p][y][x];
    if (s.reverse || s.mirror_lr) l = swap_letter(l, 'R', 'L');
    if (s.reverse || s.mirror_ud) l = swap_letter(l, 'U', 'D');
    if (s.reverse) u = tavro_changeout_max_units(p) - u;
    *units = u;
    *letter = l;
}

// Each cell gets its own blocking sequence: a delay of its units times TAVRO_CHANGEOUT_UNIT_MS
// plus 1 ms, then its flip. The final call after TAVRO_CHANGEOUT_FINAL_MS commits the target set,
// and the third parameter is unused.
void tavro_changeout(int pattern, bool keep, int32_t, int32_t target_set) {
    if (!keep) choose_pattern(pattern);
    for (int x = 0; x < N; x++)
        for (int y = 0; y < N; y++) {
            int u = 0;
            char l = 'R';
            tavro_changeout_flip(x, y, &u, &l);
            uint32_t delay = static_cast<uint32_t>(u) * TAVRO_CHANGEOUT_UNIT_MS + 1;
            tavro_play_blocking(kfx_new_sequence(0, 0, 0, kfx_new_delay(delay), build_flip(x, y, l, target_set), nullptr));
        }
    tavro_play_blocking(kfx_new_sequence(0, 0, 0, kfx_new_delay(TAVRO_CHANGEOUT_FINAL_MS),
                                         kfx_new_call_report(finish_changeout, target_set, 0, 0), nullptr));
}

// rules_core: everything that decides a game of Tavro, and nothing that only shows it. The state is
// plain data; an action (a twist or a hint) is resolved completely at the play-clock instant it is
// made, the whole cascade included, and reported as a list of timed events that the presentation
// plays. Time alone (the meter's drain, the end of a bonus round and its level-up) is applied by
// rules_advance. Integer arithmetic only and random numbers from the core's own streams, so the same
// seed and the same timed actions give the same game on every machine at every frame rate.
#pragma once
#include <cstdint>
#include <vector>

#include "rules_rng.h"

// Changes whenever any recorded game would give a different result.
constexpr uint16_t RULES_VERSION = 1;

constexpr int RULES_BOARD = 8;     // the board is RULES_BOARD x RULES_BOARD cells
constexpr int RULES_COLOURS = 7;   // colours 1..7, a cycle 1 -> 2 -> ... -> 7 -> 1
constexpr int RULES_LETTERS = 6;   // letters of the logo
constexpr int32_t RULES_HINT_COST = 250;
constexpr int32_t RULES_BAD_TWIST_COST = 250;   // once two bonus rounds have been completed
// A daily game ends when this many twists (good and bad) have played out: the same length for
// every player of the day, whatever their machine or the time they take to think.
constexpr uint32_t RULES_DAILY_TWISTS = 40;

struct rules_options {
    bool context_help;   // the first level's help panels are on (they hold the play clock while up)
    bool daily;          // a daily game: the same seed for every player of the day, and the game
                         //   ends after RULES_DAILY_TWISTS twists
};

// The whole state that decides a game. Cells are indexed [x][y]: x the column 0..7 left to right,
// y the row 0..7 top to bottom. Times are milliseconds on the play clock since the game began.
struct rules_state {
    rules_options options;
    uint64_t seed;

    // The board.
    int8_t colour[RULES_BOARD][RULES_BOARD];       // 1..7
    uint8_t golden[RULES_BOARD][RULES_BOARD];      // 1: the tile is golden
    uint8_t super_tile[RULES_BOARD][RULES_BOARD];  // 1: a super tile rests on the cell

    // Random streams: the throw column and one stream of refills per column (the deal's stream is
    // used up by rules_new_game).
    rules_rng throw_rng;
    rules_rng refill_rng[RULES_BOARD];

    // Score and statistics.
    int32_t score;
    int32_t best_group_score;
    int32_t tiles_removed;
    int32_t super_tiles_exploded;
    uint32_t twists;            // twists made, good and bad
    uint32_t hints;             // hints taken

    // Rewards.
    uint32_t letters_earned;    // 0..6
    bool logo_elimination_pending;   // the logo is complete but a bonus round runs
    int32_t meter_milli;        // bonus meter in thousandths of a unit, 0..RULES_METER_MAX * 1000,
    uint32_t meter_at_ms;       //   as of this instant; it drains from here (see rules_meter_milli)
    bool bonus_active;          // a bonus round runs (until its level-up has been applied)
    uint32_t bonus_start_ms;
    uint32_t bonus_end_ms;      // the countdown runs out: the round ends and its level-up follows
    int32_t bonus_rounds_completed;
    uint32_t level;             // level index, 0 for the first level
    bool hints_available;       // false during a bonus round

    bool game_over;
    uint32_t lock_until_ms;     // the previous action's (or level-up's) events play until then
    uint32_t now_ms;            // the latest instant applied or advanced to (not part of the hash)
};

enum rules_action_kind : uint8_t { RULES_TWIST = 0, RULES_HINT = 1 };

// A twist presses (x, y) and drags: a vertical drag twists the cell's row, a horizontal drag its
// column; dir +1 steps the line's colours forward (a drag up or right), -1 back. A hint uses
// nothing else.
struct rules_action {
    uint8_t kind;
    uint8_t x, y;
    bool vertical;
    int8_t dir;
};

// What rules_apply answers: 0, or why the action was refused (the state is then unchanged).
enum rules_result : int {
    RULES_OK = 0,
    RULES_ERR_GAME_OVER = 1,    // the game has ended
    RULES_ERR_KIND = 2,         // not a known kind of action
    RULES_ERR_CELL = 3,         // cell off the board, or a direction other than +1 / -1
    RULES_ERR_TIME = 4,         // earlier than the latest instant applied, or beyond RULES_MAX_TIME_MS
    RULES_ERR_LOCKED = 5,       // the previous action's events are still playing
    RULES_ERR_HINT_UNAVAILABLE = 6,   // hints are off during a bonus round
    RULES_ERR_NO_MOVE = 7,      // a hint found no move to show (and costs nothing)
};

// The latest instant an action may carry (about 46 days of play), so that every scheduled time fits.
constexpr uint32_t RULES_MAX_TIME_MS = 0xF0000000u;

enum rules_event_kind : uint8_t {
    RULES_EV_TWIST = 0,         // the wave starts: x, y pressed cell; a = 1 row twist, 0 column; b = dir
    RULES_EV_COLOUR,            // a tile of the wave changes colour: x, y; a = new colour; b = 1 on the way back
    RULES_EV_BAD_TWIST,         // no run: the wave plays back; x, y pressed cell; value = points taken (0 or 250)
    RULES_EV_REMOVAL,           // a removal starts: a = chain (0 the twist's own), b = longest matched run, value = groups
    RULES_EV_CLOSE,             // a matched tile closes: x, y; a = its colour
    RULES_EV_GROUP,             // a group's award: cells x..x2, y..y2 bound it; a = tiles, b = golden tiles, value = award
    RULES_EV_FALL,              // a tile starts falling: lands on x, y from a rows higher; b = colour; x2 = golden look,
                                //   y2 = a super tile falls along (and is lost when it lands)
    RULES_EV_REFILL,            // a new tile starts falling: lands on x, y from a rows higher; b = colour
    RULES_EV_SETTLE,            // the board is quiet: value = score
    RULES_EV_SUPER_EARNED,      // a run of five earned a super tile: x, y its first cell
    RULES_EV_SUPER_THROWN,      // the mascot throws it: x = column
    RULES_EV_SUPER_LANDED,      // it lands on (x, 0)
    RULES_EV_SUPER_SUNK,        // a super tile moved down one row to (x, y)
    RULES_EV_SUPER_LOST,        // a super tile is lost at (x, y): it reached the bottom, or its tile fell
    RULES_EV_SUPER_EXPLODED,    // a matched super tile explodes at (x, y): 5000 for each group of the removal
    RULES_EV_LETTER,            // a letter flies from (x, y) into the logo: a = the letter, 1..6
    RULES_EV_METER,             // the meter shows value whole units
    RULES_EV_BONUS_START,       // the bonus round begins: a = its tile set 1..10, value = the instant it ends
    RULES_EV_BONUS_END,         // its countdown has run out: the level-up shows
    RULES_EV_LEVEL_UP,          // value = the new level index; the scenery changes
    RULES_EV_LOGO_ELIMINATED,   // the complete logo bursts
    RULES_EV_GOLDEN,            // every tile turns golden; the letters start again from none
    RULES_EV_HINT,              // x, y the cell that would match; a = 1 row twist; b = dir; value = points taken
    RULES_EV_GAME_OVER,         // no twist can make a run any more, or a daily game's twists are used up
    RULES_EV_KIND_COUNT
};

// One event, with the play-clock instant at which the presentation shows it (from the durations of
// rules_durations.h). Fields a move does not use are 0.
struct rules_event {
    uint32_t t_ms;
    uint8_t kind;
    int8_t x, y;
    int8_t x2, y2;
    int8_t a, b;
    int32_t value;
};

// A new game from the seed: the board dealt without runs, everything else at its start.
void rules_new_game(rules_state *state, uint64_t seed, const rules_options &options);

// Resolves the action completely at t_ms: time first runs up to t_ms (rules_advance), then the
// twist with its whole cascade and settle, or the hint. Appends the events in time order to out
// (when given). Returns RULES_OK, or an rules_result code and leaves state and out untouched.
int rules_apply(rules_state *state, const rules_action &action, uint32_t t_ms, std::vector<rules_event> *out);

// What time alone does up to t_ms: the meter's drain (shown as RULES_EV_METER), the end of a bonus
// round and its level-up. An earlier t_ms does nothing.
void rules_advance(rules_state *state, uint32_t t_ms, std::vector<rules_event> *out);

// The meter at t_ms (at or after state->now_ms), in thousandths of a unit and in whole units as
// shown: draining from level 1 on, held full and then counting down during a bonus round.
int32_t rules_meter_milli(const rules_state *state, uint32_t t_ms);
int32_t rules_meter_units(const rules_state *state, uint32_t t_ms);

// FNV-1a 64 over every field that decides the game, in a fixed order and width (rules/README.md).
uint64_t rules_state_hash(const rules_state *state);

// ---------------------------------------------------------------------------------------------
// Queries the presentation also uses (none of them changes the state or draws a random number).

// The match rule: the run through (x, y) along a row or a column is 3 or more.
bool rules_match_at(const int8_t colour[RULES_BOARD][RULES_BOARD], int x, int y);
bool rules_board_has_match(const int8_t colour[RULES_BOARD][RULES_BOARD]);
// Sets matched[x][y] to whether (x, y) matches, for the whole board; whether any cell matches.
bool rules_mark_matches(const int8_t colour[RULES_BOARD][RULES_BOARD], uint8_t matched[RULES_BOARD][RULES_BOARD]);

// Move flags of a twist that makes a run: bits 0-3 y and 4-7 x of the first cell that matches,
// bit 14 forward, bit 15 row twist (as the game's move search reports them).
constexpr uint16_t RULES_MOVE_FORWARD = 1u << 14;
constexpr uint16_t RULES_MOVE_ROW = 1u << 15;
// Whether twisting that row (row = true) or column forward, else back, makes a run; flags when given.
bool rules_line_move(const int8_t colour[RULES_BOARD][RULES_BOARD], bool row, int line, uint16_t *flags);
// The first move in a fixed order (rows 0..7, then columns 0..7); false when no twist makes a run,
// which is what ends a game. The answer does not depend on the order.
bool rules_find_move(const int8_t colour[RULES_BOARD][RULES_BOARD], uint16_t *flags);
// The cells a hint for that move shows (x << 4 | y), the horizontal run through the matching cell
// and then its vertical run, each when 3 or longer, on the board after the twist; returns how many
// (at most 16).
int rules_hint_cells(const int8_t colour[RULES_BOARD][RULES_BOARD], uint16_t flags, uint8_t cells[16]);

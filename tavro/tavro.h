// The game's shared state: the 8 x 8 board and its cells, the lists of running effects and the input
// lock, the saved-game record that is also the live game state, the game-wide values of the twist,
// cascade, reward and level steps, and the procedures of the board, twist, cascade and move search.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kfx_error.h"
#include "kfx_geom.h"
#include "kfx_node.h"
#include "kfx_vec.h"

struct kfx_frame_context;
struct draw_target;

constexpr int TAVRO_BOARD_SIZE = 8;
constexpr int TAVRO_COLOURS = 7;
constexpr int TAVRO_TILE_SETS = 13;
constexpr int TAVRO_SET_GOLDEN = 11;
constexpr int TAVRO_SET_GAME_OVER = 12;

// One board square. The cell owns its three instances: replacing or clearing one frees it first.
struct tavro_cell {
    int8_t colour;          // 0 empty, 1..7 the tile's colour (a cycle 1 -> 2 -> ... -> 7 -> 1)
    int8_t number;          // pattern value 0..7 of the numbered looks, -1 for none
    kfx_node *tile;         // what shows the tile; none while colour is 0
    kfx_node *overlay;      // drawn instead of tile and super tile (the cover while tiles fall)
    kfx_node *super_tile;   // the super tile resting on this cell
    uint32_t matched;       // part of a match being removed
    uint32_t golden;        // the tile is golden
};

// Stored column by column: tavro_board[x][y], so one column's cells are contiguous.
extern tavro_cell tavro_board[TAVRO_BOARD_SIZE][TAVRO_BOARD_SIZE];

// The saved-game record. It is written to "tvr.save" byte for byte as it lies in memory, and it is
// the live game state: score, level, meter and the statistics below are the game's own variables.
struct tavro_saved_cell {
    int8_t colour;
    int8_t number;
    uint8_t pad[2];
    uint32_t bits;   // TAVRO_SAVED_SUPER_TILE, TAVRO_SAVED_GOLDEN; other bits are kept as read
};
constexpr uint32_t TAVRO_SAVED_SUPER_TILE = 1;
constexpr uint32_t TAVRO_SAVED_GOLDEN = 2;

struct tavro_save_record {
    uint32_t magic;
    uint32_t version;
    uint8_t game_in_progress;
    uint8_t pad0[3];
    int32_t score;
    int32_t best_group_score;
    uint32_t pad1;
    double meter;
    uint32_t level;
    int32_t tiles_removed;
    int32_t super_tiles_exploded;
    uint32_t play_time;   // ms
    uint32_t letters_earned;
    uint32_t ctx_placed_shown;
    uint32_t ctx_earned_shown;
    uint32_t ctx_move_count;
    uint32_t ctx_vaporize_count;
    tavro_saved_cell cells[TAVRO_BOARD_SIZE * TAVRO_BOARD_SIZE];   // index x * 8 + y
    uint32_t znet_reported;
};
static_assert(sizeof(tavro_saved_cell) == 8);
static_assert(offsetof(tavro_save_record, score) == 12 && offsetof(tavro_save_record, meter) == 24);
static_assert(offsetof(tavro_save_record, level) == 32 && offsetof(tavro_save_record, ctx_vaporize_count) == 64);
static_assert(offsetof(tavro_save_record, cells) == 68 && offsetof(tavro_save_record, znet_reported) == 580);
static_assert(sizeof(tavro_save_record) == 584, "the saved game is exactly 584 bytes");
constexpr uint32_t TAVRO_SAVE_MAGIC = 0x2B7D0C51;
constexpr uint32_t TAVRO_SAVE_VERSION = 65;

extern tavro_save_record tavro_save;

// Game-wide values that are not saved: the board's layout, the twist, the cascade, and the flags
// and counters the reward, level and help steps share with them.
struct tavro_state {
    // Layout, read once after the second preload.
    float grid_x0, grid_y0;   // top-left corner of the board
    float tile_size;          // S
    float tile_gap;           // G
    frect drag_area;
    float meter_width;        // float width of "%Bonus-Meter"
    int32_t meter_max;
    uint32_t twist_delay;     // ms between neighbouring tiles of the twist wave
    bool layout_read;

    // Tile sets and the flags that choose a tile's look.
    int32_t current_tile_set;   // 0 play, 1..10 bonus rounds, 11 golden, 12 game over
    bool bonus_round_active;
    bool level_up_pending;
    int32_t bonus_rounds_completed;
    bool super_tile_earning;
    bool hints_available;
    bool ctx_help_on;
    bool vaporize_deferred;
    bool move_help_due;         // "sprinkle-done" came: the move panel waits for the deal to settle
    bool game_paused;
    bool modal_up;              // a modal layer covers the game screen

    // Selection and twist.
    int32_t selected_x, selected_y;
    char last_arrow_letter;
    int32_t twist_x, twist_y;
    int32_t twist_vertical;
    int32_t twist_dir;
    int32_t twist_in_bonus;
    kfx_node *last_twist_sequence;   // held by tavro_game_blocking; only valid while the wave runs

    // Cascade and scoring.
    int32_t shown_score;
    int32_t chain;
    int32_t pending_falls;
    bool super_tile_exploded;

    // Times (game clock ms).
    uint32_t last_sheen_time;
    uint32_t last_move_time;
    uint32_t last_hint_time;

    // Levels and the play clock (real clock ms). A stop of the play clock holds the play-time count,
    // on which the rules run the bonus meter and the bonus round's countdown; the stopped span is
    // skipped on resuming.
    int32_t scenery_level;      // the level whose scenery is shown: where the next transition starts
    uint32_t play_tick;         // real-clock time up to which play_time has been counted
    bool clock_stopped;
    uint32_t clock_stopped_at;
    bool logo_elimination_pending;
    int32_t hs_rank;            // the high-score row the last game reached, -1 for none
};
extern tavro_state tavro;

// Screen objects of the board, the selection, the mascot and the score (each an instance or none).
extern kfx_node *tavro_selection_arrow;
extern kfx_node *tavro_line_preview;
extern kfx_node *tavro_hover_mask;
extern kfx_node *tavro_mascot_pose;
extern kfx_node *tavro_score_text;
extern kfx_node *tavro_board_background;   // the instance of "Background"

// Running effects (sounds, rising scores, sheens, reactions) and blocking animations (twists, falls,
// closers, changeouts); input on the board is taken only while tavro_input_lock <= 0.
extern vec tavro_game_effects;
extern vec tavro_game_blocking;
extern int32_t tavro_input_lock;
// Mascot reactions in order; the first entry is the one playing (held by tavro_game_effects, or an empty
// placeholder), the others are owned here until they start.
extern vec tavro_reaction_queue;

// Tile movie names "TB<set>_<colour>", [set][colour - 1].
extern const char *tavro_tile_movie_names[TAVRO_TILE_SETS][TAVRO_COLOURS];

// Pattern colours of the numbered looks, by number 0..7 (0xRRGGBBAA).
extern const uint32_t tavro_pattern_colours[8];

inline bool tavro_on_board(int x, int y) { return x >= 0 && x < TAVRO_BOARD_SIZE && y >= 0 && y < TAVRO_BOARD_SIZE; }
inline bool tavro_input_unlocked() { return tavro_input_lock <= 0; }

// Clears the values one game plays with (tile set, bonus round, chain, the play clock's stop, the
// twist in progress, a super tile being earned) for a new or resumed game; the layout, the
// preferences and what the screen shows are kept.
void tavro_state_reset();

// The clock the game's screen objects and effects run on.
kfx_frame_context *tavro_real_clock();

// The body of a step whose module is not built yet: says so once on the warning channel.
#define TAVRO_NOT_YET()                                             \
    do {                                                            \
        static bool told_ = false;                                  \
        if (!told_) KFX_WARN("%s: not built yet", __func__);        \
        told_ = true;                                               \
    } while (0)

// ---------------------------------------------------------------------------------------------
// Board and tiles

// Start-up: the tile names (after_init slot) and the layout elements (after_preload slot).
void tavro_load_tile_names();
void tavro_read_layout();

fpoint tavro_cell_origin(int x, int y);
fpoint tavro_cell_centre(int x, int y);
frect tavro_cell_rect(int x, int y);
frect tavro_board_rect();
// The cell whose hit rectangle holds the point; false for none.
bool tavro_cell_at(float px, float py, int *x, int *y);

int tavro_pattern_number(int x, int y);
kfx_node *tavro_tile_look(int number, int colour, bool golden_look);
void tavro_set_cell(int x, int y, int colour, int number);
void tavro_clear_cell(int x, int y);
void tavro_clear_board();
void tavro_cover_cell(int x, int y);
void tavro_uncover_cell(int x, int y);
void tavro_sprinkle_board();
void tavro_sheen();
// The periodic sheen's frame step: runs tavro_sheen when its time has come.
void tavro_sheen_timer();
void tavro_board_update(kfx_frame_context *clock);
void tavro_board_draw(draw_target *target);

// Effect lists: start a node as an effect or as a blocking animation (raising tavro_input_lock).
void tavro_play_effect(kfx_node *node);
void tavro_play_blocking(kfx_node *node);
// The frame steps of the game screen: advance both lists, prune them, draw them.
void tavro_update_effects();
void tavro_prune_effects();
void tavro_draw_effects(draw_target *target);
// Frees every running effect, blocking animation and queued reaction (a game starts or resumes).
void tavro_clear_effects();
// The mascot's reactions play one after another: queue one, or start the next ("next-chain").
void tavro_queue_reaction(kfx_node *animation);
void tavro_next_reaction();
// The score the board shows as its own (the rules' awards and costs, as the game plays them).
void tavro_add_score(int32_t delta);

// An instance of the movie, not yet started (fatal when missing), or the same wrapped in a box placed
// at p.
kfx_node *tavro_instance(const char *name);
kfx_node *tavro_wrapped_at(const char *name, fpoint p);
// The node shown under that name: the one inside holder, else the shared instance of a -monad movie
// (a shared button keeps its face while the panel that shows it is not up); none when neither.
kfx_node *tavro_shown_node(kfx_node *holder, const char *name);
// Frees what a screen-object slot holds and empties it.
void tavro_free_slot(kfx_node **slot);
// Puts node into the container's cargo slot of that name, freeing what the slot held.
void tavro_cargo_replace(kfx_node *container, const char *name, kfx_node *node);

// ---------------------------------------------------------------------------------------------
// The match rule on the board as shown

int tavro_run_length(int x, int y, bool horizontal);
bool tavro_match_at(int x, int y);
bool tavro_board_has_match();
void tavro_mark_matches();

// ---------------------------------------------------------------------------------------------
// Twist

char tavro_drag_letter(int dir, int vertical);
char tavro_opposite_letter();
void tavro_pointer_moved(float px, float py);
void tavro_pointer_pressed(float px, float py);
void tavro_pointer_released(float px, float py);
// The drag from the selected cell to the point: whether it is vertical and its direction.
void tavro_drag_geometry(float px, float py, int *vertical, int *dir);
void tavro_start_twist(float px, float py);
// Twists (x, y)'s row (vertical drag) or column, dir +1 or -1, as the player's drag does: the rules
// decide it and the wave starts; false when the rules refuse it.
bool tavro_make_twist(int x, int y, int vertical, int dir);
// Builds the forward or reverse wave of the current twist.
void tavro_build_wave(bool reverse);
void tavro_on_swap(const char *command);
void tavro_on_twist_done();

// ---------------------------------------------------------------------------------------------
// Cascades and scoring

// One group of a removal, as awarded.
struct tavro_group {
    frect rect;
    int32_t cells;   // cells of the fill
};
// Finds the groups of the marked matches, in award order; returns how many (at most max).
int tavro_find_groups(tavro_group *groups, int max);
// The longest straight run of matched cells and its first cell.
int tavro_longest_matched_run(int *x, int *y);
void tavro_vaporize();
void tavro_award_groups();
void tavro_update_score_display();
void tavro_show_score();
void tavro_on_closers_done();
void tavro_on_fall_landed(int x, int y);
void tavro_on_falls_done();
void tavro_settle();
void tavro_show_debris(int x);
// The meter units one group adds outside bonus rounds at the current level.
int32_t tavro_meter_factor(uint32_t level);

// ---------------------------------------------------------------------------------------------
// Move search

// Move flags: bits 0-3 y and 4-7 x of the cell that matches, bit 14 forward, bit 15 row twist.
constexpr uint16_t TAVRO_MOVE_FORWARD = 1u << 14;
constexpr uint16_t TAVRO_MOVE_ROW = 1u << 15;
// Searches every line in a shuffled order for a twist that makes a match. hint_cells (a record vec
// of uint16_t, bits 4-7 x and 0-3 y) and move_flags are optional.
bool tavro_find_move(vec *hint_cells, uint16_t *move_flags);

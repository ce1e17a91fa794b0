// The player's move: pressing a tile, dragging out of it to choose a line and a direction, the
// twist handed to the rules, and the wave of flipping tiles whose colour-step reports change the
// board; a twist that makes no run is played back.
#include "tavro.h"

#include <cmath>
#include <cstring>

#include "kfx_clone.h"
#include "kfx/kfx.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_sched.h"
#include "tavro_hints.h"
#include "tavro_play.h"
#include "tavro_stage.h"

namespace {

constexpr int N = TAVRO_BOARD_SIZE;
// Each cell's sheen starts this many ms later per cell of distance from the selection: a cell 3
// away starts at 216 ms.
constexpr uint32_t PREVIEW_STEP_MS = 72;
// Played-back tiles wait this long before their delay by step, so the undo starts after a short
// pause.
constexpr uint32_t REVERSE_PAUSE_MS = 200;
constexpr frect CREDITS_SPOT = {9, 9, 215, 52};
// Reads the real clock's button state, so a drag counts only while it is pressed.
bool button_held() { return kfx_game.real_clock.button != 0; }

// Updating right after starting lets the node show its first frame in this same frame.
void start_now(kfx_node *node) {
    node_start(node, tavro_real_clock());
    node_update(node, tavro_real_clock());
}

// Releases the old node before storing the new one; passing nullptr just empties the slot.
void replace_slot(kfx_node **slot, kfx_node *node) {
    kfx_node_release(*slot);
    *slot = node;
}

bool outside_selected_cell(float px, float py) {
    return !frect_contains_point(tavro_cell_rect(tavro.selected_x, tavro.selected_y), {px, py});
}

// The cell at distance d along the twisted line from the twist's cell.
void line_cell(bool vertical, int d, int *x, int *y) {
    *x = vertical ? tavro.twist_x + d : tavro.twist_x;
    *y = vertical ? tavro.twist_y : tavro.twist_y + d;
}

// Here "vertical" walks x across the selected row, the same axis line_cell uses, so the preview
// runs along the line the wave will flip.
kfx_node *line_preview_for(bool vertical) {
    kfx_node *group = kfx_new_parallel(0, 0, 0, nullptr);
    for (int i = 0; i < N; i++) {
        int x = vertical ? i : tavro.selected_x, y = vertical ? tavro.selected_y : i;
        int d = vertical ? std::abs(x - tavro.selected_x) : std::abs(y - tavro.selected_y);
        fpoint c = tavro_cell_centre(x, y);
        kfx_node_add_child(group, kfx_new_sequence(c.x, c.y, 0, kfx_new_delay(PREVIEW_STEP_MS * d),
                                                   tavro_instance("Tile-Sheen"), nullptr));
    }
    start_now(group);
    return group;
}

// Builds the names TW_<letter>0 to TW_<letter>4, or 4 down to 0 when down is set; the buffer holds
// five characters and the terminator.
void add_frames(kfx_node *seq, char letter, bool down) {
    char name[6] = {'T', 'W', '_', letter, '0', 0};
    for (int k = 0; k < 5; k++) {
        name[4] = static_cast<char>('0' + (down ? 4 - k : k));
        kfx_node_add_child(seq, tavro_instance(name));
    }
}

// One tile's flip at step i of the wave, with its colour-step report halfway.
void build_tile(int i, int x, int y, bool reverse) {
    // A reversed tile plays the opposite letter first and the drag letter second, the forward
    // order swapped.
    char drag = tavro_drag_letter(tavro.twist_dir, tavro.twist_vertical);
    char first = reverse ? tavro_opposite_letter() : drag;
    char second = reverse ? drag : tavro_opposite_letter();
    fpoint c = tavro_cell_centre(x, y);
    kfx_node *seq = kfx_new_sequence(c.x, c.y, 0, nullptr);
    if (reverse) kfx_node_add_child(seq, kfx_new_delay(REVERSE_PAUSE_MS));
    // Step i starts i times twist_delay later, so the flip spreads outward one step at a time.
    if (i > 0) kfx_node_add_child(seq, kfx_new_delay(static_cast<uint32_t>(i) * tavro.twist_delay));
    add_frames(seq, first, false);
    // Characters 7 to 9 become direction and coordinates: the forward tile at (3,5) reports
    // "t-swap-f35", which tavro_on_swap reads back, so x and y must be single digits.
    char command[] = "t-swap-f00";
    command[7] = reverse ? 'r' : 'f';
    command[8] = static_cast<char>('0' + x);
    command[9] = static_cast<char>('0' + y);
    kfx_node_add_child(seq, kfx_new_report(command));
    add_frames(seq, second, true);
    tavro_play_blocking(seq);
    // Only the sequence built last is kept, so the caller can add a report that runs when that
    // tile ends.
    tavro.last_twist_sequence = seq;
}

}  // namespace

// Both axes map dir > 0 to the first letter: vertical 1 is 'U', horizontal -1 is 'L'.
char tavro_drag_letter(int dir, int vertical) {
    if (vertical) return dir > 0 ? 'U' : 'D';
    return dir > 0 ? 'R' : 'L';
}

char tavro_opposite_letter() { return tavro_drag_letter(-tavro.twist_dir, tavro.twist_vertical); }

// ---------------------------------------------------------------------------------------------
// Pointer

void tavro_drag_geometry(float px, float py, int *vertical, int *dir) {
    fpoint c = tavro_cell_centre(tavro.selected_x, tavro.selected_y);
    float dx = px - c.x, dy = py - c.y;
    *vertical = std::fabs(dy) > std::fabs(dx) ? 1 : 0;
    *dir = dx > dy ? 1 : -1;
}

void tavro_pointer_pressed(float px, float py) {
    if (frect_contains_point(tavro_board_rect(), {px, py})) {
        tavro_select(px, py);
    } else if (frect_contains_point(CREDITS_SPOT, {px, py})) {
        tavro_show_credits();
    }
}

void tavro_pointer_moved(float px, float py) {
    // Leaving drag_area with the button held drops the selection, which also stops the arrow code
    // below.
    if (button_held() && !frect_contains_point(tavro.drag_area, {px, py})) tavro_clear_selection();
    bool selected = tavro.selected_x >= 0 && tavro.selected_y >= 0;
    if (tavro_input_unlocked() && button_held() && selected && outside_selected_cell(px, py)) {
        int vertical, dir;
        tavro_drag_geometry(px, py, &vertical, &dir);
        char letter = tavro_drag_letter(dir, vertical);
        // The arrow and the sheen are rebuilt only when the direction letter changes, so small
        // moves do not restart the preview.
        if (letter != tavro.last_arrow_letter) {
            tavro.last_arrow_letter = letter;
            char name[] = "Arr_U";
            name[4] = letter;
            replace_slot(&tavro_selection_arrow, tavro_arrow_at_selection(name));
            replace_slot(&tavro_line_preview, line_preview_for(vertical));
        }
    }
    // The hover mask follows the pointer only while no drag arrow is shown; it is made on first
    // use and restarted at each cell centre.
    if (tavro_input_unlocked() && !tavro_selection_arrow) {
        int x, y;
        if (tavro_cell_at(px, py, &x, &y)) {
            if (!tavro_hover_mask) tavro_hover_mask = kfx_instantiate_wrapped(kfx_require_movie("Sel-Mask"));
            fpoint c = tavro_cell_centre(x, y);
            tavro_hover_mask->motion.start_pos = c;
            tavro_hover_mask->motion.pos = c;
            node_start(tavro_hover_mask, kfx_clock_for(tavro_hover_mask));
        } else {
            replace_slot(&tavro_hover_mask, nullptr);
        }
    }
}

void tavro_pointer_released(float px, float py) {
    bool selected = tavro.selected_x >= 0 && tavro.selected_y >= 0;
    // A release inside the selected cell makes no twist; after a twist the selection is reset to
    // -1.
    if (selected && outside_selected_cell(px, py)) {
        tavro_start_twist(px, py);
        tavro.selected_x = tavro.selected_y = -1;
    }
    tavro_clear_selection();
    tavro_set_pose("Tavro-At-Ease");
}

// ---------------------------------------------------------------------------------------------
// The wave

void tavro_start_twist(float px, float py) {
    int vertical = 0, dir = 0;
    tavro_drag_geometry(px, py, &vertical, &dir);
    tavro_make_twist(tavro.selected_x, tavro.selected_y, vertical, dir);
}

bool tavro_make_twist(int x, int y, int vertical, int dir) {
    // The twist fields are stored before the rules run because build_tile and tavro_on_swap read
    // them later.
    tavro.twist_x = x;
    tavro.twist_y = y;
    tavro.twist_vertical = vertical;
    tavro.twist_dir = dir;
    // The rules decide the move at this instant; the wave and what follows show what they decided.
    if (!tavro_play_twist(tavro.twist_x, tavro.twist_y, tavro.twist_vertical, tavro.twist_dir)) return false;
    tavro.twist_in_bonus = tavro.bonus_round_active ? 1 : 0;
    replace_slot(&tavro_hover_mask, nullptr);
    tavro_build_wave(false);
    // "t-done" goes after the last built tile, so tavro_on_twist_done runs once that sequence
    // reaches it.
    if (tavro.last_twist_sequence) kfx_node_add_child(tavro.last_twist_sequence, kfx_new_report("t-done"));
    return true;
}

void tavro_build_wave(bool reverse) {
    bool vertical = tavro.twist_vertical != 0;
    for (int i = 0; i < N; i++) {
        // Forward steps go outward from the twist cell, and reversed steps come in from distance
        // N-1. Step i flips both cells at distance i, for example cells 3 and 1 for a twist at 2.
        int d = reverse ? N - 1 - i : i;
        int x, y;
        line_cell(vertical, d, &x, &y);
        if (tavro_on_board(x, y)) build_tile(i, x, y, reverse);
        // Distance 0 is the twist cell itself, so it is built once, not twice.
        if (d == 0) continue;
        line_cell(vertical, -d, &x, &y);
        if (tavro_on_board(x, y)) build_tile(i, x, y, reverse);
    }
}

void tavro_on_swap(const char *command) {
    // Rejects commands that are not swap reports or are too short to hold the three characters
    // read below.
    if (!command || std::strncmp(command, "t-swap-", 7) != 0 || std::strlen(command) < 10) return;
    int x = command[8] - '0', y = command[9] - '0';
    bool reverse = command[7] == 'r';
    if (!tavro_on_board(x, y)) return;
    int c = tavro_board[x][y].colour;
    if (c < 1 || c > TAVRO_COLOURS) return;
    // A reversed report steps the colour the other way, so playing the wave back restores each
    // colour.
    int step = (reverse ? -1 : 1) * tavro.twist_dir;
    // With 7 colours this moves one step with wrap: c=3 forward gives 4, and c=1 back gives 7.
    tavro_set_cell(x, y, (step + c + 6) % TAVRO_COLOURS + 1, tavro_board[x][y].number);
}

void tavro_on_twist_done() {
    tavro.chain = 0;
    if (tavro_board_has_match()) {
        tavro.last_move_time = kfx_game.game_clock.now;
        tavro_mark_matches();
        if (tavro_play_help_panels()) {
            int rx = 0, ry = 0;
            const tavro_save_record &s = tavro_save;
            // Vaporize help shows for at most the first three removals, and only while there have
            // been fewer removals than moves.
            if (s.ctx_vaporize_count < 3 && s.ctx_vaporize_count < s.ctx_move_count) {
                tavro_help_on_vaporize(tavro_vaporize);
            } else if (!s.ctx_earned_shown && tavro_longest_matched_run(&rx, &ry) == 5) {
                tavro_help_earned(rx, ry, tavro_vaporize);
            }
        }
        // A help panel that took the removal over starts it when it closes.
        if (!tavro.vaporize_deferred) tavro_vaporize();
        return;
    }
    tavro_play_effect(tavro_instance("Audio-Bad-Twist"));
    tavro_build_wave(true);
    rules_event bad{};
    // The event starts zeroed; the penalty is taken only when the rules return one with a positive
    // value.
    if (tavro_play_take(RULES_EV_BAD_TWIST, &bad) && bad.value > 0) tavro_add_score(-bad.value);
}

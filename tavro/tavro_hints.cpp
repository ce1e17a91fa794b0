// Hints and context help: the hint button that shows a move for a price, the contextual hint of the
// first level, and the help panels that walk a new player through the first three twists. Builds on
// the move search and on the board's effect lists; a panel is a modal panel on the game screen.
#include "tavro_hints.h"

#include <cstring>

#include "kfx/kfx.h"
#include "kfx_clone.h"
#include "kfx_game.h"
#include "kfx_layers.h"
#include "kfx_movie.h"
#include "kfx_pad.h"
#include "kfx_text.h"
#include "tavro.h"
#include "tavro_files.h"
#include "tavro_play.h"
#include "tavro_stage.h"

namespace {

// The step a panel holds back (the removal of the twist's runs), run when the panel closes.
void (*held_step)() = nullptr;


constexpr int N = TAVRO_BOARD_SIZE;
constexpr uint32_t HELP_WAIT_TUTORIAL_MS = 4000;
constexpr uint32_t HELP_WAIT_LATER_MS = 12000;
constexpr uint32_t TUTORIAL_MOVES = 3;
constexpr uint32_t DISABLED_COUNT = 99;
// The move panel looks this many times for a column twist, which reads best as a first move.
constexpr int MOVE_PANEL_SEARCHES = 9;

// Which panel is up: the move and vaporize panels count towards the tutorial's steps when they
// close; the super-tile panels are once per game and leave the steps as they are.
enum panel_kind { PANEL_MOVE, PANEL_VAPORIZE, PANEL_EARNED, PANEL_PLACED, PANEL_OTHER };

struct help_state {
    kfx_screen *panel;   // the panel's screen while it is up
    panel_kind kind;
    bool selectable;
    int cell_x, cell_y;
};
help_state help;

int cell_x_of(uint16_t entry) { return (entry >> 4) & 0xF; }
int cell_y_of(uint16_t entry) { return entry & 0xF; }

float pitch() { return tavro.tile_size + tavro.tile_gap; }

bool panel_in_top_layer() {
    kfx_layer *top = layer_top();
    if (!help.panel || !top) return false;
    for (uint32_t i = 0; i < top->panels.count; i++)
        if (vec_get(&top->panels, i) == help.panel) return true;
    return false;
}

kfx_node *cell_instance(const char *name, int x, int y) { return tavro_wrapped_at(name, tavro_cell_centre(x, y)); }

// The hint group: a mark on every hint cell, and for the button a burst on each as well.
kfx_node *hint_group(const vec *cells, bool contextual) {
    kfx_node *group = kfx_new_parallel(0, 0, 0, nullptr);
    for (uint32_t i = 0; i < cells->count; i++) {
        uint16_t entry = *static_cast<const uint16_t *>(vec_rec(cells, i, sizeof(uint16_t)));
        int x = cell_x_of(entry), y = cell_y_of(entry);
        kfx_node_add_child(group, cell_instance(contextual ? "Ctx-Help-Hint" : "Hint-Mask", x, y));
        if (!contextual) kfx_node_add_child(group, cell_instance("Hint-Explode-On-Tiles", x, y));
    }
    return group;
}

// The path from the hint button to the first hint cell: its first segment ends there (segment
// points are relative to the path's start).
kfx_node *hint_path(uint16_t first) {
    kfx_node *path = tavro_instance("%Hint-Path-To-Tile");
    if (path->kind == NODE_TWEEN_BEZIER && path->segments.count > 0) {
        auto *segment = static_cast<kfx_bezier_segment *>(vec_rec(&path->segments, 0, sizeof(kfx_bezier_segment)));
        fpoint c = tavro_cell_centre(cell_x_of(first), cell_y_of(first));
        segment->end = {c.x - path->motion.start_pos.x, c.y - path->motion.start_pos.y};
    }
    return path;
}

const char *arrow_name(int x, int y) {
    if (y < N / 2) return x < N / 2 ? "CHFM-Arrow-NW" : "CHFM-Arrow-NE";
    return x < N / 2 ? "CHFM-Arrow-SW" : "CHFM-Arrow-SE";
}

// Rows 0..3 have the panel below them, rows 4..7 above: the movie is authored for a cell in row -1.
float panel_offset(int y) {
    int pitches = y < N / 2 ? y + 1 : y - N / 2;
    return pitch() * static_cast<float>(pitches);
}

// The way to twist, put where the tip's sentence has XXX (the translated sentence places it): the
// way to drag for the mouse, the arrow key to press, or the way to push a pad's d-pad or stick.
const char *move_direction(uint16_t flags, int device) {
    const bool row = (flags & TAVRO_MOVE_ROW) != 0, forward = (flags & TAVRO_MOVE_FORWARD) != 0;
    const int way = row ? (forward ? 0 : 1) : (forward ? 2 : 3);   // up, down, right, left
    switch (device) {
    case KFX_DEVICE_KEYS: {
        // TRANSLATORS: the arrow key a keyboard player presses, put into the move tips' XXX: "press Up".
        const char *keys[] = {C_("key direction", "Up"), C_("key direction", "Down"), C_("key direction", "Right"),
                              C_("key direction", "Left")};
        return keys[way];
    }
    case KFX_DEVICE_PAD: {
        // TRANSLATORS: the way a pad player pushes the d-pad or the stick, put into the move tips' XXX: "push up".
        const char *pad[] = {C_("pad direction", "up"), C_("pad direction", "down"), C_("pad direction", "right"),
                             C_("pad direction", "left")};
        return pad[way];
    }
    default: {
        // TRANSLATORS: put into the first level's move tips where they say XXX: "drag it upwards".
        const char *drag[] = {C_("drag direction", "upwards"), C_("drag direction", "downwards"),
                              C_("drag direction", "to the right"), C_("drag direction", "to the left")};
        return drag[way];
    }
    }
}

// The n-th move tip for a player on the keys or a pad; nullptr for the mouse, whose words are the
// tip movie's own.
const char *device_tip(uint32_t n, int device) {
    switch (device) {
    case KFX_DEVICE_KEYS: {
        const char *tips[] = {
            C_("move tip, keys", "Go to the shining tile, pick it up with Space and press XXX. Every tile in its line steps on one colour, and three alike in a row vanish!"),
            C_("move tip, keys", "Here is another good one: go to the shining tile, pick it up with Space and press XXX to line up three of a kind."),
            C_("move tip, keys", "Pick up the shining tile with Space and press XXX. After this one, look for good twists on your own!")};
        return n < 3 ? tips[n] : nullptr;
    }
    case KFX_DEVICE_PAD: {
        const char *tips[] = {
            C_("move tip, pad", "Go to the shining tile, pick it up and push XXX. Every tile in its line steps on one colour, and three alike in a row vanish!"),
            C_("move tip, pad", "Here is another good one: go to the shining tile, pick it up and push XXX to line up three of a kind."),
            C_("move tip, pad", "Pick up the shining tile and push XXX. After this one, look for good twists on your own!")};
        return n < 3 ? tips[n] : nullptr;
    }
    default:
        return nullptr;
    }
}

// The tip's words for the device the player used last, with the way to twist in them.
void fill_move_text(kfx_node *movie, uint32_t n, uint16_t flags) {
    char name[] = "%CHFM-Text-0";
    name[11] = static_cast<char>('0' + n);
    kfx_node *label = movie_find_in(movie, name);
    if (!label || label->kind != NODE_DISPLAY_TEXT || !label->text) return;
    const int device = kfx_last_device();
    const char *words = device_tip(n, device);
    char *text = str_replace_all(words ? words : label->text, "XXX", move_direction(flags, device));
    text_set(label, text);
    mem_free(text);
}

kfx_node *numbered_instance(const char *prefix, uint32_t n) {
    char *name = str_printf("%s%u", prefix, n);
    kfx_node *movie = tavro_instance(name);
    mem_free(name);
    return movie;
}

int help_report(vec *reports) {
    int handled = 0;
    for (uint32_t i = 0; i < reports->count; i++) {
        const char *text = static_cast<report_record *>(vec_rec(reports, i, sizeof(report_record)))->text;
        if (!text) continue;
        bool up = help.panel != nullptr;
        char *copy = str_dup(text);
        handled += tavro_help_command(copy) ? 1 : 0;
        mem_free(copy);
        // The rest of the list was meant for the panel that is gone.
        if (up && !help.panel) break;
    }
    return handled;
}

// Removes the panel; a removal the panel held back starts now. Only the tutorial's own panels
// count as steps of it.
void close_panel() {
    if (panel_in_top_layer()) panel_pop();
    help.panel = nullptr;
    tavro.last_hint_time = kfx_game.game_clock.now;
    switch (help.kind) {
    case PANEL_MOVE:
        tavro_save.ctx_move_count++;
        break;
    case PANEL_VAPORIZE:
        tavro_save.ctx_vaporize_count++;
        break;
    case PANEL_EARNED:
    case PANEL_PLACED:
    case PANEL_OTHER:
        break;
    }
    if (tavro.vaporize_deferred) {
        tavro.vaporize_deferred = false;
        if (held_step) held_step();
    }
}

// The panels of the timer and of "sprinkle-done" wait for a quiet board in the first level.
bool tutorial_may_run() {
    return tavro_save.level == 0 && tavro_play_help_panels() && !tavro.game_paused && !tavro_modal_up() &&
           tavro_save.game_in_progress && tavro_input_unlocked();
}

bool show(panel_kind kind, const tavro_help_cell *cells, int count, kfx_node *movie, int x, int y, bool arrow,
          bool selectable) {
    if (!movie) return false;
    if (!tavro_on_board(x, y) || !tavro_find_move(nullptr, nullptr)) {
        kfx_node_release(movie);
        return false;
    }
    movie->motion.start_pos.y += panel_offset(y);
    movie->motion.pos.y = movie->motion.start_pos.y;

    kfx_node *group = kfx_new_parallel(0, 0, 0, movie, nullptr);
    if (arrow) kfx_node_add_child(group, cell_instance(arrow_name(x, y), x, y));
    for (int i = 0; i < count; i++)
        if (tavro_on_board(cells[i].x, cells[i].y))
            kfx_node_add_child(group, cell_instance("Ctx-Help-First-Move-Sheen", cells[i].x, cells[i].y));
    if (count == 0 && selectable) kfx_node_add_child(group, cell_instance("Ctx-Help-First-Move-Sheen", x, y));

    help.kind = kind;
    help.selectable = selectable;
    help.cell_x = x;
    help.cell_y = y;
    help.panel = tavro_dialog_screen(group, nullptr, nullptr, help_report);
    panel_push(help.panel);
    return true;
}

bool show_panel(panel_kind kind, const tavro_help_cell *cells, int count, kfx_node *movie, int x, int y, bool selectable) {
    return show(kind, cells, count, movie, x, y, true, selectable);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The hint

namespace {

// The rules' move as the search reports one: its cells (x << 4 | y) into cells.
void hint_of_rules(const rules_event &hint, vec *cells) {
    uint16_t flags = static_cast<uint16_t>((hint.x & 0xF) << 4 | (hint.y & 0xF));
    if (hint.a) flags |= RULES_MOVE_ROW;
    if (hint.b > 0) flags |= RULES_MOVE_FORWARD;
    uint8_t shown[16];
    const int n = rules_hint_cells(tavro_rules.colour, flags, shown);
    for (int i = 0; i < n; i++) {
        uint16_t cell = shown[i];
        vec_push_rec(cells, &cell, sizeof cell);
    }
}

}  // namespace

void tavro_show_hint(int contextual) {
    if (!tavro.hints_available) return;
    vec cells;
    vec_init(&cells);
    rules_event hint{};
    // A hint the player asks for is the rules' (it costs points); the help's own hints are the search's.
    const bool found = contextual ? tavro_find_move(&cells, nullptr) : tavro_play_hint(&hint);
    if (found && !contextual) hint_of_rules(hint, &cells);
    if (!found || cells.count == 0) {
        vec_release(&cells);
        return;
    }
    kfx_node *group = hint_group(&cells, contextual != 0);
    if (contextual) {
        tavro_play_effect(group);
    } else {
        uint16_t first = *static_cast<uint16_t *>(vec_rec(&cells, 0, sizeof(uint16_t)));
        tavro_play_effect(kfx_new_sequence(0, 0, 0, hint_path(first), group, nullptr));
        tavro_add_score(-hint.value);
    }
    vec_release(&cells);
}

void tavro_set_hint_button(bool enabled, bool animate) {
    if (kfx_node *button = tavro_shown_node(tavro_side_panel, "%Hint-Button"); button && button->kind == NODE_MOUSE_ACTION) {
        button->toggle_set = enabled ? 0 : 1;
        node_start(button, tavro_real_clock());
    }
    if (animate) tavro_play_effect(tavro_instance(enabled ? "Panel-Hints-Uncover" : "Panel-Hints-Cover-Roll"));
}

// ---------------------------------------------------------------------------------------------
// Context help on and off

void tavro_enable_context_help() {
    tavro.ctx_help_on = true;
    tavro_save.ctx_move_count = tavro_save.ctx_vaporize_count = 0;
    tavro_save.ctx_earned_shown = tavro_save.ctx_placed_shown = 0;
}

void tavro_disable_context_help() {
    tavro.ctx_help_on = false;
    tavro_save.ctx_move_count = tavro_save.ctx_vaporize_count = DISABLED_COUNT;
    tavro_save.ctx_earned_shown = tavro_save.ctx_placed_shown = 1;
}

// ---------------------------------------------------------------------------------------------
// The panel

bool tavro_show_help_panel(const tavro_help_cell *cells, int count, kfx_node *movie, int x, int y, bool arrow,
                           bool selectable) {
    return show(PANEL_OTHER, cells, count, movie, x, y, arrow, selectable);
}

bool tavro_help_panel_up() { return help.panel != nullptr && panel_in_top_layer(); }

bool tavro_help_command(const char *text) {
    if (!text || !help.panel) return false;
    if (std::strcmp(text, "ctx-help-continue") == 0) {
        close_panel();
        return true;
    }
    if (std::strcmp(text, "ctx-help-disable") == 0) {
        // Closing counts the panel's step; switching help off afterwards leaves 99 in both counters.
        close_panel();
        tavro_disable_context_help();
        tavro_save_prefs();
        return true;
    }
    if (std::strcmp(text, "ctx-help-down") == 0) {
        if (!help.selectable) return true;
        close_panel();
        fpoint c = tavro_cell_centre(help.cell_x, help.cell_y);
        tavro_select(c.x, c.y);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The four panels

void tavro_help_on_move() {
    const uint32_t n = tavro_save.ctx_move_count;
    if (n >= TUTORIAL_MOVES || n != tavro_save.ctx_vaporize_count) return;
    uint16_t flags = 0;
    bool found = false;
    for (int i = 0; i < MOVE_PANEL_SEARCHES; i++) {
        uint16_t candidate = 0;
        if (!tavro_find_move(nullptr, &candidate)) break;
        if (!tavro_on_board(cell_x_of(candidate), cell_y_of(candidate))) break;
        flags = candidate;
        found = true;
        if (!(candidate & TAVRO_MOVE_ROW)) break;
    }
    if (!found) return;
    kfx_node *movie = numbered_instance("Ctx-Help-On-Move-", n);
    fill_move_text(movie, n, flags);
    tavro_help_cell cell = {static_cast<int8_t>(cell_x_of(flags)), static_cast<int8_t>(cell_y_of(flags))};
    show_panel(PANEL_MOVE, &cell, 1, movie, cell.x, cell.y, true);
}

void tavro_help_on_vaporize(void (*then)()) {
    held_step = then;
    const uint32_t n = tavro_save.ctx_vaporize_count;
    if (n >= TUTORIAL_MOVES) return;
    // The run across the twisted line through the twist's cell: a row twist lines tiles up in the
    // cell's column, a column twist in its row.
    const bool row_twist = tavro.twist_vertical != 0;
    const int x0 = tavro.twist_x, y0 = tavro.twist_y;
    if (!tavro_on_board(x0, y0)) return;
    const int dx = row_twist ? 0 : 1, dy = row_twist ? 1 : 0;
    const int colour = tavro_board[x0][y0].colour;
    int first = 0;
    while (tavro_on_board(x0 - (first + 1) * dx, y0 - (first + 1) * dy) &&
           tavro_board[x0 - (first + 1) * dx][y0 - (first + 1) * dy].colour == colour)
        first++;
    tavro_help_cell run[N];
    int count = 0;
    for (int k = -first; count < N && tavro_on_board(x0 + k * dx, y0 + k * dy) &&
                         tavro_board[x0 + k * dx][y0 + k * dy].colour == colour;
         k++)
        run[count++] = {static_cast<int8_t>(x0 + k * dx), static_cast<int8_t>(y0 + k * dy)};

    tavro.vaporize_deferred = true;
    kfx_node *movie = numbered_instance("Ctx-Help-On-Vaporize-", n);
    // Without a panel nothing would start the removal: the twist's step runs it at once.
    if (!show_panel(PANEL_VAPORIZE, run, count, movie, run[0].x, run[0].y, false)) tavro.vaporize_deferred = false;
}

void tavro_help_earned(int x, int y, void (*then)()) {
    held_step = then;
    tavro_save.ctx_earned_shown = 1;
    tavro.vaporize_deferred = true;
    if (!show_panel(PANEL_EARNED, nullptr, 0, tavro_instance("Ctx-Help-Earned-Supertile"), x, y, false)) {
        // The removal this panel would have held back runs as the twist's step goes on.
        tavro.vaporize_deferred = false;
    }
}

void tavro_help_placed(int x) {
    tavro_save.ctx_placed_shown = 1;
    show_panel(PANEL_PLACED, nullptr, 0, tavro_instance("Ctx-Help-Placed-Supertile"), x, 0, false);
}

// ---------------------------------------------------------------------------------------------
// Triggers

// The report comes while the deal's last falls still hold the board: the move panel follows at the
// first frame with the board free.
void tavro_on_sprinkle_done() { tavro.move_help_due = true; }

void tavro_help_timer() {
    if (!tutorial_may_run()) return;
    if (tavro.move_help_due) {
        tavro.move_help_due = false;
        tavro_help_on_move();
        return;
    }
    const uint32_t now = kfx_game.game_clock.now;
    const uint32_t wait = tavro_save.ctx_move_count < TUTORIAL_MOVES ? HELP_WAIT_TUTORIAL_MS : HELP_WAIT_LATER_MS;
    if (now - tavro.last_move_time <= wait || now - tavro.last_hint_time <= wait) return;
    if (tavro_save.ctx_move_count >= TUTORIAL_MOVES) {
        tavro.last_sheen_time = now;
        tavro_show_hint(1);
    } else {
        tavro_help_on_move();
    }
    tavro.last_hint_time = now;
}

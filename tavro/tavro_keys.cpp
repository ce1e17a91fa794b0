// Keyboard play on the board: the cursor's moves, the pick and the twist by arrow keys. A pick is the
// board's own selection (the pressed tile's ring and Tavro's squat), and the twist goes through the
// release of a drag one tile pitch long, so everything after it is the drag's.
#include "tavro_keys.h"

#include <SDL2/SDL_keycode.h>

#include "kfx_clone.h"
#include "kfx_game.h"
#include "kfx_sched.h"
#include "tavro.h"
#include "tavro_stage.h"

tavro_keys_state tavro_keys = {3, 3, false, false};
kfx_node *tavro_key_cursor = nullptr;

namespace {

constexpr int KEY_ESCAPE = 27;
constexpr int KEY_RETURN = 13;
constexpr int KEY_SPACE = 32;
// kfx_key_code gives the keypad's digits as 256 + the digit.
constexpr int KEY_PAD_2 = 258, KEY_PAD_4 = 260, KEY_PAD_6 = 262, KEY_PAD_8 = 264;

// What the cursor's instance shows: its look and its cell.
const char *shown_look = nullptr;
int shown_x = -1, shown_y = -1;

bool button_held() { return kfx_game.real_clock.button != 0; }

// A pick lasts while the board's selection is still the cursor's cell: a new game, a drag or a
// cancelled selection ends it.
bool still_picked() {
    return tavro_keys.picked && tavro.selected_x == tavro_keys.cursor_x && tavro.selected_y == tavro_keys.cursor_y;
}

void show_cursor() {
    tavro_keys.shown = true;
    tavro_free_slot(&tavro_hover_mask);   // the pointer's glow would be a second cursor
}

void drop_pick() {
    tavro_keys.picked = false;
    tavro_clear_selection();
    tavro_set_pose("Tavro-At-Ease");
}

void pick() {
    show_cursor();
    fpoint c = tavro_cell_centre(tavro_keys.cursor_x, tavro_keys.cursor_y);
    tavro_select(c.x, c.y);
    tavro_keys.picked = true;
    tavro_keys.picked = still_picked();
}

void step(tavro_key_kind kind, int *dx, int *dy) {
    *dx = *dy = 0;
    switch (kind) {
    case TAVRO_KEY_UP: *dy = -1; break;
    case TAVRO_KEY_DOWN: *dy = 1; break;
    case TAVRO_KEY_LEFT: *dx = -1; break;
    case TAVRO_KEY_RIGHT: *dx = 1; break;
    default: break;
    }
}

int clamp_cell(int v) { return v < 0 ? 0 : v >= TAVRO_BOARD_SIZE ? TAVRO_BOARD_SIZE - 1 : v; }

// The picked tile turns its line: the drag's release at one tile pitch from the tile's centre that
// way (up turns the row forward, right the column, as a drag does).
void twist(int dx, int dy) {
    float pitch = tavro.tile_size + tavro.tile_gap;
    fpoint c = tavro_cell_centre(tavro_keys.cursor_x, tavro_keys.cursor_y);
    tavro_keys.picked = false;
    tavro_pointer_released(c.x + dx * pitch, c.y + dy * pitch);
}

// An arrow: the first shows the cursor where it was; then it moves the cursor within the board, or
// with a tile picked twists that tile's line.
void arrow(tavro_key_kind kind) {
    int dx, dy;
    step(kind, &dx, &dy);
    if (!tavro_keys.shown) {
        show_cursor();
        return;
    }
    if (still_picked()) {
        twist(dx, dy);
        return;
    }
    tavro_keys.cursor_x = clamp_cell(tavro_keys.cursor_x + dx);
    tavro_keys.cursor_y = clamp_cell(tavro_keys.cursor_y + dy);
}

void free_cursor() {
    tavro_free_slot(&tavro_key_cursor);
    shown_look = nullptr;
    shown_x = shown_y = -1;
}

}  // namespace

tavro_key_kind tavro_key_kind_of(int code) {
    switch (code) {
    case SDLK_UP: case KEY_PAD_8: return TAVRO_KEY_UP;
    case SDLK_DOWN: case KEY_PAD_2: return TAVRO_KEY_DOWN;
    case SDLK_LEFT: case KEY_PAD_4: return TAVRO_KEY_LEFT;
    case SDLK_RIGHT: case KEY_PAD_6: return TAVRO_KEY_RIGHT;
    case KEY_SPACE: case KEY_RETURN: case SDLK_KP_ENTER: return TAVRO_KEY_PICK;
    case KEY_ESCAPE: return TAVRO_KEY_DROP;
    default: return TAVRO_KEY_OTHER;
    }
}

bool tavro_keys_pressed(int code) {
    tavro_key_kind kind = tavro_key_kind_of(code);
    tavro_keys.picked = still_picked();
    switch (kind) {
    case TAVRO_KEY_OTHER:
        return false;
    case TAVRO_KEY_DROP:
        if (!tavro_keys.picked) return false;
        drop_pick();
        return true;
    default:
        break;
    }
    if (!tavro_input_unlocked() || button_held()) return true;
    if (kind != TAVRO_KEY_PICK) {
        arrow(kind);
    } else if (tavro_keys.picked) {
        drop_pick();   // Space or Enter again puts the tile down
    } else {
        pick();
    }
    return true;
}

void tavro_keys_mouse_used() {
    if (still_picked()) drop_pick();
    tavro_keys.picked = false;
    tavro_keys.shown = false;
}

void tavro_keys_update(kfx_frame_context *clock) {
    tavro_keys.picked = still_picked();
    const char *look = !tavro_keys.shown ? nullptr : tavro_keys.picked ? "Board-Cursor-Picked" : "Board-Cursor";
    if (look != shown_look || tavro_keys.cursor_x != shown_x || tavro_keys.cursor_y != shown_y) {
        free_cursor();
        if (look) {
            tavro_key_cursor = tavro_wrapped_at(look, tavro_cell_centre(tavro_keys.cursor_x, tavro_keys.cursor_y));
            node_start(tavro_key_cursor, tavro_real_clock());
            shown_look = look;
            shown_x = tavro_keys.cursor_x;
            shown_y = tavro_keys.cursor_y;
        }
    }
    node_update(tavro_key_cursor, clock);
}

void tavro_keys_draw(draw_target *target) { node_draw(tavro_key_cursor, target); }

void tavro_keys_reset() {
    free_cursor();
    tavro_keys = {3, 3, false, false};
}

// Keyboard play on the board: a cursor the arrow keys move over the cells, Space or Enter picks up
// the tile under it and an arrow then turns its row or column through the drag's own release, so a
// twist by keys scores, plays and fails exactly as a drag does. The cursor hides when the mouse moves.
#pragma once

struct kfx_frame_context;
struct kfx_node;
struct draw_target;

struct tavro_keys_state {
    int cursor_x, cursor_y;   // the cell under the cursor; it stays where the last pick was
    bool shown;               // shown by the first board key, hidden by the mouse
    bool picked;              // the tile under the cursor is picked up (the board's selection)
};
extern tavro_keys_state tavro_keys;
// What shows the cursor: an instance of "Board-Cursor" or "Board-Cursor-Picked", or none.
extern kfx_node *tavro_key_cursor;

// What a key (a kfx_key_code value) does on the board; the keypad's 8, 2, 4, 6 and Enter work as
// the arrows and Enter.
enum tavro_key_kind { TAVRO_KEY_OTHER, TAVRO_KEY_UP, TAVRO_KEY_DOWN, TAVRO_KEY_LEFT, TAVRO_KEY_RIGHT, TAVRO_KEY_PICK, TAVRO_KEY_DROP };
tavro_key_kind tavro_key_kind_of(int code);

// A key pressed on the game screen. True when the board took it, so the screen does nothing more
// with it: the board's keys while input is locked or a drag holds the button (ignored, as clicks
// are), and Esc only while a tile is picked (otherwise it keeps its meaning on the game screen).
bool tavro_keys_pressed(int code);
// The mouse moved or pressed: the cursor hides and a tile picked by keys is put down.
void tavro_keys_mouse_used();
// The game screen's frame and draw steps for the cursor.
void tavro_keys_update(kfx_frame_context *clock);
void tavro_keys_draw(draw_target *target);
// Hides the cursor, frees its instance and puts it back on its first cell (tests, end of a run).
void tavro_keys_reset();

// The player's hands for end-to-end tests: SDL events pushed into the real main loop on the virtual
// clock (pointer motion, buttons, keys, window close), one loop pass per frame, waiting for the
// board to settle, and a twist played the way a player drags it, types it or plays it on a pad.
#pragma once
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "kfx_game.h"
#include "kfx_layers.h"
#include "kfx_reports.h"
#include "kfx_tick.h"
#include "pad_player.h"
#include "tavro.h"
#include "tavro_keys.h"
#include "tavro_files.h"
#include "tavro_play.h"
#include "tavro_screen.h"
#include "tavro_stage.h"

namespace game_player {

constexpr uint32_t FRAME_MS = 25;

inline void push(SDL_Event e) { SDL_PushEvent(&e); }

inline void motion(float x, float y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = static_cast<int>(x);
    e.motion.y = static_cast<int>(y);
    push(e);
}

inline void button(uint32_t type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = static_cast<int>(x);
    e.button.y = static_cast<int>(y);
    push(e);
}

inline void key(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    push(e);
    e.type = SDL_KEYUP;
    push(e);
}

inline void close_window() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    push(e);
}

// One pass of the main loop after one frame's time. A loop that the pass itself pauses waits for an
// event; an event of no meaning to the game lets the pass end without blocking the test.
inline void pass(uint32_t ms = FRAME_MS) {
    kfx_tick_advance(ms);
    SDL_Event nudge{};
    nudge.type = SDL_USEREVENT;
    SDL_PushEvent(&nudge);
    kfx_loop_pass();
}

inline void passes(int n) {
    for (int i = 0; i < n; i++) pass();
}

// A bonus round that runs out within the next second would take the board from under a twist: a
// player driven by a test waits for its level-up.
inline bool round_ending_soon() {
    return tavro_rules.bonus_active && !tavro_rules.game_over && tavro_rules.bonus_end_ms < tavro_play_now() + 1000;
}

inline bool board_settled() {
    return tavro_input_lock == 0 && tavro_game_blocking.count == 0 && report_list.count == 0 && tavro_input_unlocked();
}

// Frames until the board has settled and is not about to be taken by a round's end, at most
// limit_ms of game time.
template <typename Pass>
bool settle(Pass &&one_pass, uint32_t limit_ms = 120000) {
    for (uint32_t t = 0; t < limit_ms; t += FRAME_MS) {
        one_pass();
        if (board_settled() && !round_ending_soon()) return true;
    }
    return false;
}
inline bool settle(uint32_t limit_ms = 120000) { return settle([] { pass(); }, limit_ms); }

// The twist of a move the search found: press on the matching cell's centre, drag out of the cell
// (up or down turns its row, right or left its column; up and right step the colours forward) and
// release, one frame per step.
template <typename Pass>
void twist(uint16_t move, Pass &&one_pass) {
    int x = (move >> 4) & 15, y = move & 15;
    bool row = move & TAVRO_MOVE_ROW, forward = move & TAVRO_MOVE_FORWARD;
    fpoint c = tavro_cell_centre(x, y);
    float d = tavro.tile_size * 0.75f;
    fpoint to = row ? fpoint{c.x, forward ? c.y - d : c.y + d} : fpoint{forward ? c.x + d : c.x - d, c.y};
    motion(c.x, c.y);
    one_pass();
    button(SDL_MOUSEBUTTONDOWN, c.x, c.y);
    one_pass();
    ASSERT_EQ(tavro.selected_x, x);
    ASSERT_EQ(tavro.selected_y, y);
    motion((c.x + to.x) / 2, (c.y + to.y) / 2);
    one_pass();
    motion(to.x, to.y);
    one_pass();
    EXPECT_NE(tavro_selection_arrow, nullptr);
    button(SDL_MOUSEBUTTONUP, to.x, to.y);
    one_pass();
    EXPECT_FALSE(tavro_input_unlocked()) << "the wave holds the board";
}

// The same twist played on the keyboard, in as many frames as the drag: the arrows bring the board's
// cursor to the cell (the first arrow only shows a hidden cursor), Enter picks the tile up, and the
// arrow of the drag's direction turns its line. With keypad set the keys are the keypad's 8, 2, 4, 6
// and its Enter.
template <typename Pass>
void twist_by_keys(uint16_t move, Pass &&one_pass, bool keypad = false) {
    int x = (move >> 4) & 15, y = move & 15;
    bool row = move & TAVRO_MOVE_ROW, forward = move & TAVRO_MOVE_FORWARD;
    SDL_Keycode up = keypad ? SDLK_KP_8 : SDLK_UP, down = keypad ? SDLK_KP_2 : SDLK_DOWN;
    SDL_Keycode left = keypad ? SDLK_KP_4 : SDLK_LEFT, right = keypad ? SDLK_KP_6 : SDLK_RIGHT;
    if (!tavro_keys.shown) key(right);
    for (int dx = x - tavro_keys.cursor_x; dx != 0; dx += dx > 0 ? -1 : 1) key(dx > 0 ? right : left);
    for (int dy = y - tavro_keys.cursor_y; dy != 0; dy += dy > 0 ? -1 : 1) key(dy > 0 ? down : up);
    one_pass();
    key(keypad ? SDLK_KP_ENTER : SDLK_RETURN);
    one_pass();
    ASSERT_EQ(tavro.selected_x, x);
    ASSERT_EQ(tavro.selected_y, y);
    one_pass();
    one_pass();
    EXPECT_NE(tavro_selection_arrow, nullptr);
    key(row ? (forward ? up : down) : (forward ? right : left));
    one_pass();
    EXPECT_FALSE(tavro_input_unlocked()) << "the wave holds the board";
}

// The twist of a move the search found, played on a pad as keyboard play plays it (pad_player.h):
// the d-pad (or the stick) brings the board's cursor to the cell (the first step only shows a
// hidden cursor), the south button picks the tile up, and the direction of the drag turns its line.
template <typename Pass>
void twist_by_pad(const pad_player::virtual_pad &pad, uint16_t move, Pass &&one_pass, bool by_stick = false) {
    int x = (move >> 4) & 15, y = move & 15;
    bool row = move & TAVRO_MOVE_ROW, forward = move & TAVRO_MOVE_FORWARD;
    using namespace pad_player;
    if (!tavro_keys.shown) step(pad, right, by_stick, one_pass);
    while (tavro_keys.cursor_x != x) {
        int before = tavro_keys.cursor_x;
        step(pad, x > before ? right : left, by_stick, one_pass);
        ASSERT_NE(tavro_keys.cursor_x, before) << "the cursor did not move";
    }
    while (tavro_keys.cursor_y != y) {
        int before = tavro_keys.cursor_y;
        step(pad, y > before ? down : up, by_stick, one_pass);
        ASSERT_NE(tavro_keys.cursor_y, before) << "the cursor did not move";
    }
    tap(pad, SDL_CONTROLLER_BUTTON_A, one_pass);
    ASSERT_EQ(tavro.selected_x, x);
    ASSERT_EQ(tavro.selected_y, y);
    EXPECT_NE(tavro_selection_arrow, nullptr);
    // The twist starts at the press; the release follows while the wave plays.
    direction turn = row ? (forward ? up : down) : (forward ? right : left);
    if (by_stick) {
        flick(pad, turn, one_pass);
    } else {
        step(pad, turn, false, one_pass);
    }
    EXPECT_FALSE(tavro_input_unlocked()) << "the wave holds the board";
}

// Whose hands play a twist: the mouse's drag, the arrow keys or the keypad.
enum class hands { mouse, arrows, keypad };

template <typename Pass>
void twist(uint16_t move, Pass &&one_pass, hands by) {
    if (by == hands::mouse) twist(move, one_pass);
    else twist_by_keys(move, one_pass, by == hands::keypad);
}

// A click: press and release at one point, a frame each.
inline void click(float x, float y) {
    motion(x, y);
    pass();
    button(SDL_MOUSEBUTTONDOWN, x, y);
    pass();
    button(SDL_MOUSEBUTTONUP, x, y);
    pass();
    pass();   // what the click started reports
}

// From the intro, skipped by a key, to the main menu's new game straight onto the board (no help
// first), one pass per frame; the entry animation is left to play.
template <typename Pass>
void start_from_intro(Pass &&one_pass) {
    tavro_show_intro();
    one_pass();
    key(SDLK_SPACE);
    one_pass();
    ASSERT_EQ(layer_stack.count, 1u);
    ASSERT_EQ(layer_top()->base->update, tavro_screen_update);
    tavro_set_help_at_start(false);
    reports_append("newgame/mainmenu", nullptr, 0, 0, 0);
    for (int i = 0; i < 100 && tavro_modal_up(); i++) one_pass();
    ASSERT_FALSE(tavro_modal_up());
}

}  // namespace game_player

// The game screen, the top of the game: the intro, and the screen the game is played on with its four
// handlers and its table of commands. Menus and dialogs are modal layers pushed onto it (the stage).
#pragma once
#include <cstdint>

union SDL_Event;
struct kfx_frame_context;
struct kfx_node;
struct draw_target;
struct vec;
struct kfx_screen;

// Start-up flow.
void tavro_show_intro();
void tavro_intro_done();
void tavro_open_game_screen();
// The game screen opened at the start straight into the move log taken to watch (tavro --replay);
// finished runs when the watching ends.
void tavro_open_watch_screen(void (*finished)());
void tavro_reset_game_screen();

// The four handlers of the game screen and the command table behind its report handler.
void tavro_screen_event(const SDL_Event *event);
void tavro_screen_update(kfx_frame_context *clock);
void tavro_screen_draw(draw_target *target);
int tavro_screen_report(vec *reports);
// Runs one command text; false when the table does not know it (a warning has been given).
bool tavro_dispatch_command(const char *text);

// The intro's handlers.
void tavro_intro_event(const SDL_Event *event);
int tavro_intro_report(vec *reports);

// The game screen: the intro, the screen the game is played on with its four handlers and its table
// of commands, the side panel with its audio button, and the music. Menus and dialogs are modal
// layers pushed onto this screen.
#pragma once
#include <cstdint>

union SDL_Event;
struct kfx_frame_context;
struct kfx_node;
struct draw_target;
struct vec;
struct kfx_screen;

// Screen objects the game screen owns beyond the board's (each an instance or none).
extern kfx_node *level_background;
extern kfx_node *side_panel;
extern kfx_node *logo;
extern kfx_node *meter_bar;
extern kfx_node *znet_icon;
// The pause screen is up (shared with the online score panels); the help screen is up.
extern bool help_up;

// Whether a modal layer or panel covers the game screen (also kept in tavro.modal_up every frame).
bool tavro_modal_up();

// Start-up flow.
void tavro_show_intro();
void tavro_intro_done();
void tavro_open_game_screen();
void tavro_reset_game_screen();
void tavro_start_game(int resume);

// Side panel, music and the audio button.
void tavro_switch_panel(const char *in, const char *out);
void tavro_set_panel(const char *name);
void tavro_play_music(const char *name);
void tavro_play_game_music();
void tavro_set_mute_button();

// The four handlers of the game screen and the command table behind its report handler.
void tavro_screen_event(const SDL_Event *event);
void tavro_screen_update(kfx_frame_context *clock);
void tavro_screen_draw(draw_target *target);
int tavro_screen_report(vec *reports);
// Runs one command text; false when the table does not know it (a warning has been given).
bool tavro_dispatch_command(const char *text);

// Dialog layers on the game screen. A dialog is a modal panel with its movie instance and its own
// handlers (any may be null). A transient layer plays a closing or opening animation and is removed
// as soon as it has finished; call entries in its movie are run by the game screen's own handler,
// which sees every report of the layer first, so the transient layer has none (they would run twice).
using tavro_event_fn = void (*)(const SDL_Event *event);
using tavro_update_fn = void (*)(kfx_frame_context *clock);
using tavro_report_fn = int (*)(vec *reports);
kfx_screen *tavro_dialog_screen(kfx_node *instance, tavro_event_fn event, tavro_update_fn update, tavro_report_fn report);
void tavro_push_dialog(kfx_node *instance, tavro_event_fn event, tavro_update_fn update, tavro_report_fn report);
void tavro_push_transient(kfx_node *movie);


// The intro's handlers.
void tavro_intro_event(const SDL_Event *event);
int tavro_intro_report(vec *reports);

// Music instances started since the game screen's last frame (tests).
extern vec music_started;
// Frees every screen object of the game screen (end of a run, tests).
void tavro_screen_release();

// The stage every part of the game plays on: the screen objects beside the board (scenery, side
// panel, logo, meter, online icon), the dialogs pushed as modal layers, the music and the side
// panel's rolls with the audio button. Menus, levels, game over and the game screen call down here.
#pragma once
#include <cstddef>
#include <cstdint>

union SDL_Event;
struct kfx_frame_context;
struct kfx_node;
struct kfx_screen;
struct vec;

// Screen objects beside the board's (each an instance or none).
extern kfx_node *tavro_level_background;
extern kfx_node *tavro_side_panel;
extern kfx_node *tavro_logo;
extern kfx_node *tavro_meter_bar;
extern kfx_node *tavro_znet_icon;
// The pause screen is up (shared with the online score panels); the help screen is up.
extern bool tavro_help_up;

// Whether a modal layer or panel covers the game screen (also kept in tavro.modal_up every frame).
bool tavro_modal_up();
// Frees the pictures only the help, game-over and online score panels show, once the game screen
// is left without any panel or closing animation (called by the game screen every frame).
void tavro_free_panel_pictures_when_idle();

// Music instances started since the game screen's last frame (tests).
extern vec tavro_music_started;

// Side panel, music and the audio button.
void tavro_switch_panel(const char *in, const char *out);
void tavro_set_panel(const char *name);
void tavro_play_music(const char *name);
void tavro_play_game_music();
void tavro_set_mute_button();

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

// One row of a dialog's command table. A row that closes the dialog ends the handling of the
// frame's list: the rest of it was meant for the dialog that is gone.
struct tavro_dialog_command {
    const char *text;
    void (*run)();
    bool closes;
};
// Runs every text of the frame's report list through the table; call entries are left to the game
// screen's handler, which has already run them. A text the table does not list gives the warning
// when warn is set. Returns how many texts the table handled.
int tavro_run_dialog_commands(vec *reports, const tavro_dialog_command *table, size_t rows, bool warn = true);
template <size_t N> int tavro_run_dialog_commands(vec *reports, const tavro_dialog_command (&table)[N], bool warn = true) {
    return tavro_run_dialog_commands(reports, table, N, warn);
}

// The credits, played over the board as a blocking animation.
void tavro_show_credits();

// Frees every screen object of the stage (end of a run, tests).
void tavro_stage_release();

// The mascot's pose (none clears it), and the selected cell with its arrow: a press on the board
// selects the cell under it, and a drag's arrow stands on the selected cell.
void tavro_set_pose(const char *name);
void tavro_select(float px, float py);
void tavro_clear_selection();
kfx_node *tavro_arrow_at_selection(const char *name);

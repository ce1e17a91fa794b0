// Menus and dialogs: every one is a modal layer pushed onto the game screen, with its movie and its
// handlers, opened and closed with the side panel rolled to match; and the end of a game, whose
// statistics dialog leads to the high-score table or the main menu.
#pragma once
#include <cstddef>
#include <cstdint>

struct kfx_node;
struct vec;

void tavro_open_main_menu();
void tavro_open_options();
void tavro_open_pause();
void tavro_ask_new_game();
void tavro_open_help(int start_after, int resume);
// rank -1 shows the table; a row number lets the player type a name into that row.
void tavro_show_high_scores(int rank);
void tavro_ask_resume();
void tavro_show_credits();

// The end of a game (no twist left) and its "game-over-continue".
void tavro_game_over();
void tavro_game_over_continue();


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


// The dialogs' state, for the game's own steps and tests.
extern bool music_grab, effects_grab;
extern kfx_node *editing_label;
extern kfx_node *names_and_scores;

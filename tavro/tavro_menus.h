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
// Starts a game (resume 0 new, 1 the saved one), through the help when it is wanted at start.
void tavro_start_game(int resume);


// The dialogs' state, for the game's own steps and tests.
extern bool tavro_music_grab, tavro_effects_grab;
extern kfx_node *tavro_editing_label;
extern kfx_node *tavro_names_and_scores;

// Menus and dialogs: every one is a modal layer pushed onto the game screen, with its movie and its
// handlers, opened and closed with the side panel rolled to match; and the end of a game, whose
// statistics dialog leads to the high-score table or the main menu.
#pragma once
#include <cstdint>

struct kfx_node;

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


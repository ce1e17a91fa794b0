// The end of a game: no twist can make a run any more. The settle calls tavro_game_over; the
// statistics dialog's "game-over-continue" (or a close request) leads on to the name entry or the
// main menu.
#pragma once

void tavro_game_over();
void tavro_game_over_continue();
// The step the game-over dialog's continuation runs instead of the name entry or the main menu, for
// the game in progress (a daily or watched game sets it; it is forgotten once run).
void tavro_game_over_then(void (*step)());

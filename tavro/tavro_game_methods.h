// The game's node of the engine's method table: the slots Tavro gives itself.
#pragma once

struct kfx_game_methods;

// The game's node (cleared and filled by tavro_game_methods_install).
extern kfx_game_methods tavro_methods;
void tavro_game_methods_install();
// The set_paused slot: a loss of focus during play opens the pause screen.
void tavro_set_paused(int paused);

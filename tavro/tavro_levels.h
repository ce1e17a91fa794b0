// Levels, the play clock and the start of a game: a new or resumed game's set-up, the level-up with
// its scenery transition and background, the count of the time actually played, and the stop of
// the play clock around menus, the pause screen, the help and the new-game question.
#pragma once
#include <cstdint>

// The design (1..10) of a level's scenery, debris and bonus tile set.
inline uint32_t tavro_level_design(uint32_t level) { return level % 10 + 1; }

// Starts a game on the board: resume 0 deals a new one, 1 continues the loaded saved game.
void tavro_new_game(int resume);
// "begin-level-up": the next level and its scenery.
void tavro_level_up();
// Plays the transition from the scenery shown to the current level's, or just sets the background.
void tavro_show_level_transition();
// "set-level-background": the current level's background replaces the scenery shown.
void tavro_set_level_background();

// The play clock.
void tavro_stop_clock();
void tavro_resume_clock();
// Counts the real time since the last count into play_time (every frame of play, and at game over).
void tavro_count_play_time();

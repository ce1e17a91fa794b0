// Watching a recorded game: a move log played back in the game window through the game's own twist,
// hint and animations, each action made at its logged play-clock instant, so the game on the screen
// is the logged game. P or Space pauses (the pause cover), F runs the clocks 4x and back, Esc or Q
// stops. A watched game keeps nothing: no saved game, high score, move log or online report.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Takes a log to watch: false, with one line saying why in *why, for bytes that are no log, a log
// of other rules than these, or one whose replay does not give the game its trailer claims.
bool tavro_watch_load(const uint8_t *data, size_t size, std::string *why);
// The same for a file.
bool tavro_watch_load_file(const char *path, std::string *why);
// A log has been taken and not watched yet.
bool tavro_watch_loaded();

// Starts the game of the loaded log on the game screen (its layer up, the board free); when it
// has ended (its game-over card closed, its last action played out, or the player stops it),
// finished runs.
void tavro_watch_start(void (*finished)());

struct draw_target;
// The line along the foot of the screen that says a recorded game plays, and its keys.
void tavro_watch_draw(draw_target *target);
// The frame step: the next logged action once its instant has come and the board takes input.
void tavro_watch_update();
// A key (or a pad's key) on the game screen while a log is watched; true when it was the watch's.
bool tavro_watch_key(int key);
// A command of the game screen's table while a log is watched: true when the watch takes it in
// place of the game (the player's own buttons do nothing, the main menu's stops the watching).
bool tavro_watch_takes(const char *command);
// Stops the watching now: the board is cleared and finished runs.
void tavro_watch_stop();

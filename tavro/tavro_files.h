// The game's three files in its own data folder: the preferences "tvr.cnf" (masked key=value lines),
// the local high-score table "highscores.cnf" and the saved game "tvr.save", with the values the
// preferences set and the in-memory table the score dialogs show and fill.
#pragma once
#include <cstdint>

#include "kfx_strtab.h"
#include "kfx_vec.h"
#include "rules_log.h"

// One row of the high-score table, in memory and in the file alike (little-endian).
struct tavro_score_row {
    int32_t score;
    uint32_t reserved;   // written 0
    char name[32];       // zero-padded; at most 31 characters are used
};
static_assert(sizeof(tavro_score_row) == 40, "a high-score row is 40 bytes in the file");

constexpr int TAVRO_SCORE_ROWS = 5;

// The game's own preferences; the engine's (depth, full screen, volumes, audio) live in kfx_game
// and the sound module, context help in tavro.ctx_help_on.
struct tavro_prefs_state {
    bool help_at_start = true;
    char *screen_name = nullptr;   // online score service name, owned, or none
    char *location = nullptr;      // online score service location, owned, or none
    char *language = nullptr;      // "system" or a language code ("de", "pt_BR"), owned, or none
};
extern tavro_prefs_state tavro_prefs;

// Every key read from or written to "tvr.cnf", the game's and any other, in the table's order.
extern strtab tavro_pref_table;
// The high-score table, a record vec of tavro_score_row.
extern vec tavro_high_scores;

// Preferences.
void tavro_load_prefs();
void tavro_save_prefs();
bool tavro_help_at_start();
void tavro_set_help_at_start(bool on);
// The language the player chose ("system" for the locale's, the default); setting it saves nothing
// and takes effect at the next start, when the movies are loaded in it.
const char *tavro_language();
void tavro_set_language(const char *language);
// Replace the owned texts (null clears).
void tavro_set_screen_name(const char *name);
void tavro_set_location(const char *location);

// High scores.
void tavro_load_scores();
void tavro_save_scores();
// The row the new score took (its name cleared for the player to type), or -1.
int tavro_enter_score(int32_t score);
inline tavro_score_row *tavro_score_at(uint32_t row) {
    return static_cast<tavro_score_row *>(vec_rec(&tavro_high_scores, row, sizeof(tavro_score_row)));
}

// The before_exit slot: the window's size goes into the preferences when it differs from the one
// remembered (the next start opens the window at it), and a game in progress into the save file.
void tavro_before_exit();

// Saved game. The game's move log goes with it, "replays/current.tvr" (none for an unrecorded game).
void tavro_save_game();
bool tavro_load_game();
void tavro_delete_game();
void tavro_reset_save_record();

// Move logs in the "replays" folder of the game's folder: the saved game's, read on resuming (false
// for none or a damaged one), and at game over the last game's ("last.tvr") and the best game's
// ("best.tvr", replaced by a higher score), written whole like every other file.
bool tavro_load_current_replay(rules_log *log);
void tavro_keep_finished_replay();

// Writes the bytes under a temporary name beside path and renames it into place once they are on
// disk, so the old file stays whole until then; the file gets mode (less the umask). False when
// anything failed, and path is as it was.
bool tavro_write_whole_file(const char *path, const void *bytes, size_t size, unsigned mode);

// The full path of one of the game's files (mem_free it), or none when it cannot be built. The
// data folder is created when missing.
char *tavro_file_path(const char *file_name);

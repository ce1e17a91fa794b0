// The game's rules as the rules core keeps them: the core's state of the game in progress, the
// actions the player makes applied to it at their play-clock instant, and the events it answers,
// which the twist, cascade, reward, level and hint steps play. The core decides; the board on the
// screen shows what it decided, and checked builds compare the two whenever the board is quiet.
#pragma once
#include <cstdint>
#include <vector>

#include "rules_core.h"
#include "rules_log.h"

// What the game in progress is. The player's own game is saved, ranked in the high scores, reported
// online as it goes and keeps its log; a daily challenge is today's deal for every player, played for
// its twists and submitted to the score service at its end; a watched game plays a move log back.
// Neither of the last two touches what the player keeps (see tavro_game_keeps).
enum tavro_game_kind : int32_t { TAVRO_GAME_OWN = 0, TAVRO_GAME_DAILY = 1, TAVRO_GAME_WATCH = 2 };
extern int32_t tavro_game_kind;

// What a kind of game keeps and takes.
struct tavro_game_traits {
    bool saved;          // the saved game, its log, and the last and best games' logs
    bool high_score;     // a place in the high scores
    bool reported;       // running scores to the online ranking
    bool context_help;   // the first level's help panels, when the options want them
    bool player_input;   // the player twists and takes hints (a watched game plays its log)
};
tavro_game_traits tavro_game_keeps(int32_t kind);
inline tavro_game_traits tavro_game_keeps() { return tavro_game_keeps(tavro_game_kind); }
// The first level's help panels show in the game in progress: the options want them and the game
// is one that has them.
bool tavro_play_help_panels();

// The next new game: a daily or watched game from its seed, flags and day (rules_log's); a new game
// with nothing prepared is the player's own, from a seed of the game's own generator.
struct tavro_play_setup {
    int32_t kind = TAVRO_GAME_OWN;
    uint64_t seed = 0;
    uint8_t flags = 0;   // RULES_LOG_DAILY, RULES_LOG_HELP
    uint32_t day = 0;
};
void tavro_play_prepare(const tavro_play_setup &setup);

// The game in progress as the rules see it.
extern rules_state tavro_rules;
// The actions of the game in progress with their play-clock times; recorded is false for a game
// resumed without its log, which plays on unrecorded.
extern rules_log tavro_play_log;
extern bool tavro_play_recorded;

// A new game's seed, from the game's own generator.
uint64_t tavro_play_new_seed();
// A new game of that kind from the seed: the rules deal it and the log starts.
void tavro_play_begin(const tavro_play_setup &setup);
// A new game, the prepared one or else the player's own, its deal shown on the board (the tiles are
// set by the caller).
void tavro_play_deal();
// A game resumed without its log: the rules take the shown board and the saved record as they are;
// the random streams start from a new seed.
void tavro_play_adopt();

// A resumed game whose log was kept: the log is replayed, and the game goes on recorded from the
// replay's state when that is the game the restored board and saved record show (its super tiles
// on the top row, where a resumed game puts them, and no bonus round running); false otherwise,
// and nothing changes.
bool tavro_play_resume(const rules_log &log);
// The log of the game so far, ended now for the reason given (rules_log_end_reason) with the
// rules' score and state hash in its trailer; false for an unrecorded game.
bool tavro_play_log_now(uint8_t reason, rules_log *out);

// The play clock in whole milliseconds: the saved game's play time.
uint32_t tavro_play_now();

// The player's twist of (x, y) (vertical: the drag was vertical and twists the row; dir +1 or -1),
// applied at the play clock's instant, or at the end of the previous action's events if they still
// play on the rules' clock. False when the rules refuse it.
bool tavro_play_twist(int x, int y, int vertical, int dir);
// A hint: false when the rules refuse it (no hints during a bonus round, a move still playing, no
// move to show); else *event is the rules' hint.
bool tavro_play_hint(rules_event *event);
// What time alone does up to the play clock (the meter's drain, the end of a bonus round), but no
// further than the bound: a watched game's next action is made at its logged instant, so the rules'
// time waits there for it (UINT32_MAX: no bound).
void tavro_play_advance();
void tavro_play_bound_time(uint32_t t_ms);

// Events the rules answered, for the game to play (the actions above hand theirs over here).
void tavro_play_events(const std::vector<rules_event> &events);

// Takes the first event of that kind the rules reported and the game has not played yet; false for
// none. The _at form takes only one for cell (x, y); the _due form only one whose instant has come.
bool tavro_play_take(uint8_t kind, rules_event *event);
bool tavro_play_take_at(uint8_t kind, int x, int y, rules_event *event);
bool tavro_play_take_due(uint8_t kind, rules_event *event);

// The board is quiet: the saved record takes the rules' score and statistics, and checked builds
// compare what the screen shows with the rules' state (a difference is fatal there).
void tavro_play_quiet();
// Forgets the events not yet played (a new or resumed game).
void tavro_play_clear_events();

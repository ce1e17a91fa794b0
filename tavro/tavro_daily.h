// The daily challenge in the game: today's deal from the score service, played for its twists with
// the help panels off, its move log kept in the player's folder and submitted with the service's
// ticket until the service answers for good, and the daily panel with the day's ranking (games the
// service has replayed itself), the player's best, attempts left, the time to the next deal, the
// day's best game to watch, and an unranked practice deal when the service cannot be reached.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct kfx_frame_context;
struct draw_target;
struct kfx_node;

// The game screen's command "daily-start" (the main menu's "Daily challenge"): the player's own game
// in progress is saved and set aside, a waiting submission is sent again, and the panel logs in and
// asks for today's deal. back is the step that leaves the daily for the game screen (the own game's
// resume question, or the main menu).
void tavro_daily_open(void (*back)());

// The frame step (the twists-left line, the end of a daily game, the countdown to the next deal)
// and the drawing of the twists-left line, from the game screen.
void tavro_daily_update(kfx_frame_context *clock);
void tavro_daily_draw(draw_target *target);

// A command of the game screen's table during a daily game: true when the daily takes it (the main
// menu and new-game buttons ask whether to leave it; the online panels stay shut).
bool tavro_daily_takes(const char *command);
// Esc or Q on the board during a daily game: the same question; true when taken.
bool tavro_daily_key(int key);

// At the start: a submission kept from an earlier run is sent again while its ticket is valid.
void tavro_daily_resend();

// The waiting submission in the player's folder, "daily/pending.tvd" (tavro/README.md has its bytes).
struct tavro_daily_pending {
    uint32_t day = 0;        // YYYYMMDD, the ticket's day
    int32_t score = 0;       // the score claimed
    int64_t issued_s = 0;    // when the game took the ticket (seconds since 1970, UTC)
    std::string token;       // the session that took the ticket
    std::string ticket;      // the service's "dtk"
    std::vector<uint8_t> log;   // the move log, format 1
};
bool tavro_daily_write_pending(const tavro_daily_pending &pending);
// False for none, or a file that is not one (it is then removed).
bool tavro_daily_read_pending(tavro_daily_pending *out);
void tavro_daily_remove_pending();
// Whether the service may still take the submission at now_s (seconds since 1970): until its day's
// end plus the service's default grace, and while its session is young enough.
bool tavro_daily_pending_valid(const tavro_daily_pending &pending, int64_t now_s);

// base64url without padding, as "rl" carries a log; decoding refuses anything else.
std::string tavro_daily_base64url(const uint8_t *data, size_t size);
bool tavro_daily_unbase64url(const std::string &text, std::vector<uint8_t> *out);

// The panel's state, for tests: its message line, whether a daily game is being played, and the
// rows it shows (the day's ranking around the player, then its top 10).
const char *tavro_daily_message();
bool tavro_daily_playing();
const std::vector<kfx_node *> &tavro_daily_rows();
// The twists-left line as shown ("" when none shows).
const char *tavro_daily_twists_shown();
// Forgets everything (end of a run, tests).
void tavro_daily_reset();

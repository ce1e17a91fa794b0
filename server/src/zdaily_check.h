// zdaily_check: what the daily challenge checks without a store: the calendar of days, the move
// log's base64url, and a submitted game read and replayed through the rules core. Needs nothing
// beyond the rules core and the standard library, so the fuzz target runs it as the service does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules_log.h"
#include "rules_replay.h"

// The slack the play clock has over the wall clock since the ticket was issued (transit, rounding).
constexpr int64_t ZDAILY_CLOCK_SLACK_MS = 5000;

// The UTC day of an instant, the first instant of a day, and a day read from its text (a real
// date written as YYYYMMDD).
uint32_t zdaily_day_of(int64_t ms);
int64_t zdaily_day_start_ms(uint32_t day);
bool zdaily_parse_day(std::string_view text, uint32_t *day);
// A submitted game, from its base64url text to its replay.
struct zdaily_game {
  std::vector<uint8_t> bytes;
  rules_log log;
  rules_replay_result replay;
};
// Decodes the log and checks what needs neither store nor replay: it reads, is of these rules, is a
// daily game of day and ends with the game over. Empty when it holds, else the refusal's reason.
std::string zdaily_read(std::string_view text, uint32_t day, zdaily_game *game);
// Replays a read game and checks it against the claimed score and the wall-clock time the player
// had (wall_ms). Empty when it holds, else the refusal's reason.
std::string zdaily_replay(zdaily_game *game, int64_t claimed, int64_t wall_ms);

// base64url without padding: the bytes' text, and the bytes of a text (false for any other byte
// than A-Z a-z 0-9 - _, a length base64 cannot have, or unused bits that are not 0).
std::string zdaily_base64url(const std::vector<uint8_t> &bytes);
bool zdaily_from_base64url(std::string_view text, std::vector<uint8_t> *out);
// A seed as the daily answers write it: 16 lower-case hex digits.
std::string zdaily_seed_text(uint64_t seed);

// zstore_daily: the daily challenge in the score store: each day's seed, the attempts of the day
// with their tickets' state, and the verified games with their logs, in SQLite or PostgreSQL like
// the rest of the store (nothing of it lives in one instance's memory).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zstore.h"

// A started attempt as the store holds it.
struct zstore_attempt {
  std::string session, name;
  uint32_t day = 0;
  int64_t issued_ms = 0;
  bool used = false;
};

// Starts an attempt of session's player (its name) at day: stores the day's seed as seed_if_new
// when the day has none yet and answers the stored one in *seed; then, when the name has fewer than
// limit attempts that day, stores attempt and sets *left to the attempts left after it; else *left
// is -1 and no attempt is stored. ZSTORE_UNKNOWN / ZSTORE_ENDED for a missing or ended session.
zstore_status zstore_daily_start(zstore *store, std::string_view session, uint32_t day,
                                 std::string_view seed_if_new, std::string_view attempt, int64_t now_ms,
                                 int limit, std::string *seed, int64_t *left);
// An attempt and its day's seed; ZSTORE_UNKNOWN when there is no such attempt.
zstore_status zstore_daily_attempt(zstore *store, std::string_view attempt, zstore_attempt *out,
                                   std::string *seed);
// Marks session's attempt used with its verified game in one statement, and in the same transaction
// makes it the name's best game of the day when it ranks before the stored one; *marked is false
// (and nothing is stored) when it was used already.
zstore_status zstore_daily_finish(zstore *store, std::string_view attempt, std::string_view session,
                                  int64_t score, int64_t play_ms, std::string_view log, int64_t now_ms,
                                  bool *marked);
// Counts a refused submission in the session's refused column and, when attempt is not empty, in
// that attempt's (only when it is the session's).
zstore_status zstore_daily_refuse(zstore *store, std::string_view session, std::string_view attempt);

// The day's ranking as seen by session's player: each name's best verified game of the day, higher
// scores first, ties to the one verified first.
struct zstore_daily_view {
  std::string name;            // the session's
  zstore_window around;        // rows around the name (me is the name's index, -1 when unranked)
  std::vector<zstore_row> top;
  int64_t best = -1;           // the name's best of the day, -1 when unranked
  int64_t rank = 0;            // its rank, 0 when unranked
  int64_t today_count = 0;     // the name's attempts started on today
};
zstore_status zstore_daily_view_of(zstore *store, std::string_view session, uint32_t day, uint32_t today,
                                   int window, int top_rows, zstore_daily_view *out);
// The game at rank (1 the top) of the day: its row and its log; *found false when there is none.
zstore_status zstore_daily_game(zstore *store, uint32_t day, int64_t rank, zstore_row *row, std::string *log,
                                bool *found);

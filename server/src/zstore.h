// zstore: the score store behind the service: sessions, their scores and the rankings, in SQLite
// (one file) or PostgreSQL (shared by several service instances). Every change is committed before
// the call returns. Safe to use from every service thread at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zrules.h"

enum zstore_kind { ZSTORE_SQLITE = 1, ZSTORE_PG = 2 };

enum zstore_status {
  ZSTORE_OK,
  ZSTORE_UNKNOWN,        // no such session
  ZSTORE_ENDED,          // the session has ended
  ZSTORE_TOO_FAST,       // refused and counted: impossible score rate
  ZSTORE_CLOCK_AHEAD,    // refused and counted: play time ahead of the wall clock
  ZSTORE_FAILED,         // the store failed; nothing was changed
};

// One row of a ranking: a session's best score and the play time it took.
struct zstore_row {
  std::string id, name, location;
  int64_t score = 0, pts = 0;
  int64_t reports = 0, refused = 0;
};

// Rows of the current ranking around one session: row i has rank first_rank + i.
struct zstore_window {
  std::vector<zstore_row> rows;
  int64_t first_rank = 1;
  int me = -1;  // the session's index in rows
};

struct zstore;

// url is "sqlite:PATH" or "postgresql://..." (or "postgres://..."); connections is how many
// requests may use the store at once. Creates the tables on first use.
zstore *zstore_open(std::string_view url, int connections, std::string *error);
void zstore_close(zstore *store);
zstore_kind zstore_kind_of(const zstore *store);

zstore_status zstore_hello(zstore *store, std::string_view id, std::string_view name,
                           std::string_view location, int64_t now_ms);
// A score report; game is the report's game id, empty when it has none (zrules_judge).
zstore_status zstore_report(zstore *store, std::string_view id, int64_t score, int64_t pts,
                            std::string_view game, int64_t now_ms, const zrules_limits &limits);
zstore_status zstore_end(zstore *store, std::string_view id, int64_t now_ms);

// The current ranking (sessions that reported since since_ms, by best score, ties to the one that
// got there first) around session id, window rows long; and when best_rows > 0 the all-time best.
zstore_status zstore_rankings(zstore *store, std::string_view id, int64_t since_ms, int window,
                              int best_rows, zstore_window *current, std::vector<zstore_row> *best);
// The all-time best sessions.
zstore_status zstore_best(zstore *store, int rows, std::vector<zstore_row> *out);
// Removes every session of the player name; how many, or -1 when the store failed.
int64_t zstore_remove(zstore *store, std::string_view name);
// Counts over every stored session.
struct zstore_totals {
  int64_t sessions = 0, ended = 0, reports = 0, refused = 0;
};
zstore_status zstore_count(zstore *store, zstore_totals *out);
// A session's stored state, for the admin command and the tests.
zstore_status zstore_session(zstore *store, std::string_view id, zrules_state *out);

// Token buckets shared by every instance of a PostgreSQL store (SQLite instances keep theirs in
// memory: these answer ZSTORE_FAILED there). Takes one token from key's bucket, refilled at
// per_second up to burst by the store's clock; taken is false when the bucket was empty. One
// atomic statement, whichever instances take from the same bucket at once.
zstore_status zstore_take_token(zstore *store, std::string_view key, double per_second, double burst,
                                bool *taken);
// Drops the buckets whose keys begin with prefix that have refilled to burst: they are as good
// as none.
zstore_status zstore_prune_tokens(zstore *store, std::string_view prefix, double per_second, double burst);

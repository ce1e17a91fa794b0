// zstore_daily_sqlite: the daily challenge's tables and statements on SQLite, each prepared once
// per connection with its parameters apart from its text.
#include "zstore_daily_conn.h"
#include "zlog.h"

namespace {

// Run as one script by sqlite3_exec; daily_best is made afterwards by make_best_table under a
// write lock.
const char *SCHEMA =
    "CREATE TABLE IF NOT EXISTS daily_days ("
    " day INTEGER PRIMARY KEY, seed TEXT NOT NULL, created_at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS daily_attempts ("
    " id TEXT PRIMARY KEY, session TEXT NOT NULL, name TEXT NOT NULL, location TEXT NOT NULL,"
    " day INTEGER NOT NULL, issued_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0,"
    " score INTEGER, play_ms INTEGER, log TEXT, done_at INTEGER, refused INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS daily_attempts_by_name ON daily_attempts (day, name);"
    // The day's ranking is read from daily_best; stores made before it ranked the attempts themselves.
    "DROP INDEX IF EXISTS daily_attempts_ranked;";

// The ?N parameters are numbered, so each bind index below matches the number in the text rather
// than the order of appearance.
const char *SESSION = "SELECT name, location, ended_at FROM sessions WHERE id = ?1";
// A second seed for the same day inserts nothing and still succeeds.
const char *PUT_SEED = "INSERT INTO daily_days (day, seed, created_at) VALUES (?1, ?2, ?3) ON CONFLICT (day) DO NOTHING";
const char *SEED = "SELECT seed FROM daily_days WHERE day = ?1";
const char *COUNT = "SELECT COUNT(*) FROM daily_attempts WHERE day = ?1 AND name = ?2";
const char *INSERT =
    "INSERT INTO daily_attempts (id, session, name, location, day, issued_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
const char *ATTEMPT = "SELECT session, name, day, issued_at, used FROM daily_attempts WHERE id = ?1";
// used = 0 in the WHERE lets each ticket finish at most once; a repeat matches no row.
const char *FINISH =
    "UPDATE daily_attempts SET used = 1, score = ?3, play_ms = ?4, log = ?5, done_at = ?6"
    " WHERE id = ?1 AND session = ?2 AND used = 0";
const char *REFUSE_SESSION = "UPDATE sessions SET refused = refused + 1 WHERE id = ?1";
// Matches only when the attempt belongs to the given session, so another session's ticket is left
// alone.
const char *REFUSE_ATTEMPT = "UPDATE daily_attempts SET refused = refused + 1 WHERE id = ?1 AND session = ?2";
// Each name's best verified game of each day, kept beside the attempts by the statement after the
// one that marks a ticket used (FINISH), in the same savepoint: a game replaces the name's row only
// when it ranks before it (a higher score; on a tie the one verified first, then the lower id).
const char *HAS_BEST = "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'daily_best'";
// No collation is named here: SQLite's default BINARY comparison orders attempt ids by bytes, as
// the PostgreSQL table's C collation does, so ties break the same way on both stores.
const char *BEST_TABLE =
    "CREATE TABLE daily_best ("
    " day INTEGER NOT NULL, name TEXT NOT NULL, attempt TEXT NOT NULL, score INTEGER NOT NULL,"
    " play_ms INTEGER NOT NULL, done_at INTEGER NOT NULL, location TEXT NOT NULL, PRIMARY KEY (day, name))";
// A store made before the table: each name's best game of each day, taken from the attempts once.
const char *FILL_BEST =
    "INSERT INTO daily_best (day, name, attempt, score, play_ms, done_at, location)"
    " SELECT day, name, id, score, play_ms, done_at, location FROM (SELECT day, name, id, score, play_ms,"
    " done_at, location, ROW_NUMBER() OVER (PARTITION BY day, name ORDER BY score DESC, done_at, id) AS k"
    " FROM daily_attempts WHERE used = 1) WHERE k = 1";
// Matches the ORDER BY of ROWS and LOG and the comparisons in POSITION. IF NOT EXISTS lets it run
// on every open, including stores whose table was already there.
const char *BEST_INDEX =
    "CREATE INDEX IF NOT EXISTS daily_best_ranked ON daily_best (day, score DESC, done_at, attempt)";
// The SELECT yields no row unless the attempt is marked used, so calling this for an unmarked
// ticket inserts nothing.
const char *KEEP_BEST =
    "INSERT INTO daily_best (day, name, attempt, score, play_ms, done_at, location)"
    " SELECT day, name, id, score, play_ms, done_at, location FROM daily_attempts WHERE id = ?1 AND used = 1"
    " ON CONFLICT (day, name) DO UPDATE SET attempt = excluded.attempt, score = excluded.score,"
    " play_ms = excluded.play_ms, done_at = excluded.done_at, location = excluded.location"
    " WHERE excluded.score > daily_best.score OR (excluded.score = daily_best.score AND"
    " (excluded.done_at, excluded.attempt) < (daily_best.done_at, daily_best.attempt))";
// The name's rank: one more than the rows ranked before its own, counted on the index.
const char *POSITION =
    "SELECT 1 + (SELECT COUNT(*) FROM daily_best o WHERE o.day = m.day AND o.score > m.score)"
    " + (SELECT COUNT(*) FROM daily_best o WHERE o.day = m.day AND o.score = m.score"
    " AND (o.done_at, o.attempt) < (m.done_at, m.attempt)), m.score"
    " FROM daily_best m WHERE m.day = ?1 AND m.name = ?2";
// Bound as day, then rows for LIMIT, then offset for OFFSET.
const char *ROWS =
    "SELECT attempt, name, location, score, play_ms FROM daily_best WHERE day = ?1"
    " ORDER BY score DESC, done_at, attempt LIMIT ?2 OFFSET ?3";
// Picks the single row at offset in ranking order and joins in the full log from the attempt it
// points to.
const char *LOG =
    "SELECT b.attempt, b.name, b.location, b.score, b.play_ms, a.log FROM (SELECT attempt, name, location,"
    " score, play_ms FROM daily_best WHERE day = ?1 ORDER BY score DESC, done_at, attempt LIMIT 1 OFFSET ?2)"
    " AS b JOIN daily_attempts a ON a.id = b.attempt";
// Together with REMOVE, this drops a name's rows from both daily tables for every day.
const char *REMOVE_BEST = "DELETE FROM daily_best WHERE name = ?1";
const char *REMOVE = "DELETE FROM daily_attempts WHERE name = ?1";

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view only needs to live
// until it returns; the explicit length keeps any zero bytes.
void bind_text(sqlite3_stmt *st, int i, std::string_view text) {
  sqlite3_bind_text(st, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

// A NULL column gives a null pointer and so an empty string. The text is fetched before its byte
// count, so the count matches the converted text.
std::string column_text(sqlite3_stmt *st, int i) {
  const unsigned char *t = sqlite3_column_text(st, i);
  return t ? std::string(reinterpret_cast<const char *>(t), size_t(sqlite3_column_bytes(st, i))) : std::string();
}

// Steps once: true with *row when a row came, or at the end; false when the step failed (the
// statement is then reset).
bool step(zsql_conn *c, sqlite3_stmt *st, bool *row) {
  int rc = sqlite3_step(st);
  *row = rc == SQLITE_ROW;
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return true;
  // Callers return straight away on false, since the statement has already been handed to
  // zsql_finish here.
  zsql_finish(c, st);
  return false;
}

// Same column order as in the PostgreSQL store; pts is play_ms divided by 1000 and truncated, so
// 999 gives 0.
zstore_row ranking_row(sqlite3_stmt *st) {
  zstore_row row;
  row.id = column_text(st, 0);
  row.name = column_text(st, 1);
  row.location = column_text(st, 2);
  row.score = sqlite3_column_int64(st, 3);
  row.pts = sqlite3_column_int64(st, 4) / 1000;
  return row;
}

// Makes the best-game table when the store has none, filled from the attempts, in a write
// transaction of its own so two services opening the same file do not both fill it.
bool make_best_table(zsql_conn *c) {
  // IMMEDIATE takes the write lock before the check, so another connection's BEGIN IMMEDIATE
  // cannot succeed until this one commits or rolls back.
  if (!zsql_exec(c, "BEGIN IMMEDIATE")) return false;
  sqlite3_stmt *st = zsql_statement(c, HAS_BEST);
  bool row = false;
  // A failed step has already finished the statement, which is why the finish below is chained on
  // ok and skipped then; a null statement also leaves ok false.
  bool ok = st && step(c, st, &row);
  // has stays false when the count is 0 or no row came.
  bool has = ok && row && sqlite3_column_int64(st, 0) > 0;
  ok = ok && zsql_finish(c, st);
  if (ok && !has) {
    // The fill runs only right after the table is made, so a store that already had daily_best is
    // never refilled.
    ok = zsql_exec(c, BEST_TABLE) && zsql_exec(c, FILL_BEST);
    // Read right after FILL_BEST, so it counts the rows that insert added; a store with no
    // finished games logs nothing.
    int64_t filled = ok ? sqlite3_changes64(zsql_db(c)) : 0;
    if (filled > 0) zlog_line("sqlite: daily_best made from the ranked daily games: %lld rows", (long long)filled);
  }
  // The index is made even when the table was already there.
  ok = ok && zsql_exec(c, BEST_INDEX);
  // Any failed step, the COMMIT included, rolls the whole transaction back, so the table is never
  // left made but unfilled.
  if (ok && zsql_exec(c, "COMMIT")) return true;
  zsql_exec(c, "ROLLBACK");
  return false;
}

}  // namespace

// The plain schema goes first because FILL_BEST reads daily_attempts; if it fails, make_best_table
// is skipped.
bool zsql_daily_schema(zsql_conn *c) {
  return sqlite3_exec(zsql_db(c), SCHEMA, nullptr, nullptr, nullptr) == SQLITE_OK && make_best_table(c);
}

// With no session row, *found is false and *out is untouched; a session counts as ended when
// ended_at is not NULL.
bool zsql_daily_session(zsql_conn *c, std::string_view id, zdaily_session_row *out, bool *found) {
  sqlite3_stmt *st = zsql_statement(c, SESSION);
  if (!st) return false;
  bind_text(st, 1, id);
  if (!step(c, st, found)) return false;
  if (*found) {
    out->name = column_text(st, 0);
    out->location = column_text(st, 1);
    out->ended = sqlite3_column_type(st, 2) != SQLITE_NULL;
  }
  return zsql_finish(c, st);
}

// There is no step here: the insert is bound and handed straight to zsql_finish, like every write
// in this file.
bool zsql_daily_put_seed(zsql_conn *c, uint32_t day, std::string_view seed, int64_t now_ms) {
  sqlite3_stmt *st = zsql_statement(c, PUT_SEED);
  if (!st) return false;
  sqlite3_bind_int64(st, 1, day);
  bind_text(st, 2, seed);
  sqlite3_bind_int64(st, 3, now_ms);
  return zsql_finish(c, st);
}

// *seed is written only when the day has a row.
bool zsql_daily_seed(zsql_conn *c, uint32_t day, std::string *seed, bool *found) {
  sqlite3_stmt *st = zsql_statement(c, SEED);
  if (!st) return false;
  sqlite3_bind_int64(st, 1, day);
  if (!step(c, st, found)) return false;
  if (*found) *seed = column_text(st, 0);
  return zsql_finish(c, st);
}

// COUNT always yields a row; the zero branch only guards the case without one.
bool zsql_daily_count(zsql_conn *c, uint32_t day, std::string_view name, int64_t *count) {
  sqlite3_stmt *st = zsql_statement(c, COUNT);
  if (!st) return false;
  sqlite3_bind_int64(st, 1, day);
  bind_text(st, 2, name);
  bool row = false;
  if (!step(c, st, &row)) return false;
  *count = row ? sqlite3_column_int64(st, 0) : 0;
  return zsql_finish(c, st);
}

// The name and location come from who and are stored in the attempt row itself.
bool zsql_daily_insert(zsql_conn *c, std::string_view id, std::string_view session, const zdaily_session_row &who,
                       uint32_t day, int64_t now_ms) {
  sqlite3_stmt *st = zsql_statement(c, INSERT);
  if (!st) return false;
  bind_text(st, 1, id);
  bind_text(st, 2, session);
  bind_text(st, 3, who.name);
  bind_text(st, 4, who.location);
  sqlite3_bind_int64(st, 5, day);
  sqlite3_bind_int64(st, 6, now_ms);
  return zsql_finish(c, st);
}

bool zsql_daily_attempt(zsql_conn *c, std::string_view id, zstore_attempt *out, bool *found) {
  sqlite3_stmt *st = zsql_statement(c, ATTEMPT);
  if (!st) return false;
  bind_text(st, 1, id);
  if (!step(c, st, found)) return false;
  if (*found) {
    out->session = column_text(st, 0);
    out->name = column_text(st, 1);
    out->day = uint32_t(sqlite3_column_int64(st, 2));
    out->issued_ms = sqlite3_column_int64(st, 3);
    out->used = sqlite3_column_int64(st, 4) != 0;
  }
  return zsql_finish(c, st);
}

// Same flow as in the PostgreSQL store: only a marked ticket reaches KEEP_BEST, and an unmarked
// one returns true with *marked false.
bool zsql_daily_finish(zsql_conn *c, std::string_view id, std::string_view session, int64_t score,
                       int64_t play_ms, std::string_view log, int64_t now_ms, bool *marked) {
  sqlite3_stmt *st = zsql_statement(c, FINISH);
  if (!st) return false;
  bind_text(st, 1, id);
  bind_text(st, 2, session);
  sqlite3_bind_int64(st, 3, score);
  sqlite3_bind_int64(st, 4, play_ms);
  bind_text(st, 5, log);
  sqlite3_bind_int64(st, 6, now_ms);
  if (!zsql_finish(c, st)) return false;
  *marked = sqlite3_changes64(zsql_db(c)) == 1;
  if (!*marked) return true;
  st = zsql_statement(c, KEEP_BEST);
  if (!st) return false;
  bind_text(st, 1, id);
  return zsql_finish(c, st);
}

// The session's counter is always raised; the attempt's only for a non-empty id, and only within
// that session.
bool zsql_daily_refuse(zsql_conn *c, std::string_view session, std::string_view attempt) {
  sqlite3_stmt *st = zsql_statement(c, REFUSE_SESSION);
  if (!st) return false;
  bind_text(st, 1, session);
  if (!zsql_finish(c, st)) return false;
  if (attempt.empty()) return true;
  st = zsql_statement(c, REFUSE_ATTEMPT);
  if (!st) return false;
  bind_text(st, 1, attempt);
  bind_text(st, 2, session);
  return zsql_finish(c, st);
}

// *rank and *best keep the caller's values when the name has no best game that day.
bool zsql_daily_position(zsql_conn *c, uint32_t day, std::string_view name, int64_t *rank, int64_t *best) {
  sqlite3_stmt *st = zsql_statement(c, POSITION);
  if (!st) return false;
  sqlite3_bind_int64(st, 1, day);
  bind_text(st, 2, name);
  bool row = false;
  if (!step(c, st, &row)) return false;
  if (row) {
    *rank = sqlite3_column_int64(st, 0);
    *best = sqlite3_column_int64(st, 1);
  }
  return zsql_finish(c, st);
}

// Steps until no row comes, appending each row to *out; after a failed step, the rows already read
// stay there.
bool zsql_daily_rows(zsql_conn *c, uint32_t day, int64_t offset, int rows, std::vector<zstore_row> *out) {
  sqlite3_stmt *st = zsql_statement(c, ROWS);
  if (!st) return false;
  sqlite3_bind_int64(st, 1, day);
  sqlite3_bind_int64(st, 2, rows);
  sqlite3_bind_int64(st, 3, offset);
  bool row = false;
  while (true) {
    if (!step(c, st, &row)) return false;
    if (!row) break;
    out->push_back(ranking_row(st));
  }
  return zsql_finish(c, st);
}

// offset 0 gives the day's leader; *out and *log are written only when that place exists.
bool zsql_daily_log(zsql_conn *c, uint32_t day, int64_t offset, zstore_row *out, std::string *log, bool *found) {
  sqlite3_stmt *st = zsql_statement(c, LOG);
  if (!st) return false;
  sqlite3_bind_int64(st, 1, day);
  sqlite3_bind_int64(st, 2, offset);
  if (!step(c, st, found)) return false;
  if (*found) {
    *out = ranking_row(st);
    *log = column_text(st, 5);
  }
  return zsql_finish(c, st);
}

// Best rows go first; the attempts are deleted only if that step succeeded.
bool zsql_daily_remove(zsql_conn *c, std::string_view name) {
  sqlite3_stmt *st = zsql_statement(c, REMOVE_BEST);
  if (!st) return false;
  bind_text(st, 1, name);
  if (!zsql_finish(c, st)) return false;
  st = zsql_statement(c, REMOVE);
  if (!st) return false;
  bind_text(st, 1, name);
  return zsql_finish(c, st);
}

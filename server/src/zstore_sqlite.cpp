// zstore_sqlite: the store's statements on SQLite: one file in WAL mode, created on first use,
// every commit flushed to disk before it returns. Statements are prepared once per connection.
#include <sqlite3.h>

#include <unordered_map>

#include "zlog.h"
#include "zstore_conn.h"
#include "zstore_daily_conn.h"

// One open database plus its prepared statements, keyed by the address of the SQL text rather than
// its contents. A statement is reused only when callers pass the same pointer, as they do with the
// constants below. zsql_close finalizes every cached statement before closing the handle.
struct zsql_conn {
  sqlite3 *db = nullptr;
  std::unordered_map<const void *, sqlite3_stmt *> statements;
};

namespace {

// Run on every open. IF NOT EXISTS makes it harmless on an existing file. The partial index
// follows the ORDER BY of RANKING and BEST and their "best_score IS NOT NULL" filter, so sessions
// without a best score stay out of it.
const char *SCHEMA =
    "CREATE TABLE IF NOT EXISTS sessions ("
    " id TEXT PRIMARY KEY, name TEXT NOT NULL, location TEXT NOT NULL,"
    " created_at INTEGER NOT NULL, ended_at INTEGER,"
    " reports INTEGER NOT NULL DEFAULT 0, refused INTEGER NOT NULL DEFAULT 0,"
    " games INTEGER NOT NULL DEFAULT 0,"
    " last_score INTEGER, last_pts INTEGER, last_at INTEGER,"
    " base_score INTEGER, base_pts INTEGER, base_at INTEGER,"
    " best_score INTEGER, best_pts INTEGER, best_at INTEGER, game TEXT);"
    "CREATE INDEX IF NOT EXISTS sessions_by_best ON sessions (best_score DESC, best_at, id)"
    " WHERE best_score IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS sessions_by_name ON sessions (name);";

// Stores made before reports carried a game id lack its column.
const char *HAS_GAME_COLUMN = "SELECT COUNT(*) FROM pragma_table_info('sessions') WHERE name = 'game'";
// Run only when HAS_GAME_COLUMN counts zero, inside add_game_column's transaction.
const char *ADD_GAME_COLUMN = "ALTER TABLE sessions ADD COLUMN game TEXT";

const char *INSERT = "INSERT INTO sessions (id, name, location, created_at) VALUES (?1, ?2, ?3, ?4)";
// zsql_load reads this column order by index, from 0 for created_at to 14 for game. Inserting a
// column in the middle shifts every index after it.
const char *LOAD =
    "SELECT created_at, ended_at, reports, refused, games, last_score, last_pts, last_at,"
    " base_score, base_pts, base_at, best_score, best_pts, best_at, game FROM sessions WHERE id = ?1";
// zsql_save binds ?2 to ?12 in a loop over an array, so their order here must stay in step with
// that array. ended_at, refused, name and location are not written by this statement.
const char *SAVE =
    "UPDATE sessions SET reports = ?2, games = ?3, last_score = ?4, last_pts = ?5, last_at = ?6,"
    " base_score = ?7, base_pts = ?8, base_at = ?9, best_score = ?10, best_pts = ?11, best_at = ?12,"
    " game = ?13 WHERE id = ?1";
// The increment happens inside the database, so refusals are counted without reading the row
// first.
const char *REFUSE = "UPDATE sessions SET refused = refused + 1 WHERE id = ?1";
const char *END = "UPDATE sessions SET ended_at = ?2 WHERE id = ?1";
// Counts the sessions ranked strictly before session ?1 in RANKING's order: higher best_score,
// then earlier best_at, then smaller id. Only sessions with a score and a last report at or after
// ?2 are counted. Example: me has 90 at time 5. A session with 90 at time 3 counts; one with 90 at
// time 5 counts only if its id sorts lower. If ?1 matches no row, or me has no best_score, the
// count is 0.
const char *AHEAD =
    "SELECT COUNT(*) FROM sessions s, sessions me WHERE me.id = ?1 AND s.best_score IS NOT NULL"
    " AND s.last_at >= ?2 AND (s.best_score > me.best_score OR (s.best_score = me.best_score"
    " AND (s.best_at < me.best_at OR (s.best_at = me.best_at AND s.id < me.id))))";
// Pages through the same order that AHEAD counts in. The selected columns 0 to 6 are the ones
// read_rows reads by index.
const char *RANKING =
    "SELECT id, name, location, best_score, best_pts, reports, refused FROM sessions"
    " WHERE best_score IS NOT NULL AND last_at >= ?1 ORDER BY best_score DESC, best_at, id"
    " LIMIT ?2 OFFSET ?3";
// Same order and columns as RANKING, but with no time filter and no offset.
const char *BEST =
    "SELECT id, name, location, best_score, best_pts, reports, refused FROM sessions"
    " WHERE best_score IS NOT NULL ORDER BY best_score DESC, best_at, id LIMIT ?1";
// Matches on name rather than id, so every session that shares the name is deleted. zsql_remove
// reports how many rows went.
const char *REMOVE = "DELETE FROM sessions WHERE name = ?1";
// COUNT(ended_at) counts only rows whose ended_at is set. COALESCE turns the NULL that SUM gives
// on an empty table into 0.
const char *COUNT =
    "SELECT COUNT(*), COUNT(ended_at), COALESCE(SUM(reports), 0), COALESCE(SUM(refused), 0) FROM sessions";

// Logs the connection's latest SQLite error and returns false, so callers can end with `||
// failed(...)` or return its result directly.
bool failed(zsql_conn *c, const char *what) {
  zlog_line("sqlite: %s: %s", what, sqlite3_errmsg(c->db));
  return false;
}

// Prepares sql on first use and caches it under its pointer. SQLITE_PREPARE_PERSISTENT tells
// SQLite the statement will be kept and reused. A failed prepare is logged and not cached, so the
// next call tries again; every caller checks for nullptr.
sqlite3_stmt *statement(zsql_conn *c, const char *sql) {
  auto it = c->statements.find(sql);
  if (it != c->statements.end()) return it->second;
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v3(c->db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
    failed(c, "prepare");
    return nullptr;
  }
  c->statements[sql] = st;
  return st;
}

void bind_text(sqlite3_stmt *st, int i, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at bind time, because the string_view's data need
  // not outlive the call. The explicit length is needed because the data need not end in a zero
  // byte.
  sqlite3_bind_text(st, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

// Runs a statement to its end; false on failure. The statement is reset either way.
bool finish(zsql_conn *c, sqlite3_stmt *st) {
  // Any rows the statement produces are stepped over and dropped.
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  // Reset and clear bindings on every path, so the cached statement can be bound again on the next
  // call and no old values carry over into it.
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  // rc is the step result that ended the loop: SQLITE_DONE means success, and anything else is
  // logged.
  return rc == SQLITE_DONE || failed(c, "step");
}

std::string column_text(sqlite3_stmt *st, int i) {
  const unsigned char *t = sqlite3_column_text(st, i);
  // sqlite3_column_text gives null for a NULL column, which is read as an empty string. The byte
  // count is taken after the text call and keeps any embedded zero bytes.
  return t ? std::string(reinterpret_cast<const char *>(t), size_t(sqlite3_column_bytes(st, i))) : std::string();
}

// Appends one zstore_row per result row, reading columns 0 to 6 in the order RANKING and BEST
// select them. out is not cleared first. The statement is reset like in finish.
bool read_rows(zsql_conn *c, sqlite3_stmt *st, std::vector<zstore_row> *out) {
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    zstore_row row;
    row.id = column_text(st, 0);
    row.name = column_text(st, 1);
    row.location = column_text(st, 2);
    row.score = sqlite3_column_int64(st, 3);
    row.pts = sqlite3_column_int64(st, 4);
    row.reports = sqlite3_column_int64(st, 5);
    row.refused = sqlite3_column_int64(st, 6);
    out->push_back(std::move(row));
  }
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return rc == SQLITE_DONE || failed(c, "step");
}

// Adds the game id column to a store made without it, in a write transaction of its own so two
// services opening the same file do not both add it.
bool add_game_column(zsql_conn *c) {
  // BEGIN IMMEDIATE takes the write lock before the check. A second opener therefore waits, up to
  // the busy timeout, and then finds the column already present.
  if (!zsql_exec(c, "BEGIN IMMEDIATE")) return false;
  sqlite3_stmt *st = statement(c, HAS_GAME_COLUMN);
  // The single count row is read before finish steps the statement to completion and resets it.
  bool has = st && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) > 0;
  // The ALTER runs only when the column is missing. Any failure up to here leads to the ROLLBACK
  // below.
  bool ok = st && finish(c, st) && (has || zsql_exec(c, ADD_GAME_COLUMN));
  if (ok && zsql_exec(c, "COMMIT")) return true;
  // Also runs when COMMIT itself failed. Its own result is ignored, since the function already
  // reports failure.
  zsql_exec(c, "ROLLBACK");
  return false;
}

}  // namespace

// Opens or creates the file, sets it up, creates the schema, adds the game column and makes the
// daily tables, in that order. Any failure frees the connection and returns nullptr with *error
// set. SQLITE_OPEN_NOMUTEX drops SQLite's own per-connection locking, so one connection must not
// be used by two threads at once.
zsql_conn *zsql_open(const std::string &path, std::string *error) {
  auto *c = new zsql_conn;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &c->db, flags, nullptr) != SQLITE_OK) {
    *error = "cannot open " + path + ": " + sqlite3_errmsg(c->db);
    zsql_close(c);
    return nullptr;
  }
  // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(c->db, 5000);
  char *message = nullptr;
  // WAL lets readers proceed while a writer commits. synchronous = FULL syncs the WAL on every
  // commit.
  const char *setup = "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;";
  // message is shared by both calls, but the second call runs only when the first succeeded, so at
  // most one message is allocated. It is freed with sqlite3_free, which accepts null.
  if (sqlite3_exec(c->db, setup, nullptr, nullptr, &message) != SQLITE_OK ||
      sqlite3_exec(c->db, SCHEMA, nullptr, nullptr, &message) != SQLITE_OK) {
    *error = "cannot set up " + path + ": " + (message ? message : sqlite3_errmsg(c->db));
    sqlite3_free(message);
    zsql_close(c);
    return nullptr;
  }
  if (!add_game_column(c)) {
    *error = "cannot add the game column to " + path + ": " + sqlite3_errmsg(c->db);
    zsql_close(c);
    return nullptr;
  }
  if (!zsql_daily_schema(c)) {
    *error = "cannot make the daily tables in " + path + ": " + sqlite3_errmsg(c->db);
    zsql_close(c);
    return nullptr;
  }
  return c;
}

// Statements must be finalized before sqlite3_close, which otherwise leaves the connection open
// and returns SQLITE_BUSY.
void zsql_close(zsql_conn *c) {
  for (auto &[sql, st] : c->statements) sqlite3_finalize(st);
  sqlite3_close(c->db);
  delete c;
}

// Lets other store code prepare its own SQL constants through this connection's cache.
sqlite3_stmt *zsql_statement(zsql_conn *c, const char *sql) { return statement(c, sql); }

bool zsql_finish(zsql_conn *c, sqlite3_stmt *st) { return finish(c, st); }

sqlite3 *zsql_db(zsql_conn *c) { return c->db; }

// Also goes through the cache, so each distinct literal, such as "BEGIN IMMEDIATE" or "COMMIT", is
// prepared once per connection.
bool zsql_exec(zsql_conn *c, const char *sql) {
  sqlite3_stmt *st = statement(c, sql);
  return st && finish(c, st);
}

// The new row starts with zero counters and no scores, and ended_at stays NULL until zsql_end. A
// repeated id breaks the primary key, and the call returns false.
bool zsql_insert(zsql_conn *c, std::string_view id, std::string_view name, std::string_view location,
                 int64_t now_ms) {
  sqlite3_stmt *st = statement(c, INSERT);
  if (!st) return false;
  bind_text(st, 1, id);
  bind_text(st, 2, name);
  bind_text(st, 3, location);
  sqlite3_bind_int64(st, 4, now_ms);
  return finish(c, st);
}

// Returns true with *found false when id has no row, leaving *s untouched. It returns false only
// on a database error.
bool zsql_load(zsql_conn *c, std::string_view id, zrules_state *s, bool *found) {
  sqlite3_stmt *st = statement(c, LOAD);
  if (!st) return false;
  bind_text(st, 1, id);
  int rc = sqlite3_step(st);
  *found = rc == SQLITE_ROW;
  if (*found) {
    s->created_at = sqlite3_column_int64(st, 0);
    // ended comes only from whether ended_at is set; the time itself is not loaded.
    s->ended = sqlite3_column_type(st, 1) != SQLITE_NULL;
    s->reports = sqlite3_column_int64(st, 2);
    s->refused = sqlite3_column_int64(st, 3);
    s->games = sqlite3_column_int64(st, 4);
    // Tests last_at (column 7) for NULL. The int64 reads below give 0 for NULL columns, so without
    // this flag a missing report would look like scores of 0.
    s->has_report = sqlite3_column_type(st, 7) != SQLITE_NULL;
    s->last_score = sqlite3_column_int64(st, 5);
    s->last_pts = sqlite3_column_int64(st, 6);
    s->last_at = sqlite3_column_int64(st, 7);
    s->base_score = sqlite3_column_int64(st, 8);
    s->base_pts = sqlite3_column_int64(st, 9);
    s->base_at = sqlite3_column_int64(st, 10);
    s->best_score = sqlite3_column_int64(st, 11);
    s->best_pts = sqlite3_column_int64(st, 12);
    s->best_at = sqlite3_column_int64(st, 13);
    s->game = column_text(st, 14);
  }
  // finish runs first so the statement is reset even when the step failed. The rc of that first
  // step then decides the result.
  return finish(c, st) && (rc == SQLITE_ROW || rc == SQLITE_DONE);
}

bool zsql_save(zsql_conn *c, std::string_view id, const zrules_state &s) {
  sqlite3_stmt *st = statement(c, SAVE);
  if (!st) return false;
  bind_text(st, 1, id);
  // Eleven values for ?2 to ?12, in SAVE's order. The loop bound 11 and the offset i + 2 must
  // change together with this array.
  const int64_t values[] = {s.reports,  s.games,   s.last_score, s.last_pts, s.last_at,  s.base_score,
                            s.base_pts, s.base_at, s.best_score, s.best_pts, s.best_at};
  for (int i = 0; i < 11; i++) sqlite3_bind_int64(st, i + 2, values[i]);
  // An empty game id is stored as NULL, and column_text reads NULL back as empty, so the value
  // round-trips.
  if (s.game.empty()) sqlite3_bind_null(st, 13);
  else bind_text(st, 13, s.game);
  return finish(c, st);
}

bool zsql_refuse(zsql_conn *c, std::string_view id) {
  sqlite3_stmt *st = statement(c, REFUSE);
  if (!st) return false;
  bind_text(st, 1, id);
  return finish(c, st);
}

bool zsql_end(zsql_conn *c, std::string_view id, int64_t now_ms) {
  sqlite3_stmt *st = statement(c, END);
  if (!st) return false;
  bind_text(st, 1, id);
  sqlite3_bind_int64(st, 2, now_ms);
  return finish(c, st);
}

bool zsql_ahead(zsql_conn *c, std::string_view id, int64_t since_ms, int64_t *count) {
  sqlite3_stmt *st = statement(c, AHEAD);
  if (!st) return false;
  bind_text(st, 1, id);
  sqlite3_bind_int64(st, 2, since_ms);
  // COUNT(*) with no GROUP BY always yields one row, so on success *count is set.
  if (sqlite3_step(st) == SQLITE_ROW) *count = sqlite3_column_int64(st, 0);
  return finish(c, st);
}

bool zsql_ranking(zsql_conn *c, int64_t since_ms, int64_t offset, int rows, std::vector<zstore_row> *out) {
  sqlite3_stmt *st = statement(c, RANKING);
  if (!st) return false;
  sqlite3_bind_int64(st, 1, since_ms);
  sqlite3_bind_int64(st, 2, rows);
  sqlite3_bind_int64(st, 3, offset);
  return read_rows(c, st, out);
}

bool zsql_best(zsql_conn *c, int rows, std::vector<zstore_row> *out) {
  sqlite3_stmt *st = statement(c, BEST);
  if (!st) return false;
  sqlite3_bind_int64(st, 1, rows);
  return read_rows(c, st, out);
}

// *count comes from sqlite3_changes64, the rows changed by the latest statement on this
// connection, which is the DELETE just finished.
bool zsql_remove(zsql_conn *c, std::string_view name, int64_t *count) {
  sqlite3_stmt *st = statement(c, REMOVE);
  if (!st) return false;
  bind_text(st, 1, name);
  if (!finish(c, st)) return false;
  *count = sqlite3_changes64(c->db);
  return true;
}

bool zsql_count(zsql_conn *c, zstore_totals *out) {
  sqlite3_stmt *st = statement(c, COUNT);
  if (!st) return false;
  // An aggregate with no GROUP BY gives exactly one row even on an empty table, holding zeros
  // there.
  if (sqlite3_step(st) == SQLITE_ROW) {
    out->sessions = sqlite3_column_int64(st, 0);
    out->ended = sqlite3_column_int64(st, 1);
    out->reports = sqlite3_column_int64(st, 2);
    out->refused = sqlite3_column_int64(st, 3);
  }
  return finish(c, st);
}

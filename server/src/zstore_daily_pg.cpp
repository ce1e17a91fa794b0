// zstore_daily_pg: the daily challenge's tables and statements on PostgreSQL, prepared with the
// store's others on every connection, parameters apart from their text.
#include <string>

#include "zlog.h"
#include "zstore_daily_conn.h"

namespace {

// Under the same advisory lock as the store's other tables, so instances starting together do not
// trip over each other.
const char *SCHEMA =
    "SELECT pg_advisory_lock(727271);"
    "CREATE TABLE IF NOT EXISTS daily_days ("
    " day BIGINT PRIMARY KEY, seed TEXT NOT NULL, created_at BIGINT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS daily_attempts ("
    " id TEXT COLLATE \"C\" PRIMARY KEY, session TEXT NOT NULL, name TEXT NOT NULL, location TEXT NOT NULL,"
    " day BIGINT NOT NULL, issued_at BIGINT NOT NULL, used SMALLINT NOT NULL DEFAULT 0,"
    " score BIGINT, play_ms BIGINT, log TEXT, done_at BIGINT, refused BIGINT NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS daily_attempts_by_name ON daily_attempts (day, name);"
    // The day's ranking is read from daily_best; stores made before it ranked the attempts themselves.
    "DROP INDEX IF EXISTS daily_attempts_ranked;"
    // Each name's best verified game of each day, kept beside the attempts by the statement after
    // the one that marks a ticket used, in the same transaction. A store made before the table gets
    // it filled from the attempts once.
    "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM information_schema.tables WHERE table_schema ="
    " current_schema() AND table_name = 'daily_best') THEN"
    " CREATE TABLE daily_best (day BIGINT NOT NULL, name TEXT NOT NULL, attempt TEXT COLLATE \"C\" NOT NULL,"
    " score BIGINT NOT NULL, play_ms BIGINT NOT NULL, done_at BIGINT NOT NULL, location TEXT NOT NULL,"
    " PRIMARY KEY (day, name));"
    " INSERT INTO daily_best (day, name, attempt, score, play_ms, done_at, location)"
    " SELECT day, name, id, score, play_ms, done_at, location FROM (SELECT day, name, id, score, play_ms,"
    " done_at, location, ROW_NUMBER() OVER (PARTITION BY day, name ORDER BY score DESC, done_at, id) AS k"
    " FROM daily_attempts WHERE used = 1) AS ranked WHERE k = 1;"
    " END IF; END $$;"
    "CREATE INDEX IF NOT EXISTS daily_best_ranked ON daily_best (day, score DESC, done_at, attempt);"
    "SELECT pg_advisory_unlock(727271);";

// Pairs a statement's name with its SQL text; zpg_daily_prepare prepares each under that name on
// the connection.
struct prepared {
  const char *name;
  const char *sql;
};

// Each name here is what a function below passes to zpg_run_prepared. Every statement is prepared
// with no parameter types, so the server infers each type from its use; that is why daily_lock
// casts both parameters to text before joining them. daily_keep_best inserts nothing unless the
// attempt is already marked used, because its SELECT then finds no row. A tie example for it: a
// stored best of 50 done at 1000 is replaced by a 50 done at 900. It is not replaced by a 50 done
// at 1000 whose id sorts after the stored attempt.
const prepared STATEMENTS[] = {
    {"daily_session", "SELECT name, location, ended_at FROM sessions WHERE id = $1"},
    {"daily_put_seed",
     "INSERT INTO daily_days (day, seed, created_at) VALUES ($1, $2, $3) ON CONFLICT (day) DO NOTHING"},
    {"daily_seed", "SELECT seed FROM daily_days WHERE day = $1"},
    // Two keys: the lock's own number and a hash of the day and the name.
    {"daily_lock", "SELECT pg_advisory_xact_lock(727272, hashtext($1::text || ' ' || $2::text))"},
    {"daily_count", "SELECT COUNT(*) FROM daily_attempts WHERE day = $1 AND name = $2"},
    {"daily_insert",
     "INSERT INTO daily_attempts (id, session, name, location, day, issued_at) VALUES ($1, $2, $3, $4, $5, $6)"},
    {"daily_attempt", "SELECT session, name, day, issued_at, used FROM daily_attempts WHERE id = $1"},
    {"daily_finish",
     "UPDATE daily_attempts SET used = 1, score = $3, play_ms = $4, log = $5, done_at = $6"
     " WHERE id = $1 AND session = $2 AND used = 0"},
    {"daily_refuse_session", "UPDATE sessions SET refused = refused + 1 WHERE id = $1"},
    {"daily_refuse_attempt", "UPDATE daily_attempts SET refused = refused + 1 WHERE id = $1 AND session = $2"},
    // A game replaces the name's best of the day only when it ranks before it: a higher score, on
    // a tie the one verified first, then the lower id.
    {"daily_keep_best",
     "INSERT INTO daily_best (day, name, attempt, score, play_ms, done_at, location)"
     " SELECT day, name, id, score, play_ms, done_at, location FROM daily_attempts WHERE id = $1 AND used = 1"
     " ON CONFLICT (day, name) DO UPDATE SET attempt = excluded.attempt, score = excluded.score,"
     " play_ms = excluded.play_ms, done_at = excluded.done_at, location = excluded.location"
     " WHERE excluded.score > daily_best.score OR (excluded.score = daily_best.score AND"
     " (excluded.done_at, excluded.attempt) < (daily_best.done_at, daily_best.attempt))"},
    // The name's rank: one more than the rows ranked before its own, counted on the index.
    {"daily_position",
     "SELECT 1 + (SELECT COUNT(*) FROM daily_best o WHERE o.day = m.day AND o.score > m.score)"
     " + (SELECT COUNT(*) FROM daily_best o WHERE o.day = m.day AND o.score = m.score"
     " AND (o.done_at, o.attempt) < (m.done_at, m.attempt)), m.score"
     " FROM daily_best m WHERE m.day = $1 AND m.name = $2"},
    {"daily_rows",
     "SELECT attempt, name, location, score, play_ms FROM daily_best WHERE day = $1"
     " ORDER BY score DESC, done_at, attempt LIMIT $2 OFFSET $3"},
    {"daily_log",
     "SELECT b.attempt, b.name, b.location, b.score, b.play_ms, a.log FROM (SELECT attempt, name, location,"
     " score, play_ms FROM daily_best WHERE day = $1 ORDER BY score DESC, done_at, attempt LIMIT 1 OFFSET $2)"
     " AS b JOIN daily_attempts a ON a.id = b.attempt"},
    {"daily_remove_best", "DELETE FROM daily_best WHERE name = $1"},
    {"daily_remove", "DELETE FROM daily_attempts WHERE name = $1"},
};

// Every parameter travels as text, numbers included, so these build the strings handed to
// zpg_run_prepared.
std::string str(std::string_view s) { return std::string(s); }
std::string num(int64_t n) { return std::to_string(n); }

// A NULL column reads as 0, so an unfinished attempt's empty score gives 0; other values are
// parsed from libpq's text form.
int64_t number(PGresult *r, int row, int column) {
  return PQgetisnull(r, row, column) ? 0 : std::stoll(PQgetvalue(r, row, column));
}

// Copies by the stored length rather than up to the first zero byte.
std::string text(PGresult *r, int row, int column) {
  return std::string(PQgetvalue(r, row, column), size_t(PQgetlength(r, row, column)));
}

// For statements whose rows are not read: the result is freed at once (PQclear ignores the null of
// a failure) and only success is reported.
bool run_only(zpg_conn *c, const char *name, std::initializer_list<std::string> params) {
  PGresult *r = zpg_run_prepared(c, name, params);
  PQclear(r);
  return r != nullptr;
}

// Shared by daily_rows and daily_log, whose first five columns are attempt, name, location, score
// and play_ms in that order. pts is play_ms divided by 1000 and truncated, so 12345 gives 12.
zstore_row ranking_row(PGresult *r, int i) {
  zstore_row row;
  row.id = text(r, i, 0);
  row.name = text(r, i, 1);
  row.location = text(r, i, 2);
  row.score = number(r, i, 3);
  row.pts = number(r, i, 4) / 1000;
  return row;
}

}  // namespace

// PQexec runs the whole script at once and returns the result of its last statement. That
// statement is the unlocking SELECT, which gives TUPLES_OK rather than COMMAND_OK, so both count
// as success. This must run before zpg_daily_prepare, since preparing checks the tables each
// statement names.
bool zpg_daily_schema(zpg_conn *c) {
  PGresult *r = PQexec(zpg_handle(c), SCHEMA);
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  if (!ok) zlog_line("postgresql: daily schema: %s", PQerrorMessage(zpg_handle(c)));
  PQclear(r);
  return ok;
}

// Stops at the first statement that fails to prepare, after logging its name; the statements
// before it stay prepared on the connection.
bool zpg_daily_prepare(zpg_conn *c) {
  for (const prepared &p : STATEMENTS) {
    PGresult *r = PQprepare(zpg_handle(c), p.name, p.sql, 0, nullptr);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) zlog_line("postgresql: %s: %s", p.name, PQerrorMessage(zpg_handle(c)));
    PQclear(r);
    if (!ok) return false;
  }
  return true;
}

// When no session has the id, *found is false and *out is left as it was; ended is true once
// ended_at holds any value.
bool zpg_daily_session(zpg_conn *c, std::string_view id, zdaily_session_row *out, bool *found) {
  PGresult *r = zpg_run_prepared(c, "daily_session", {str(id)});
  if (!r) return false;
  *found = PQntuples(r) == 1;
  if (*found) {
    out->name = text(r, 0, 0);
    out->location = text(r, 0, 1);
    out->ended = !PQgetisnull(r, 0, 2);
  }
  PQclear(r);
  return true;
}

// ON CONFLICT DO NOTHING keeps the first seed stored for a day. A later call with another seed
// still succeeds but changes nothing, so the day's seed is to be read back with zpg_daily_seed.
bool zpg_daily_put_seed(zpg_conn *c, uint32_t day, std::string_view seed, int64_t now_ms) {
  return run_only(c, "daily_put_seed", {num(day), str(seed), num(now_ms)});
}

// *seed is written only when the day has a row.
bool zpg_daily_seed(zpg_conn *c, uint32_t day, std::string *seed, bool *found) {
  PGresult *r = zpg_run_prepared(c, "daily_seed", {num(day)});
  if (!r) return false;
  *found = PQntuples(r) == 1;
  if (*found) *seed = text(r, 0, 0);
  PQclear(r);
  return true;
}

// The transaction-scoped lock is held until the enclosing transaction ends. Calls for the same day
// and name therefore wait on each other from here to the commit, across every instance sharing the
// database. Outside a transaction, the lock is released as soon as the statement ends.
bool zpg_daily_lock(zpg_conn *c, uint32_t day, std::string_view name) {
  return run_only(c, "daily_lock", {num(day), str(name)});
}

// COUNT always yields one row; the zero branch only covers an empty result.
bool zpg_daily_count(zpg_conn *c, uint32_t day, std::string_view name, int64_t *count) {
  PGresult *r = zpg_run_prepared(c, "daily_count", {num(day), str(name)});
  if (!r) return false;
  *count = PQntuples(r) == 1 ? number(r, 0, 0) : 0;
  PQclear(r);
  return true;
}

// The attempt row stores the name and location given in who, so later changes to the session row
// do not reach it.
bool zpg_daily_insert(zpg_conn *c, std::string_view id, std::string_view session, const zdaily_session_row &who,
                      uint32_t day, int64_t now_ms) {
  return run_only(c, "daily_insert", {str(id), str(session), who.name, who.location, num(day), num(now_ms)});
}

// used reads the SMALLINT flag, which is 1 once daily_finish has marked the ticket.
bool zpg_daily_attempt(zpg_conn *c, std::string_view id, zstore_attempt *out, bool *found) {
  PGresult *r = zpg_run_prepared(c, "daily_attempt", {str(id)});
  if (!r) return false;
  *found = PQntuples(r) == 1;
  if (*found) {
    out->session = text(r, 0, 0);
    out->name = text(r, 0, 1);
    out->day = uint32_t(number(r, 0, 2));
    out->issued_ms = number(r, 0, 3);
    out->used = number(r, 0, 4) != 0;
  }
  PQclear(r);
  return true;
}

// PQcmdTuples gives, as text, the number of rows the UPDATE changed. It is "1" only when the
// ticket exists, belongs to session and was still unused, so a second finish of the same ticket
// leaves *marked false and returns true without touching the ranking. Only a marked ticket goes on
// to daily_keep_best; if that fails, the call returns false with *marked already true.
bool zpg_daily_finish(zpg_conn *c, std::string_view id, std::string_view session, int64_t score,
                      int64_t play_ms, std::string_view log, int64_t now_ms, bool *marked) {
  PGresult *r =
      zpg_run_prepared(c, "daily_finish", {str(id), str(session), num(score), num(play_ms), str(log), num(now_ms)});
  if (!r) return false;
  *marked = std::string(PQcmdTuples(r)) == "1";
  PQclear(r);
  return !*marked || run_only(c, "daily_keep_best", {str(id)});
}

// The session's refusal counter is always raised. The attempt's counter is raised only when an
// attempt id is given, and only if that attempt belongs to the same session.
bool zpg_daily_refuse(zpg_conn *c, std::string_view session, std::string_view attempt) {
  if (!run_only(c, "daily_refuse_session", {str(session)})) return false;
  return attempt.empty() || run_only(c, "daily_refuse_attempt", {str(attempt), str(session)});
}

// *rank and *best are written only when the name has a best game that day; otherwise the caller's
// values stand. Example: with bests of 90, 80 done at time 5, and the name's own 80 done at time
// 7, the rank is 1 + 1 + 1 = 3.
bool zpg_daily_position(zpg_conn *c, uint32_t day, std::string_view name, int64_t *rank, int64_t *best) {
  PGresult *r = zpg_run_prepared(c, "daily_position", {num(day), str(name)});
  if (!r) return false;
  if (PQntuples(r) == 1) {
    *rank = number(r, 0, 0);
    *best = number(r, 0, 1);
  }
  PQclear(r);
  return true;
}

// Parameters go in statement order: day, then rows as LIMIT, then offset as OFFSET. Rows are
// appended to *out, which is not cleared first.
bool zpg_daily_rows(zpg_conn *c, uint32_t day, int64_t offset, int rows, std::vector<zstore_row> *out) {
  PGresult *r = zpg_run_prepared(c, "daily_rows", {num(day), num(rows), num(offset)});
  if (!r) return false;
  for (int i = 0; i < PQntuples(r); i++) out->push_back(ranking_row(r, i));
  PQclear(r);
  return true;
}

// offset is a zero-based place in the day's ranking, so 0 gives the leader; the log comes from the
// attempt that the best row points to.
bool zpg_daily_log(zpg_conn *c, uint32_t day, int64_t offset, zstore_row *row, std::string *log, bool *found) {
  PGresult *r = zpg_run_prepared(c, "daily_log", {num(day), num(offset)});
  if (!r) return false;
  *found = PQntuples(r) == 1;
  if (*found) {
    *row = ranking_row(r, 0);
    *log = text(r, 0, 5);
  }
  PQclear(r);
  return true;
}

// The best rows are deleted first; the attempts are deleted only if that succeeded.
bool zpg_daily_remove(zpg_conn *c, std::string_view name) {
  return run_only(c, "daily_remove_best", {str(name)}) && run_only(c, "daily_remove", {str(name)});
}

// zstore_pg: the store's statements on PostgreSQL through libpq. Every statement is prepared with
// its parameters apart from its text; a lost connection is made again before its next use.
// Several service instances may share the database: all they share lives in it.
#include <libpq-fe.h>

#include <cstdio>
#include <string>

#include "zlog.h"
#include "zstore_conn.h"
#include "zstore_daily_conn.h"

// prepared is true only after every statement of both stores is prepared. zpg_ready clears it on
// reconnect, since prepared statements belong to the server session and vanish with it.
struct zpg_conn {
  PGconn *conn = nullptr;
  bool prepared = false;
};

namespace {

// Held while the tables are made, so instances starting together do not trip over each other.
const char *SCHEMA =
    "SELECT pg_advisory_lock(727271);"
    "CREATE TABLE IF NOT EXISTS sessions ("
    " id TEXT COLLATE \"C\" PRIMARY KEY, name TEXT NOT NULL, location TEXT NOT NULL,"
    " created_at BIGINT NOT NULL, ended_at BIGINT,"
    " reports BIGINT NOT NULL DEFAULT 0, refused BIGINT NOT NULL DEFAULT 0,"
    " games BIGINT NOT NULL DEFAULT 0,"
    " last_score BIGINT, last_pts BIGINT, last_at BIGINT,"
    " base_score BIGINT, base_pts BIGINT, base_at BIGINT,"
    " best_score BIGINT, best_pts BIGINT, best_at BIGINT, game TEXT);"
    // Stores made before reports carried a game id lack its column. Looked up first: altering
    // the table, even to no effect, would lock out the other instances' requests meanwhile.
    "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM information_schema.columns WHERE table_schema ="
    " current_schema() AND table_name = 'sessions' AND column_name = 'game') THEN"
    " ALTER TABLE sessions ADD COLUMN game TEXT; END IF; END $$;"
    "CREATE INDEX IF NOT EXISTS sessions_by_best ON sessions (best_score DESC, best_at, id)"
    " WHERE best_score IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS sessions_by_name ON sessions (name);"
    // Rate-limit buckets of every instance: a crash may forget them (unlogged), which only
    // fills them up again.
    "CREATE UNLOGGED TABLE IF NOT EXISTS rate_buckets ("
    " key TEXT COLLATE \"C\" PRIMARY KEY, tokens DOUBLE PRECISION NOT NULL, at_ms BIGINT NOT NULL)"
    " WITH (fillfactor = 80);"
    "SELECT pg_advisory_unlock(727271);";

struct prepared {
  const char *name;
  const char *sql;
};

// load's FOR UPDATE locks the session row until the enclosing transaction ends, so a load and save
// for one session by two instances do not interleave. save stores an empty game as NULL through
// NULLIF, and text() reads a NULL back as empty. ahead counts the sessions ranked before the given
// one by best_score, then best_at, then id, among those whose last_at is at least $2.
const prepared STATEMENTS[] = {
    {"insert", "INSERT INTO sessions (id, name, location, created_at) VALUES ($1, $2, $3, $4)"},
    {"load",
     "SELECT created_at, ended_at, reports, refused, games, last_score, last_pts, last_at,"
     " base_score, base_pts, base_at, best_score, best_pts, best_at, game FROM sessions WHERE id = $1"
     " FOR UPDATE"},
    {"save",
     "UPDATE sessions SET reports = $2, games = $3, last_score = $4, last_pts = $5, last_at = $6,"
     " base_score = $7, base_pts = $8, base_at = $9, best_score = $10, best_pts = $11,"
     " best_at = $12, game = NULLIF($13, '') WHERE id = $1"},
    {"refuse", "UPDATE sessions SET refused = refused + 1 WHERE id = $1"},
    {"end", "UPDATE sessions SET ended_at = $2 WHERE id = $1"},
    {"ahead",
     "SELECT COUNT(*) FROM sessions s, sessions me WHERE me.id = $1 AND s.best_score IS NOT NULL"
     " AND s.last_at >= $2 AND (s.best_score > me.best_score OR (s.best_score = me.best_score"
     " AND (s.best_at < me.best_at OR (s.best_at = me.best_at AND s.id < me.id))))"},
    {"ranking",
     "SELECT id, name, location, best_score, best_pts, reports, refused FROM sessions"
     " WHERE best_score IS NOT NULL AND last_at >= $1 ORDER BY best_score DESC, best_at, id"
     " LIMIT $2 OFFSET $3"},
    {"best",
     "SELECT id, name, location, best_score, best_pts, reports, refused FROM sessions"
     " WHERE best_score IS NOT NULL ORDER BY best_score DESC, best_at, id LIMIT $1"},
    {"remove", "DELETE FROM sessions WHERE name = $1"},
    {"count",
     "SELECT COUNT(*), COUNT(ended_at), COALESCE(SUM(reports), 0), COALESCE(SUM(refused), 0)"
     " FROM sessions"},
    // A bucket refilled from its stored tokens and time by the database's clock, less one token;
    // an empty one is left alone and no row comes back.
    {"take_token",
     "INSERT INTO rate_buckets AS b (key, tokens, at_ms)"
     " VALUES ($1, $3::float8 - 1, (extract(epoch FROM now()) * 1000)::bigint)"
     " ON CONFLICT (key) DO UPDATE SET"
     " tokens = LEAST($3::float8, b.tokens + $2::float8 * GREATEST(EXCLUDED.at_ms - b.at_ms, 0) / 1000.0) - 1,"
     " at_ms = GREATEST(EXCLUDED.at_ms, b.at_ms)"
     " WHERE LEAST($3::float8, b.tokens + $2::float8 * GREATEST(EXCLUDED.at_ms - b.at_ms, 0) / 1000.0) >= 1"
     " RETURNING tokens"},
    {"prune_tokens",
     "DELETE FROM rate_buckets WHERE starts_with(key, $1) AND tokens + $2::float8 *"
     " ((extract(epoch FROM now()) * 1000)::bigint - at_ms) / 1000.0 >= $3::float8"},
};

// A null result reads as PGRES_FATAL_ERROR, so it fails and logs libpq's last error under the
// given label.
bool check(zpg_conn *c, PGresult *r, const char *what) {
  ExecStatusType status = PQresultStatus(r);
  bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) zlog_line("postgresql: %s: %s", what, PQerrorMessage(c->conn));
  return ok;
}

// Prepares the store's statements first, then the daily ones. A failure anywhere leaves prepared
// false, so the next zpg_ready connects again and retries.
bool prepare_all(zpg_conn *c) {
  for (const prepared &p : STATEMENTS) {
    PGresult *r = PQprepare(c->conn, p.name, p.sql, 0, nullptr);
    bool ok = check(c, r, p.name);
    PQclear(r);
    if (!ok) return false;
  }
  if (!zpg_daily_prepare(c)) return false;
  c->prepared = true;
  return true;
}

// Runs a prepared statement with text parameters; the result, or null on failure.
PGresult *run(zpg_conn *c, const char *name, std::initializer_list<std::string> params) {
  // Room for 16 parameters; the widest statement here, save, passes 13.
  const char *values[16];
  int lengths[16];
  int i = 0;
  for (const std::string &p : params) {
    values[i] = p.c_str();
    lengths[i] = int(p.size());
    i++;
  }
  // Null types and formats send every parameter as text and ask for text results, which number()
  // and text() then read.
  PGresult *r = PQexecPrepared(c->conn, name, i, values, lengths, nullptr, 0);
  if (check(c, r, name)) return r;
  PQclear(r);
  return nullptr;
}

// For statements whose rows are not read; PQclear ignores the null of a failure.
bool run_only(zpg_conn *c, const char *name, std::initializer_list<std::string> params) {
  PGresult *r = run(c, name, params);
  PQclear(r);
  return r != nullptr;
}

int64_t number(PGresult *r, int row, int column) {
  return PQgetisnull(r, row, column) ? 0 : std::stoll(PQgetvalue(r, row, column));
}

std::string text(PGresult *r, int row, int column) {
  return std::string(PQgetvalue(r, row, column), size_t(PQgetlength(r, row, column)));
}

// Takes the result, possibly the null of a failed run, and frees it. Rows are appended to *out,
// and pts is copied as stored, unlike in the daily rows.
bool read_rows(PGresult *r, std::vector<zstore_row> *out) {
  if (!r) return false;
  for (int i = 0; i < PQntuples(r); i++) {
    zstore_row row;
    row.id = text(r, i, 0);
    row.name = text(r, i, 1);
    row.location = text(r, i, 2);
    row.score = number(r, i, 3);
    row.pts = number(r, i, 4);
    row.reports = number(r, i, 5);
    row.refused = number(r, i, 6);
    out->push_back(std::move(row));
  }
  PQclear(r);
  return true;
}

std::string str(std::string_view s) { return std::string(s); }
std::string num(int64_t n) { return std::to_string(n); }
// %.17g keeps enough digits for the double to come back exactly; 0.1 is sent as
// 0.10000000000000001.
std::string real(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

}  // namespace

// Connects, quiets notices, makes the store's tables and then the daily ones, and then prepares
// every statement. The tables must exist first because preparing checks the tables each statement
// names. On any failure, the connection is closed and null is returned with *error set.
zpg_conn *zpg_open(const std::string &url, std::string *error) {
  auto *c = new zpg_conn;
  c->conn = PQconnectdb(url.c_str());
  if (PQstatus(c->conn) != CONNECTION_OK) {
    *error = std::string("cannot connect to PostgreSQL: ") + PQerrorMessage(c->conn);
    zpg_close(c);
    return nullptr;
  }
  // IF NOT EXISTS raises a NOTICE for each object already there; warnings and worse still come
  // through.
  PGresult *r = PQexec(c->conn, "SET client_min_messages = warning");
  PQclear(r);
  r = PQexec(c->conn, SCHEMA);
  bool ok = check(c, r, "schema");
  PQclear(r);
  if (!ok || !zpg_daily_schema(c) || !prepare_all(c)) {
    *error = std::string("cannot set up the PostgreSQL store: ") + PQerrorMessage(c->conn);
    zpg_close(c);
    return nullptr;
  }
  return c;
}

void zpg_close(zpg_conn *c) {
  PQfinish(c->conn);
  delete c;
}

// Reconnects with the same parameters when the link is down or the statements are missing, then
// prepares again; the schema is not run again.
bool zpg_ready(zpg_conn *c) {
  if (PQstatus(c->conn) == CONNECTION_OK && c->prepared) return true;
  zlog_line("postgresql: connecting again");
  PQreset(c->conn);
  c->prepared = false;
  return PQstatus(c->conn) == CONNECTION_OK && prepare_all(c);
}

// Lets the daily store run its statements through the same text-parameter path.
PGresult *zpg_run_prepared(zpg_conn *c, const char *name, std::initializer_list<std::string> params) {
  return run(c, name, params);
}

PGconn *zpg_handle(zpg_conn *c) { return c->conn; }

// Logs any failure with the SQL text itself as the label.
bool zpg_exec(zpg_conn *c, const char *sql) {
  PGresult *r = PQexec(c->conn, sql);
  bool ok = check(c, r, sql);
  PQclear(r);
  return ok;
}

bool zpg_insert(zpg_conn *c, std::string_view id, std::string_view name, std::string_view location,
                int64_t now_ms) {
  return run_only(c, "insert", {str(id), str(name), str(location), num(now_ms)});
}

// has_report comes from whether last_at is NULL; the other NULL columns read as 0, and a NULL game
// reads as empty.
bool zpg_load(zpg_conn *c, std::string_view id, zrules_state *s, bool *found) {
  PGresult *r = run(c, "load", {str(id)});
  if (!r) return false;
  *found = PQntuples(r) == 1;
  if (*found) {
    s->created_at = number(r, 0, 0);
    s->ended = !PQgetisnull(r, 0, 1);
    s->reports = number(r, 0, 2);
    s->refused = number(r, 0, 3);
    s->games = number(r, 0, 4);
    s->has_report = !PQgetisnull(r, 0, 7);
    s->last_score = number(r, 0, 5);
    s->last_pts = number(r, 0, 6);
    s->last_at = number(r, 0, 7);
    s->base_score = number(r, 0, 8);
    s->base_pts = number(r, 0, 9);
    s->base_at = number(r, 0, 10);
    s->best_score = number(r, 0, 11);
    s->best_pts = number(r, 0, 12);
    s->best_at = number(r, 0, 13);
    s->game = text(r, 0, 14);
  }
  PQclear(r);
  return true;
}

// Thirteen parameters in the order of save's placeholders; an empty game becomes NULL in the row.
bool zpg_save(zpg_conn *c, std::string_view id, const zrules_state &s) {
  return run_only(c, "save",
                  {str(id), num(s.reports), num(s.games), num(s.last_score), num(s.last_pts),
                   num(s.last_at), num(s.base_score), num(s.base_pts), num(s.base_at),
                   num(s.best_score), num(s.best_pts), num(s.best_at), s.game});
}

bool zpg_refuse(zpg_conn *c, std::string_view id) { return run_only(c, "refuse", {str(id)}); }

bool zpg_end(zpg_conn *c, std::string_view id, int64_t now_ms) {
  return run_only(c, "end", {str(id), num(now_ms)});
}

// When the id is unknown or has no best yet, the comparisons never hold and the count is 0.
bool zpg_ahead(zpg_conn *c, std::string_view id, int64_t since_ms, int64_t *count) {
  PGresult *r = run(c, "ahead", {str(id), num(since_ms)});
  if (!r) return false;
  *count = PQntuples(r) == 1 ? number(r, 0, 0) : 0;
  PQclear(r);
  return true;
}

// Bound as since, then rows for LIMIT, then offset for OFFSET. It uses the same order and the same
// last_at filter on the others as ahead, so a session's place here agrees with its count.
bool zpg_ranking(zpg_conn *c, int64_t since_ms, int64_t offset, int rows, std::vector<zstore_row> *out) {
  return read_rows(run(c, "ranking", {num(since_ms), num(rows), num(offset)}), out);
}

// Lists every session with a best, however long ago it last reported.
bool zpg_best(zpg_conn *c, int rows, std::vector<zstore_row> *out) {
  return read_rows(run(c, "best", {num(rows)}), out);
}

// PQcmdTuples holds the DELETE's row count as text, so *count is the number of sessions that had
// the name.
bool zpg_remove(zpg_conn *c, std::string_view name, int64_t *count) {
  PGresult *r = run(c, "remove", {str(name)});
  if (!r) return false;
  *count = std::stoll(PQcmdTuples(r));
  PQclear(r);
  return true;
}

// The aggregates always give one row. COUNT(ended_at) counts only ended sessions, and COALESCE
// turns the sums of an empty table into 0.
bool zpg_count(zpg_conn *c, zstore_totals *out) {
  PGresult *r = run(c, "count", {});
  if (!r) return false;
  out->sessions = number(r, 0, 0);
  out->ended = number(r, 0, 1);
  out->reports = number(r, 0, 2);
  out->refused = number(r, 0, 3);
  PQclear(r);
  return true;
}

// Example: with burst 5 and 2 per second, a bucket stored with 0.5 at 1000 ms refills by 2000 ms
// to min(5, 0.5 + 2) = 2.5. It is left with 1.5 and returns a row, so *taken is true. Had it
// refilled only to 0.9, the WHERE would skip the update, tokens and time would stay as stored, and
// *taken would be false. A new key starts at burst less one.
bool zpg_take_token(zpg_conn *c, std::string_view key, double per_second, double burst, bool *taken) {
  PGresult *r = run(c, "take_token", {str(key), real(per_second), real(burst)});
  if (!r) return false;
  *taken = PQntuples(r) == 1;
  PQclear(r);
  return true;
}

// Drops the buckets under the prefix that would have refilled to burst by now; such a bucket
// behaves just as a new key would.
bool zpg_prune_tokens(zpg_conn *c, std::string_view prefix, double per_second, double burst) {
  return run_only(c, "prune_tokens", {str(prefix), real(per_second), real(burst)});
}

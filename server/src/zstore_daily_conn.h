// zstore_daily_conn: the daily challenge's statements on one store connection of either kind
// (zstore_daily_sqlite.cpp, zstore_daily_pg.cpp), and the hooks of the stores' own files they use.
#pragma once

#include <libpq-fe.h>
#include <sqlite3.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "zstore_conn.h"
#include "zstore_daily.h"

// The stores' hooks: a statement prepared once per connection (null on failure) and run to its end.
sqlite3_stmt *zsql_statement(zsql_conn *conn, const char *sql);
bool zsql_finish(zsql_conn *conn, sqlite3_stmt *st);
sqlite3 *zsql_db(zsql_conn *conn);
// A statement prepared under name, run with text parameters; null on failure.
PGresult *zpg_run_prepared(zpg_conn *conn, const char *name, std::initializer_list<std::string> params);
PGconn *zpg_handle(zpg_conn *conn);

// Made when a connection opens (tables) and prepared with its other statements (PostgreSQL).
bool zsql_daily_schema(zsql_conn *conn);
bool zpg_daily_schema(zpg_conn *conn);
bool zpg_daily_prepare(zpg_conn *conn);

// The statements; false when the store failed. A session's name, location and whether it ended.
struct zdaily_session_row {
  std::string name, location;
  bool ended = false;
};
bool zsql_daily_session(zsql_conn *c, std::string_view id, zdaily_session_row *out, bool *found);
bool zsql_daily_put_seed(zsql_conn *c, uint32_t day, std::string_view seed, int64_t now_ms);
bool zsql_daily_seed(zsql_conn *c, uint32_t day, std::string *seed, bool *found);
bool zsql_daily_count(zsql_conn *c, uint32_t day, std::string_view name, int64_t *count);
bool zsql_daily_insert(zsql_conn *c, std::string_view id, std::string_view session, const zdaily_session_row &who,
                       uint32_t day, int64_t now_ms);
bool zsql_daily_attempt(zsql_conn *c, std::string_view id, zstore_attempt *out, bool *found);
bool zsql_daily_finish(zsql_conn *c, std::string_view id, std::string_view session, int64_t score,
                       int64_t play_ms, std::string_view log, int64_t now_ms, bool *marked);
bool zsql_daily_refuse(zsql_conn *c, std::string_view session, std::string_view attempt);
bool zsql_daily_position(zsql_conn *c, uint32_t day, std::string_view name, int64_t *rank, int64_t *best);
bool zsql_daily_rows(zsql_conn *c, uint32_t day, int64_t offset, int rows, std::vector<zstore_row> *out);
bool zsql_daily_log(zsql_conn *c, uint32_t day, int64_t offset, zstore_row *row, std::string *log, bool *found);
bool zsql_daily_remove(zsql_conn *c, std::string_view name);

bool zpg_daily_session(zpg_conn *c, std::string_view id, zdaily_session_row *out, bool *found);
bool zpg_daily_put_seed(zpg_conn *c, uint32_t day, std::string_view seed, int64_t now_ms);
bool zpg_daily_seed(zpg_conn *c, uint32_t day, std::string *seed, bool *found);
// Holds the name's attempts of the day until the transaction ends, so that instances count them
// one after the other.
bool zpg_daily_lock(zpg_conn *c, uint32_t day, std::string_view name);
bool zpg_daily_count(zpg_conn *c, uint32_t day, std::string_view name, int64_t *count);
bool zpg_daily_insert(zpg_conn *c, std::string_view id, std::string_view session, const zdaily_session_row &who,
                      uint32_t day, int64_t now_ms);
bool zpg_daily_attempt(zpg_conn *c, std::string_view id, zstore_attempt *out, bool *found);
bool zpg_daily_finish(zpg_conn *c, std::string_view id, std::string_view session, int64_t score,
                      int64_t play_ms, std::string_view log, int64_t now_ms, bool *marked);
bool zpg_daily_refuse(zpg_conn *c, std::string_view session, std::string_view attempt);
bool zpg_daily_position(zpg_conn *c, uint32_t day, std::string_view name, int64_t *rank, int64_t *best);
bool zpg_daily_rows(zpg_conn *c, uint32_t day, int64_t offset, int rows, std::vector<zstore_row> *out);
bool zpg_daily_log(zpg_conn *c, uint32_t day, int64_t offset, zstore_row *row, std::string *log, bool *found);
bool zpg_daily_remove(zpg_conn *c, std::string_view name);

// The name's daily games, for the admin command's remove (either kind).
bool zstore_daily_remove_name(zstore_conn &c, std::string_view name);

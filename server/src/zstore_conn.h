// zstore_conn: one connection to a store of either kind, and the statements the store's
// procedures are made of. zstore.cpp picks the kind; zstore_sqlite.cpp and zstore_pg.cpp do them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zstore.h"

struct zsql_conn;
struct zpg_conn;

struct zstore_conn {
  zstore_kind kind;
  zsql_conn *sql = nullptr;
  zpg_conn *pg = nullptr;
};

// Runs body in one transaction committed before this returns (SQLite: on the writer thread, in a
// savepoint of its own), or in a read-only snapshot; for the store's procedures in other files.
zstore_status zstore_write(zstore *store, const std::function<zstore_status(zstore_conn &)> &body);
zstore_status zstore_read(zstore *store, const std::function<zstore_status(zstore_conn &)> &body);

// Every statement returns false when the store failed.
zsql_conn *zsql_open(const std::string &path, std::string *error);
void zsql_close(zsql_conn *conn);
bool zsql_exec(zsql_conn *conn, const char *sql);
bool zsql_insert(zsql_conn *conn, std::string_view id, std::string_view name, std::string_view location,
                 int64_t now_ms);
// found is false when there is no such session.
bool zsql_load(zsql_conn *conn, std::string_view id, zrules_state *state, bool *found);
bool zsql_save(zsql_conn *conn, std::string_view id, const zrules_state &state);
bool zsql_refuse(zsql_conn *conn, std::string_view id);
bool zsql_end(zsql_conn *conn, std::string_view id, int64_t now_ms);
bool zsql_ahead(zsql_conn *conn, std::string_view id, int64_t since_ms, int64_t *count);
bool zsql_ranking(zsql_conn *conn, int64_t since_ms, int64_t offset, int rows, std::vector<zstore_row> *out);
bool zsql_best(zsql_conn *conn, int rows, std::vector<zstore_row> *out);
bool zsql_remove(zsql_conn *conn, std::string_view name, int64_t *count);
bool zsql_count(zsql_conn *conn, zstore_totals *out);

zpg_conn *zpg_open(const std::string &url, std::string *error);
void zpg_close(zpg_conn *conn);
// Connects again when the connection was lost; false when that fails too.
bool zpg_ready(zpg_conn *conn);
bool zpg_exec(zpg_conn *conn, const char *sql);
bool zpg_insert(zpg_conn *conn, std::string_view id, std::string_view name, std::string_view location,
                int64_t now_ms);
// Locks the session's row until the transaction ends.
bool zpg_load(zpg_conn *conn, std::string_view id, zrules_state *state, bool *found);
bool zpg_save(zpg_conn *conn, std::string_view id, const zrules_state &state);
bool zpg_refuse(zpg_conn *conn, std::string_view id);
bool zpg_end(zpg_conn *conn, std::string_view id, int64_t now_ms);
bool zpg_ahead(zpg_conn *conn, std::string_view id, int64_t since_ms, int64_t *count);
bool zpg_ranking(zpg_conn *conn, int64_t since_ms, int64_t offset, int rows, std::vector<zstore_row> *out);
bool zpg_best(zpg_conn *conn, int rows, std::vector<zstore_row> *out);
bool zpg_remove(zpg_conn *conn, std::string_view name, int64_t *count);
bool zpg_count(zpg_conn *conn, zstore_totals *out);
// Shared token buckets, each one statement outside any transaction.
bool zpg_take_token(zpg_conn *conn, std::string_view key, double per_second, double burst, bool *taken);
bool zpg_prune_tokens(zpg_conn *conn, std::string_view prefix, double per_second, double burst);

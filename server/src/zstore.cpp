// zstore: the store's procedures, written once over the statements of either kind of store.
// SQLite changes go through one writer thread that commits whole batches at once (group commit:
// one disk flush for many requests); PostgreSQL changes run on pooled connections, each in its
// own transaction. Readings run on pooled connections in a snapshot of their own.
#include "zstore.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "zlog.h"
#include "zstore_conn.h"
#include "zstore_daily_conn.h"

namespace {

constexpr std::size_t MAX_BATCH = 512;

using tx_body = std::function<zstore_status(zstore_conn &)>;

struct write_job {
  const tx_body *body;
  zstore_status status = ZSTORE_FAILED;
  bool done = false;
};

bool conn_exec(zstore_conn &c, const char *sql) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_exec(c.sql, sql);
    case ZSTORE_PG: return zpg_exec(c.pg, sql);
  }
  return false;
}

bool conn_insert(zstore_conn &c, std::string_view id, std::string_view name, std::string_view location,
                 int64_t now_ms) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_insert(c.sql, id, name, location, now_ms);
    case ZSTORE_PG: return zpg_insert(c.pg, id, name, location, now_ms);
  }
  return false;
}

bool conn_load(zstore_conn &c, std::string_view id, zrules_state *state, bool *found) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_load(c.sql, id, state, found);
    case ZSTORE_PG: return zpg_load(c.pg, id, state, found);
  }
  return false;
}

bool conn_save(zstore_conn &c, std::string_view id, const zrules_state &state) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_save(c.sql, id, state);
    case ZSTORE_PG: return zpg_save(c.pg, id, state);
  }
  return false;
}

bool conn_refuse(zstore_conn &c, std::string_view id) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_refuse(c.sql, id);
    case ZSTORE_PG: return zpg_refuse(c.pg, id);
  }
  return false;
}

bool conn_end(zstore_conn &c, std::string_view id, int64_t now_ms) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_end(c.sql, id, now_ms);
    case ZSTORE_PG: return zpg_end(c.pg, id, now_ms);
  }
  return false;
}

bool conn_ahead(zstore_conn &c, std::string_view id, int64_t since_ms, int64_t *count) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_ahead(c.sql, id, since_ms, count);
    case ZSTORE_PG: return zpg_ahead(c.pg, id, since_ms, count);
  }
  return false;
}

bool conn_ranking(zstore_conn &c, int64_t since_ms, int64_t offset, int rows, std::vector<zstore_row> *out) {
  out->clear();
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_ranking(c.sql, since_ms, offset, rows, out);
    case ZSTORE_PG: return zpg_ranking(c.pg, since_ms, offset, rows, out);
  }
  return false;
}

bool conn_best(zstore_conn &c, int rows, std::vector<zstore_row> *out) {
  out->clear();
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_best(c.sql, rows, out);
    case ZSTORE_PG: return zpg_best(c.pg, rows, out);
  }
  return false;
}

bool conn_remove(zstore_conn &c, std::string_view name, int64_t *count) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_remove(c.sql, name, count);
    case ZSTORE_PG: return zpg_remove(c.pg, name, count);
  }
  return false;
}

bool conn_count(zstore_conn &c, zstore_totals *out) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_count(c.sql, out);
    case ZSTORE_PG: return zpg_count(c.pg, out);
  }
  return false;
}

bool conn_open(zstore_kind kind, const std::string &target, zstore_conn *out, std::string *error) {
  out->kind = kind;
  switch (kind) {
    case ZSTORE_SQLITE: out->sql = zsql_open(target, error); return out->sql != nullptr;
    case ZSTORE_PG: out->pg = zpg_open(target, error); return out->pg != nullptr;
  }
  return false;
}

void conn_close(zstore_conn &c) {
  switch (c.kind) {
    case ZSTORE_SQLITE: zsql_close(c.sql); break;
    case ZSTORE_PG: zpg_close(c.pg); break;
  }
}

// A connection lost by PostgreSQL is made again before it is used.
bool conn_ready(zstore_conn &c) { return c.kind != ZSTORE_PG || zpg_ready(c.pg); }

const char *read_begin(zstore_kind kind) {
  return kind == ZSTORE_PG ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN";
}

}  // namespace

struct zstore {
  zstore_kind kind;
  std::string target;

  std::mutex pool_lock;
  std::condition_variable pool_free;
  std::vector<zstore_conn> idle;
  std::vector<zstore_conn> all;

  // SQLite: the writer thread, its connection and its queue.
  zstore_conn writer_conn{};
  std::thread writer;
  std::mutex queue_lock;
  std::condition_variable queue_ready, jobs_done;
  std::deque<write_job *> queue;
  bool stopping = false;
};

namespace {

zstore_conn take_conn(zstore *store) {
  std::unique_lock<std::mutex> hold(store->pool_lock);
  store->pool_free.wait(hold, [&] { return !store->idle.empty(); });
  zstore_conn c = store->idle.back();
  store->idle.pop_back();
  return c;
}

void give_conn(zstore *store, zstore_conn c) {
  {
    std::lock_guard<std::mutex> hold(store->pool_lock);
    store->idle.push_back(c);
  }
  store->pool_free.notify_one();
}

// One batch of the SQLite writer: one transaction, each job in a savepoint of its own so a job
// that fails leaves the others alone.
void run_batch(zstore *store, std::vector<write_job *> &batch) {
  zstore_conn &c = store->writer_conn;
  if (!conn_exec(c, "BEGIN IMMEDIATE")) {
    for (write_job *job : batch) job->status = ZSTORE_FAILED;
    return;
  }
  for (write_job *job : batch) {
    if (!conn_exec(c, "SAVEPOINT job")) {
      job->status = ZSTORE_FAILED;
      continue;
    }
    job->status = (*job->body)(c);
    if (job->status == ZSTORE_FAILED) conn_exec(c, "ROLLBACK TO job");
    conn_exec(c, "RELEASE job");
  }
  if (!conn_exec(c, "COMMIT")) {
    conn_exec(c, "ROLLBACK");
    for (write_job *job : batch) job->status = ZSTORE_FAILED;
  }
}

void writer_loop(zstore *store) {
  std::vector<write_job *> batch;
  while (true) {
    {
      std::unique_lock<std::mutex> hold(store->queue_lock);
      store->queue_ready.wait(hold, [&] { return !store->queue.empty() || store->stopping; });
      if (store->queue.empty()) return;
      batch.clear();
      while (!store->queue.empty() && batch.size() < MAX_BATCH) {
        batch.push_back(store->queue.front());
        store->queue.pop_front();
      }
    }
    run_batch(store, batch);
    {
      std::lock_guard<std::mutex> hold(store->queue_lock);
      for (write_job *job : batch) job->done = true;
    }
    store->jobs_done.notify_all();
  }
}

zstore_status write_sqlite(zstore *store, const tx_body &body) {
  write_job job{&body};
  std::unique_lock<std::mutex> hold(store->queue_lock);
  store->queue.push_back(&job);
  store->queue_ready.notify_one();
  store->jobs_done.wait(hold, [&] { return job.done; });
  return job.status;
}

zstore_status write_pg(zstore *store, const tx_body &body) {
  zstore_conn c = take_conn(store);
  zstore_status status = ZSTORE_FAILED;
  if (conn_ready(c) && conn_exec(c, "BEGIN")) {
    status = body(c);
    if (status == ZSTORE_FAILED) conn_exec(c, "ROLLBACK");
    else if (!conn_exec(c, "COMMIT")) status = ZSTORE_FAILED;
  }
  give_conn(store, c);
  return status;
}

// Runs body in one transaction that is committed before this returns.
zstore_status write(zstore *store, const tx_body &body) {
  switch (store->kind) {
    case ZSTORE_SQLITE: return write_sqlite(store, body);
    case ZSTORE_PG: return write_pg(store, body);
  }
  return ZSTORE_FAILED;
}

// Runs body in a read-only snapshot.
zstore_status read(zstore *store, const tx_body &body) {
  zstore_conn c = take_conn(store);
  zstore_status status = ZSTORE_FAILED;
  if (conn_ready(c) && conn_exec(c, read_begin(c.kind))) {
    status = body(c);
    if (!conn_exec(c, "COMMIT")) {
      conn_exec(c, "ROLLBACK");
      status = ZSTORE_FAILED;
    }
  }
  give_conn(store, c);
  return status;
}

// Runs body on a pooled connection outside any transaction: for a single statement that
// commits by itself.
zstore_status single(zstore *store, const tx_body &body) {
  zstore_conn c = take_conn(store);
  zstore_status status = conn_ready(c) ? body(c) : ZSTORE_FAILED;
  give_conn(store, c);
  return status;
}

bool parse_url(std::string_view url, zstore_kind *kind, std::string *target) {
  if (url.substr(0, 7) == "sqlite:") {
    *kind = ZSTORE_SQLITE;
    *target = url.substr(7);
    return !target->empty();
  }
  if (url.substr(0, 13) == "postgresql://" || url.substr(0, 11) == "postgres://") {
    *kind = ZSTORE_PG;
    *target = url;
    return true;
  }
  return false;
}

zstore_status window_around(zstore_conn &c, std::string_view id, int64_t since_ms, int window,
                            zstore_window *out) {
  out->rows.clear();
  out->me = -1;
  out->first_rank = 1;
  if (window <= 0) return ZSTORE_OK;
  int64_t ahead = 0;
  if (!conn_ahead(c, id, since_ms, &ahead)) return ZSTORE_FAILED;
  int64_t offset = ahead > window / 2 ? ahead - window / 2 : 0;
  if (!conn_ranking(c, since_ms, offset, window, &out->rows)) return ZSTORE_FAILED;
  if (int(out->rows.size()) < window && offset > 0) {
    // Near the bottom: show the whole window, with more rows above.
    int64_t missing = window - int64_t(out->rows.size());
    offset = offset > missing ? offset - missing : 0;
    if (!conn_ranking(c, since_ms, offset, window, &out->rows)) return ZSTORE_FAILED;
  }
  out->first_rank = offset + 1;
  for (std::size_t i = 0; i < out->rows.size(); i++)
    if (out->rows[i].id == id) out->me = int(i);
  return ZSTORE_OK;
}

}  // namespace

zstore_status zstore_write(zstore *store, const tx_body &body) { return write(store, body); }

zstore_status zstore_read(zstore *store, const tx_body &body) { return read(store, body); }

zstore *zstore_open(std::string_view url, int connections, std::string *error) {
  zstore_kind kind;
  std::string target;
  if (!parse_url(url, &kind, &target)) {
    *error = "the store must be sqlite:PATH or postgresql://...";
    return nullptr;
  }
  auto *store = new zstore;
  store->kind = kind;
  store->target = target;
  if (kind == ZSTORE_SQLITE && !conn_open(kind, target, &store->writer_conn, error)) {
    delete store;
    return nullptr;
  }
  for (int i = 0; i < (connections < 1 ? 1 : connections); i++) {
    zstore_conn c;
    if (!conn_open(kind, target, &c, error)) {
      zstore_close(store);
      return nullptr;
    }
    store->all.push_back(c);
    store->idle.push_back(c);
  }
  if (kind == ZSTORE_SQLITE) store->writer = std::thread(writer_loop, store);
  return store;
}

void zstore_close(zstore *store) {
  if (store->writer.joinable()) {
    {
      std::lock_guard<std::mutex> hold(store->queue_lock);
      store->stopping = true;
    }
    store->queue_ready.notify_all();
    store->writer.join();
  }
  for (zstore_conn &c : store->all) conn_close(c);
  if (store->kind == ZSTORE_SQLITE && store->writer_conn.sql) conn_close(store->writer_conn);
  delete store;
}

zstore_kind zstore_kind_of(const zstore *store) { return store->kind; }

zstore_status zstore_hello(zstore *store, std::string_view id, std::string_view name,
                           std::string_view location, int64_t now_ms) {
  return write(store, [&](zstore_conn &c) {
    return conn_insert(c, id, name, location, now_ms) ? ZSTORE_OK : ZSTORE_FAILED;
  });
}

zstore_status zstore_report(zstore *store, std::string_view id, int64_t score, int64_t pts,
                            std::string_view game, int64_t now_ms, const zrules_limits &limits) {
  return write(store, [&](zstore_conn &c) {
    zrules_state state;
    bool found = false;
    if (!conn_load(c, id, &state, &found)) return ZSTORE_FAILED;
    if (!found) return ZSTORE_UNKNOWN;
    if (state.ended) return ZSTORE_ENDED;
    zrules_verdict verdict = zrules_judge(state, score, pts, game, now_ms, limits);
    switch (verdict) {
      case ZRULES_TOO_FAST: return conn_refuse(c, id) ? ZSTORE_TOO_FAST : ZSTORE_FAILED;
      case ZRULES_CLOCK_AHEAD: return conn_refuse(c, id) ? ZSTORE_CLOCK_AHEAD : ZSTORE_FAILED;
      case ZRULES_FIRST:
      case ZRULES_SAME_GAME:
      case ZRULES_NEW_GAME: break;
    }
    zrules_apply(&state, score, pts, game, now_ms, verdict);
    return conn_save(c, id, state) ? ZSTORE_OK : ZSTORE_FAILED;
  });
}

zstore_status zstore_end(zstore *store, std::string_view id, int64_t now_ms) {
  return write(store, [&](zstore_conn &c) {
    zrules_state state;
    bool found = false;
    if (!conn_load(c, id, &state, &found)) return ZSTORE_FAILED;
    if (!found) return ZSTORE_UNKNOWN;
    if (state.ended) return ZSTORE_ENDED;
    return conn_end(c, id, now_ms) ? ZSTORE_OK : ZSTORE_FAILED;
  });
}

zstore_status zstore_rankings(zstore *store, std::string_view id, int64_t since_ms, int window,
                              int best_rows, zstore_window *current, std::vector<zstore_row> *best) {
  return read(store, [&](zstore_conn &c) {
    zstore_status status = window_around(c, id, since_ms, window, current);
    if (status != ZSTORE_OK) return status;
    if (best_rows > 0 && !conn_best(c, best_rows, best)) return ZSTORE_FAILED;
    return ZSTORE_OK;
  });
}

zstore_status zstore_best(zstore *store, int rows, std::vector<zstore_row> *out) {
  return read(store, [&](zstore_conn &c) { return conn_best(c, rows, out) ? ZSTORE_OK : ZSTORE_FAILED; });
}

int64_t zstore_remove(zstore *store, std::string_view name) {
  int64_t count = -1;
  zstore_status status = write(store, [&](zstore_conn &c) {
    return conn_remove(c, name, &count) && zstore_daily_remove_name(c, name) ? ZSTORE_OK : ZSTORE_FAILED;
  });
  return status == ZSTORE_OK ? count : -1;
}

zstore_status zstore_session(zstore *store, std::string_view id, zrules_state *out) {
  return write(store, [&](zstore_conn &c) {
    bool found = false;
    if (!conn_load(c, id, out, &found)) return ZSTORE_FAILED;
    return found ? ZSTORE_OK : ZSTORE_UNKNOWN;
  });
}

zstore_status zstore_count(zstore *store, zstore_totals *out) {
  return read(store, [&](zstore_conn &c) { return conn_count(c, out) ? ZSTORE_OK : ZSTORE_FAILED; });
}

zstore_status zstore_take_token(zstore *store, std::string_view key, double per_second, double burst,
                                bool *taken) {
  if (store->kind != ZSTORE_PG) return ZSTORE_FAILED;
  return single(store, [&](zstore_conn &c) {
    return zpg_take_token(c.pg, key, per_second, burst, taken) ? ZSTORE_OK : ZSTORE_FAILED;
  });
}

zstore_status zstore_prune_tokens(zstore *store, std::string_view prefix, double per_second, double burst) {
  if (store->kind != ZSTORE_PG) return ZSTORE_FAILED;
  return single(store, [&](zstore_conn &c) {
    return zpg_prune_tokens(c.pg, prefix, per_second, burst) ? ZSTORE_OK : ZSTORE_FAILED;
  });
}

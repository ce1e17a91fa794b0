// zstore_daily: the daily challenge's store procedures, written once over the statements of either
// kind of store, in the store's own transactions (zstore_write, zstore_read).
#include "zstore_daily.h"

#include "zstore_daily_conn.h"

namespace {

// Each conn_ helper here picks the statement by c.kind; a kind that is neither store falls out of
// the switch as false, which the procedures below answer as ZSTORE_FAILED.
bool conn_session(zstore_conn &c, std::string_view id, zdaily_session_row *out, bool *found) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_daily_session(c.sql, id, out, found);
    case ZSTORE_PG: return zpg_daily_session(c.pg, id, out, found);
  }
  return false;
}

// The day's seed: the stored one, stored first as seed_if_new when the day has none.
bool conn_day_seed(zstore_conn &c, uint32_t day, std::string_view seed_if_new, int64_t now_ms, std::string *seed) {
  bool found = false;
  switch (c.kind) {
    case ZSTORE_SQLITE:
      // The seed is read back after the put rather than answering seed_if_new, so the caller gets
      // whatever seed the day holds; finding no seed after the put counts as a failure.
      return zsql_daily_put_seed(c.sql, day, seed_if_new, now_ms) && zsql_daily_seed(c.sql, day, seed, &found) && found;
    case ZSTORE_PG:
      return zpg_daily_put_seed(c.pg, day, seed_if_new, now_ms) && zpg_daily_seed(c.pg, day, seed, &found) && found;
  }
  return false;
}

bool conn_seed(zstore_conn &c, uint32_t day, std::string *seed, bool *found) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_daily_seed(c.sql, day, seed, found);
    case ZSTORE_PG: return zpg_daily_seed(c.pg, day, seed, found);
  }
  return false;
}

// The name's attempts of the day, counted while no other instance may add one (SQLite's one
// writer already runs changes one after the other).
bool conn_count_locked(zstore_conn &c, uint32_t day, std::string_view name, int64_t *count) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_daily_count(c.sql, day, name, count);
    // On PostgreSQL the lock comes before the count, so starts from several instances for the same
    // name and day count one after the other; without it, two could each see count below limit and
    // both insert.
    case ZSTORE_PG: return zpg_daily_lock(c.pg, day, name) && zpg_daily_count(c.pg, day, name, count);
  }
  return false;
}

// Plain count without the lock, for the read-only view of today's attempts.
bool conn_count(zstore_conn &c, uint32_t day, std::string_view name, int64_t *count) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_daily_count(c.sql, day, name, count);
    case ZSTORE_PG: return zpg_daily_count(c.pg, day, name, count);
  }
  return false;
}

bool conn_insert(zstore_conn &c, std::string_view id, std::string_view session, const zdaily_session_row &who,
                 uint32_t day, int64_t now_ms) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_daily_insert(c.sql, id, session, who, day, now_ms);
    case ZSTORE_PG: return zpg_daily_insert(c.pg, id, session, who, day, now_ms);
  }
  return false;
}

bool conn_attempt(zstore_conn &c, std::string_view id, zstore_attempt *out, bool *found) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_daily_attempt(c.sql, id, out, found);
    case ZSTORE_PG: return zpg_daily_attempt(c.pg, id, out, found);
  }
  return false;
}

bool conn_finish(zstore_conn &c, std::string_view id, std::string_view session, int64_t score, int64_t play_ms,
                 std::string_view log, int64_t now_ms, bool *marked) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_daily_finish(c.sql, id, session, score, play_ms, log, now_ms, marked);
    case ZSTORE_PG: return zpg_daily_finish(c.pg, id, session, score, play_ms, log, now_ms, marked);
  }
  return false;
}

bool conn_refuse(zstore_conn &c, std::string_view session, std::string_view attempt) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_daily_refuse(c.sql, session, attempt);
    case ZSTORE_PG: return zpg_daily_refuse(c.pg, session, attempt);
  }
  return false;
}

// Starts the outputs at the unranked values (rank 0, best -1), which stand unless the statement
// writes them.
bool conn_position(zstore_conn &c, uint32_t day, std::string_view name, int64_t *rank, int64_t *best) {
  *rank = 0;
  *best = -1;
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_daily_position(c.sql, day, name, rank, best);
    case ZSTORE_PG: return zpg_daily_position(c.pg, day, name, rank, best);
  }
  return false;
}

bool conn_rows(zstore_conn &c, uint32_t day, int64_t offset, int rows, std::vector<zstore_row> *out) {
  // Clears out first, so a vector read twice (as window_around does) holds only the last read's
  // rows.
  out->clear();
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_daily_rows(c.sql, day, offset, rows, out);
    case ZSTORE_PG: return zpg_daily_rows(c.pg, day, offset, rows, out);
  }
  return false;
}

bool conn_log(zstore_conn &c, uint32_t day, int64_t offset, zstore_row *row, std::string *log, bool *found) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_daily_log(c.sql, day, offset, row, log, found);
    case ZSTORE_PG: return zpg_daily_log(c.pg, day, offset, row, log, found);
  }
  return false;
}

// The rows around the name at rank (0: unranked, the top rows), as the current ranking's window.
bool window_around(zstore_conn &c, uint32_t day, std::string_view name, int64_t rank, int window,
                   zstore_window *out) {
  out->rows.clear();
  out->me = -1;
  out->first_rank = 1;
  if (window <= 0) return true;
  // Centres the name: rank 10, window 5 gives ahead 9 and offset 9 - 2 = 7, rows of ranks 8 to 12
  // with the name third; rank 0 or rank 2 gives offset 0, the top rows.
  int64_t ahead = rank > 0 ? rank - 1 : 0;
  int64_t offset = ahead > window / 2 ? ahead - window / 2 : 0;
  if (!conn_rows(c, day, offset, window, &out->rows)) return false;
  // Too few rows came back past offset: with 20 ranked, rank 20 and window 5, offset 17 yields 3
  // rows, missing is 2, and the read again at offset 15 shows ranks 16 to 20; offset never goes
  // below 0.
  if (int(out->rows.size()) < window && offset > 0) {
    // Near the bottom: show the whole window, with more rows above.
    int64_t missing = window - int64_t(out->rows.size());
    offset = offset > missing ? offset - missing : 0;
    if (!conn_rows(c, day, offset, window, &out->rows)) return false;
  }
  // offset counts the rows skipped, so the first row shown has rank offset + 1.
  out->first_rank = offset + 1;
  // Skipped when unranked, so me stays -1; the name is matched by equality and the last matching
  // row wins.
  for (std::size_t i = 0; i < out->rows.size() && rank > 0; i++)
    if (out->rows[i].name == name) out->me = int(i);
  return true;
}

}  // namespace

// Runs on the caller's connection, inside whatever transaction the caller holds.
bool zstore_daily_remove_name(zstore_conn &c, std::string_view name) {
  switch (c.kind) {
    case ZSTORE_SQLITE: return zsql_daily_remove(c.sql, name);
    case ZSTORE_PG: return zpg_daily_remove(c.pg, name);
  }
  return false;
}

zstore_status zstore_daily_start(zstore *store, std::string_view session, uint32_t day,
                                 std::string_view seed_if_new, std::string_view attempt, int64_t now_ms,
                                 int limit, std::string *seed, int64_t *left) {
  // Everything runs in one write transaction: session check, the day's seed, the locked count and
  // the insert commit together or not at all.
  return zstore_write(store, [&](zstore_conn &c) {
    zdaily_session_row who;
    bool found = false;
    int64_t count = 0;
    if (!conn_session(c, session, &who, &found)) return ZSTORE_FAILED;
    if (!found) return ZSTORE_UNKNOWN;
    if (who.ended) return ZSTORE_ENDED;
    // The seed is stored and answered before the limit check, so *seed is set even when the
    // attempt is refused.
    if (!conn_day_seed(c, day, seed_if_new, now_ms, seed)) return ZSTORE_FAILED;
    if (!conn_count_locked(c, day, who.name, &count)) return ZSTORE_FAILED;
    // Being over the limit is ZSTORE_OK with *left -1, not an error; a limit of 0 refuses every
    // start.
    if (count >= limit) {
      *left = -1;
      return ZSTORE_OK;
    }
    if (!conn_insert(c, attempt, session, who, day, now_ms)) return ZSTORE_FAILED;
    *left = limit - count - 1;
    return ZSTORE_OK;
  });
}

zstore_status zstore_daily_attempt(zstore *store, std::string_view attempt, zstore_attempt *out,
                                   std::string *seed) {
  // An attempt whose day has no seed answers ZSTORE_FAILED rather than ZSTORE_UNKNOWN:
  // zstore_daily_start stores the day's seed before any attempt of that day.
  return zstore_read(store, [&](zstore_conn &c) {
    bool found = false, has_seed = false;
    if (!conn_attempt(c, attempt, out, &found)) return ZSTORE_FAILED;
    if (!found) return ZSTORE_UNKNOWN;
    if (!conn_seed(c, out->day, seed, &has_seed)) return ZSTORE_FAILED;
    return has_seed ? ZSTORE_OK : ZSTORE_FAILED;
  });
}

zstore_status zstore_daily_finish(zstore *store, std::string_view attempt, std::string_view session,
                                  int64_t score, int64_t play_ms, std::string_view log, int64_t now_ms,
                                  bool *marked) {
  return zstore_write(store, [&](zstore_conn &c) {
    // An attempt already used still answers ZSTORE_OK, with *marked false.
    return conn_finish(c, attempt, session, score, play_ms, log, now_ms, marked) ? ZSTORE_OK : ZSTORE_FAILED;
  });
}

zstore_status zstore_daily_refuse(zstore *store, std::string_view session, std::string_view attempt) {
  return zstore_write(store, [&](zstore_conn &c) {
    return conn_refuse(c, session, attempt) ? ZSTORE_OK : ZSTORE_FAILED;
  });
}

zstore_status zstore_daily_view_of(zstore *store, std::string_view session, uint32_t day, uint32_t today,
                                   int window, int top_rows, zstore_daily_view *out) {
  // One read snapshot, so the position, the window, the top rows and the count agree with each
  // other.
  return zstore_read(store, [&](zstore_conn &c) {
    zdaily_session_row who;
    bool found = false;
    if (!conn_session(c, session, &who, &found)) return ZSTORE_FAILED;
    if (!found) return ZSTORE_UNKNOWN;
    out->name = who.name;
    if (!conn_position(c, day, who.name, &out->rank, &out->best) ||
        !window_around(c, day, who.name, out->rank, window, &out->around) ||
        !conn_rows(c, day, 0, top_rows, &out->top) || !conn_count(c, today, who.name, &out->today_count))
      return ZSTORE_FAILED;
    return ZSTORE_OK;
  });
}

zstore_status zstore_daily_game(zstore *store, uint32_t day, int64_t rank, zstore_row *row, std::string *log,
                                bool *found) {
  return zstore_read(store, [&](zstore_conn &c) {
    // Ranks start at 1, so rank 1 reads the row at offset 0.
    return conn_log(c, day, rank - 1, row, log, found) ? ZSTORE_OK : ZSTORE_FAILED;
  });
}

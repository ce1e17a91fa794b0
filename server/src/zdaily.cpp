// zdaily: the daily challenge's commands DS, DR, DT and DW over the store and the rules core.
#include "zdaily.h"

#include "zrules.h"
#include "zstore_daily.h"

namespace {

constexpr int64_t DAY_MS = 86400000;
constexpr int AROUND_ROWS = 5;
constexpr int TOP_ROWS = 10;

zdaily_reply refusal(unsigned status, std::string reason) {
  zdaily_reply r;
  r.status = status;
  r.form = {{"znet_error", reason}};
  r.reason = std::move(reason);
  return r;
}

zdaily_reply bad(std::string reason) { return refusal(400, std::move(reason)); }

zdaily_reply store_failure() { return refusal(500, "store failure"); }

zdaily_reply done(zwire_form form) {
  zdaily_reply r;
  r.form = std::move(form);
  return r;
}

const std::string *field(const zwire_fields &fields, const char *name) {
  auto it = fields.find(name);
  return it == fields.end() ? nullptr : &it->second;
}

zdaily_reply missing(const char *name) { return bad(std::string("missing field ") + name); }

std::string list_of(const std::vector<std::string> &items) {
  std::string out = std::to_string(items.size());
  for (const std::string &item : items) out += "," + item;
  return out;
}

// Ranking rows as count-prefixed lists: names, scores, ranks (when asked) and locations.
void add_rows(zwire_form *form, const std::vector<zstore_row> &rows, int64_t first_rank, const char *names,
              const char *scores, const char *ranks, const char *locations) {
  std::vector<std::string> n, sc, r, l;
  for (std::size_t i = 0; i < rows.size(); i++) {
    n.push_back(rows[i].name);
    sc.push_back(std::to_string(rows[i].score));
    r.push_back(std::to_string(first_rank + int64_t(i)));
    l.push_back(rows[i].location);
  }
  form->push_back({names, list_of(n)});
  form->push_back({scores, list_of(sc)});
  if (ranks) form->push_back({ranks, list_of(r)});
  form->push_back({locations, list_of(l)});
}

zdaily_reply session_refused(zstore_status status) {
  switch (status) {
    case ZSTORE_UNKNOWN: return refusal(401, "unknown session");
    case ZSTORE_ENDED: return refusal(401, "session ended");
    case ZSTORE_OK:
    case ZSTORE_TOO_FAST:
    case ZSTORE_CLOCK_AHEAD:
    case ZSTORE_FAILED: break;
  }
  return store_failure();
}

// A refused submission: counted for the session (and the attempt, when the ticket is genuine and
// the session's), nothing else stored.
zdaily_reply refuse_game(zstore *store, const std::string &session, const std::string &attempt, std::string reason) {
  zstore_daily_refuse(store, session, attempt);
  return bad(std::move(reason));
}

// Whether a ticket of day is still taken at now_ms: through its day and the grace after it.
bool ticket_current(uint32_t day, int64_t now_ms, int64_t grace_ms) {
  return now_ms < zdaily_day_start_ms(day) + DAY_MS + grace_ms;
}

// The game of a genuine ticket of this session: read, checked against the stored attempt and the
// day's seed, replayed. Empty when it holds, else the reason.
std::string judge(zstore *store, const ztoken_ticket &ticket, const std::string &rl, int64_t claimed,
                  int64_t now_ms, zdaily_game *game, bool *store_failed) {
  std::string reason = zdaily_read(rl, ticket.day, game);
  if (!reason.empty()) return reason;
  zstore_attempt attempt;
  std::string seed;
  zstore_status status = zstore_daily_attempt(store, ticket.attempt, &attempt, &seed);
  if (status == ZSTORE_UNKNOWN || (status == ZSTORE_OK && attempt.session != ticket.session)) return "unknown ticket";
  if (status != ZSTORE_OK) {
    *store_failed = true;
    return "store failure";
  }
  if (attempt.used) return "ticket already used";
  if (zdaily_seed_text(game->log.seed) != seed) return "not today's deal";
  // The replay runs outside any store transaction.
  return zdaily_replay(game, claimed, now_ms - ticket.issued_ms);
}

}  // namespace

std::string zdaily_seed_of(const ztoken_secret &secret, uint32_t day) {
  return ztoken_derive(secret, "tavro daily " + std::to_string(day));
}

zdaily_reply zdaily_start(zstore *store, const ztoken_secret &secret, const zdaily_settings &settings,
                          const std::string &session, int64_t now_ms) {
  uint32_t today = zdaily_day_of(now_ms);
  ztoken_ticket ticket{ztoken_new_id(), session, today, now_ms};
  std::string seed;
  int64_t left = 0;
  zstore_status status = zstore_daily_start(store, session, today, zdaily_seed_of(secret, today), ticket.attempt,
                                            now_ms, settings.attempts, &seed, &left);
  if (status != ZSTORE_OK) return session_refused(status);
  if (left < 0) return bad("no attempts left today");
  return done({{"dd", std::to_string(today)},
               {"dsd", seed},
               {"drv", std::to_string(RULES_VERSION)},
               {"dtk", ztoken_issue_ticket(secret, ticket)},
               {"dal", std::to_string(left)}});
}

zdaily_reply zdaily_submit(zstore *store, const ztoken_secret &secret, const zdaily_settings &settings,
                           const std::string &session, const zwire_fields &fields, int64_t now_ms) {
  const std::string *dtk = field(fields, "dtk");
  const std::string *pcs = field(fields, "pcs");
  const std::string *rl = field(fields, "rl");
  if (!dtk) return refuse_game(store, session, "", "missing field dtk");
  if (!pcs) return refuse_game(store, session, "", "missing field pcs");
  if (!rl) return refuse_game(store, session, "", "missing field rl");
  ztoken_ticket ticket;
  if (ztoken_verify_ticket(secret, *dtk, &ticket) != ZTOKEN_OK) return refuse_game(store, session, "", "bad ticket");
  if (ticket.session != session) return refuse_game(store, session, "", "ticket of another session");
  const std::string &attempt = ticket.attempt;
  if (!ticket_current(ticket.day, now_ms, settings.grace_ms)) return refuse_game(store, session, attempt, "ticket expired");
  int64_t claimed = 0;
  if (!zrules_parse_int(*pcs, &claimed)) return refuse_game(store, session, attempt, "bad score");
  if (claimed < 0 || claimed > ZRULES_MAX_SCORE) return refuse_game(store, session, attempt, "score out of range");
  zdaily_game game;
  bool store_failed = false;
  std::string reason = judge(store, ticket, *rl, claimed, now_ms, &game, &store_failed);
  if (store_failed) return store_failure();
  if (!reason.empty()) return refuse_game(store, session, attempt, reason);
  bool marked = false;
  if (zstore_daily_finish(store, attempt, session, game.replay.score, game.replay.play_ms, *rl, now_ms, &marked) !=
      ZSTORE_OK)
    return store_failure();
  if (!marked) return refuse_game(store, session, attempt, "ticket already used");
  zstore_daily_view view;
  if (zstore_daily_view_of(store, session, ticket.day, zdaily_day_of(now_ms), 0, 0, &view) != ZSTORE_OK)
    return store_failure();
  return done({{"dd", std::to_string(ticket.day)},
               {"pcs", std::to_string(game.replay.score)},
               {"dbs", std::to_string(view.best)},
               {"pr", std::to_string(view.rank)}});
}

zdaily_reply zdaily_table(zstore *store, const zdaily_settings &settings, const std::string &session,
                          const zwire_fields &fields, int64_t now_ms) {
  uint32_t today = zdaily_day_of(now_ms), day = today;
  const std::string *dd = field(fields, "dd");
  if (dd && !zdaily_parse_day(*dd, &day)) return bad("bad day: YYYYMMDD");
  zstore_daily_view view;
  zstore_status status = zstore_daily_view_of(store, session, day, today, AROUND_ROWS, TOP_ROWS, &view);
  if (status != ZSTORE_OK) return session_refused(status);
  zwire_form form = {{"dd", std::to_string(day)}};
  add_rows(&form, view.around.rows, view.around.first_rank, "pn", "pcs", "pr", "pl");
  if (view.around.me >= 0) form.push_back({"cpr", std::to_string(view.around.me)});
  add_rows(&form, view.top, 1, "pbn", "pbs", nullptr, "pbl");
  int64_t next = zdaily_day_start_ms(today) + DAY_MS - now_ms;
  form.push_back({"dnx", std::to_string((next + 999) / 1000)});
  int64_t left = settings.attempts - view.today_count;
  form.push_back({"dal", std::to_string(left > 0 ? left : 0)});
  if (view.best >= 0) form.push_back({"dbs", std::to_string(view.best)});
  return done(std::move(form));
}

zdaily_reply zdaily_watch(zstore *store, const zwire_fields &fields) {
  const std::string *dd = field(fields, "dd");
  const std::string *pr = field(fields, "pr");
  if (!dd) return missing("dd");
  if (!pr) return missing("pr");
  uint32_t day = 0;
  int64_t rank = 0;
  if (!zdaily_parse_day(*dd, &day)) return bad("bad day: YYYYMMDD");
  if (!zrules_parse_int(*pr, &rank) || rank < 1) return bad("bad rank");
  zstore_row row;
  std::string log;
  bool found = false;
  if (zstore_daily_game(store, day, rank, &row, &log, &found) != ZSTORE_OK) return store_failure();
  if (!found) return bad("no such game");
  return done({{"rl", log}, {"pn", row.name}, {"pcs", std::to_string(row.score)}});
}

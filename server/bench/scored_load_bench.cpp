// Load benchmark of tavro-scored (a program, not a test): simulated players on loopback log in,
// report a rising score every second and log out, against SQLite and PostgreSQL, while daily
// players submit games of the day played by the rules' seeded bot; then the saturated throughput
// of score reports is set against that of a no-op request (/healthz) and that of daily games, and
// the service is killed (SIGKILL) while games and reports are in flight.
// Prints requests per second, p50/p99 latency and checks the store: no score or game lost or
// stored twice.
//   scored_load_bench [--players N] [--daily N] [--seconds S] [--store sqlite|pg|both] [--db URL]
//                     [--threads N] [--saturation-seconds S] [--connections N] [--limits on|off]
#include <curl/curl.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rules_bot.h"
#include "scored_testkit.h"
#include "zdaily_check.h"
#include "zstore_daily.h"
#include "ztoken.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Daily players start their attempts on an instance whose clock is the system's; the service of
// the run keeps its clock this far ahead, as though their games had been played meanwhile.
constexpr int GAME_TIME_S = 900;
// Each daily player's attempts: one in the run, one in the saturation, one when the service is killed.
constexpr int DAILY_ATTEMPTS = 3;

struct options {
  int players = 500;
  int daily = 100;
  int seconds = 20;
  int saturation_seconds = 5;
  int connections = 32;
  int threads = 16;
  std::string store = "both";
  std::string db;  // an existing store instead of a throwaway one
  bool limits = true;  // the rate limits on (far above what the run sends) or off
};

enum step_kind {
  STEP_HELLO,
  STEP_REPORT,
  STEP_BYE,
  STEP_DONE,
  STEP_HEALTH,
  STEP_DAILY_START,
  STEP_DAILY_RESULT,
  STEP_COUNT
};

// One simulated player, or one saturating connection.
struct client {
  CURL *curl = nullptr;
  curl_slist *headers = nullptr;
  std::string address, body, answer, token;
  step_kind step = STEP_HELLO;
  clock_type::time_point next, sent, began;
  bool busy = false;
  int64_t score = 0, sent_reports = 0, acknowledged = 0, last_acknowledged = 0, failures = 0;
  int points_per_report = 500;  // a report adds 1 to this many points
  // A daily player: its tickets, how many times each was acknowledged, the one it sends next, and
  // the game it plays (the bot's, for the day and seed its attempts were given).
  bool daily = false;
  std::string name = "Player";  // a daily player's own: attempts are counted by name
  std::vector<std::string> tickets;
  std::vector<int> ranked;
  std::size_t ticket = 0;
  std::string day, seed, game_text, refusal;
  int32_t game_score = 0;
};

struct tally {
  std::vector<double> latencies_ms;
  std::vector<double> by_step[STEP_COUNT];
  int64_t requests = 0, failures = 0;
};

const std::string BOUNDARY = "------------------------b3nchb0undary00";
const zwire_key KEY = zwire_default_key();

size_t collect(char *data, size_t size, size_t count, void *out) {
  static_cast<std::string *>(out)->append(data, size * count);
  return size * count;
}

std::string encoded_body(const zwire_form &form) {
  std::string text = zwire_form_text(form);
  zwire_encode(text, KEY);
  return zwire_multipart_body(BOUNDARY, text);
}

void set_up_client(client *c, const std::string &address) {
  c->curl = curl_easy_init();
  c->address = address;
  c->headers = curl_slist_append(c->headers, ("Content-Type: " + zwire_multipart_type(BOUNDARY)).c_str());
  c->headers = curl_slist_append(c->headers, ("X-Forwarded-For: " + address).c_str());
  c->headers = curl_slist_append(c->headers, "Expect:");
  curl_easy_setopt(c->curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c->curl, CURLOPT_WRITEDATA, &c->answer);
  curl_easy_setopt(c->curl, CURLOPT_PRIVATE, c);
  curl_easy_setopt(c->curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(c->curl, CURLOPT_NOSIGNAL, 1L);
}

void tear_down_client(client *c) {
  curl_slist_free_all(c->headers);
  curl_easy_cleanup(c->curl);
}

// The request of the client's step, on its reused connection.
void prepare(client *c, const zkit_service &service, std::mt19937 &rng, const char *mode) {
  c->answer.clear();
  int64_t played = std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - c->began).count();
  switch (c->step) {
    case STEP_HELLO: c->body = encoded_body({{"C", "H"}, {"pn", c->name}, {"pl", "Loopback"}}); break;
    case STEP_REPORT:
      c->score += std::uniform_int_distribution<int>(1, c->points_per_report)(rng);
      c->body = encoded_body({{"C", "LR"}, {"pcs", std::to_string(c->score)}, {"pts", std::to_string(played)},
                              {"Mode", mode}, {"T", c->token}});
      c->sent_reports++;
      break;
    case STEP_BYE: c->body = encoded_body({{"C", "B"}, {"T", c->token}}); break;
    case STEP_DAILY_START: c->body = encoded_body({{"C", "DS"}, {"T", c->token}}); break;
    case STEP_DAILY_RESULT:
      c->body = encoded_body({{"C", "DR"}, {"T", c->token}, {"dtk", c->tickets[c->ticket]},
                              {"pcs", std::to_string(c->game_score)}, {"rl", c->game_text}});
      break;
    case STEP_HEALTH:
    case STEP_DONE:
    case STEP_COUNT: break;
  }
  if (c->step == STEP_HEALTH) {
    curl_easy_setopt(c->curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c->curl, CURLOPT_URL, (service.base + "/healthz").c_str());
    curl_easy_setopt(c->curl, CURLOPT_HTTPHEADER, nullptr);
    return;
  }
  curl_easy_setopt(c->curl, CURLOPT_URL, service.url.c_str());
  curl_easy_setopt(c->curl, CURLOPT_HTTPHEADER, c->headers);
  curl_easy_setopt(c->curl, CURLOPT_POSTFIELDS, c->body.data());
  curl_easy_setopt(c->curl, CURLOPT_POSTFIELDSIZE, long(c->body.size()));
}

// Reads a finished request; false when it failed.
bool finish(client *c, CURLcode result) {
  long status = 0;
  if (result == CURLE_OK) curl_easy_getinfo(c->curl, CURLINFO_RESPONSE_CODE, &status);
  zwire_fields fields;
  if (status != 0 && c->step != STEP_HEALTH) zwire_read_answer(c->answer, KEY, &fields);
  if (c->step == STEP_DAILY_RESULT) c->refusal = status == 200 ? "" : status ? fields["znet_error"] : "no answer";
  if (status != 200) return false;
  switch (c->step) {
    case STEP_HELLO: c->token = fields["T"]; return !c->token.empty();
    case STEP_REPORT:
      c->acknowledged++;
      c->last_acknowledged = c->score;
      return true;
    case STEP_DAILY_START:
      c->tickets.push_back(fields["dtk"]);
      c->ranked.push_back(0);
      c->day = fields["dd"];
      c->seed = fields["dsd"];
      return !c->tickets.back().empty();
    case STEP_DAILY_RESULT: c->ranked[c->ticket]++; return true;
    case STEP_BYE:
    case STEP_DONE:
    case STEP_HEALTH:
    case STEP_COUNT: break;
  }
  return true;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// Drives clients through curl's multi interface until every one is done or the deadline passes.
// schedule decides each client's next step and when, after a request of its finished.
template <typename Schedule>
tally drive(const std::vector<client *> &clients, const zkit_service &service, clock_type::time_point deadline,
            const char *mode, Schedule schedule) {
  tally t;
  CURLM *multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, long(clients.size() + 16));
  std::mt19937 rng(1234);
  int active = 0;
  while (true) {
    auto now = clock_type::now();
    bool pending = false;
    for (client *c : clients) {
      if (c->busy || c->step == STEP_DONE) continue;
      pending = true;
      if (c->next > now) continue;
      prepare(c, service, rng, mode);
      c->sent = now;
      c->busy = true;
      curl_multi_add_handle(multi, c->curl);
      active++;
    }
    if (!pending && active == 0) break;
    if (now > deadline + std::chrono::seconds(30)) break;  // a stuck service ends the run anyway
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg *m = curl_multi_info_read(multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      client *c = nullptr;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &c);
      CURLcode result = m->data.result;
      curl_multi_remove_handle(multi, c->curl);
      active--;
      c->busy = false;
      auto done = clock_type::now();
      double ms = std::chrono::duration<double, std::milli>(done - c->sent).count();
      t.latencies_ms.push_back(ms);
      t.by_step[c->step].push_back(ms);
      t.requests++;
      bool ok = finish(c, result);
      if (!ok) {
        t.failures++;
        c->failures++;
      }
      schedule(*c, ok, done, deadline);
    }
    curl_multi_poll(multi, nullptr, 0, 2, nullptr);
  }
  for (client *c : clients)
    if (c->busy) curl_multi_remove_handle(multi, c->curl);
  curl_multi_cleanup(multi);
  return t;
}

std::vector<client *> all_of(std::vector<client> &clients) {
  std::vector<client *> out;
  for (client &c : clients) out.push_back(&c);
  return out;
}

std::vector<client *> daily_of(std::vector<client> &clients) {
  std::vector<client *> out;
  for (client &c : clients)
    if (c.daily) out.push_back(&c);
  return out;
}

// Players: log in spread over the first second, report every second, log out at the end. Daily
// players (logged in already) send their first game each at a time of its own over the run, and
// log out at its end.
tally play(std::vector<client> &players, const zkit_service &service, int seconds) {
  auto start = clock_type::now();
  auto deadline = start + std::chrono::seconds(seconds);
  std::vector<client *> daily = daily_of(players);
  for (std::size_t i = 0; i < players.size(); i++) {
    players[i].next = start + std::chrono::microseconds(1000000 * i / players.size());
    players[i].began = start;
  }
  for (std::size_t i = 0; i < daily.size(); i++) {
    daily[i]->step = daily[i]->tickets.empty() ? STEP_DONE : STEP_DAILY_RESULT;
    daily[i]->ticket = 0;
    daily[i]->next = start + std::chrono::microseconds(int64_t(1e6 * seconds * (double(i) + 0.5) / double(daily.size())));
  }
  return drive(all_of(players), service, deadline, "T", [](client &c, bool ok, clock_type::time_point done,
                                                           clock_type::time_point deadline) {
    if (c.step == STEP_BYE || (c.step == STEP_HELLO && !ok)) {
      c.step = STEP_DONE;
      return;
    }
    if (c.daily) {
      c.step = STEP_BYE;
      c.next = deadline;
      return;
    }
    c.step = done >= deadline ? STEP_BYE : STEP_REPORT;
    c.next = c.step == STEP_BYE ? done : c.sent + std::chrono::seconds(1);
  });
}

// Saturation: every connection repeats its step back to back for seconds; requests per second.
double saturate(std::vector<client> &conns, const zkit_service &service, step_kind step, int seconds,
                tally *out) {
  auto start = clock_type::now();
  auto deadline = start + std::chrono::seconds(seconds);
  for (client &c : conns) {
    c.step = step;
    c.next = start;
  }
  *out = drive(all_of(conns), service, deadline, "T", [step](client &c, bool, clock_type::time_point done,
                                                             clock_type::time_point deadline) {
    c.step = done >= deadline ? STEP_DONE : step;
    c.next = done;
  });
  double elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
  return double(out->requests) / elapsed;
}

// Each connection logs in once.
void log_in(std::vector<client> &conns, const zkit_service &service) {
  auto now = clock_type::now();
  for (client &c : conns) {
    c.step = STEP_HELLO;
    c.next = now;
  }
  drive(all_of(conns), service, now + std::chrono::seconds(10), "T",
        [](client &c, bool, clock_type::time_point, clock_type::time_point) { c.step = STEP_DONE; });
}

// Daily players log in and start all their attempts (on the instance whose clock is the system's);
// then each plays the day's game with the bot, at a pace of its own.
tally start_attempts(const std::vector<client *> &daily, const zkit_service &service) {
  auto now = clock_type::now();
  for (std::size_t i = 0; i < daily.size(); i++) {
    daily[i]->step = STEP_HELLO;
    daily[i]->next = now + std::chrono::microseconds(200000 * i / daily.size());
  }
  tally t = drive(daily, service, now + std::chrono::seconds(30), "T",
                  [](client &c, bool ok, clock_type::time_point, clock_type::time_point) {
                    bool more = ok && (c.step == STEP_HELLO || c.tickets.size() < DAILY_ATTEMPTS);
                    c.step = more ? STEP_DAILY_START : STEP_DONE;
                  });
  for (std::size_t i = 0; i < daily.size(); i++) {
    client *c = daily[i];
    if (c->seed.empty()) continue;
    rules_bot_options o;
    o.seed = std::stoull(c->seed, nullptr, 16);
    o.flags = RULES_LOG_DAILY;
    o.day = uint32_t(std::stoul(c->day));
    o.actions = 1000;
    o.pace_seed = i + 1;
    rules_log log = rules_bot_play(o).log;
    std::vector<uint8_t> bytes;
    if (!rules_log_write(log, &bytes)) continue;
    c->game_text = zdaily_base64url(bytes);
    c->game_score = log.score;
  }
  return t;
}

// Daily players send their games with ticket k, each at once or spread over spread_ms.
tally send_games(const std::vector<client *> &daily, const zkit_service &service, std::size_t k, int spread_ms) {
  auto now = clock_type::now();
  std::vector<client *> sending;
  for (client *c : daily)
    if (c->tickets.size() > k) sending.push_back(c);
  for (std::size_t i = 0; i < sending.size(); i++) {
    sending[i]->step = STEP_DAILY_RESULT;
    sending[i]->ticket = k;
    sending[i]->next = now + std::chrono::microseconds(int64_t(spread_ms) * 1000 * int64_t(i) / int64_t(sending.size()));
  }
  return drive(sending, service, now + std::chrono::seconds(10), "T",
               [](client &c, bool, clock_type::time_point, clock_type::time_point) { c.step = STEP_DONE; });
}

// While the connections report back to back and the daily players send their last games, the
// service is killed after kill_ms; every request then in flight fails.
tally kill_during_load(std::vector<client> &conns, const std::vector<client *> &daily, zkit_service *service,
                       int kill_ms) {
  auto now = clock_type::now();
  std::vector<client *> all = all_of(conns);
  for (client *c : all) {
    c->step = STEP_REPORT;
    c->next = now;
  }
  for (std::size_t i = 0; i < daily.size(); i++) {
    if (daily[i]->tickets.size() < DAILY_ATTEMPTS) continue;
    daily[i]->step = STEP_DAILY_RESULT;
    daily[i]->ticket = DAILY_ATTEMPTS - 1;
    daily[i]->next = now + std::chrono::microseconds(int64_t(kill_ms) * 2000 * int64_t(i) / int64_t(daily.size()));
    all.push_back(daily[i]);
  }
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kill_ms));
    zkit_stop(service, SIGKILL);
  });
  tally t = drive(all, *service, now + std::chrono::milliseconds(kill_ms * 2), "T",
                  [](client &c, bool ok, clock_type::time_point done, clock_type::time_point deadline) {
                    c.step = ok && !c.daily && done < deadline ? STEP_REPORT : STEP_DONE;
                    c.next = done;
                  });
  killer.join();
  return t;
}

std::string address_of(int i) {
  return "10." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) + "." +
         std::to_string(i & 255);
}

struct verdict {
  int64_t lost = 0, duplicated = 0, not_ended = 0, unchecked = 0;
};

// Every acknowledged score is the session's last stored one, and no report was stored twice.
verdict check_store(const std::string &url, const std::string &secret, const std::vector<client> &players) {
  verdict v;
  std::string error;
  zstore *store = zstore_open(url, 1, &error);
  if (!store) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    v.unchecked = int64_t(players.size());
    return v;
  }
  for (const client &c : players) {
    zrules_state state;
    if (c.token.empty() || zstore_session(store, zkit_session_of(c.token, secret), &state) != ZSTORE_OK) {
      v.unchecked++;
      continue;
    }
    if (state.reports < c.acknowledged || state.last_score < c.last_acknowledged) v.lost++;
    if (state.reports > c.sent_reports) v.duplicated++;
    if (!state.ended) v.not_ended++;
  }
  zstore_close(store);
  return v;
}

struct daily_verdict {
  int64_t acknowledged = 0, lost = 0, twice = 0, unused = 0, unchecked = 0;
};

// Every ticket of every daily player was used, once: each acknowledged game is in the store, and
// none was acknowledged twice.
daily_verdict check_daily(const std::string &url, const std::string &secret_path, const std::vector<client> &players) {
  daily_verdict v;
  std::string error;
  ztoken_secret secret;
  zstore *store = zstore_open(url, 1, &error);
  if (!store || !ztoken_load_secret(secret_path, &secret, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    v.unchecked = 1;
    if (store) zstore_close(store);
    return v;
  }
  for (const client &c : players) {
    if (!c.daily) continue;
    if (c.tickets.size() < DAILY_ATTEMPTS) v.unchecked++;
    for (std::size_t k = 0; k < c.tickets.size(); k++) {
      ztoken_ticket ticket;
      zstore_attempt attempt;
      std::string seed;
      if (ztoken_verify_ticket(secret, c.tickets[k], &ticket) != ZTOKEN_OK ||
          zstore_daily_attempt(store, ticket.attempt, &attempt, &seed) != ZSTORE_OK) {
        v.unchecked++;
        continue;
      }
      v.acknowledged += c.ranked[k] > 0;
      if (c.ranked[k] > 0 && !attempt.used) v.lost++;
      if (c.ranked[k] > 1) v.twice++;
      if (!attempt.used) v.unused++;
    }
  }
  zstore_close(store);
  return v;
}

// Latencies of one kind of request: "p50 A ms, p99 B ms".
std::string latency_text(const std::vector<double> &ms) {
  char text[64];
  std::snprintf(text, sizeof text, "p50 %.2f ms, p99 %.2f ms", percentile(ms, 0.5), percentile(ms, 0.99));
  return text;
}

bool parse_options(int argc, char **argv, options *o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i], value = argv[i + 1];
    if (name == "--players") o->players = std::clamp(std::atoi(value.c_str()), 1, 5000);
    else if (name == "--daily") o->daily = std::clamp(std::atoi(value.c_str()), 0, 5000);
    else if (name == "--seconds") o->seconds = std::clamp(std::atoi(value.c_str()), 1, 300);
    else if (name == "--saturation-seconds") o->saturation_seconds = std::clamp(std::atoi(value.c_str()), 1, 60);
    else if (name == "--connections") o->connections = std::clamp(std::atoi(value.c_str()), 1, 512);
    else if (name == "--threads") o->threads = std::clamp(std::atoi(value.c_str()), 1, 64);
    else if (name == "--store") o->store = value;
    else if (name == "--db") o->db = value;
    else if (name == "--limits" && (value == "on" || value == "off")) o->limits = value == "on";
    else return false;
  }
  return argc % 2 == 1 && (o->store == "sqlite" || o->store == "pg" || o->store == "both");
}

// Runs the whole benchmark on one store; false when it could not run or lost a score or a game.
bool bench_store(const options &o, zstore_kind kind, const std::string &db_url, const std::string &dir) {
  const char *name = kind == ZSTORE_SQLITE ? "sqlite" : "postgresql";
  std::string secret = dir + "/secret";
  std::string n = std::to_string(o.players + o.daily + o.connections + 64);
  std::string threads = std::to_string(o.threads);
  // Each player comes through the "proxy" with an address of its own; the limits stay on but
  // far above what the run sends, so they cost what they cost and refuse nothing (--limits off
  // shows what that is).
  std::string rate = o.limits ? "10000/10000" : "0/1";
  auto start_service = [&](zkit_service *service, int clock_offset_s, const std::string &rate) {
    if (zkit_start(service,
                   {"--db", db_url, "--secret-file", secret, "--trusted-proxy", "127.0.0.1", "--threads", threads,
                    "--max-connections", n, "--max-per-address", n, "--rate-address", rate, "--rate-session", rate,
                    "--daily-attempts", std::to_string(DAILY_ATTEMPTS), "--clock-offset",
                    std::to_string(clock_offset_s)},
                   "/dev/null"))
      return true;
    std::fprintf(stderr, "bench: the service did not start with %s\n", db_url.c_str());
    return false;
  };
  std::vector<client> players(std::size_t(o.players + o.daily));
  for (int i = 0; i < o.players + o.daily; i++) {
    set_up_client(&players[std::size_t(i)], address_of(i + 1));
    players[std::size_t(i)].daily = i >= o.players;
    if (i >= o.players) players[std::size_t(i)].name = "Day" + std::to_string(i - o.players);
  }
  std::vector<client *> daily = daily_of(players);
  std::vector<client> conns(std::size_t(o.connections));
  for (int i = 0; i < o.connections; i++) set_up_client(&conns[std::size_t(i)], address_of(100000 + i));
  auto tear_down = [&] {
    for (client &c : players) tear_down_client(&c);
    for (client &c : conns) tear_down_client(&c);
  };

  // The daily players' attempts, started before the run; the service of the run keeps its clock
  // a game's length ahead.
  zkit_service ticket_service, service;
  if (!start_service(&ticket_service, 0, rate)) {
    tear_down();
    return false;
  }
  tally started = start_attempts(daily, ticket_service);
  zkit_stop(&ticket_service, SIGTERM);
  if (!start_service(&service, GAME_TIME_S, rate)) {
    tear_down();
    return false;
  }
  for (client &c : players) c.step = c.daily ? STEP_DONE : STEP_HELLO;

  auto began = clock_type::now();
  tally played = play(players, service, o.seconds);
  double elapsed = std::chrono::duration<double>(clock_type::now() - began).count();
  verdict v = check_store(db_url, secret, players);

  tally noop_tally, report_tally;
  log_in(conns, service);
  for (client &c : conns) {
    c.began = clock_type::now();
    c.points_per_report = 1;
  }
  double noop_rate = saturate(conns, service, STEP_HEALTH, o.saturation_seconds, &noop_tally);
  double report_rate = saturate(conns, service, STEP_REPORT, o.saturation_seconds, &report_tally);
  // With PostgreSQL the limits cost statements in the database: score reports on the service, and
  // on a second instance without limits, by turns in the same run.
  double limited_rate = 0, unlimited_rate = 0;
  zkit_service unlimited;
  if (kind == ZSTORE_PG && o.limits && start_service(&unlimited, GAME_TIME_S, "0/1")) {
    tally ignored;
    for (int round = 0; round < 4; round++) {
      limited_rate += saturate(conns, service, STEP_REPORT, 1, &ignored) / 4;
      unlimited_rate += saturate(conns, unlimited, STEP_REPORT, 1, &ignored) / 4;
    }
    zkit_stop(&unlimited, SIGTERM);
  }
  auto burst_began = clock_type::now();
  tally burst = send_games(daily, service, 1, 0);
  double burst_s = std::chrono::duration<double>(clock_type::now() - burst_began).count();
  double game_rate = burst_s > 0 ? double(burst.by_step[STEP_DAILY_RESULT].size()) / burst_s : 0.0;

  // SIGKILL with games and reports in flight; then the same service again, the games that got no
  // answer sent again (each is ranked now, or was before the kill), and the store checked.
  kill_during_load(conns, daily, &service, 300);
  bool restarted = start_service(&service, GAME_TIME_S, rate);
  int64_t resent = 0, resent_used = 0, resent_refused = 0;
  if (restarted) {
    std::vector<client *> unanswered;
    for (client *c : daily)
      if (c->tickets.size() == DAILY_ATTEMPTS && c->ranked.back() == 0) unanswered.push_back(c);
    send_games(unanswered, service, DAILY_ATTEMPTS - 1, 0);
    for (client *c : unanswered) {
      resent++;
      if (c->ranked.back() == 0 && c->refusal == "ticket already used") resent_used++;
      else if (c->ranked.back() == 0) resent_refused++;
    }
  }
  verdict after_kill = check_store(db_url, secret, conns);
  daily_verdict games = check_daily(db_url, secret, players);
  int exit_code = restarted ? zkit_stop(&service, SIGTERM) : -1;

  int64_t reports = 0, attempts = 0;
  for (const client &c : players) {
    reports += c.acknowledged;
    attempts += int64_t(c.tickets.size());
  }
  const std::vector<double> &lr = played.by_step[STEP_REPORT], &dr = played.by_step[STEP_DAILY_RESULT];
  double lr_p50 = percentile(lr, 0.5), dr_p50 = percentile(dr, 0.5);
  std::printf("%-10s players %d and daily players %d for %.1f s: %lld requests (%lld score reports acknowledged), "
              "%.0f req/s, p50 %.2f ms, p99 %.2f ms, max %.2f ms, failed %lld\n",
              name, o.players, o.daily, elapsed, (long long)played.requests, (long long)reports,
              double(played.requests) / elapsed, percentile(played.latencies_ms, 0.5),
              percentile(played.latencies_ms, 0.99), percentile(played.latencies_ms, 1.0),
              (long long)played.failures);
  std::printf("%-10s in the run: score reports %s; daily games %zu, %.1f/s, %s; a game costs %.1f score reports (p50)\n",
              name, latency_text(lr).c_str(), dr.size(), double(dr.size()) / elapsed, latency_text(dr).c_str(),
              lr_p50 > 0 ? dr_p50 / lr_p50 : 0.0);
  std::printf("%-10s before the run: %lld daily attempts started (DS %s, failed %lld)\n", name, (long long)attempts,
              latency_text(started.by_step[STEP_DAILY_START]).c_str(), (long long)started.failures);
  std::printf("%-10s store check: lost %lld, duplicated %lld, sessions not ended %lld, unchecked %lld\n", name,
              (long long)v.lost, (long long)v.duplicated, (long long)v.not_ended, (long long)v.unchecked);
  std::printf("%-10s saturated with %d connections: no-op %.0f req/s (p99 %.2f ms), score reports %.0f req/s "
              "(p99 %.2f ms), ratio %.2f (failed %lld)\n",
              name, o.connections, noop_rate, percentile(noop_tally.latencies_ms, 0.99), report_rate,
              percentile(report_tally.latencies_ms, 0.99), noop_rate > 0 ? report_rate / noop_rate : 0.0,
              (long long)(noop_tally.failures + report_tally.failures));
  if (unlimited_rate > 0)
    std::printf("%-10s score reports by turns: %.0f req/s with the rate limits in the database, %.0f req/s without "
                "them (ratio %.2f)\n",
                name, limited_rate, unlimited_rate, limited_rate / unlimited_rate);
  std::printf("%-10s %zu daily games at once: %.0f games/s (%s, failed %lld); a game costs %.1f score reports "
              "(throughput)\n",
              name, burst.by_step[STEP_DAILY_RESULT].size(), game_rate, latency_text(burst.by_step[STEP_DAILY_RESULT]).c_str(),
              (long long)burst.failures, game_rate > 0 ? report_rate / game_rate : 0.0);
  std::printf("%-10s SIGKILL with games and reports in flight: %lld games acknowledged in all (%lld sent again after "
              "the restart: %lld found used, %lld refused otherwise), lost %lld, ranked twice %lld, tickets "
              "unused %lld, unchecked %lld; score reports lost %lld, duplicated %lld, unchecked %lld\n",
              name, (long long)games.acknowledged, (long long)resent, (long long)resent_used, (long long)resent_refused,
              (long long)games.lost,
              (long long)games.twice, (long long)games.unused, (long long)games.unchecked, (long long)after_kill.lost,
              (long long)after_kill.duplicated, (long long)after_kill.unchecked);
  std::printf("%-10s service stopped with exit code %d\n", name, exit_code);
  std::fflush(stdout);
  tear_down();
  bool daily_ok = games.lost == 0 && games.twice == 0 && games.unused == 0 && games.unchecked == 0 &&
                  resent_refused == 0 && started.failures == 0 && burst.failures == 0;
  bool kill_ok = after_kill.lost == 0 && after_kill.duplicated == 0 && after_kill.unchecked == 0;
  return v.lost == 0 && v.duplicated == 0 && v.unchecked == 0 && played.failures == 0 && exit_code == 0 &&
         daily_ok && kill_ok;
}

bool run_cluster(const std::string &action, const std::string &dir) {
  std::string command = std::string(TAVRO_PG_CLUSTER) + " " + action + " '" + dir + "' >/dev/null";
  return std::system(command.c_str()) == 0;
}

bool bench_kind(const options &o, zstore_kind kind) {
  std::string dir = zkit_temp_dir();
  std::string cluster_dir = dir + "/pg";
  bool own_cluster = kind == ZSTORE_PG && o.db.empty();
  bool ok = true;
  std::string url = o.db;
  if (own_cluster) {
    ok = run_cluster("start", cluster_dir);
    setenv("TAVRO_PG_CONNINFO_FILE", (cluster_dir + "/conninfo").c_str(), 1);
  }
  if (ok && url.empty()) url = zkit_new_store(kind, dir);
  ok = ok && !url.empty() && bench_store(o, kind, url, dir);
  if (own_cluster) run_cluster("stop", cluster_dir);
  zkit_remove_dir(dir);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  options o;
  if (!parse_options(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: scored_load_bench [--players N] [--daily N] [--seconds S] [--store sqlite|pg|both] [--db URL]\n"
                 "                         [--threads N] [--saturation-seconds S] [--connections N]\n"
                 "                         [--limits on|off]\n");
    return 2;
  }
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_ALL);
  bool ok = true;
  if (!o.db.empty()) {
    ok = bench_kind(o, o.db.rfind("sqlite:", 0) == 0 ? ZSTORE_SQLITE : ZSTORE_PG);
  } else {
    if (o.store != "pg") ok = bench_kind(o, ZSTORE_SQLITE) && ok;
    if (o.store != "sqlite") ok = bench_kind(o, ZSTORE_PG) && ok;
  }
  curl_global_cleanup();
  return ok ? 0 : 1;
}

// Load benchmark of tavro-scored (a program, not a test): simulated players on loopback log in,
// report a rising score every second and log out, against SQLite and PostgreSQL; then the
// saturated throughput of score reports is set against that of a no-op request (/healthz).
// Prints requests per second, p50/p99 latency and checks the store: no score lost or duplicated.
//   scored_load_bench [--players N] [--seconds S] [--store sqlite|pg|both] [--db URL]
//                     [--threads N] [--saturation-seconds S] [--connections N]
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
#include <vector>

#include "scored_testkit.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct options {
  int players = 500;
  int seconds = 20;
  int saturation_seconds = 5;
  int connections = 32;
  int threads = 16;
  std::string store = "both";
  std::string db;  // an existing store instead of a throwaway one
};

enum step_kind { STEP_HELLO, STEP_REPORT, STEP_BYE, STEP_DONE, STEP_HEALTH };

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
};

struct tally {
  std::vector<double> latencies_ms;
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
    case STEP_HELLO: c->body = encoded_body({{"C", "H"}, {"pn", "Player"}, {"pl", "Loopback"}}); break;
    case STEP_REPORT:
      c->score += std::uniform_int_distribution<int>(1, c->points_per_report)(rng);
      c->body = encoded_body({{"C", "LR"}, {"pcs", std::to_string(c->score)}, {"pts", std::to_string(played)},
                              {"Mode", mode}, {"T", c->token}});
      c->sent_reports++;
      break;
    case STEP_BYE: c->body = encoded_body({{"C", "B"}, {"T", c->token}}); break;
    case STEP_HEALTH:
    case STEP_DONE: break;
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
  if (status != 200) return false;
  if (c->step == STEP_HEALTH) return true;
  zwire_fields fields;
  zwire_read_answer(c->answer, KEY, &fields);
  if (c->step == STEP_HELLO) c->token = fields["T"];
  if (c->step == STEP_REPORT) {
    c->acknowledged++;
    c->last_acknowledged = c->score;
  }
  return c->step != STEP_HELLO || !c->token.empty();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// Drives clients through curl's multi interface until every one is done or the deadline passes.
// schedule decides each client's next step and when, after a request of its finished.
template <typename Schedule>
tally drive(std::vector<client> &clients, const zkit_service &service, clock_type::time_point deadline,
            const char *mode, Schedule schedule) {
  tally t;
  CURLM *multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, long(clients.size() + 16));
  std::mt19937 rng(1234);
  int active = 0;
  while (true) {
    auto now = clock_type::now();
    bool pending = false;
    for (client &c : clients) {
      if (c.busy || c.step == STEP_DONE) continue;
      pending = true;
      if (c.next > now) continue;
      prepare(&c, service, rng, mode);
      c.sent = now;
      c.busy = true;
      curl_multi_add_handle(multi, c.curl);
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
      t.latencies_ms.push_back(std::chrono::duration<double, std::milli>(done - c->sent).count());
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
  for (client &c : clients)
    if (c.busy) curl_multi_remove_handle(multi, c.curl);
  curl_multi_cleanup(multi);
  return t;
}

// Players: log in spread over the first second, report every second, log out at the end.
tally play(std::vector<client> &players, const zkit_service &service, int seconds) {
  auto start = clock_type::now();
  auto deadline = start + std::chrono::seconds(seconds);
  for (std::size_t i = 0; i < players.size(); i++) {
    players[i].next = start + std::chrono::microseconds(1000000 * i / players.size());
    players[i].began = start;
  }
  return drive(players, service, deadline, "T", [](client &c, bool ok, clock_type::time_point done,
                                                   clock_type::time_point deadline) {
    if (c.step == STEP_BYE || (c.step == STEP_HELLO && !ok)) {
      c.step = STEP_DONE;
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
  *out = drive(conns, service, deadline, "T", [step](client &c, bool, clock_type::time_point done,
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
  drive(conns, service, now + std::chrono::seconds(10), "T",
        [](client &c, bool, clock_type::time_point, clock_type::time_point) { c.step = STEP_DONE; });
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

bool parse_options(int argc, char **argv, options *o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i], value = argv[i + 1];
    if (name == "--players") o->players = std::clamp(std::atoi(value.c_str()), 1, 5000);
    else if (name == "--seconds") o->seconds = std::clamp(std::atoi(value.c_str()), 1, 300);
    else if (name == "--saturation-seconds") o->saturation_seconds = std::clamp(std::atoi(value.c_str()), 1, 60);
    else if (name == "--connections") o->connections = std::clamp(std::atoi(value.c_str()), 1, 512);
    else if (name == "--threads") o->threads = std::clamp(std::atoi(value.c_str()), 1, 64);
    else if (name == "--store") o->store = value;
    else if (name == "--db") o->db = value;
    else return false;
  }
  return argc % 2 == 1 && (o->store == "sqlite" || o->store == "pg" || o->store == "both");
}

// Runs the whole benchmark on one store; false when it could not run or lost a score.
bool bench_store(const options &o, zstore_kind kind, const std::string &db_url, const std::string &dir) {
  const char *name = kind == ZSTORE_SQLITE ? "sqlite" : "postgresql";
  std::string secret = dir + "/secret";
  zkit_service service;
  std::string n = std::to_string(o.players + o.connections + 64);
  std::string threads = std::to_string(o.threads);
  // Each player comes through the "proxy" with an address of its own; the limits stay on but
  // far above what the run sends, so they cost what they cost and refuse nothing.
  if (!zkit_start(&service,
                  {"--db", db_url, "--secret-file", secret, "--trusted-proxy", "127.0.0.1", "--threads", threads,
                   "--max-connections", n, "--max-per-address", n, "--rate-address", "10000/10000",
                   "--rate-session", "10000/10000"},
                  "/dev/null")) {
    std::fprintf(stderr, "bench: the service did not start with %s\n", db_url.c_str());
    return false;
  }
  std::vector<client> players(std::size_t(o.players));
  for (int i = 0; i < o.players; i++) set_up_client(&players[std::size_t(i)], address_of(i + 1));
  auto started = clock_type::now();
  tally played = play(players, service, o.seconds);
  double elapsed = std::chrono::duration<double>(clock_type::now() - started).count();
  verdict v = check_store(db_url, secret, players);

  std::vector<client> conns(std::size_t(o.connections));
  for (int i = 0; i < o.connections; i++) set_up_client(&conns[std::size_t(i)], address_of(100000 + i));
  tally noop_tally, report_tally;
  log_in(conns, service);
  for (client &c : conns) {
    c.began = clock_type::now();
    c.points_per_report = 1;
  }
  double noop_rate = saturate(conns, service, STEP_HEALTH, o.saturation_seconds, &noop_tally);
  double report_rate = saturate(conns, service, STEP_REPORT, o.saturation_seconds, &report_tally);
  int exit_code = zkit_stop(&service, SIGTERM);

  int64_t reports = 0;
  for (const client &c : players) reports += c.acknowledged;
  std::printf("%-10s players %d for %.1f s: %lld requests (%lld score reports acknowledged), %.0f req/s, "
              "p50 %.2f ms, p99 %.2f ms, max %.2f ms, failed %lld\n",
              name, o.players, elapsed, (long long)played.requests, (long long)reports,
              double(played.requests) / elapsed, percentile(played.latencies_ms, 0.5),
              percentile(played.latencies_ms, 0.99), percentile(played.latencies_ms, 1.0),
              (long long)played.failures);
  std::printf("%-10s store check: lost %lld, duplicated %lld, sessions not ended %lld, unchecked %lld\n", name,
              (long long)v.lost, (long long)v.duplicated, (long long)v.not_ended, (long long)v.unchecked);
  std::printf("%-10s saturated with %d connections: no-op %.0f req/s (p99 %.2f ms), score reports %.0f req/s "
              "(p99 %.2f ms), ratio %.2f (failed %lld)\n",
              name, o.connections, noop_rate, percentile(noop_tally.latencies_ms, 0.99), report_rate,
              percentile(report_tally.latencies_ms, 0.99), noop_rate > 0 ? report_rate / noop_rate : 0.0,
              (long long)(noop_tally.failures + report_tally.failures));
  std::printf("%-10s service stopped with exit code %d\n", name, exit_code);
  std::fflush(stdout);
  for (client &c : players) tear_down_client(&c);
  for (client &c : conns) tear_down_client(&c);
  return v.lost == 0 && v.duplicated == 0 && v.unchecked == 0 && played.failures == 0 && exit_code == 0;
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
                 "usage: scored_load_bench [--players N] [--seconds S] [--store sqlite|pg|both] [--db URL]\n"
                 "                         [--threads N] [--saturation-seconds S] [--connections N]\n");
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

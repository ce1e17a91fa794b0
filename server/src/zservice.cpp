// zservice: libmicrohttpd serving the score requests: routing, body limits, client addresses
// (believing X-Forwarded-For only from trusted proxies), rate limits, the commands H, LR and B and
// the daily challenge's DS, DR, DT and DW (zdaily),
// encoded answers, a log line per request and the drain on SIGTERM.
#include "zservice.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zdaily.h"
#include "zlimit.h"
#include "zlog.h"
#include "zrules.h"
#include "zstore.h"
#include "ztoken.h"
#include "zwire.h"

namespace {

constexpr const char *SCORES_PATH = "/znet/tavro.cgi";
constexpr const char *HEALTH_PATH = "/healthz";
constexpr int CURRENT_ROWS_SMALL = 5;
constexpr int CURRENT_ROWS_BIG = 33;
constexpr int BEST_ROWS = 33;
constexpr int DRAIN_LIMIT_MS = 10000;

enum route_kind { ROUTE_SCORES, ROUTE_HEALTH, ROUTE_NOT_FOUND };
enum command_kind {
  COMMAND_HELLO,
  COMMAND_REPORT,
  COMMAND_BYE,
  COMMAND_DAILY_START,
  COMMAND_DAILY_RESULT,
  COMMAND_DAILY_TABLE,
  COMMAND_DAILY_WATCH,
  COMMAND_UNKNOWN
};

struct service {
  zconfig config;
  zwire_key key;
  ztoken_secret secret;
  zrules_limits limits;
  zstore *store = nullptr;
  zlimit_table *by_address = nullptr;
  zlimit_table *by_session = nullptr;
  std::vector<std::string> trusted;  // canonical numeric addresses
  std::atomic<int> in_flight{0};
  std::atomic<bool> draining{false};
};

// What a request collects over the calls libmicrohttpd makes for it.
struct request {
  std::string body;
  bool too_big = false;
  std::chrono::steady_clock::time_point started;
  std::string command = "-";
  std::string address;
};

// An answer: the status, the fields, and for errors the reason (also logged).
struct answer {
  unsigned status = MHD_HTTP_OK;
  zwire_form form;
  std::string reason;
};

// The service's clock: the system's, moved by --clock-offset (for tests).
std::atomic<int64_t> clock_offset_ms{0};

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
             .count() +
         clock_offset_ms.load(std::memory_order_relaxed);
}

answer error(unsigned status, std::string reason) {
  answer a;
  a.status = status;
  a.form = {{"znet_error", reason}};
  a.reason = std::move(reason);
  return a;
}

answer ok(zwire_form form) {
  answer a;
  a.form = std::move(form);
  return a;
}

// Outside text in a log line: printable ASCII only, cut short.
std::string loggable(std::string_view text) {
  std::string out;
  for (unsigned char c : text.substr(0, 64)) out += (c >= 0x20 && c < 0x7f) ? char(c) : '?';
  return out;
}

route_kind route_of(const char *url) {
  if (std::strcmp(url, SCORES_PATH) == 0) return ROUTE_SCORES;
  if (std::strcmp(url, HEALTH_PATH) == 0) return ROUTE_HEALTH;
  return ROUTE_NOT_FOUND;
}

command_kind command_of(const std::string &c) {
  if (c == "H") return COMMAND_HELLO;
  if (c == "LR") return COMMAND_REPORT;
  if (c == "B") return COMMAND_BYE;
  if (c == "DS") return COMMAND_DAILY_START;
  if (c == "DR") return COMMAND_DAILY_RESULT;
  if (c == "DT") return COMMAND_DAILY_TABLE;
  if (c == "DW") return COMMAND_DAILY_WATCH;
  return COMMAND_UNKNOWN;
}

// The canonical text of a numeric address, or empty when text is none.
std::string canonical_address(std::string_view text) {
  std::string s(text);
  unsigned char buf[sizeof(in6_addr)];
  char out[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET, s.c_str(), buf) == 1) return inet_ntop(AF_INET, buf, out, sizeof out);
  if (inet_pton(AF_INET6, s.c_str(), buf) == 1) return inet_ntop(AF_INET6, buf, out, sizeof out);
  return {};
}

std::string sockaddr_text(const sockaddr *sa, bool with_port) {
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  bool v6 = sa && sa->sa_family == AF_INET6;
  if (sa && sa->sa_family == AF_INET) {
    auto *in = reinterpret_cast<const sockaddr_in *>(sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
  } else if (v6) {
    auto *in6 = reinterpret_cast<const sockaddr_in6 *>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
  }
  if (!with_port) return host;
  return (v6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(port);
}

MHD_Result collect_forwarded(void *cls, MHD_ValueKind, const char *key, const char *value) {
  if (key && value && strcasecmp(key, "X-Forwarded-For") == 0) {
    auto *hops = static_cast<std::string *>(cls);
    if (!hops->empty()) *hops += ',';
    *hops += value;
  }
  return MHD_YES;
}

// The peer's address, or the right-most X-Forwarded-For hop when the peer is a trusted proxy.
std::string client_address(const service *s, MHD_Connection *conn) {
  const MHD_ConnectionInfo *info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  std::string peer = sockaddr_text(info ? info->client_addr : nullptr, false);
  bool trusted = false;
  for (const std::string &t : s->trusted) trusted = trusted || t == peer;
  if (!trusted) return peer;
  std::string hops;
  MHD_get_connection_values(conn, MHD_HEADER_KIND, collect_forwarded, &hops);
  std::size_t comma = hops.rfind(',');
  std::string last = hops.substr(comma == std::string::npos ? 0 : comma + 1);
  std::size_t start = last.find_first_not_of(" \t"), end = last.find_last_not_of(" \t");
  std::string hop = canonical_address(start == std::string::npos ? "" : last.substr(start, end - start + 1));
  return hop.empty() ? peer : hop;
}

std::string list_of(const std::vector<std::string> &items) {
  std::string out = std::to_string(items.size());
  for (const std::string &item : items) out += "," + item;
  return out;
}

// The ranking fields: names, scores, ranks, locations and play times as count-prefixed lists.
void add_rows(zwire_form *form, const std::vector<zstore_row> &rows, int64_t first_rank,
              const char *names, const char *scores, const char *ranks, const char *locations,
              const char *times) {
  std::vector<std::string> n, sc, r, l, t;
  for (std::size_t i = 0; i < rows.size(); i++) {
    n.push_back(rows[i].name);
    sc.push_back(std::to_string(rows[i].score));
    r.push_back(std::to_string(first_rank + int64_t(i)));
    l.push_back(rows[i].location);
    t.push_back(std::to_string(rows[i].pts));
  }
  form->push_back({names, list_of(n)});
  form->push_back({scores, list_of(sc)});
  if (ranks) form->push_back({ranks, list_of(r)});
  form->push_back({locations, list_of(l)});
  form->push_back({times, list_of(t)});
}

const std::string *field(const zwire_fields &fields, const char *name) {
  auto it = fields.find(name);
  return it == fields.end() ? nullptr : &it->second;
}

answer missing(const char *name) { return error(MHD_HTTP_BAD_REQUEST, std::string("missing field ") + name); }

answer store_failure() { return error(MHD_HTTP_INTERNAL_SERVER_ERROR, "store failure"); }

// Takes a token from key's bucket; status 0 when one was taken.
answer take_token(zlimit_table *table, std::string_view key) {
  switch (zlimit_take(table, key, now_ms())) {
    case ZLIMIT_TAKEN: {
      answer pass;
      pass.status = 0;
      return pass;
    }
    case ZLIMIT_EMPTY: return error(MHD_HTTP_TOO_MANY_REQUESTS, "too many requests");
    case ZLIMIT_FAILED: break;
  }
  return store_failure();
}

answer hello(service *s, const zwire_fields &fields) {
  const std::string *name = field(fields, "pn");
  const std::string *location = field(fields, "pl");
  if (!name) return missing("pn");
  if (!location) return missing("pl");
  if (!zrules_valid_name(*name))
    return error(MHD_HTTP_BAD_REQUEST, "bad name: 1-10 letters, digits or spaces");
  if (!zrules_valid_location(*location))
    return error(MHD_HTTP_BAD_REQUEST, "bad location: 1-16 letters, digits, spaces, - or .");
  std::string id = ztoken_new_id();
  int64_t now = now_ms();
  if (zstore_hello(s->store, id, *name, *location, now) != ZSTORE_OK) return store_failure();
  return ok({{"T", ztoken_issue(s->secret, id, now)}});
}

// Checks the token and the session's rate; on success sets id and returns status 0.
answer check_session(service *s, const zwire_fields &fields, std::string *id) {
  const std::string *token = field(fields, "T");
  if (!token) return error(MHD_HTTP_UNAUTHORIZED, "missing token");
  int64_t now = now_ms();
  switch (ztoken_verify(s->secret, *token, now, s->config.session_ttl_s * 1000, id)) {
    case ZTOKEN_OK: break;
    case ZTOKEN_MALFORMED:
    case ZTOKEN_FORGED: return error(MHD_HTTP_UNAUTHORIZED, "bad token");
    case ZTOKEN_EXPIRED: return error(MHD_HTTP_UNAUTHORIZED, "expired token");
  }
  return take_token(s->by_session, *id);
}

answer session_refused(zstore_status status) {
  switch (status) {
    case ZSTORE_UNKNOWN: return error(MHD_HTTP_UNAUTHORIZED, "unknown session");
    case ZSTORE_ENDED: return error(MHD_HTTP_UNAUTHORIZED, "session ended");
    case ZSTORE_TOO_FAST: return error(MHD_HTTP_BAD_REQUEST, "impossible score rate");
    case ZSTORE_CLOCK_AHEAD: return error(MHD_HTTP_BAD_REQUEST, "play time ahead of the clock");
    case ZSTORE_OK:
    case ZSTORE_FAILED: break;
  }
  return store_failure();
}

bool parse_amount(const std::string *text, int64_t *out) {
  return zrules_parse_int(*text, out);
}

answer report(service *s, const zwire_fields &fields) {
  std::string id;
  answer refused = check_session(s, fields, &id);
  if (refused.status) return refused;
  const std::string *pcs = field(fields, "pcs");
  const std::string *pts = field(fields, "pts");
  const std::string *mode = field(fields, "Mode");
  if (!pcs) return missing("pcs");
  if (!pts) return missing("pts");
  if (!mode) return missing("Mode");
  int64_t score = 0, played = 0;
  if (!parse_amount(pcs, &score)) return error(MHD_HTTP_BAD_REQUEST, "bad score");
  if (score < 0 || score > ZRULES_MAX_SCORE) return error(MHD_HTTP_BAD_REQUEST, "score out of range");
  if (!parse_amount(pts, &played)) return error(MHD_HTTP_BAD_REQUEST, "bad play time");
  if (played < 0 || played > ZRULES_MAX_SCORE) return error(MHD_HTTP_BAD_REQUEST, "play time out of range");
  // The game id is optional: a game that sends none is judged by its score and play time alone.
  const std::string *game = field(fields, "gid");
  if (game && !zrules_valid_game(*game)) return error(MHD_HTTP_BAD_REQUEST, "bad game id: 1-32 letters or digits");
  int rows = 0;
  if (*mode == "T") rows = CURRENT_ROWS_SMALL;
  else if (*mode == "M") rows = CURRENT_ROWS_BIG;
  else if (*mode != "0") return error(MHD_HTTP_BAD_REQUEST, "bad Mode: T, M or 0");
  std::string_view game_id = game ? std::string_view(*game) : std::string_view();
  int64_t now = now_ms();
  zstore_status status = zstore_report(s->store, id, score, played, game_id, now, s->limits);
  if (status != ZSTORE_OK) return session_refused(status);
  zstore_window current;
  std::vector<zstore_row> best;
  int best_rows = *mode == "M" ? BEST_ROWS : 0;
  if (zstore_rankings(s->store, id, now - s->config.ranking_window_s * 1000, rows, best_rows, &current,
                      &best) != ZSTORE_OK)
    return store_failure();
  zwire_form form;
  add_rows(&form, current.rows, current.first_rank, "pn", "pcs", "pr", "pl", "ptm");
  if (current.me >= 0) form.push_back({"cpr", std::to_string(current.me)});
  if (best_rows) add_rows(&form, best, 1, "pbn", "pbs", nullptr, "pbl", "pbt");
  return ok(std::move(form));
}

answer bye(service *s, const zwire_fields &fields) {
  std::string id;
  answer refused = check_session(s, fields, &id);
  if (refused.status) return refused;
  zstore_status status = zstore_end(s->store, id, now_ms());
  if (status != ZSTORE_OK) return session_refused(status);
  return ok({{"ok", "1"}});
}

// A daily command, for a session whose token holds.
answer daily(service *s, command_kind kind, const zwire_fields &fields) {
  std::string id;
  answer refused = check_session(s, fields, &id);
  if (refused.status) return refused;
  zdaily_settings settings{int(s->config.daily_attempts), s->config.daily_grace_s * 1000};
  zdaily_reply reply;
  switch (kind) {
    case COMMAND_DAILY_START: reply = zdaily_start(s->store, s->secret, settings, id, now_ms()); break;
    case COMMAND_DAILY_RESULT: reply = zdaily_submit(s->store, s->secret, settings, id, fields, now_ms()); break;
    case COMMAND_DAILY_TABLE: reply = zdaily_table(s->store, settings, id, fields, now_ms()); break;
    case COMMAND_DAILY_WATCH: reply = zdaily_watch(s->store, fields); break;
    default: return error(MHD_HTTP_BAD_REQUEST, "unknown command");
  }
  answer a;
  a.status = reply.status;
  a.form = std::move(reply.form);
  a.reason = std::move(reply.reason);
  return a;
}

answer scores(service *s, MHD_Connection *conn, request *req) {
  if (req->too_big) return error(MHD_HTTP_CONTENT_TOO_LARGE, "request body over 8 KiB");
  answer limited = take_token(s->by_address, req->address);
  if (limited.status) return limited;
  const char *type = MHD_lookup_connection_value(conn, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
  zwire_fields fields;
  std::string reason;
  if (!zwire_decode_request(type ? type : "", req->body, s->key, &fields, &reason))
    return error(MHD_HTTP_BAD_REQUEST, reason);
  const std::string *command = field(fields, "C");
  if (!command) return missing("C");
  req->command = loggable(*command);
  switch (command_of(*command)) {
    case COMMAND_HELLO: return hello(s, fields);
    case COMMAND_REPORT: return report(s, fields);
    case COMMAND_BYE: return bye(s, fields);
    case COMMAND_DAILY_START:
    case COMMAND_DAILY_RESULT:
    case COMMAND_DAILY_TABLE:
    case COMMAND_DAILY_WATCH: return daily(s, command_of(*command), fields);
    case COMMAND_UNKNOWN: break;
  }
  return error(MHD_HTTP_BAD_REQUEST, "unknown command");
}

void log_request(const request *req, const char *method, const char *url, unsigned status,
                 const std::string &reason) {
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - req->started).count();
  zlog_line("%s %s %s %s %u %.1fms%s%s", req->address.c_str(), loggable(method).c_str(),
            loggable(url).c_str(), req->command.c_str(), status, ms, reason.empty() ? "" : " ",
            reason.c_str());
}

MHD_Result send(service *s, MHD_Connection *conn, const request *req, const char *method, const char *url,
                const std::string &body, const char *type, unsigned status, const char *allow,
                const std::string &reason) {
  MHD_Response *response =
      MHD_create_response_from_buffer(body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  if (allow) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
  if (s->draining) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  MHD_Result result = MHD_queue_response(conn, status, response);
  MHD_destroy_response(response);
  log_request(req, method, url, status, reason);
  return result;
}

MHD_Result send_answer(service *s, MHD_Connection *conn, const request *req, const char *method,
                       const char *url, const answer &a, const char *allow = nullptr) {
  return send(s, conn, req, method, url, zwire_answer_body(a.form, s->key), ZWIRE_ANSWER_TYPE, a.status,
              allow, a.reason);
}

// The first call for a request: everything that can be answered before the body arrives.
MHD_Result first_call(service *s, MHD_Connection *conn, request *req, const char *url, const char *method) {
  bool post = std::strcmp(method, MHD_HTTP_METHOD_POST) == 0;
  bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 || std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
  switch (route_of(url)) {
    case ROUTE_HEALTH:
      if (!get) return send_answer(s, conn, req, method, url, error(MHD_HTTP_METHOD_NOT_ALLOWED, "use GET"), "GET, HEAD");
      return send(s, conn, req, method, url, "ok\n", "text/plain", MHD_HTTP_OK, nullptr, "");
    case ROUTE_NOT_FOUND:
      return send_answer(s, conn, req, method, url, error(MHD_HTTP_NOT_FOUND, "no such path"));
    case ROUTE_SCORES: break;
  }
  if (!post) return send_answer(s, conn, req, method, url, error(MHD_HTTP_METHOD_NOT_ALLOWED, "use POST"), "POST");
  const char *length = MHD_lookup_connection_value(conn, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (length && std::strtoull(length, nullptr, 10) > ZWIRE_MAX_BODY)
    return send_answer(s, conn, req, method, url, error(MHD_HTTP_CONTENT_TOO_LARGE, "request body over 8 KiB"));
  return MHD_YES;
}

MHD_Result on_request(void *cls, MHD_Connection *conn, const char *url, const char *method, const char *,
                      const char *upload, size_t *upload_size, void **state) {
  auto *s = static_cast<service *>(cls);
  auto *req = static_cast<request *>(*state);
  if (!req) {
    req = new request;
    req->started = std::chrono::steady_clock::now();
    req->address = client_address(s, conn);
    *state = req;
    s->in_flight++;
    return first_call(s, conn, req, url, method);
  }
  if (*upload_size) {
    if (req->body.size() + *upload_size > ZWIRE_MAX_BODY) req->too_big = true;
    else req->body.append(upload, *upload_size);
    *upload_size = 0;
    return MHD_YES;
  }
  return send_answer(s, conn, req, method, url, scores(s, conn, req));
}

void on_completed(void *cls, MHD_Connection *, void **state, MHD_RequestTerminationCode) {
  auto *s = static_cast<service *>(cls);
  auto *req = static_cast<request *>(*state);
  if (!req) return;
  delete req;
  *state = nullptr;
  s->in_flight--;
}

void on_library_error(void *, const char *format, va_list args) {
  char text[512];
  vsnprintf(text, sizeof text, format, args);
  std::size_t n = std::strlen(text);
  while (n && text[n - 1] == '\n') text[--n] = 0;
  zlog_line("http: %s", text);
}

// A listening socket on "ADDR:PORT" ("[ADDR]:PORT" for IPv6); -1 with an error.
int listen_on(const std::string &where, std::string *error, bool *v6) {
  std::size_t colon = where.rfind(':');
  if (colon == std::string::npos) {
    *error = "--listen needs ADDR:PORT";
    return -1;
  }
  std::string host = where.substr(0, colon), port = where.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{}, *found = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  if (getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    *error = "cannot resolve " + where;
    return -1;
  }
  int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  *v6 = found->ai_family == AF_INET6;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 1024) != 0) {
    *error = "cannot listen on " + where + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

bool read_key(const zconfig &config, zwire_key *key, std::string *error) {
  if (config.key_file.empty()) {
    *key = zwire_default_key();
    return true;
  }
  std::ifstream in(config.key_file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (in && zwire_key_from_text(text.str(), key)) return true;
  *error = "the key file " + config.key_file + " must hold exactly 16 printable characters";
  return false;
}

bool set_up(service *s, const zconfig &config, std::string *error) {
  s->config = config;
  clock_offset_ms = config.clock_offset_s * 1000;
  if (!read_key(config, &s->key, error)) return false;
  if (!ztoken_init()) {
    *error = "cannot start libsodium";
    return false;
  }
  if (!ztoken_load_secret(zconfig_secret_path(config), &s->secret, error)) return false;
  for (const std::string &t : config.trusted_proxies) {
    std::string c = canonical_address(t);
    if (c.empty()) {
      *error = "--trusted-proxy needs a numeric address: " + t;
      return false;
    }
    s->trusted.push_back(c);
  }
  s->store = zstore_open(config.db, int(config.threads), error);
  if (!s->store) return false;
  // Instances sharing a PostgreSQL store share their buckets in it; a SQLite file has one instance.
  zstore *shared = zstore_kind_of(s->store) == ZSTORE_PG ? s->store : nullptr;
  s->by_address = zlimit_new(config.address_rate, shared, "address");
  s->by_session = zlimit_new(config.session_rate, shared, "session");
  return true;
}

void tear_down(service *s) {
  if (s->store) zstore_close(s->store);
  if (s->by_address) zlimit_free(s->by_address);
  if (s->by_session) zlimit_free(s->by_session);
}

MHD_Daemon *start_daemon(service *s, int fd, bool v6) {
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_ERROR_LOG;
  if (v6) flags |= MHD_USE_IPv6;
  return MHD_start_daemon(
      flags, 0, nullptr, nullptr, on_request, s, MHD_OPTION_EXTERNAL_LOGGER, on_library_error, s,
      MHD_OPTION_LISTEN_SOCKET, fd,
      MHD_OPTION_THREAD_POOL_SIZE, s->config.threads, MHD_OPTION_CONNECTION_LIMIT, s->config.max_connections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, s->config.max_per_address, MHD_OPTION_CONNECTION_TIMEOUT,
      s->config.timeout_s, MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(32 * 1024), MHD_OPTION_NOTIFY_COMPLETED,
      on_completed, s, MHD_OPTION_END);
}

// Stops taking connections, lets the requests in progress finish, then stops.
void drain(service *s, MHD_Daemon *daemon) {
  s->draining = true;
  int fd = MHD_quiesce_daemon(daemon);
  if (fd >= 0) close(fd);
  for (int waited = 0; s->in_flight > 0 && waited < DRAIN_LIMIT_MS; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  MHD_stop_daemon(daemon);
}

int wait_for_stop() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
  return signal_number;
}

}  // namespace

void zservice_prepare_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int zservice_run(const zconfig &config) {
  service s;
  std::string error;
  bool v6 = false;
  int fd = -1;
  if (!set_up(&s, config, &error) || (fd = listen_on(config.listen, &error, &v6)) < 0) {
    zlog_line("tavro-scored: %s", error.c_str());
    tear_down(&s);
    return 1;
  }
  MHD_Daemon *daemon = start_daemon(&s, fd, v6);
  if (!daemon) {
    zlog_line("tavro-scored: cannot start the HTTP server");
    close(fd);
    tear_down(&s);
    return 1;
  }
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &len);
  std::string where = sockaddr_text(reinterpret_cast<sockaddr *>(&bound), true);
  zlog_line("tavro-scored: serving on %s with %s", where.c_str(),
            zstore_kind_of(s.store) == ZSTORE_SQLITE ? "SQLite" : "PostgreSQL");
  std::printf("listening %s\n", where.c_str());
  std::fflush(stdout);
  int signal_number = wait_for_stop();
  zlog_line("tavro-scored: signal %d, finishing the requests in progress", signal_number);
  drain(&s, daemon);
  tear_down(&s);
  zlog_line("tavro-scored: stopped");
  return 0;
}

// zconfig: parsing the command line of tavro-scored and its admin sub-command.
#include "zconfig.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Reads a whole base-10 number in [min, max]; the range may go negative, as for --clock-offset.
// Overflow (errno), no digits and trailing text all fail, e.g. "12s" stops at 's' and is refused,
// while strtoll still lets leading spaces and a sign through.
bool parse_unsigned(const char *text, int64_t min, int64_t max, int64_t *out) {
  char *end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (errno || end == text || *end || v < min || v > max) return false;
  *out = v;
  return true;
}

// Narrows to unsigned after the range check; every caller's bounds lie between 1 and 60000, so the
// value fits.
bool parse_count(const char *text, int64_t min, int64_t max, unsigned *out) {
  int64_t v;
  if (!parse_unsigned(text, min, max, &v)) return false;
  *out = unsigned(v);
  return true;
}

// One option with its value; false with an error when the value is missing or wrong.
bool take_option(const std::string &name, const char *value, zconfig *c, std::string *error) {
  // ok stays true for the path and address options, which take the value as given, even when it is
  // empty; --trusted-proxy adds to a list each time it is given.
  bool ok = true;
  if (name == "--listen") c->listen = value;
  else if (name == "--db") c->db = value;
  else if (name == "--secret-file") c->secret_file = value;
  else if (name == "--key-file") c->key_file = value;
  else if (name == "--trusted-proxy") c->trusted_proxies.push_back(value);
  else if (name == "--session-ttl") ok = parse_unsigned(value, 1, 365LL * 86400, &c->session_ttl_s);
  else if (name == "--ranking-window") ok = parse_unsigned(value, 1, 365LL * 86400, &c->ranking_window_s);
  else if (name == "--rate-address") ok = zlimit_parse_rate(value, &c->address_rate);
  else if (name == "--rate-session") ok = zlimit_parse_rate(value, &c->session_rate);
  else if (name == "--threads") ok = parse_count(value, 1, 256, &c->threads);
  else if (name == "--max-connections") ok = parse_count(value, 1, 60000, &c->max_connections);
  else if (name == "--max-per-address") ok = parse_count(value, 1, 60000, &c->max_per_address);
  else if (name == "--timeout") ok = parse_count(value, 1, 3600, &c->timeout_s);
  else if (name == "--daily-attempts") ok = parse_count(value, 1, 1000, &c->daily_attempts);
  else if (name == "--daily-grace") ok = parse_unsigned(value, 0, 86400, &c->daily_grace_s);
  else if (name == "--clock-offset") ok = parse_unsigned(value, -3650LL * 86400, 3650LL * 86400, &c->clock_offset_s);
  else {
    *error = "unknown option " + name;
    // An unknown name returns here with its own message, not the bad-value one below.
    return false;
  }
  // e.g. --threads=0 fails the 1 to 256 check and reports "bad value for --threads: 0".
  if (!ok) *error = "bad value for " + name + ": " + value;
  return ok;
}

}  // namespace

zconfig_result zconfig_parse(int argc, char **argv, zconfig *out, std::string *error) {
  int i = 1;
  // admin counts as the sub-command only as the very first argument; anywhere later it is an
  // ordinary word.
  if (i < argc && std::strcmp(argv[i], "admin") == 0) {
    out->admin = true;
    i++;
  }
  for (; i < argc; i++) {
    std::string arg = argv[i];
    // Help returns at once when it is reached as an option word, even if later arguments are
    // wrong, but one taken as a value does not count: "--db --help" sets db to "--help".
    if (arg == "--help" || arg == "-h") return ZCONFIG_HELP;
    // Anything not starting with two dashes, single-dash words included, is a positional word:
    // kept for the admin command and refused otherwise.
    if (arg.rfind("--", 0) != 0) {
      if (!out->admin) {
        *error = "unexpected argument " + arg;
        return ZCONFIG_ERROR;
      }
      out->admin_args.push_back(arg);
      continue;
    }
    std::string value;
    // "--name=value" splits at the first '=', so the value may hold more of them; otherwise the
    // next argument is the value whatever it looks like, and a last option with none is an error.
    std::size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      *error = "missing value for " + arg;
      return ZCONFIG_ERROR;
    }
    if (!take_option(arg, value.c_str(), out, error)) return ZCONFIG_ERROR;
  }
  // This guarantees admin() a first word to check.
  if (out->admin && out->admin_args.empty()) {
    *error = "the admin command needs top [N] or remove NAME";
    return ZCONFIG_ERROR;
  }
  return ZCONFIG_RUN;
}

// An explicit --secret-file wins, and a sqlite: store with a folder puts the secret beside the
// file, e.g. sqlite:/srv/t/scores.db gives /srv/t/tavro-scored.secret. A bare sqlite file name or
// any other store falls back to the working folder.
std::string zconfig_secret_path(const zconfig &config) {
  if (!config.secret_file.empty()) return config.secret_file;
  if (config.db.rfind("sqlite:", 0) == 0) {
    std::string path = config.db.substr(7);
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(0, slash + 1) + "tavro-scored.secret";
  }
  return "tavro-scored.secret";
}

// zconfig_parse only overwrites the options given, so the defaults this text lists must already be
// in the zconfig it fills. The option names and ranges here should match take_option.
const char *zconfig_usage() {
  return "usage: tavro-scored [OPTION...]\n"
         "       tavro-scored admin --db STORE top [N]\n"
         "       tavro-scored admin --db STORE remove NAME\n"
         "\n"
         "The online score service of Tavro: answers the game's score requests on\n"
         "POST /znet/tavro.cgi and GET /healthz.\n"
         "\n"
         "  --listen ADDR:PORT        where to listen (default 127.0.0.1:8642; port 0 picks\n"
         "                            a free port); prints \"listening ADDR:PORT\" once ready\n"
         "  --db STORE                sqlite:PATH (default sqlite:tavro-scores.db) or\n"
         "                            postgresql://USER@HOST:PORT/DATABASE\n"
         "  --secret-file PATH        the token-signing secret (64 hex digits), created with\n"
         "                            mode 0600 when missing (default tavro-scored.secret next\n"
         "                            to the SQLite file, else in the working folder); give\n"
         "                            every instance sharing a database the same file\n"
         "  --key-file PATH           the 16-character body key (default: the built-in key)\n"
         "  --trusted-proxy ADDR      a reverse proxy whose X-Forwarded-For is believed\n"
         "                            (repeatable)\n"
         "  --session-ttl SECONDS     how long a session token lasts (default 86400)\n"
         "  --ranking-window SECONDS  sessions that reported within this time make up the\n"
         "                            current ranking (default 86400)\n"
         "  --rate-address RATE/BURST requests per second and burst per client address\n"
         "                            (default 50/200; 0/1 switches the limit off)\n"
         "  --rate-session RATE/BURST requests per second and burst per session\n"
         "                            (default 5/30)\n"
         "  --threads N               HTTP worker threads, and store connections (default 16)\n"
         "  --max-connections N       open connections at most (default 1024)\n"
         "  --max-per-address N       open connections per client address (default 64)\n"
         "  --timeout SECONDS         idle connection time-out (default 30)\n"
         "  --daily-attempts N        daily challenge attempts per player name and UTC day\n"
         "                            (default 3)\n"
         "  --daily-grace SECONDS     how long after UTC midnight the day before's daily\n"
         "                            tickets are still taken (default 3600)\n"
         "  --clock-offset SECONDS    for tests only: the service's clock runs this far\n"
         "                            ahead of the system's (negative: behind; default 0)\n"
         "  --help                    this text\n";
}

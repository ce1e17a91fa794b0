// zconfig: the service's settings and its command line, for serving and for the admin command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zlimit.h"

struct zconfig {
  std::string listen = "127.0.0.1:8642";
  std::string db = "sqlite:tavro-scores.db";
  std::string secret_file;  // empty: next to the SQLite file, or in the working folder
  std::string key_file;     // empty: the key the build was configured with
  std::vector<std::string> trusted_proxies;
  int64_t session_ttl_s = 86400;
  int64_t ranking_window_s = 86400;
  zlimit_rate address_rate{50, 200};
  zlimit_rate session_rate{5, 30};
  unsigned threads = 16;
  unsigned max_connections = 1024;
  unsigned max_per_address = 64;
  unsigned timeout_s = 30;
  unsigned daily_attempts = 3;   // daily challenge attempts per player name and day
  int64_t daily_grace_s = 3600;  // how long after midnight the day before's tickets are taken
  int64_t clock_offset_s = 0;    // for tests: the service's clock runs this far ahead of the system's
  // The admin command: "top" or "remove" and its arguments.
  bool admin = false;
  std::vector<std::string> admin_args;
};

enum zconfig_result { ZCONFIG_RUN, ZCONFIG_HELP, ZCONFIG_ERROR };

zconfig_result zconfig_parse(int argc, char **argv, zconfig *out, std::string *error);
// The secret file to use: the one given, or the default for the store.
std::string zconfig_secret_path(const zconfig &config);
const char *zconfig_usage();

// tavro-scored: the online score service of Tavro. Serves the game's score requests, or with the
// admin sub-command lists the best scores and removes a player from the store.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zconfig.h"
#include "zstore.h"
#include "zservice.h"

namespace {

// Prints the best rows, 33 unless a count is given. atoi turns a non-number into 0, which the 1 to
// 10000 check refuses with exit code 2.
int admin_top(zstore *store, const std::string *count_text) {
  int rows = 33;
  if (count_text) {
    rows = std::atoi(count_text->c_str());
    if (rows < 1 || rows > 10000) {
      std::fprintf(stderr, "tavro-scored: top needs a count from 1 to 10000\n");
      return 2;
    }
  }
  std::vector<zstore_row> best;
  if (zstore_best(store, rows, &best) != ZSTORE_OK) {
    std::fprintf(stderr, "tavro-scored: the store failed\n");
    return 1;
  }
  // Rank is the row's place in the list, counted from 1; the play time column prints the row's pts
  // field.
  std::printf("rank\tname\tlocation\tscore\tplay time (s)\treports\trefused\n");
  for (std::size_t i = 0; i < best.size(); i++) {
    const zstore_row &r = best[i];
    std::printf("%zu\t%s\t%s\t%lld\t%lld\t%lld\t%lld\n", i + 1, r.name.c_str(), r.location.c_str(),
                (long long)r.score, (long long)r.pts, (long long)r.reports, (long long)r.refused);
  }
  return 0;
}

int admin_remove(zstore *store, const std::string &name) {
  // A negative count means the store failed; otherwise it is how many sessions went, e.g. 1 prints
  // "session", and 0 or 3 print "sessions".
  int64_t removed = zstore_remove(store, name);
  if (removed < 0) {
    std::fprintf(stderr, "tavro-scored: the store failed\n");
    return 1;
  }
  std::printf("removed %lld session%s of %s\n", (long long)removed, removed == 1 ? "" : "s", name.c_str());
  return 0;
}

int admin(const zconfig &config) {
  const std::vector<std::string> &args = config.admin_args;
  // args[0] always exists here, since zconfig_parse refuses admin with no words; top takes an
  // optional count, and remove takes exactly one name.
  bool top = args[0] == "top" && args.size() <= 2;
  bool remove = args[0] == "remove" && args.size() == 2;
  if (!top && !remove) {
    std::fprintf(stderr, "tavro-scored: the admin command needs top [N] or remove NAME\n");
    return 2;
  }
  std::string error;
  zstore *store = zstore_open(config.db, 1, &error);
  if (!store) {
    std::fprintf(stderr, "tavro-scored: %s\n", error.c_str());
    return 1;
  }
  int code = top ? admin_top(store, args.size() == 2 ? &args[1] : nullptr) : admin_remove(store, args[1]);
  // The store is closed on both paths before the command's own exit code is returned.
  zstore_close(store);
  return code;
}

}  // namespace

int main(int argc, char **argv) {
  zconfig config;
  std::string error;
  switch (zconfig_parse(argc, argv, &config, &error)) {
    case ZCONFIG_HELP: std::fputs(zconfig_usage(), stdout); return 0;
    case ZCONFIG_ERROR:
      std::fprintf(stderr, "tavro-scored: %s\n%s", error.c_str(), zconfig_usage());
      return 2;
    case ZCONFIG_RUN: break;
  }
  // Signals are prepared before the split, so both the admin commands and the service run with
  // them.
  zservice_prepare_signals();
  if (config.admin) return admin(config);
  return zservice_run(config);
}

// Writes the seed corpus of scored_daily_fuzz into the folder given: daily games of the rules'
// seeded bot played on the fuzz target's day, as bytes and as their base64url text, and a few
// broken ones.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rules_bot.h"
#include "zdaily_check.h"

namespace {

std::vector<uint8_t> game_bytes(uint64_t seed, uint64_t pace, uint32_t actions, uint32_t hint_every) {
  rules_bot_options o;
  o.seed = seed;
  o.flags = RULES_LOG_DAILY;
  o.day = 20270131;
  o.actions = actions;
  o.pace_seed = pace;
  o.hint_every = hint_every;
  o.bad_every = 9;
  std::vector<uint8_t> bytes;
  rules_log_write(rules_bot_play(o).log, &bytes);
  return bytes;
}

std::string as_bytes(const std::vector<uint8_t> &bytes) { return "\x01" + std::string(bytes.begin(), bytes.end()); }
std::string as_text(const std::vector<uint8_t> &bytes) { return "\x02" + zdaily_base64url(bytes); }

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scored_daily_seeds DIR\n");
    return 2;
  }
  std::vector<uint8_t> whole = game_bytes(0x0123456789abcdefu, 7, 1000, 0);
  std::vector<uint8_t> hints = game_bytes(42, 3, 1000, 5);
  std::vector<uint8_t> left = game_bytes(42, 3, 12, 0);
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(whole.size() / 2));
  std::vector<std::string> seeds = {as_bytes(whole), as_text(whole), as_bytes(hints), as_text(left),
                                    as_bytes(cut), std::string("\x02") + "VFZSUA", std::string("\x02")};
  std::filesystem::create_directories(argv[1]);
  for (std::size_t i = 0; i < seeds.size(); i++) {
    std::ofstream out(std::string(argv[1]) + "/seed-" + std::to_string(i + 1), std::ios::binary);
    out << seeds[i];
    if (!out) return 1;
  }
  return 0;
}

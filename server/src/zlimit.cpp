// zlimit: token buckets in sharded hash maps. Idle buckets (refilled to the full burst) are
// dropped once a shard grows large, so a flood of addresses cannot grow memory without end.
#include "zlimit.h"

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

constexpr std::size_t SHARDS = 16;
constexpr std::size_t SHARD_PRUNE_SIZE = 8192;

struct bucket {
  double tokens;
  int64_t at_ms;
};

struct shard {
  std::mutex lock;
  std::unordered_map<std::string, bucket> buckets;
};

double refilled(const bucket &b, const zlimit_rate &rate, int64_t now_ms) {
  double t = b.tokens + rate.per_second * double(now_ms - b.at_ms) / 1000.0;
  return t > rate.burst ? rate.burst : t;
}

void prune(shard &s, const zlimit_rate &rate, int64_t now_ms) {
  for (auto it = s.buckets.begin(); it != s.buckets.end();) {
    if (refilled(it->second, rate, now_ms) >= rate.burst) it = s.buckets.erase(it);
    else ++it;
  }
}

}  // namespace

struct zlimit_table {
  zlimit_rate rate;
  shard shards[SHARDS];
};

zlimit_table *zlimit_new(zlimit_rate rate) {
  auto *table = new zlimit_table;
  table->rate = rate;
  return table;
}

void zlimit_free(zlimit_table *table) { delete table; }

bool zlimit_take(zlimit_table *table, std::string_view key, int64_t now_ms) {
  if (table->rate.per_second <= 0) return true;
  shard &s = table->shards[std::hash<std::string_view>{}(key) % SHARDS];
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.buckets.size() >= SHARD_PRUNE_SIZE) prune(s, table->rate, now_ms);
  auto [it, added] = s.buckets.try_emplace(std::string(key), bucket{table->rate.burst, now_ms});
  bucket &b = it->second;
  b.tokens = refilled(b, table->rate, now_ms);
  b.at_ms = now_ms;
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

bool zlimit_parse_rate(std::string_view text, zlimit_rate *out) {
  std::string s(text);
  char *end = nullptr;
  double rate = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '/') return false;
  const char *burst_text = end + 1;
  double burst = std::strtod(burst_text, &end);
  if (end == burst_text || *end != '\0' || rate < 0 || burst < 1) return false;
  out->per_second = rate;
  out->burst = burst;
  return true;
}

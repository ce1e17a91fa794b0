// zlimit: token buckets in sharded hash maps, or in the shared store. Idle buckets (refilled to
// the full burst) are dropped once a shard grows large, and from the store once a minute, so a
// flood of addresses cannot grow memory or the store without end.
#include "zlimit.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "zstore.h"

namespace {

constexpr std::size_t SHARDS = 16;
constexpr std::size_t SHARD_PRUNE_SIZE = 8192;
constexpr int64_t STORE_PRUNE_EVERY_MS = 60000;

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
  // Buckets in the store: where, under which prefix, and when idle ones are next dropped.
  zstore *shared = nullptr;
  std::string prefix;
  std::atomic<int64_t> next_prune_ms{0};
};

namespace {

zlimit_verdict take_in_memory(zlimit_table *table, std::string_view key, int64_t now_ms) {
  shard &s = table->shards[std::hash<std::string_view>{}(key) % SHARDS];
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.buckets.size() >= SHARD_PRUNE_SIZE) prune(s, table->rate, now_ms);
  auto [it, added] = s.buckets.try_emplace(std::string(key), bucket{table->rate.burst, now_ms});
  bucket &b = it->second;
  b.tokens = refilled(b, table->rate, now_ms);
  b.at_ms = now_ms;
  if (b.tokens < 1.0) return ZLIMIT_EMPTY;
  b.tokens -= 1.0;
  return ZLIMIT_TAKEN;
}

// One thread a minute, the first to see it due, drops the table's full buckets from the store.
void prune_store_when_due(zlimit_table *table, int64_t now_ms) {
  int64_t due = table->next_prune_ms.load();
  if (now_ms < due || !table->next_prune_ms.compare_exchange_strong(due, now_ms + STORE_PRUNE_EVERY_MS))
    return;
  zstore_prune_tokens(table->shared, table->prefix, table->rate.per_second, table->rate.burst);
}

zlimit_verdict take_in_store(zlimit_table *table, std::string_view key, int64_t now_ms) {
  prune_store_when_due(table, now_ms);
  std::string stored_key = table->prefix;
  stored_key += key;
  bool taken = false;
  if (zstore_take_token(table->shared, stored_key, table->rate.per_second, table->rate.burst, &taken) !=
      ZSTORE_OK)
    return ZLIMIT_FAILED;
  return taken ? ZLIMIT_TAKEN : ZLIMIT_EMPTY;
}

}  // namespace

zlimit_table *zlimit_new(zlimit_rate rate, zstore *shared, std::string_view prefix) {
  auto *table = new zlimit_table;
  table->rate = rate;
  table->shared = shared;
  table->prefix = std::string(prefix) + ":";
  return table;
}

void zlimit_free(zlimit_table *table) { delete table; }

zlimit_verdict zlimit_take(zlimit_table *table, std::string_view key, int64_t now_ms) {
  if (table->rate.per_second <= 0) return ZLIMIT_TAKEN;
  return table->shared ? take_in_store(table, key, now_ms) : take_in_memory(table, key, now_ms);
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

// zlimit: token-bucket rate limits, one bucket per key (a client address or a session), kept in
// memory or, when instances share a PostgreSQL store, in the store so that they hold across all
// instances. Safe to use from every service thread at once.
#pragma once

#include <cstdint>
#include <string_view>

struct zstore;

struct zlimit_rate {
  double per_second = 0;  // refill rate
  double burst = 0;       // bucket size
};

enum zlimit_verdict {
  ZLIMIT_TAKEN,   // a token was taken: go on
  ZLIMIT_EMPTY,   // the bucket is empty: refuse the request
  ZLIMIT_FAILED,  // the shared store failed: nothing is known
};

struct zlimit_table;

// Buckets in memory when shared is null; else in the store shared, under keys that begin with
// the table's prefix (one short word per table, so two tables keep apart in one store).
zlimit_table *zlimit_new(zlimit_rate rate, zstore *shared, std::string_view prefix);
void zlimit_free(zlimit_table *table);
// Takes one token from key's bucket. A rate of 0 never limits. Buckets in memory go by now_ms;
// buckets in the store go by the store's clock, the one clock every instance shares.
zlimit_verdict zlimit_take(zlimit_table *table, std::string_view key, int64_t now_ms);
// "RATE/BURST", for instance "20/60".
bool zlimit_parse_rate(std::string_view text, zlimit_rate *out);

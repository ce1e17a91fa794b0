// zlimit: token-bucket rate limits kept in memory, one bucket per key (a client address or a
// session). Safe to use from every service thread at once.
#pragma once

#include <cstdint>
#include <string_view>

struct zlimit_rate {
  double per_second = 0;  // refill rate
  double burst = 0;       // bucket size
};

struct zlimit_table;

zlimit_table *zlimit_new(zlimit_rate rate);
void zlimit_free(zlimit_table *table);
// Takes one token from key's bucket; false when the bucket is empty. A rate of 0 never limits.
bool zlimit_take(zlimit_table *table, std::string_view key, int64_t now_ms);
// "RATE/BURST", for instance "20/60".
bool zlimit_parse_rate(std::string_view text, zlimit_rate *out);

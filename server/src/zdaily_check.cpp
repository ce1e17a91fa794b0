// zdaily_check: days as UTC dates, the move log's base64url, and a submitted daily game read and
// replayed through the rules core, each refusal with its reason.
#include "zdaily_check.h"

namespace {

constexpr int64_t DAY_MS = 86400000;
constexpr const char *ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t *y, unsigned *m, unsigned *d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

int digit_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

std::string hex16(uint64_t v) {
  static const char *digits = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; i--, v >>= 4) out[size_t(i)] = digits[v & 15];
  return out;
}

const char *refused_action(int rules_code) {
  return rules_code == RULES_ERR_LOCKED ? "action faster than the game allows" : "illegal action";
}

}  // namespace

uint32_t zdaily_day_of(int64_t ms) {
  int64_t days = ms >= 0 ? ms / DAY_MS : -((-ms + DAY_MS - 1) / DAY_MS);
  int64_t y;
  unsigned m, d;
  civil_from_days(days, &y, &m, &d);
  return uint32_t(y * 10000 + m * 100 + d);
}

int64_t zdaily_day_start_ms(uint32_t day) {
  return days_from_civil(day / 10000, day / 100 % 100, day % 100) * DAY_MS;
}

bool zdaily_parse_day(std::string_view text, uint32_t *day) {
  if (text.size() != 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint32_t(c - '0');
  }
  // A real date: it reads back as itself.
  unsigned m = v / 100 % 100, d = v % 100;
  if (v < 19700101 || m < 1 || m > 12 || d < 1 || d > 31 || zdaily_day_of(zdaily_day_start_ms(v)) != v) return false;
  *day = v;
  return true;
}

std::string zdaily_base64url(const std::vector<uint8_t> &bytes) {
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  for (uint8_t b : bytes) {
    bits = (bits << 8) | b;
    held += 8;
    while (held >= 6) {
      held -= 6;
      out += ALPHABET[(bits >> held) & 63];
    }
  }
  if (held > 0) out += ALPHABET[(bits << (6 - held)) & 63];
  return out;
}

bool zdaily_from_base64url(std::string_view text, std::vector<uint8_t> *out) {
  out->clear();
  if (text.size() % 4 == 1) return false;
  uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    int v = digit_of(c);
    if (v < 0) return false;
    bits = (bits << 6) | uint32_t(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out->push_back(uint8_t((bits >> held) & 0xff));
    }
  }
  // The last digit's unused bits are 0 in the one text these bytes have.
  return (bits & ((1u << held) - 1)) == 0;
}

std::string zdaily_read(std::string_view text, uint32_t day, zdaily_game *game) {
  if (!zdaily_from_base64url(text, &game->bytes)) return "bad log: not base64url";
  rules_log_status status = rules_log_read(game->bytes.data(), game->bytes.size(), &game->log);
  if (status.error != RULES_LOG_OK) return "unreadable log: " + rules_log_describe(status);
  const rules_log &log = game->log;
  if (log.rules_version != RULES_VERSION)
    return "rules version " + std::to_string(RULES_VERSION) + " expected: update the game to take part";
  if (!(log.flags & RULES_LOG_DAILY)) return "not a daily game";
  if (log.day != day) return "not today's deal";
  if (log.end_reason != RULES_LOG_END_GAME_OVER) return "game not over";
  return {};
}

std::string zdaily_seed_text(uint64_t seed) { return hex16(seed); }

std::string zdaily_replay(zdaily_game *game, int64_t claimed, int64_t wall_ms) {
  const rules_replay_result &r = game->replay = rules_replay(game->log);
  switch (r.error) {
    case RULES_REPLAY_OK: break;
    case RULES_REPLAY_UNREADABLE: return "unreadable log: " + rules_log_describe(r.read);
    case RULES_REPLAY_VERSION:
      return "rules version " + std::to_string(RULES_VERSION) + " expected: update the game to take part";
    case RULES_REPLAY_REFUSED: return refused_action(r.rules_code);
    case RULES_REPLAY_END_MISMATCH: return "game not over";
    case RULES_REPLAY_SCORE_MISMATCH:
    case RULES_REPLAY_HASH_MISMATCH: return "log does not match its replay";
  }
  if (!r.game_over) return "game not over";
  if (r.score != claimed) return "score does not match the replay";
  if (int64_t(r.play_ms) > wall_ms + ZDAILY_CLOCK_SLACK_MS) return "play time longer than the wall clock";
  return {};
}

// ztoken: session tokens. A token is a random session id and the time it was issued, signed with
// the service's secret (HMAC-SHA-512-256), written in base64url so url encoding leaves it alone.
// The secret lives in a file the service creates with mode 0600 when it is missing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t ZTOKEN_SECRET_SIZE = 32;

struct ztoken_secret {
  unsigned char bytes[ZTOKEN_SECRET_SIZE];
};

enum ztoken_check { ZTOKEN_OK, ZTOKEN_MALFORMED, ZTOKEN_FORGED, ZTOKEN_EXPIRED };

// Once per process, before any other call; false when the crypto library cannot start.
bool ztoken_init();
// Reads the secret (64 hex digits) from path, or creates the file with a new random one.
bool ztoken_load_secret(const std::string &path, ztoken_secret *out, std::string *error);
// A new random session id: 32 lower-case hex digits.
std::string ztoken_new_id();
std::string ztoken_issue(const ztoken_secret &secret, std::string_view id, int64_t issued_ms);
// Checks the signature and the age (ttl_ms after issue it is expired); on success the session id.
ztoken_check ztoken_verify(const ztoken_secret &secret, std::string_view token, int64_t now_ms,
                           int64_t ttl_ms, std::string *id);

// A daily attempt's ticket: the attempt id and the session id (32 hex digits each), the day
// (YYYYMMDD) and the issue time, signed like a token. Its length keeps it apart from a token.
struct ztoken_ticket {
  std::string attempt, session;
  uint32_t day = 0;
  int64_t issued_ms = 0;
};
std::string ztoken_issue_ticket(const ztoken_secret &secret, const ztoken_ticket &ticket);
// ZTOKEN_OK with the ticket read, ZTOKEN_MALFORMED or ZTOKEN_FORGED (never ZTOKEN_EXPIRED).
ztoken_check ztoken_verify_ticket(const ztoken_secret &secret, std::string_view text, ztoken_ticket *out);
// The first 8 bytes of the HMAC of message under the secret, as 16 lower-case hex digits.
std::string ztoken_derive(const ztoken_secret &secret, std::string_view message);

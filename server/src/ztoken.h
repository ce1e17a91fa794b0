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

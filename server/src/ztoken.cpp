// ztoken: signing and checking session tokens with libsodium, and the secret file behind them.
#include "ztoken.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zlog.h"

namespace {

// A session id is 16 random bytes; outside the token it is written as 32 hex digits.
constexpr std::size_t ID_SIZE = 16;
// The issue time in milliseconds, stored big-endian by put_time.
constexpr std::size_t TIME_SIZE = 8;
constexpr std::size_t SIGNED_SIZE = ID_SIZE + TIME_SIZE;
// A token holds the id, the time, and then the crypto_auth tag over the first SIGNED_SIZE bytes:
// 16 + 8 + 32 = 56 bytes.
constexpr std::size_t TOKEN_SIZE = SIGNED_SIZE + crypto_auth_BYTES;
static_assert(crypto_auth_KEYBYTES == ZTOKEN_SECRET_SIZE);
// A ticket: attempt id, session id, day (4 bytes), issue time (8 bytes), then the signature.
constexpr std::size_t TICKET_SIGNED_SIZE = 2 * ID_SIZE + 4 + TIME_SIZE;
// 16 + 16 + 4 + 8 = 44 signed bytes plus the 32-byte tag gives 76 bytes, against 56 for a token.
constexpr std::size_t TICKET_SIZE = TICKET_SIGNED_SIZE + crypto_auth_BYTES;
static_assert(TICKET_SIZE != TOKEN_SIZE);

// Appends the whole file to text. It returns true only when reading stopped at end of file (n ==
// 0), and false when the open or a read fails.
bool read_file(const std::string &path, std::string *text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text->append(buf, size_t(n));
  struct stat st {};
  // 077 masks the group and other permission bits. If any is set, a warning is logged but the
  // secret is still used.
  if (fstat(fd, &st) == 0 && (st.st_mode & 077))
    zlog_line("warning: the secret file %s can be read by others (mode %03o)", path.c_str(),
              unsigned(st.st_mode & 0777));
  close(fd);
  return n == 0;
}

bool parse_secret(std::string text, ztoken_secret *out) {
  // Trailing newlines, carriage returns and spaces are removed so a file ending in a line break
  // still parses. Leading whitespace is not removed.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  size_t len = 0;
  if (text.size() != 2 * ZTOKEN_SECRET_SIZE) return false;
  if (sodium_hex2bin(out->bytes, sizeof out->bytes, text.data(), text.size(), nullptr, &len, nullptr) != 0)
    return false;
  // len == 32 confirms that all 64 digits were decoded.
  return len == ZTOKEN_SECRET_SIZE;
}

// Writes a new secret; false with errno EEXIST when another process made the file first.
bool create_secret(const std::string &path, ztoken_secret *out) {
  // O_EXCL makes creation fail with EEXIST when the file already exists, so two starting processes
  // cannot both write a secret. Mode 0600 is further reduced by the umask.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  randombytes_buf(out->bytes, sizeof out->bytes);
  char hex[2 * ZTOKEN_SECRET_SIZE + 2];
  // Writes 64 digits plus a terminator into 66 bytes, leaving room to overwrite the terminator
  // with a newline.
  sodium_bin2hex(hex, sizeof hex, out->bytes, sizeof out->bytes);
  std::size_t len = std::strlen(hex);
  hex[len++] = '\n';
  // fsync runs before success is reported, so the secret written is the one later starts read
  // back.
  bool ok = write(fd, hex, len) == ssize_t(len) && fsync(fd) == 0;
  sodium_memzero(hex, sizeof hex);
  close(fd);
  // A partly written file is removed, so the next start creates a fresh one instead of failing to
  // parse it.
  if (!ok) unlink(path.c_str());
  return ok;
}

void put_time(unsigned char *p, int64_t ms) {
  // Big-endian: p[0] gets the highest byte. Example: 258 gives 00 00 00 00 00 00 01 02.
  for (int i = 7; i >= 0; i--, ms >>= 8) p[i] = static_cast<unsigned char>(ms & 0xff);
}

int64_t get_time(const unsigned char *p) {
  uint64_t v = 0;
  // Inverse of put_time. Building the value as unsigned avoids shifting a signed value.
  for (int i = 0; i < 8; i++) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}

// Accepts exactly 32 hex digits giving 16 bytes; a shorter id is refused.
bool id_bytes(std::string_view hex, unsigned char *out) {
  size_t len = 0;
  return hex.size() == 2 * ID_SIZE &&
         sodium_hex2bin(out, ID_SIZE, hex.data(), hex.size(), nullptr, &len, nullptr) == 0 && len == ID_SIZE;
}

std::string id_hex(const unsigned char *bytes) {
  char hex[2 * ID_SIZE + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, ID_SIZE);
  return hex;
}

template <std::size_t N>
std::string base64url(const unsigned char (&raw)[N]) {
  // libsodium's macro sizes the buffer for N bytes plus the terminating zero at which the returned
  // string stops.
  char text[sodium_base64_ENCODED_LEN(N, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, raw, N, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return text;
}

// Reads exactly N bytes of base64url without padding.
template <std::size_t N>
bool from_base64url(std::string_view text, unsigned char (&raw)[N]) {
  size_t len = 0;
  const char *end = nullptr;
  // Rejects text longer than 2*N characters, a decode giving other than N bytes, and characters
  // left unread at the end.
  return text.size() <= 2 * N &&
         sodium_base642bin(raw, N, text.data(), text.size(), nullptr, &len, &end,
                           sodium_base64_VARIANT_URLSAFE_NO_PADDING) == 0 &&
         len == N && end == text.data() + text.size();
}

}  // namespace

bool ztoken_init() { return sodium_init() >= 0; }

bool ztoken_load_secret(const std::string &path, ztoken_secret *out, std::string *error) {
  // Two rounds: a missing file is created, and if creation loses a race with EEXIST, the second
  // round reads the file the other process wrote. Any other errno ends the loop.
  for (int attempt = 0; attempt < 2; attempt++) {
    std::string text;
    if (read_file(path, &text)) {
      if (parse_secret(text, out)) return true;
      *error = "the secret file " + path + " does not hold 64 hex digits";
      return false;
    }
    if (errno != ENOENT) break;
    if (create_secret(path, out)) {
      zlog_line("created a new token secret in %s", path.c_str());
      return true;
    }
    if (errno != EEXIST) break;
  }
  *error = "cannot read or create the secret file " + path + ": " + std::strerror(errno);
  return false;
}

std::string ztoken_new_id() {
  unsigned char id[ID_SIZE];
  randombytes_buf(id, sizeof id);
  char hex[2 * ID_SIZE + 1];
  sodium_bin2hex(hex, sizeof hex, id, sizeof id);
  return hex;
}

std::string ztoken_issue(const ztoken_secret &secret, std::string_view id, int64_t issued_ms) {
  unsigned char raw[TOKEN_SIZE] = {};
  size_t len = 0;
  // An id that does not decode to exactly 16 bytes gives an empty token.
  if (sodium_hex2bin(raw, ID_SIZE, id.data(), id.size(), nullptr, &len, nullptr) != 0 || len != ID_SIZE)
    return {};
  put_time(raw + ID_SIZE, issued_ms);
  crypto_auth(raw + SIGNED_SIZE, raw, SIGNED_SIZE, secret.bytes);
  char text[sodium_base64_ENCODED_LEN(TOKEN_SIZE, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return text;
}

ztoken_check ztoken_verify(const ztoken_secret &secret, std::string_view token, int64_t now_ms,
                           int64_t ttl_ms, std::string *id) {
  unsigned char raw[TOKEN_SIZE];
  size_t len = 0;
  const char *end = nullptr;
  // Checks run in the order shape, signature, age, so a token with a bad signature is reported as
  // forged even when it is also old.
  if (token.size() > 2 * TOKEN_SIZE) return ZTOKEN_MALFORMED;
  if (sodium_base642bin(raw, sizeof raw, token.data(), token.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      len != TOKEN_SIZE || end != token.data() + token.size())
    return ZTOKEN_MALFORMED;
  if (crypto_auth_verify(raw + SIGNED_SIZE, raw, SIGNED_SIZE, secret.bytes) != 0) return ZTOKEN_FORGED;
  int64_t issued = get_time(raw + ID_SIZE);
  // Expiry includes the limit: issued at 1000 with ttl 500, now 1499 passes and 1500 fails. An
  // issue time after now_ms gives a negative age.
  if (now_ms - issued >= ttl_ms) return ZTOKEN_EXPIRED;
  char hex[2 * ID_SIZE + 1];
  // The id is returned as lower-case hex built from the signed bytes, not from the caller's text.
  sodium_bin2hex(hex, sizeof hex, raw, ID_SIZE);
  *id = hex;
  return ZTOKEN_OK;
}

std::string ztoken_issue_ticket(const ztoken_secret &secret, const ztoken_ticket &ticket) {
  unsigned char raw[TICKET_SIZE] = {};
  if (!id_bytes(ticket.attempt, raw) || !id_bytes(ticket.session, raw + ID_SIZE)) return {};
  // The day goes in big-endian across 4 bytes. Example: 0x01020304 becomes 01 02 03 04.
  for (int i = 0; i < 4; i++) raw[2 * ID_SIZE + i] = static_cast<unsigned char>(ticket.day >> (24 - 8 * i));
  put_time(raw + 2 * ID_SIZE + 4, ticket.issued_ms);
  crypto_auth(raw + TICKET_SIGNED_SIZE, raw, TICKET_SIGNED_SIZE, secret.bytes);
  return base64url(raw);
}

ztoken_check ztoken_verify_ticket(const ztoken_secret &secret, std::string_view text, ztoken_ticket *out) {
  unsigned char raw[TICKET_SIZE];
  // No age check happens here, unlike in ztoken_verify.
  if (!from_base64url(text, raw)) return ZTOKEN_MALFORMED;
  if (crypto_auth_verify(raw + TICKET_SIGNED_SIZE, raw, TICKET_SIGNED_SIZE, secret.bytes) != 0) return ZTOKEN_FORGED;
  out->attempt = id_hex(raw);
  out->session = id_hex(raw + ID_SIZE);
  out->day = 0;
  for (int i = 0; i < 4; i++) out->day = (out->day << 8) | raw[2 * ID_SIZE + i];
  out->issued_ms = get_time(raw + 2 * ID_SIZE + 4);
  return ZTOKEN_OK;
}

std::string ztoken_derive(const ztoken_secret &secret, std::string_view message) {
  unsigned char mac[crypto_auth_BYTES];
  crypto_auth(mac, reinterpret_cast<const unsigned char *>(message.data()), message.size(), secret.bytes);
  // 8 bytes of the MAC give 16 hex digits plus the terminator.
  char hex[17];
  sodium_bin2hex(hex, sizeof hex, mac, 8);
  return hex;
}

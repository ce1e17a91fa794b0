// Fuzz target of the daily challenge's submission check: the move log as DR takes it, decoded from
// base64url, read and replayed through the rules core exactly as the service does. The first byte
// chooses the input's form: even, the rest is the field's text; odd, the rest is the log's bytes,
// sent as their text (so the fuzzer reaches the reader and the replay directly). A text that
// decodes is the one text of its bytes, and a game that holds up writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zdaily_check.h"

// The day the seeds' games were played on.
constexpr uint32_t FUZZ_DAY = 20270131;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  std::string text;
  if (data[0] & 1) text = zdaily_base64url(std::vector<uint8_t>(data + 1, data + size));
  else text.assign(reinterpret_cast<const char *>(data + 1), size - 1);
  zdaily_game game;
  std::string reason = zdaily_read(text, FUZZ_DAY, &game);
  if (reason == "bad log: not base64url") return 0;
  if (zdaily_base64url(game.bytes) != text) __builtin_trap();
  if (!reason.empty()) return 0;
  reason = zdaily_replay(&game, game.log.score, INT64_MAX / 4);
  if (!reason.empty()) return 0;
  if (!game.replay.game_over || game.replay.score != game.log.score) __builtin_trap();
  std::vector<uint8_t> again;
  if (!rules_log_write(game.log, &again) || again != game.bytes) __builtin_trap();
  return 0;
}

// Tests of what the daily challenge checks without the service: days as UTC dates, the log's
// base64url, the signed attempt ticket, and a submitted game's reading and replay.
#include <gtest/gtest.h>

#include "rules_bot.h"
#include "zdaily_check.h"
#include "ztoken.h"

namespace {

// Checks day numbers at UTC midnight and across the leap day: the last millisecond of 2028-02-29
// (start plus 86399999) stays on that day, and one millisecond later falls on 2028-03-01.
TEST(DailyCheck, DaysAreRealUtcDates) {
  // 2027-01-31 00:00:00 UTC and the millisecond before it.
  const int64_t jan31 = 1801353600000;
  EXPECT_EQ(zdaily_day_of(jan31), 20270131u);
  EXPECT_EQ(zdaily_day_of(jan31 - 1), 20270130u);
  EXPECT_EQ(zdaily_day_start_ms(20270131), jan31);
  EXPECT_EQ(zdaily_day_of(zdaily_day_start_ms(20280229) + 86399999), 20280229u);
  EXPECT_EQ(zdaily_day_of(zdaily_day_start_ms(20280229) + 86400000), 20280301u);

  // Covers the leap rules (2000 has a February 29, 2100 does not), months and days out of range,
  // wrong lengths, separators, the empty text and a day before 1970.
  struct {
    const char *text;
    bool real;
  } cases[] = {{"20270131", true}, {"20280229", true}, {"20000229", true},  {"19700101", true},
               {"20270229", false}, {"21000229", false}, {"20271301", false}, {"20270100", false},
               {"20270132", false}, {"20270431", false}, {"2027013", false},  {"202701311", false},
               {"2027-131", false}, {"", false},         {"19691231", false}};
  for (const auto &c : cases) {
    uint32_t day = 0;
    EXPECT_EQ(zdaily_parse_day(c.text, &day), c.real) << c.text;
    if (c.real) {
      // A real day parses to the number whose decimal text is the input, so "20270131" gives
      // 20270131.
      EXPECT_EQ(std::to_string(day), c.text);
    }
  }
}

TEST(DailyCheck, Base64urlHasOneTextForEveryBytes) {
  std::vector<uint8_t> bytes;
  // Lengths 0 to 299 cover every remainder modulo 3, so every kind of final group is
  // round-tripped; each pushed byte is n * 37 + 11 truncated to 8 bits.
  for (int n = 0; n < 300; n++) {
    std::string text = zdaily_base64url(bytes);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    std::vector<uint8_t> back;
    ASSERT_TRUE(zdaily_from_base64url(text, &back)) << text;
    EXPECT_EQ(back, bytes);
    bytes.push_back(uint8_t(n * 37 + 11));
  }
  // Shows the "-" and "_" letters of the url alphabet and that no padding is written.
  EXPECT_EQ(zdaily_base64url({0xfb, 0xff}), "-_8");
  std::vector<uint8_t> out;
  // Refused: lengths that leave one character over, last characters whose unused bits are not
  // zero, any padding, the "+" and "/" letters, and white space inside the text.
  for (const char *bad : {"QR", "QUJ", "A", "QUJDR", "QQ==", "QQ=", "+/8", "QU JD", "QU\nJD"})
    EXPECT_FALSE(zdaily_from_base64url(bad, &out)) << bad;
}

TEST(DailyCheck, ATicketReadsBackOnlyUnderItsSecretAndIsNeverAToken) {
  ASSERT_TRUE(ztoken_init());
  ztoken_secret secret{}, other{};
  for (std::size_t i = 0; i < ZTOKEN_SECRET_SIZE; i++) {
    secret.bytes[i] = uint8_t(i);
    other.bytes[i] = uint8_t(i + 1);
  }
  ztoken_ticket ticket{"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100", 20270131,
                       1801267200123};
  std::string text = ztoken_issue_ticket(secret, ticket);
  // A ticket's text always has this length here, so one character added or dropped below reads as
  // malformed, not forged.
  EXPECT_EQ(text.size(), 102u);
  ztoken_ticket back;
  ASSERT_EQ(ztoken_verify_ticket(secret, text, &back), ZTOKEN_OK);
  EXPECT_EQ(back.attempt, ticket.attempt);
  EXPECT_EQ(back.session, ticket.session);
  EXPECT_EQ(back.day, ticket.day);
  EXPECT_EQ(back.issued_ms, ticket.issued_ms);

  EXPECT_EQ(ztoken_verify_ticket(other, text, &back), ZTOKEN_FORGED);
  std::string edited = text;
  // Changing one character keeps the length but breaks the signature.
  edited[50] = edited[50] == 'A' ? 'B' : 'A';
  EXPECT_EQ(ztoken_verify_ticket(secret, edited, &back), ZTOKEN_FORGED);
  EXPECT_EQ(ztoken_verify_ticket(secret, text + "A", &back), ZTOKEN_MALFORMED);
  EXPECT_EQ(ztoken_verify_ticket(secret, text.substr(1), &back), ZTOKEN_MALFORMED);
  std::string id;
  // Tickets and session tokens are checked in both directions, so neither verifier accepts the
  // other's text.
  EXPECT_EQ(ztoken_verify(secret, text, 1801267200124, 86400000, &id), ZTOKEN_MALFORMED);
  std::string token = ztoken_issue(secret, ticket.session, 1801267200123);
  EXPECT_EQ(ztoken_verify_ticket(secret, token, &back), ZTOKEN_MALFORMED);
  EXPECT_NE(ztoken_derive(secret, "tavro daily 20270131"), ztoken_derive(secret, "tavro daily 20270201"));
  EXPECT_NE(ztoken_derive(secret, "tavro daily 20270131"), ztoken_derive(other, "tavro daily 20270131"));
}

TEST(DailyCheck, AGameHoldsUpOnlyWithItsScoreAndWithinTheClock) {
  rules_bot_options o;
  o.seed = 0x0123456789abcdefu;
  o.flags = RULES_LOG_DAILY;
  o.day = 20270131;
  o.actions = 1000;
  o.hint_every = 6;
  rules_log log = rules_bot_play(o).log;
  ASSERT_EQ(log.end_reason, RULES_LOG_END_GAME_OVER);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(rules_log_write(log, &bytes));
  const std::string text = zdaily_base64url(bytes);

  zdaily_game game;
  ASSERT_EQ(zdaily_read(text, 20270131, &game), "");
  EXPECT_EQ(zdaily_read(text, 20270201, &game), "not today's deal");
  ASSERT_EQ(zdaily_read(text, 20270131, &game), "");
  // Play time is every action's gap plus the gap after the last action.
  const int64_t play_ms = game.log.end_dt_ms + [&] {
    int64_t t = 0;
    for (const rules_log_action &a : game.log.actions) t += a.dt_ms;
    return t;
  }();
  // The clock bound is inclusive: a wall clock of exactly play time minus ZDAILY_CLOCK_SLACK_MS
  // passes, and one millisecond less is refused.
  EXPECT_EQ(zdaily_replay(&game, log.score, play_ms - ZDAILY_CLOCK_SLACK_MS), "");
  EXPECT_EQ(game.replay.play_ms, play_ms);
  EXPECT_EQ(zdaily_replay(&game, log.score, play_ms - ZDAILY_CLOCK_SLACK_MS - 1), "play time longer than the wall clock");
  EXPECT_EQ(zdaily_replay(&game, log.score - 1, play_ms), "score does not match the replay");
}

}  // namespace

// Tests of the daily challenge through the real tavro-scored on loopback, with the store this
// program was built for: the day's deal handed out alike across attempts and restarts, attempts
// running out, a game played by the rules' seeded bot ranked, shown and watched back, and a table
// of forged and broken submissions each refused with its reason while nothing of them is stored.
// Time is moved with --clock-offset: a second instance on the same store runs its clock ahead, as
// if the game had been played meanwhile.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <thread>

#include "rules_bot.h"
#include "scored_fixture.h"
#include "zdaily_check.h"

namespace {

constexpr zstore_kind KIND = TAVRO_TEST_STORE;
// How far ahead the "later" instance's clock runs: longer than any game the bot plays.
constexpr int64_t LATER_S = 900;
// The deal the games are played on, stored as the day's before any attempt (a stored seed wins), so
// the bot's games are the same every day: a whole game of 40 twists.
constexpr uint64_t DEAL = 0x0123456789abcdefu;

// A daily game of the seeded bot: 40 twists, then over.
rules_log bot_game(uint64_t seed, uint32_t day, uint64_t pace = 7, uint32_t actions = 1000) {
  rules_bot_options o;
  o.seed = seed;
  o.flags = RULES_LOG_DAILY;
  o.day = day;
  o.actions = actions;
  o.pace_seed = pace;
  return rules_bot_play(o).log;
}

std::string text_of(const rules_log &log) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(rules_log_write(log, &bytes));
  return zdaily_base64url(bytes);
}

uint32_t play_ms_of(const rules_log &log) {
  uint32_t t = log.end_dt_ms;
  for (const rules_log_action &a : log.actions) t += a.dt_ms;
  return t;
}

class Daily : public zkit_fixture {
 protected:
  Daily() : zkit_fixture(KIND) {}

  // An instance whose clock runs offset_s seconds ahead of the system's.
  zkit_service &start(int64_t offset_s = 0) {
    return start_instance({"--clock-offset", std::to_string(offset_s), "--session-ttl", "604800", "--rate-session", "0/1"});
  }

  // Stores DEAL as the seed of the day of a clock offset_s seconds ahead of the system's.
  void pin_deal(int64_t offset_s = 0) {
    uint32_t day = zdaily_day_of((int64_t(std::time(nullptr)) + offset_s) * 1000);
    ASSERT_TRUE(zkit_store_exec(KIND, store_url,
                                "INSERT INTO daily_days (day, seed, created_at) VALUES (" + std::to_string(day) +
                                    ", '" + zdaily_seed_text(DEAL) + "', 0)"));
  }

  zkit_answer send(const zkit_service &s, const zwire_form &form) { return zkit_command(s.url, form, key); }

  std::string hello(const zkit_service &s, const std::string &name) {
    zkit_answer a = send(s, {{"C", "H"}, {"pn", name}, {"pl", "Mars"}});
    EXPECT_EQ(a.status, 200) << a.fields["znet_error"];
    return a.fields["T"];
  }

  zkit_answer start_attempt(const zkit_service &s, const std::string &token) {
    return send(s, {{"C", "DS"}, {"T", token}});
  }

  zkit_answer submit(const zkit_service &s, const std::string &token, const std::string &ticket, int64_t score,
                     const std::string &log) {
    return send(s, {{"C", "DR"}, {"T", token}, {"dtk", ticket}, {"pcs", std::to_string(score)}, {"rl", log}});
  }

  zkit_answer table(const zkit_service &s, const std::string &token, const std::string &day) {
    return send(s, {{"C", "DT"}, {"T", token}, {"dd", day}});
  }

  zstore_totals totals() {
    std::string error;
    zstore_totals t;
    zstore *store = zstore_open(store_url, 1, &error);
    EXPECT_TRUE(store) << error;
    if (store) {
      EXPECT_EQ(zstore_count(store, &t), ZSTORE_OK);
      zstore_close(store);
    }
    return t;
  }

};

TEST_F(Daily, EveryAttemptAndEveryRunGetsTheDaysDealUntilTheAttemptsRunOut) {
  zkit_service &first = start();
  std::string alice = hello(first, "Alice");
  zkit_answer one = start_attempt(first, alice);
  ASSERT_EQ(one.status, 200) << one.fields["znet_error"];
  zkit_answer two = start_attempt(first, alice);
  ASSERT_EQ(two.status, 200) << two.fields["znet_error"];
  EXPECT_EQ(one.fields["dd"].size(), 8u);
  EXPECT_EQ(one.fields["dsd"].size(), 16u);
  EXPECT_EQ(one.fields["dsd"].find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(one.fields["drv"], std::to_string(RULES_VERSION));
  EXPECT_EQ(one.fields["dal"], "2");
  EXPECT_EQ(two.fields["dal"], "1");
  EXPECT_EQ(two.fields["dsd"], one.fields["dsd"]);
  EXPECT_EQ(two.fields["dd"], one.fields["dd"]);
  EXPECT_NE(two.fields["dtk"], one.fields["dtk"]);
  EXPECT_EQ(one.fields.count("T"), 0u);

  // After a restart on the same store the deal is the same, and the attempts are still counted,
  // whichever session of the name asks.
  EXPECT_EQ(zkit_stop(&first, SIGTERM), 0);
  zkit_service &again = start();
  std::string alice_again = hello(again, "Alice");
  zkit_answer three = start_attempt(again, alice_again);
  ASSERT_EQ(three.status, 200) << three.fields["znet_error"];
  EXPECT_EQ(three.fields["dsd"], one.fields["dsd"]);
  EXPECT_EQ(three.fields["dal"], "0");
  zkit_answer four = start_attempt(again, alice);
  EXPECT_EQ(four.status, 400);
  EXPECT_EQ(four.fields["znet_error"], "no attempts left today");
  EXPECT_EQ(four.fields.count("dtk"), 0u);

  zkit_answer bob = start_attempt(again, hello(again, "Bob"));
  ASSERT_EQ(bob.status, 200);
  EXPECT_EQ(bob.fields["dsd"], one.fields["dsd"]);
  EXPECT_EQ(bob.fields["dal"], "2");

  // An ended session starts no attempt; a forged token is refused as for any command.
  EXPECT_EQ(send(again, {{"C", "B"}, {"T", alice_again}}).status, 200);
  zkit_answer ended = start_attempt(again, alice_again);
  EXPECT_EQ(ended.status, 401);
  EXPECT_EQ(ended.fields["znet_error"], "session ended");
  EXPECT_EQ(start_attempt(again, alice_again + "x").status, 401);
}

TEST_F(Daily, AReplayedGameIsRankedShownAndWatchedBack) {
  zkit_service &now = start();
  zkit_service &later = start(LATER_S);
  pin_deal();
  std::string alice = hello(now, "Alice"), bob = hello(now, "Bob");
  zkit_answer a = start_attempt(now, alice);
  zkit_answer b = start_attempt(now, bob);
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(b.status, 200);
  const std::string day = a.fields["dd"];
  uint64_t seed = std::stoull(a.fields["dsd"], nullptr, 16);
  ASSERT_EQ(seed, DEAL);

  rules_log alice_game = bot_game(seed, uint32_t(std::stoul(day)), 7);
  rules_log bob_game = bot_game(seed, uint32_t(std::stoul(day)), 11);
  ASSERT_EQ(alice_game.end_reason, RULES_LOG_END_GAME_OVER);
  ASSERT_LT(play_ms_of(alice_game), (LATER_S - 60) * 1000);
  ASSERT_LT(play_ms_of(bob_game), (LATER_S - 60) * 1000);
  ASSERT_NE(alice_game.score, bob_game.score) << "the two paces should give two scores";
  const rules_log &better = alice_game.score > bob_game.score ? alice_game : bob_game;
  const rules_log &worse = alice_game.score > bob_game.score ? bob_game : alice_game;
  std::string better_name = &better == &alice_game ? "Alice" : "Bob";
  std::string worse_name = &better == &alice_game ? "Bob" : "Alice";

  zkit_answer ranked = submit(later, alice, a.fields["dtk"], alice_game.score, text_of(alice_game));
  ASSERT_EQ(ranked.status, 200) << ranked.fields["znet_error"];
  EXPECT_EQ(ranked.fields["dd"], day);
  EXPECT_EQ(ranked.fields["pcs"], std::to_string(alice_game.score));
  EXPECT_EQ(ranked.fields["dbs"], std::to_string(alice_game.score));
  EXPECT_EQ(ranked.fields["pr"], "1");
  ASSERT_EQ(submit(later, bob, b.fields["dtk"], bob_game.score, text_of(bob_game)).status, 200);

  zkit_answer shown = table(later, alice, day);
  ASSERT_EQ(shown.status, 200) << shown.fields["znet_error"];
  EXPECT_EQ(shown.fields["dd"], day);
  EXPECT_EQ(shown.fields["pn"], "2," + better_name + "," + worse_name);
  EXPECT_EQ(shown.fields["pcs"], "2," + std::to_string(better.score) + "," + std::to_string(worse.score));
  EXPECT_EQ(shown.fields["pr"], "2,1,2");
  EXPECT_EQ(shown.fields["pl"], "2,Mars,Mars");
  EXPECT_EQ(shown.fields["cpr"], better_name == "Alice" ? "0" : "1");
  EXPECT_EQ(shown.fields["pbn"], shown.fields["pn"]);
  EXPECT_EQ(shown.fields["pbs"], shown.fields["pcs"]);
  EXPECT_EQ(shown.fields["pbl"], "2,Mars,Mars");
  EXPECT_EQ(shown.fields["dbs"], std::to_string(alice_game.score));
  EXPECT_EQ(shown.fields["dal"], "2");
  int64_t next = std::stoll(shown.fields["dnx"]);
  EXPECT_GT(next, 0);
  EXPECT_LE(next, 86400);

  // Another day's ranking is empty; a player with no game there has no best and no cpr.
  zkit_answer other_day = table(later, alice, "20200101");
  ASSERT_EQ(other_day.status, 200);
  EXPECT_EQ(other_day.fields["pn"], "0");
  EXPECT_EQ(other_day.fields["pbn"], "0");
  EXPECT_EQ(other_day.fields.count("cpr"), 0u);
  EXPECT_EQ(other_day.fields.count("dbs"), 0u);
  EXPECT_EQ(table(later, alice, "20270230").fields["znet_error"], "bad day: YYYYMMDD");

  zkit_answer top = send(now, {{"C", "DW"}, {"T", bob}, {"dd", day}, {"pr", "1"}});
  ASSERT_EQ(top.status, 200) << top.fields["znet_error"];
  EXPECT_EQ(top.fields["rl"], text_of(better));
  EXPECT_EQ(top.fields["pn"], better_name);
  EXPECT_EQ(top.fields["pcs"], std::to_string(better.score));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(zdaily_from_base64url(top.fields["rl"], &bytes));
  EXPECT_EQ(rules_replay_bytes(bytes.data(), bytes.size()).error, RULES_REPLAY_OK);
  EXPECT_EQ(send(now, {{"C", "DW"}, {"T", bob}, {"dd", day}, {"pr", "2"}}).fields["pn"], worse_name);
  zkit_answer none = send(now, {{"C", "DW"}, {"T", bob}, {"dd", day}, {"pr", "3"}});
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.fields["znet_error"], "no such game");
  EXPECT_EQ(send(now, {{"C", "DW"}, {"T", bob}, {"dd", day}, {"pr", "0"}}).fields["znet_error"], "bad rank");

  // A weaker second game of the better player does not replace the name's best.
  const std::string &better_token = better_name == "Alice" ? alice : bob;
  zkit_answer second = start_attempt(now, better_token);
  ASSERT_EQ(second.status, 200);
  ASSERT_EQ(second.fields["dal"], "1");
  rules_log weak = worse;
  ASSERT_EQ(submit(later, better_token, second.fields["dtk"], weak.score, text_of(weak)).status, 200);
  zkit_answer after = table(later, better_token, day);
  EXPECT_EQ(after.fields["pcs"], "2," + std::to_string(better.score) + "," + std::to_string(worse.score));
  EXPECT_EQ(after.fields["dal"], "1");

  // Removing a player removes their daily games with their sessions.
  std::string command = zkit_program() + " admin --db '" + store_url + "' remove " + better_name + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string &worse_token = better_name == "Alice" ? bob : alice;
  EXPECT_EQ(table(later, worse_token, day).fields["pn"], "1," + worse_name);
}

TEST_F(Daily, ANamesBestOfTheDayIsItsFirstHighestGameAndAStoreWithoutTheTableGetsItFilled) {
  zkit_service &now = start();
  zkit_service &later = start(LATER_S);
  pin_deal();
  std::string alice = hello(now, "Alice"), bob = hello(now, "Bob");
  std::vector<zkit_answer> alice_starts, bob_starts;
  for (int i = 0; i < 3; i++) {
    alice_starts.push_back(start_attempt(now, alice));
    bob_starts.push_back(start_attempt(now, bob));
    ASSERT_EQ(alice_starts.back().status, 200);
    ASSERT_EQ(bob_starts.back().status, 200);
  }
  const std::string day = alice_starts[0].fields["dd"];
  const uint32_t day_number = uint32_t(std::stoul(day));
  rules_log one = bot_game(DEAL, day_number, 7), other = bot_game(DEAL, day_number, 11);
  ASSERT_NE(one.score, other.score) << "the two paces should give two scores";
  const rules_log &high = one.score > other.score ? one : other;
  const rules_log &low = one.score > other.score ? other : one;
  const std::string high_score = std::to_string(high.score), low_score = std::to_string(low.score);
  // Each game verified a few milliseconds after the one before, so the verification times differ.
  auto ranked = [&](const std::string &token, const zkit_answer &attempt, const rules_log &game) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    zkit_answer a = submit(later, token, attempt.fields.at("dtk"), game.score, text_of(game));
    EXPECT_EQ(a.status, 200) << a.fields["znet_error"];
    return a.fields["pr"];
  };

  // Alice and Bob tie on the low score: Alice's game came first and stays ahead, also when her
  // second game ties again; Bob's higher game puts him first; Alice's equal one keeps her second.
  EXPECT_EQ(ranked(alice, alice_starts[0], low), "1");
  EXPECT_EQ(ranked(bob, bob_starts[0], low), "2");
  EXPECT_EQ(ranked(alice, alice_starts[1], low), "1");
  EXPECT_EQ(table(later, bob, day).fields["pn"], "2,Alice,Bob");
  EXPECT_EQ(ranked(bob, bob_starts[1], high), "1");
  EXPECT_EQ(ranked(alice, alice_starts[2], high), "2");
  EXPECT_EQ(ranked(bob, bob_starts[2], low), "1");
  zkit_answer shown = table(later, alice, day);
  EXPECT_EQ(shown.fields["pn"], "2,Bob,Alice");
  EXPECT_EQ(shown.fields["pcs"], "2," + high_score + "," + high_score);
  EXPECT_EQ(shown.fields["cpr"], "1");
  EXPECT_EQ(shown.fields["dbs"], high_score);

  // A store from before the best games had a table of their own: the service fills it from the
  // ranked games when it starts, and ranks and shows the day as before.
  for (zkit_service &s : services) EXPECT_EQ(zkit_stop(&s, SIGTERM), 0);
  ASSERT_TRUE(zkit_store_exec(KIND, store_url, "DROP TABLE daily_best"));
  zkit_service &again = start(LATER_S);
  zkit_answer filled = table(again, alice, day);
  ASSERT_EQ(filled.status, 200) << filled.fields["znet_error"];
  for (const char *f : {"pn", "pcs", "pr", "pl", "cpr", "pbn", "pbs", "pbl", "dal", "dbs"})
    EXPECT_EQ(filled.fields[f], shown.fields[f]) << f;
  zkit_answer top = send(again, {{"C", "DW"}, {"T", alice}, {"dd", day}, {"pr", "1"}});
  EXPECT_EQ(top.fields["pn"], "Bob");
  EXPECT_EQ(top.fields["rl"], text_of(high));
  EXPECT_EQ(send(again, {{"C", "DW"}, {"T", bob}, {"dd", day}, {"pr", "2"}}).fields["pn"], "Alice");

  // Removing a player removes their best game of the day with their games.
  std::string command = zkit_program() + " admin --db '" + store_url + "' remove Bob >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  zkit_answer left = table(again, alice, day);
  EXPECT_EQ(left.fields["pn"], "1,Alice");
  EXPECT_EQ(left.fields["cpr"], "0");
  EXPECT_EQ(send(again, {{"C", "DW"}, {"T", alice}, {"dd", day}, {"pr", "1"}}).fields["pn"], "Alice");
}

TEST_F(Daily, YesterdaysTicketIsTakenWithinTheGraceAfterMidnightAndNotAfter) {
  // Three clocks: five minutes before the next UTC midnight, a quarter of an hour after it (within
  // the default hour of grace) and a quarter of an hour past the grace.
  int64_t now_s = int64_t(std::time(nullptr));
  int64_t midnight_s = (now_s / 86400 + 1) * 86400;
  zkit_service &before = start(midnight_s - 300 - now_s);
  zkit_service &after = start(midnight_s + 900 - now_s);
  zkit_service &past = start(midnight_s + 3600 + 900 - now_s);
  pin_deal(midnight_s - 300 - now_s);
  std::string alice = hello(before, "Alice");
  zkit_answer first = start_attempt(before, alice);
  zkit_answer second = start_attempt(before, alice);
  ASSERT_EQ(first.status, 200);
  ASSERT_EQ(second.status, 200);
  const std::string day = first.fields["dd"];
  rules_log game = bot_game(std::stoull(first.fields["dsd"], nullptr, 16), uint32_t(std::stoul(day)));

  zkit_answer next_day = start_attempt(after, alice);
  ASSERT_EQ(next_day.status, 200);
  EXPECT_NE(next_day.fields["dd"], day);
  EXPECT_NE(next_day.fields["dsd"], first.fields["dsd"]);
  EXPECT_EQ(next_day.fields["dal"], "2");

  zkit_answer late = submit(after, alice, first.fields["dtk"], game.score, text_of(game));
  ASSERT_EQ(late.status, 200) << late.fields["znet_error"];
  EXPECT_EQ(late.fields["dd"], day);
  zkit_answer too_late = submit(past, alice, second.fields["dtk"], game.score, text_of(game));
  EXPECT_EQ(too_late.status, 400);
  EXPECT_EQ(too_late.fields["znet_error"], "ticket expired");
  EXPECT_EQ(table(past, alice, day).fields["pn"], "1,Alice");
}

TEST_F(Daily, TwoInstancesAtOnceStartNoMoreAttemptsThanAllowedAndRankATicketOnce) {
  zkit_service &one = start(LATER_S);
  zkit_service &two = start(LATER_S);
  zkit_service &now = start();
  pin_deal();
  std::string alice = hello(now, "Alice");
  std::vector<zkit_answer> starts(8);
  {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < starts.size(); i++)
      threads.emplace_back([&, i] { starts[i] = start_attempt(i % 2 ? one : two, alice); });
    for (std::thread &t : threads) t.join();
  }
  int started = 0;
  for (zkit_answer &a : starts) {
    if (a.status == 200) started++;
    else EXPECT_EQ(a.fields["znet_error"], "no attempts left today");
  }
  EXPECT_EQ(started, 3);

  // A ticket from the instance whose clock is now, sent to both of the later ones at once.
  std::string bob = hello(now, "Bob");
  zkit_answer ticket = start_attempt(now, bob);
  ASSERT_EQ(ticket.status, 200);
  rules_log game = bot_game(std::stoull(ticket.fields["dsd"], nullptr, 16), uint32_t(std::stoul(ticket.fields["dd"])));
  std::string log = text_of(game);
  std::vector<zkit_answer> results(6);
  {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); i++)
      threads.emplace_back([&, i] { results[i] = submit(i % 2 ? one : two, bob, ticket.fields["dtk"], game.score, log); });
    for (std::thread &t : threads) t.join();
  }
  int ranked = 0;
  for (zkit_answer &r : results) {
    if (r.status == 200) ranked++;
    else EXPECT_EQ(r.fields["znet_error"], "ticket already used");
  }
  EXPECT_EQ(ranked, 1);
  EXPECT_EQ(table(one, bob, ticket.fields["dd"]).fields["pn"], "1,Bob");
}

// One forged or broken submission and the reason it is refused with.
struct forgery {
  const char *what;
  long status;
  std::string reason;  // exact, or a prefix when it ends with ": "
  std::function<zwire_form()> form;
  bool later = true;   // sent to the instance whose clock ran on past the game
};

TEST_F(Daily, ForgedAndBrokenGamesAreRefusedWithTheirReasonAndLeaveNothing) {
  zkit_service &now = start();
  zkit_service &later = start(LATER_S);
  pin_deal();
  zkit_service &old = start(-2 * 86400);
  std::string alice = hello(now, "Alice"), bob = hello(now, "Bob");
  zkit_answer a = start_attempt(now, alice);
  zkit_answer b = start_attempt(now, bob);
  zkit_answer stale = start_attempt(old, alice);
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(b.status, 200);
  ASSERT_EQ(stale.status, 200);
  ASSERT_NE(stale.fields["dd"], a.fields["dd"]);
  const std::string ticket = a.fields["dtk"], day = a.fields["dd"];
  const uint32_t day_number = uint32_t(std::stoul(day));
  const uint64_t seed = std::stoull(a.fields["dsd"], nullptr, 16);
  ASSERT_EQ(seed, DEAL);
  const rules_log game = bot_game(seed, day_number);
  ASSERT_EQ(game.actions.size(), size_t(RULES_DAILY_TWISTS));
  const std::string genuine = text_of(game);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(rules_log_write(game, &bytes));

  auto dr = [&](const std::string &token, const std::string &t, int64_t score, const std::string &log) {
    return zwire_form{{"C", "DR"}, {"T", token}, {"dtk", t}, {"pcs", std::to_string(score)}, {"rl", log}};
  };
  auto changed = [&](const std::function<void(rules_log &)> &change) {
    rules_log log = game;
    change(log);
    return dr(alice, ticket, game.score, text_of(log));
  };
  std::string forged_ticket = ticket;
  forged_ticket[10] = forged_ticket[10] == 'A' ? 'B' : 'A';
  const std::vector<forgery> table_of_forgeries = {
      {"an edited score", 400, "score does not match the replay",
       [&] { return dr(alice, ticket, game.score + 15, genuine); }},
      {"an edited trailer score", 400, "log does not match its replay",
       [&] { return changed([](rules_log &l) { l.score += 1000; }); }},
      {"an edited action", 400, "log does not match its replay",
       [&] { return changed([](rules_log &l) { l.actions.back().action.dir = int8_t(-l.actions.back().action.dir); }); }},
      {"actions faster than the game allows", 400, "action faster than the game allows",
       [&] { return changed([](rules_log &l) { l.actions[5].dt_ms = 0; }); }},
      {"play time longer than the wall clock", 400, "play time longer than the wall clock",
       [&] { return dr(alice, ticket, game.score, genuine); }, false},
      {"another day's seed", 400, "not today's deal",
       [&] { rules_log other = bot_game(seed + 1, day_number); return dr(alice, ticket, other.score, text_of(other)); }},
      {"another day", 400, "not today's deal",
       [&] { return changed([&](rules_log &l) { l.day = std::stoul(stale.fields["dd"]); }); }},
      {"another rules version", 400, "rules version " + std::to_string(RULES_VERSION) + " expected: update the game to take part",
       [&] { return changed([](rules_log &l) { l.rules_version = RULES_VERSION + 1; }); }},
      {"not a daily game", 400, "not a daily game",
       [&] { return changed([](rules_log &l) { l.flags = 0; l.day = 0; }); }},
      {"a game left before its end", 400, "game not over",
       [&] { rules_log part = bot_game(seed, day_number, 7, 20); return dr(alice, ticket, part.score, text_of(part)); }},
      {"a ticket of another session", 400, "ticket of another session",
       [&] { return dr(alice, b.fields["dtk"], game.score, genuine); }},
      {"a forged ticket", 400, "bad ticket", [&] { return dr(alice, forged_ticket, game.score, genuine); }},
      {"an expired ticket", 400, "ticket expired", [&] { return dr(alice, stale.fields["dtk"], game.score, genuine); }},
      {"a log of 0 bytes", 400, "unreadable log: truncated at byte 0", [&] { return dr(alice, ticket, game.score, ""); }},
      {"a truncated log", 400, "unreadable log: ",
       [&] { return dr(alice, ticket, game.score, zdaily_base64url({bytes.begin(), bytes.begin() + long(bytes.size()) - 9})); }},
      {"a damaged log", 400, "unreadable log: ", [&] {
         std::vector<uint8_t> damaged = bytes;
         damaged[damaged.size() / 2] ^= 0x40;
         return dr(alice, ticket, game.score, zdaily_base64url(damaged));
       }},
      {"garbage base64", 400, "bad log: not base64url", [&] { return dr(alice, ticket, game.score, "VFZSUA==!?"); }},
      {"a missing log", 400, "missing field rl",
       [&] { return zwire_form{{"C", "DR"}, {"T", alice}, {"dtk", ticket}, {"pcs", "1"}}; }},
      {"a score that is no number", 400, "bad score",
       [&] { return zwire_form{{"C", "DR"}, {"T", alice}, {"dtk", ticket}, {"pcs", "12x"}, {"rl", genuine}}; }},
      {"an oversized log", 413, "request body over 8 KiB",
       [&] { return dr(alice, ticket, game.score, genuine + std::string(9000, 'A')); }},
  };
  int refused_in_session = 0;
  for (const forgery &f : table_of_forgeries) {
    zkit_answer answer = send(f.later ? later : now, f.form());
    EXPECT_EQ(answer.status, f.status) << f.what;
    const std::string &reason = answer.fields["znet_error"];
    if (f.reason.size() > 2 && f.reason.substr(f.reason.size() - 2) == ": ")
      EXPECT_EQ(reason.substr(0, f.reason.size()), f.reason) << f.what << ": " << reason;
    else
      EXPECT_EQ(reason, f.reason) << f.what;
    EXPECT_EQ(answer.fields.count("pr"), 0u) << f.what;
    if (answer.status == 400) refused_in_session++;
    EXPECT_EQ(zkit_http(now.base + "/healthz", "GET", "", "").status, 200) << "down after " << f.what;
    zkit_answer shown = table(later, alice, day);
    EXPECT_EQ(shown.fields["pn"], "0") << "ranked after " << f.what;
  }
  // Each refusal was counted in the session; nothing else was stored.
  EXPECT_EQ(totals().refused, refused_in_session);

  // The ticket was never used: the genuine game goes through with it, once.
  zkit_answer ranked = submit(later, alice, ticket, game.score, genuine);
  ASSERT_EQ(ranked.status, 200) << ranked.fields["znet_error"];
  zkit_answer reused = submit(later, alice, ticket, game.score, genuine);
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(reused.fields["znet_error"], "ticket already used");
  zkit_answer shown = table(later, alice, day);
  EXPECT_EQ(shown.fields["pn"], "1,Alice");
}

}  // namespace

// Several tavro-scored instances on one PostgreSQL database, as behind a load balancer: what one
// of them counts or hands out holds on the others. The database lives in the throwaway cluster of
// the pg_cluster fixture.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <thread>

#include "rules_bot.h"
#include "scored_fixture.h"
#include "zdaily_check.h"

namespace {

// How far ahead a "later" instance's clock runs: longer than any daily game the bot plays.
constexpr int LATER_S = 900;
// Today's deal, stored before any attempt (a stored seed holds), so the bot plays the same whole
// game every day.
constexpr uint64_t DEAL = 0x0123456789abcdefu;

// The seeded bot's game of the day whose seed (16 hex digits) and day (YYYYMMDD) DS answered, as
// base64url, and its score.
std::string bot_game_text(const std::string &seed, const std::string &day, int32_t *score) {
  rules_bot_options o;
  o.seed = std::stoull(seed, nullptr, 16);
  o.flags = RULES_LOG_DAILY;
  o.day = uint32_t(std::stoul(day));
  o.actions = 1000;
  rules_bot_game game = rules_bot_play(o);
  *score = game.log.score;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(rules_log_write(game.log, &bytes));
  return zdaily_base64url(bytes);
}

class Instances : public zkit_fixture {
 protected:
  Instances() : zkit_fixture(ZSTORE_PG) {}

  // Starts an instance on the store with the secret all share, behind one "proxy".
  const zkit_service &start(const std::vector<std::string> &extra) {
    std::vector<std::string> options = {"--trusted-proxy", "127.0.0.1"};
    options.insert(options.end(), extra.begin(), extra.end());
    return start_instance(options);
  }

  void start_two(const std::vector<std::string> &extra) {
    start(extra);
    start(extra);
  }

  zkit_answer send(const zkit_service &s, const zwire_form &form) { return zkit_command(s.url, form, key); }

  std::string token_of(const zkit_service &s, const std::string &name) {
    zkit_answer a = send(s, {{"C", "H"}, {"pn", name}, {"pl", "Mars"}});
    EXPECT_EQ(a.status, 200) << a.fields["znet_error"];
    return a.fields["T"];
  }

  // Request i of a run goes to the instances in turn.
  const zkit_service &instance(int i) { return services[std::size_t(i % 2)]; }

  zkit_answer post(int i, const zwire_form &form, const std::string &from) {
    return zkit_command(instance(i).url, form, key, {"X-Forwarded-For: " + from});
  }

  zkit_answer hello(int i, const std::string &from) { return post(i, {{"C", "H"}, {"pn", "Ann"}, {"pl", "Mars"}}, from); }

  // A rising score report; each one from an address of its own, so only the session's limit counts.
  zkit_answer report(int i, const std::string &token, int score) {
    return post(i,
                {{"C", "LR"}, {"pcs", std::to_string(score)}, {"pts", "1"}, {"Mode", "0"}, {"T", token}},
                "10.9.0." + std::to_string(score % 250 + 1));
  }

};

TEST_F(Instances, RateLimitsCountOnceOverBothInstances) {
  start_two({"--rate-address", "0.001/6", "--rate-session", "0.001/10"});
  ASSERT_EQ(services.size(), 2u);

  // Six requests from one address, spread over both instances, empty its bucket on both.
  for (int i = 0; i < 6; i++) EXPECT_EQ(hello(i, "10.0.0.1").status, 200) << "request " << i;
  for (int i = 0; i < 2; i++) {
    zkit_answer refused = hello(i, "10.0.0.1");
    EXPECT_EQ(refused.status, 429) << "instance " << i;
    EXPECT_EQ(refused.fields["znet_error"], "too many requests");
  }
  EXPECT_EQ(hello(1, "10.0.0.2").status, 200) << "another address has a bucket of its own";

  // Ten requests of one session over both instances; the eleventh is refused by either.
  std::string token = hello(0, "10.0.0.3").fields["T"];
  ASSERT_FALSE(token.empty());
  for (int i = 1; i <= 10; i++) EXPECT_EQ(report(i, token, i).status, 200) << "report " << i;
  EXPECT_EQ(report(11, token, 11).status, 429);
  EXPECT_EQ(report(12, token, 12).status, 429);
  std::string other = hello(1, "10.0.0.4").fields["T"];
  EXPECT_EQ(report(0, other, 1).status, 200) << "another session has a bucket of its own";
}

TEST_F(Instances, ASharedBucketRefillsUpToItsBurst) {
  // A token every 2 s, 2 at most; the address limit is off.
  start_two({"--rate-address", "0/1", "--rate-session", "0.5/2"});
  ASSERT_EQ(services.size(), 2u);
  std::string token = hello(0, "10.0.0.1").fields["T"];
  ASSERT_FALSE(token.empty());
  int score = 0;
  auto expect_reports = [&](std::initializer_list<long> statuses) {
    for (long status : statuses) {
      score++;
      EXPECT_EQ(report(score, token, score).status, status) << "report " << score;
    }
  };
  expect_reports({200, 200, 429});
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // one token back, a quarter of another
  expect_reports({200, 429});
  std::this_thread::sleep_for(std::chrono::milliseconds(5000));  // full again, and no more than full
  expect_reports({200, 200, 429});
}

TEST_F(Instances, DroppingIdleBucketsKeepsTheOnesInUse) {
  std::string error;
  zstore *store = zstore_open(store_url, 1, &error);
  ASSERT_TRUE(store) << error;
  auto take = [&](const char *key) {
    bool taken = false;
    EXPECT_EQ(zstore_take_token(store, key, 0.001, 2, &taken), ZSTORE_OK);
    return taken;
  };
  EXPECT_TRUE(take("session:a"));
  EXPECT_TRUE(take("session:a"));
  EXPECT_FALSE(take("session:a"));
  EXPECT_TRUE(take("address:a"));
  // Another table's prefix, at a rate that would count every bucket full, leaves these alone; their
  // own table's keeps the ones not yet full again.
  EXPECT_EQ(zstore_prune_tokens(store, "address:", 1e9, 1), ZSTORE_OK);
  EXPECT_EQ(zstore_prune_tokens(store, "session:", 0.001, 2), ZSTORE_OK);
  EXPECT_FALSE(take("session:a"));
  EXPECT_TRUE(take("session:b"));
  zstore_close(store);
}

TEST_F(Instances, EveryInstanceHandsOutTheSameDealAndTakesATicketOnce) {
  // One instance hands out a ticket; two whose clocks run a game's length ahead take the game.
  const zkit_service &now = start({});
  const zkit_service &later = start({"--clock-offset", std::to_string(LATER_S)});
  const zkit_service &other = start({"--clock-offset", std::to_string(LATER_S)});
  ASSERT_EQ(services.size(), 3u);
  uint32_t today = zdaily_day_of(int64_t(std::time(nullptr)) * 1000);
  ASSERT_TRUE(zkit_store_exec(ZSTORE_PG, store_url,
                              "INSERT INTO daily_days (day, seed, created_at) VALUES (" + std::to_string(today) +
                                  ", '" + zdaily_seed_text(DEAL) + "', 0)"));

  zkit_answer ann = send(later, {{"C", "DS"}, {"T", token_of(later, "Ann")}});
  zkit_answer bob = send(other, {{"C", "DS"}, {"T", token_of(other, "Bob")}});
  ASSERT_EQ(ann.status, 200) << ann.fields["znet_error"];
  ASSERT_EQ(bob.status, 200) << bob.fields["znet_error"];
  EXPECT_EQ(ann.fields["dd"], bob.fields["dd"]);
  EXPECT_EQ(ann.fields["dsd"], bob.fields["dsd"]);
  EXPECT_EQ(ann.fields["dsd"].size(), 16u);

  std::string carol = token_of(now, "Carol");
  zkit_answer deal = send(now, {{"C", "DS"}, {"T", carol}});
  ASSERT_EQ(deal.status, 200) << deal.fields["znet_error"];
  EXPECT_EQ(deal.fields["dsd"], zdaily_seed_text(DEAL));
  int32_t score = 0;
  std::string log = bot_game_text(deal.fields["dsd"], deal.fields["dd"], &score);
  zwire_form game = {{"C", "DR"}, {"T", carol}, {"dtk", deal.fields["dtk"]}, {"pcs", std::to_string(score)},
                     {"rl", log}};
  zkit_answer ranked = send(later, game);
  ASSERT_EQ(ranked.status, 200) << ranked.fields["znet_error"];
  EXPECT_EQ(ranked.fields["pcs"], std::to_string(score));
  zkit_answer again = send(other, game);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.fields["znet_error"], "ticket already used");
  zkit_answer seen = send(other, {{"C", "DT"}, {"T", carol}, {"dd", deal.fields["dd"]}});
  ASSERT_EQ(seen.status, 200) << seen.fields["znet_error"];
  EXPECT_EQ(seen.fields["dbs"], std::to_string(score));
}

}  // namespace

// Two tavro-scored instances on one PostgreSQL database, as behind a load balancer: what one of
// them counts or hands out holds on the other. The database lives in the throwaway cluster of
// the pg_cluster fixture.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <iostream>
#include <thread>

#include "scored_testkit.h"

namespace {

class Instances : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = zkit_temp_dir();
    ASSERT_FALSE(dir.empty());
    store_url = zkit_new_store(ZSTORE_PG, dir);
    ASSERT_FALSE(store_url.empty()) << "no store (is the pg_cluster fixture up?)";
    key = zwire_default_key();
  }

  void TearDown() override {
    for (zkit_service &s : services) {
      if (s.pid > 0) EXPECT_EQ(zkit_stop(&s, SIGTERM), 0) << "the service did not stop cleanly";
    }
    if (HasFailure()) {
      std::ifstream log(dir + "/service.log");
      std::cout << "---- service log\n" << log.rdbuf() << "----\n";
    }
    zkit_drop_store(ZSTORE_PG, store_url);
    zkit_remove_dir(dir);
  }

  // Starts two instances on the store with the same secret and settings, behind one "proxy".
  void start_two(const std::vector<std::string> &extra) {
    for (int i = 0; i < 2; i++) {
      std::vector<std::string> args = {"--db", store_url, "--secret-file", dir + "/secret", "--trusted-proxy",
                                       "127.0.0.1"};
      args.insert(args.end(), extra.begin(), extra.end());
      services.emplace_back();
      ASSERT_TRUE(zkit_start(&services.back(), args, dir + "/service.log"));
    }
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

  std::string dir, store_url;
  zwire_key key;
  std::deque<zkit_service> services;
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

}  // namespace

// The service tests' world: a temporary folder, a store of the kind under test in it (for
// PostgreSQL a database of its own in the throwaway cluster), the secret's path and the body key.
// The instances a test starts are stopped with SIGTERM at its end and must stop cleanly; a failing
// test prints the instances' log.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "scored_testkit.h"

class zkit_fixture : public ::testing::Test {
 protected:
  explicit zkit_fixture(zstore_kind store_kind) : kind(store_kind) {}

  void SetUp() override {
    dir = zkit_temp_dir();
    ASSERT_FALSE(dir.empty());
    store_url = zkit_new_store(kind, dir);
    ASSERT_FALSE(store_url.empty()) << "no store (is the pg_cluster fixture up?)";
    secret = dir + "/secret";
    key = zwire_default_key();
  }

  void TearDown() override {
    for (zkit_service &s : services) {
      if (s.pid <= 0) continue;
      EXPECT_EQ(zkit_stop(&s, SIGTERM), 0) << "the service did not stop cleanly";
    }
    if (HasFailure()) {
      std::ifstream log(dir + "/service.log");
      std::cout << "---- service log\n" << log.rdbuf() << "----\n";
    }
    zkit_drop_store(kind, store_url);
    zkit_remove_dir(dir);
  }

  // An instance on the store with the secret all share, and the options given; it stays put (a
  // deque) while more start.
  zkit_service &start_instance(const std::vector<std::string> &options) {
    std::vector<std::string> args = {"--db", store_url, "--secret-file", secret};
    args.insert(args.end(), options.begin(), options.end());
    services.emplace_back();
    EXPECT_TRUE(zkit_start(&services.back(), args, dir + "/service.log"));
    return services.back();
  }

  zstore_kind kind;
  std::string dir, store_url, secret;
  zwire_key key;
  std::deque<zkit_service> services;
};

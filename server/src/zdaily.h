// zdaily: the daily challenge's commands. DS starts an attempt at today's deal and hands out its
// signed ticket; DR takes a finished game's move log, replays it with the rules core and ranks it
// only when it holds up; DT answers the day's ranking; DW a ranked game's log. Days are UTC dates
// as the number YYYYMMDD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zdaily_check.h"
#include "zstore.h"
#include "ztoken.h"
#include "zwire.h"

struct zdaily_settings {
  int attempts = 3;            // per player name and day
  int64_t grace_ms = 3600000;  // how long after midnight the day before's tickets are taken
};

// The answer to a daily command: status 200 with its fields, or an error status with its reason.
struct zdaily_reply {
  unsigned status = 200;
  zwire_form form;
  std::string reason;
};

// The day's seed as the service derives it from its secret: 16 lower-case hex digits.
std::string zdaily_seed_of(const ztoken_secret &secret, uint32_t day);

// The commands, for the session the token named (already checked), at now_ms.
zdaily_reply zdaily_start(zstore *store, const ztoken_secret &secret, const zdaily_settings &settings,
                          const std::string &session, int64_t now_ms);
zdaily_reply zdaily_submit(zstore *store, const ztoken_secret &secret, const zdaily_settings &settings,
                           const std::string &session, const zwire_fields &fields, int64_t now_ms);
zdaily_reply zdaily_table(zstore *store, const zdaily_settings &settings, const std::string &session,
                          const zwire_fields &fields, int64_t now_ms);
zdaily_reply zdaily_watch(zstore *store, const zwire_fields &fields);

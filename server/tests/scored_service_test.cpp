// Tests of tavro-scored through real HTTP on loopback, with the store this program was built for
// (a SQLite file in a temporary folder, or a database in the throwaway PostgreSQL cluster): whole
// sessions and their rankings, refused requests, rate limits, several instances, the admin
// command, and scores surviving SIGTERM and SIGKILL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "scored_fixture.h"
#include "ztoken.h"

namespace {

constexpr zstore_kind KIND = TAVRO_TEST_STORE;

std::string encoded(std::string text, const zwire_key &key) {
  zwire_encode(text, key);
  return text;
}

zwire_form report_form(const std::string &token, int64_t score, int64_t pts, const char *mode) {
  return {{"C", "LR"}, {"pcs", std::to_string(score)}, {"pts", std::to_string(pts)}, {"Mode", mode}, {"T", token}};
}

// A report as a game that names its game sends it: the game id before the token.
zwire_form game_report_form(const std::string &token, int64_t score, int64_t pts, const std::string &game) {
  return {{"C", "LR"}, {"pcs", std::to_string(score)}, {"pts", std::to_string(pts)}, {"Mode", "T"},
          {"gid", game}, {"T", token}};
}

class Scored : public zkit_fixture {
 protected:
  Scored() : zkit_fixture(KIND) {}

  zkit_service &start(std::vector<std::string> extra = {}) { return start_instance(extra); }

  std::string hello(const zkit_service &s, const std::string &name, const std::string &location) {
    zkit_answer a = zkit_command(s.url, {{"C", "H"}, {"pn", name}, {"pl", location}}, key);
    EXPECT_EQ(a.status, 200) << a.fields["znet_error"];
    return a.fields["T"];
  }

  zkit_answer report(const zkit_service &s, const std::string &token, int64_t score, int64_t pts,
                     const char *mode) {
    return zkit_command(s.url, report_form(token, score, pts, mode), key);
  }

  zkit_answer bye(const zkit_service &s, const std::string &token) {
    return zkit_command(s.url, {{"C", "B"}, {"T", token}}, key);
  }

  // A player with one report of score.
  std::string player(const zkit_service &s, const std::string &name, int64_t score, int64_t pts) {
    std::string token = hello(s, name, "Mars");
    EXPECT_EQ(report(s, token, score, pts, "0").status, 200);
    return token;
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

  zrules_state session(const std::string &token) {
    std::string error;
    zrules_state state;
    zstore *store = zstore_open(store_url, 1, &error);
    EXPECT_TRUE(store) << error;
    if (store) {
      EXPECT_EQ(zstore_session(store, zkit_session_of(token, secret), &state), ZSTORE_OK);
      zstore_close(store);
    }
    return state;
  }

  void expect_acknowledged_scores_kept(int signal_number, int exit_code);

};

TEST_F(Scored, AWholeSessionRanksThePlayerAmongTheOthers) {
  zkit_service &s = start();
  player(s, "Bob", 300, 30);
  player(s, "Carol", 200, 20);
  player(s, "Dave", 50, 5);
  zkit_answer hi = zkit_plain_command(s.url, {{"C", "H"}, {"pn", "Alice"}, {"pl", "Sky Harbor"}}, key);
  ASSERT_EQ(hi.status, 200);
  EXPECT_EQ(hi.content_type, ZWIRE_ANSWER_TYPE);
  std::string alice = hi.fields["T"];
  ASSERT_FALSE(alice.empty());

  zkit_answer none = report(s, alice, 100, 10, "0");
  ASSERT_EQ(none.status, 200);
  EXPECT_EQ(none.fields["pn"], "0");
  EXPECT_EQ(none.fields.count("cpr"), 0u);

  zkit_answer small = report(s, alice, 100, 10, "T");
  ASSERT_EQ(small.status, 200);
  EXPECT_EQ(small.fields["pn"], "4,Bob,Carol,Alice,Dave");
  EXPECT_EQ(small.fields["pcs"], "4,300,200,100,50");
  EXPECT_EQ(small.fields["pr"], "4,1,2,3,4");
  EXPECT_EQ(small.fields["pl"], "4,Mars,Mars,Sky Harbor,Mars");
  EXPECT_EQ(small.fields["ptm"], "4,30,20,10,5");
  EXPECT_EQ(small.fields["cpr"], "2");
  EXPECT_EQ(small.fields.count("pbn"), 0u);
  EXPECT_EQ(small.fields.count("T"), 0u);

  zkit_answer big = report(s, alice, 400, 12, "M");
  ASSERT_EQ(big.status, 200);
  EXPECT_EQ(big.fields["pn"], "4,Alice,Bob,Carol,Dave");
  EXPECT_EQ(big.fields["cpr"], "0");
  EXPECT_EQ(big.fields["pbn"], "4,Alice,Bob,Carol,Dave");
  EXPECT_EQ(big.fields["pbs"], "4,400,300,200,50");
  EXPECT_EQ(big.fields["pbl"], "4,Sky Harbor,Mars,Mars,Mars");
  EXPECT_EQ(big.fields["pbt"], "4,12,30,20,5");

  // A dropping score is a new game: the session's best stays.
  zkit_answer again = report(s, alice, 50, 3, "T");
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.fields["pcs"], "4,400,300,200,50");
  EXPECT_EQ(again.fields["ptm"], "4,12,30,20,5");
  zrules_state state = session(alice);
  EXPECT_EQ(state.games, 2);
  EXPECT_EQ(state.last_score, 50);

  zkit_answer end = bye(s, alice);
  ASSERT_EQ(end.status, 200);
  EXPECT_EQ(end.fields.count("T"), 0u);
  zkit_answer late = report(s, alice, 500, 4, "T");
  EXPECT_EQ(late.status, 401);
  EXPECT_EQ(late.fields["znet_error"], "session ended");
  EXPECT_EQ(bye(s, alice).status, 401);

  zstore_totals t = totals();
  EXPECT_EQ(t.sessions, 4);
  EXPECT_EQ(t.ended, 1);
  EXPECT_EQ(t.reports, 7);
}

// Checks a ranking answer of rows rows around the player named me whose rank is rank.
void expect_window(zkit_answer &a, std::size_t rows, const std::string &me, int rank, int first_rank) {
  ASSERT_EQ(a.status, 200) << a.fields["znet_error"];
  std::string item;
  ASSERT_TRUE(zwire_list_item(a.fields["pn"], rows - 1, &item));
  EXPECT_FALSE(zwire_list_item(a.fields["pn"], rows, &item));
  EXPECT_EQ(a.fields["pn"].substr(0, a.fields["pn"].find(',')), std::to_string(rows));
  int cpr = std::stoi(a.fields["cpr"]);
  EXPECT_EQ(cpr, rank - first_rank);
  ASSERT_TRUE(zwire_list_item(a.fields["pn"], std::size_t(cpr), &item));
  EXPECT_EQ(item, me);
  long previous = 1L << 40;
  for (std::size_t i = 0; i < rows; i++) {
    ASSERT_TRUE(zwire_list_item(a.fields["pr"], i, &item));
    EXPECT_EQ(std::stoi(item), first_rank + int(i));
    ASSERT_TRUE(zwire_list_item(a.fields["pcs"], i, &item));
    EXPECT_LE(std::stol(item), previous);
    previous = std::stol(item);
  }
}

TEST_F(Scored, TheRankingWindowFollowsThePlayerDownALongRanking) {
  zkit_service &s = start();
  std::vector<std::string> tokens;
  for (int i = 1; i <= 40; i++) {
    char name[8];
    std::snprintf(name, sizeof name, "P%02d", i);
    tokens.push_back(player(s, name, 1000 - 10 * i, 10));  // P01 ranks first
  }
  struct seen {
    int player;
    const char *mode;
    std::size_t rows;
    int first_rank;
  } cases[] = {{1, "M", 33, 1}, {20, "M", 33, 4}, {40, "M", 33, 8}, {1, "T", 5, 1}, {3, "T", 5, 1},
               {4, "T", 5, 2},  {40, "T", 5, 36}, {39, "T", 5, 36}};
  for (const seen &c : cases) {
    char name[8];
    std::snprintf(name, sizeof name, "P%02d", c.player);
    zkit_answer a = report(s, tokens[c.player - 1], 1000 - 10 * c.player, 10, c.mode);
    SCOPED_TRACE(name + std::string(" ") + c.mode);
    expect_window(a, c.rows, name, c.player, c.first_rank);
  }
}

TEST_F(Scored, BadRequestsAreRefusedClearlyAndStoreNothing) {
  zkit_service &s = start();
  std::string live = player(s, "Ann", 1000, 60);
  std::string ended = hello(s, "Ben", "Venus");
  ASSERT_EQ(bye(s, ended).status, 200);
  ztoken_secret other_secret;
  std::string error;
  ASSERT_TRUE(ztoken_load_secret(dir + "/other-secret", &other_secret, &error)) << error;
  std::string foreign = ztoken_issue(other_secret, zkit_session_of(live, secret), 0);
  std::string forged = live;
  forged[10] = forged[10] == 'A' ? 'B' : 'A';
  zwire_key other_key;
  ASSERT_TRUE(zwire_key_from_text("not-the-game-key", &other_key));
  const zstore_totals before = totals();
  const std::string multipart = zwire_multipart_type("b0");
  const std::string part_head = "--b0\r\nContent-Disposition: form-data; name=\"x-znet-encoded-00\"\r\n\r\n";
  const std::string big(9000, 'a');

  auto game = [&](zwire_form form) { return [&, form] { return zkit_command(s.url, form, key); }; };
  auto raw = [&](const char *method, std::string path, std::string type, std::string body,
                 std::vector<std::string> headers = {}) {
    return [&, method, path, type, body, headers] {
      zkit_reply r = zkit_http(s.base + path, method, type, body, headers);
      zkit_answer a;
      a.status = r.status;
      a.content_type = r.content_type;
      zwire_read_answer(r.body, key, &a.fields);
      return a;
    };
  };
  auto hello_as = [&](const char *name, const char *location) {
    return game({{"C", "H"}, {"pn", name}, {"pl", location}});
  };
  auto lr = [&](std::string token, const char *pcs, const char *pts, const char *mode) {
    return game({{"C", "LR"}, {"pcs", pcs}, {"pts", pts}, {"Mode", mode}, {"T", token}});
  };
  const char *bad_name = "bad name: 1-10 letters, digits or spaces";
  const char *bad_location = "bad location: 1-16 letters, digits, spaces, - or .";
  struct refusal {
    const char *what;
    std::function<zkit_answer()> send;
    long status;
    std::string reason;
  } cases[] = {
      {"wrong path", raw("POST", "/znet/other.cgi", "application/x-www-form-urlencoded", "C=H"), 404, "no such path"},
      {"GET", raw("GET", "/znet/tavro.cgi", "", ""), 405, "use POST"},
      {"no command", game({{"pn", "Ann"}, {"pl", "Mars"}}), 400, "missing field C"},
      {"unknown command", game({{"C", "DROP"}}), 400, "unknown command"},
      {"H without a name", game({{"C", "H"}, {"pl", "Mars"}}), 400, "missing field pn"},
      {"H without a location", game({{"C", "H"}, {"pn", "Ann"}}), 400, "missing field pl"},
      {"multipart cut short", raw("POST", "/znet/tavro.cgi", multipart, part_head + "abc"), 400,
       "malformed multipart body"},
      {"multipart without boundary", raw("POST", "/znet/tavro.cgi", "multipart/form-data", part_head), 400,
       "multipart body without a boundary"},
      {"garbage body", raw("POST", "/znet/tavro.cgi", "application/octet-stream", "\x01\x02garbage"), 400,
       "unsupported content type"},
      {"garbage in the part",
       raw("POST", "/znet/tavro.cgi", multipart, zwire_multipart_body("b0", encoded("\x01\x02\x03\x04", key))),
       400, "undecodable body (wrong key?)"},
      {"wrong key",
       raw("POST", "/znet/tavro.cgi", multipart, zwire_multipart_body("b0", encoded("C=H&pn=Ann&pl=Mars", other_key))),
       400, "undecodable body (wrong key?)"},
      {"oversized body", raw("POST", "/znet/tavro.cgi", "application/x-www-form-urlencoded", "C=H&pn=" + big), 413,
       "request body over 8 KiB"},
      {"oversized chunked body",
       raw("POST", "/znet/tavro.cgi", "application/x-www-form-urlencoded", "C=H&pn=" + big,
           {"Transfer-Encoding: chunked"}),
       413, "request body over 8 KiB"},
      {"name with a comma", hello_as("Ann,Lee", "Mars"), 400, bad_name},
      {"name with a quote", hello_as("O'Neil", "Mars"), 400, bad_name},
      {"name with a double quote", hello_as("A\"nn", "Mars"), 400, bad_name},
      {"name of SQL", hello_as("a';DROP--", "Mars"), 400, bad_name},
      {"long name of SQL", hello_as("x'); DELETE FROM sessions; --", "Mars"), 400, bad_name},
      {"name not in ASCII", hello_as("Zo\xc3\xab", "Mars"), 400, bad_name},
      {"empty name", hello_as("", "Mars"), 400, bad_name},
      {"blank name", hello_as("   ", "Mars"), 400, bad_name},
      {"name too long", hello_as("Elevenchars", "Mars"), 400, bad_name},
      {"location with a comma", hello_as("Ann", "Paris,France"), 400, bad_location},
      {"location with quotes", hello_as("Ann", "'Mars'"), 400, bad_location},
      {"location not in ASCII", hello_as("Ann", "Z\xc3\xbcrich"), 400, bad_location},
      {"location too long", hello_as("Ann", "Seventeen chars17"), 400, bad_location},
      {"LR without a token", game({{"C", "LR"}, {"pcs", "5"}, {"pts", "5"}, {"Mode", "T"}}), 401, "missing token"},
      {"forged token", lr(forged, "2000", "61", "T"), 401, "bad token"},
      {"token of another secret", lr(foreign, "2000", "61", "T"), 401, "bad token"},
      {"token of SQL", lr("' OR '1'='1", "2000", "61", "T"), 401, "bad token"},
      {"ended token", lr(ended, "2000", "61", "T"), 401, "session ended"},
      {"B with an ended token", game({{"C", "B"}, {"T", ended}}), 401, "session ended"},
      {"B with a forged token", game({{"C", "B"}, {"T", forged}}), 401, "bad token"},
      {"LR without a score", game({{"C", "LR"}, {"pts", "5"}, {"Mode", "T"}, {"T", live}}), 400, "missing field pcs"},
      {"LR without play time", game({{"C", "LR"}, {"pcs", "5"}, {"Mode", "T"}, {"T", live}}), 400,
       "missing field pts"},
      {"LR without a mode", game({{"C", "LR"}, {"pcs", "5"}, {"pts", "5"}, {"T", live}}), 400, "missing field Mode"},
      {"negative score", lr(live, "-5", "61", "T"), 400, "score out of range"},
      {"huge score", lr(live, "99999999999", "61", "T"), 400, "score out of range"},
      {"score past 32 bits", lr(live, "2147483648", "61", "T"), 400, "score out of range"},
      {"score not a number", lr(live, "12abc", "61", "T"), 400, "bad score"},
      {"negative play time", lr(live, "2000", "-1", "T"), 400, "play time out of range"},
      {"mode of SQL", lr(live, "2000", "61", "T' OR '1'='1"), 400, "bad Mode: T, M or 0"},
      {"impossible score rate", lr(live, "5000000", "61", "T"), 400, "impossible score rate"},
      {"game id with a comma", game({{"C", "LR"}, {"pcs", "2000"}, {"pts", "61"}, {"Mode", "T"}, {"gid", "a,b"}, {"T", live}}),
       400, "bad game id: 1-32 letters or digits"},
      {"empty game id", game({{"C", "LR"}, {"pcs", "2000"}, {"pts", "61"}, {"Mode", "T"}, {"gid", ""}, {"T", live}}), 400,
       "bad game id: 1-32 letters or digits"},
      {"play time ahead of the clock", lr(live, "1000", "600", "T"), 400, "play time ahead of the clock"},
  };
  for (const refusal &c : cases) {
    zkit_answer a = c.send();
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.content_type, ZWIRE_ANSWER_TYPE) << c.what;
    EXPECT_EQ(a.fields["znet_error"], c.reason) << c.what;
    EXPECT_EQ(a.fields.count("T"), 0u) << c.what;
    EXPECT_EQ(zkit_http(s.base + "/healthz", "GET", "", "").status, 200) << "down after " << c.what;
  }
  zstore_totals after = totals();
  EXPECT_EQ(after.sessions, before.sessions);
  EXPECT_EQ(after.ended, before.ended);
  EXPECT_EQ(after.reports, before.reports);
  EXPECT_EQ(after.refused, before.refused + 2);  // the two impossible reports are counted
  zrules_state ann = session(live);
  EXPECT_EQ(ann.last_score, 1000);
  EXPECT_EQ(ann.reports, 1);
  EXPECT_EQ(ann.refused, 2);
  // The session still plays on.
  EXPECT_EQ(report(s, live, 1500, 62, "T").status, 200);
}

std::string run_admin(const std::string &args) {
  std::string out;
  FILE *p = popen((zkit_program() + " admin " + args + " 2>&1").c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

// A player who joined in the middle of a long game (or resumed one) loses points to a hint: with
// its game id the lower score is the same game and keeps the rankings coming, still held to the
// game's bound on points; a game that sends no id is judged as before and refused.
TEST_F(Scored, ALoweredScoreStaysInTheGameItsIdNames) {
  zkit_service &s = start();
  std::string ann = hello(s, "Ann", "Mars");
  std::string old = hello(s, "Ola", "Oslo");
  ASSERT_EQ(zkit_command(s.url, game_report_form(ann, 50000, 3000, "a1"), key).status, 200);
  ASSERT_EQ(report(s, old, 40000, 3000, "T").status, 200);
  player(s, "Bob", 45000, 2000);

  zkit_answer hint = zkit_command(s.url, game_report_form(ann, 49750, 3002, "a1"), key);
  ASSERT_EQ(hint.status, 200) << hint.fields["znet_error"];
  EXPECT_EQ(hint.fields["pn"], "3,Ann,Bob,Ola");
  EXPECT_EQ(hint.fields["pcs"], "3,50000,45000,40000");
  EXPECT_EQ(hint.fields["cpr"], "0");
  zrules_state state = session(ann);
  EXPECT_EQ(state.last_score, 49750);
  EXPECT_EQ(state.games, 1);
  EXPECT_EQ(state.base_score, 50000);
  EXPECT_EQ(state.game, "a1");
  EXPECT_EQ(zkit_command(s.url, game_report_form(ann, 49500, 3003, "a1"), key).status, 200);

  // Points earned back count from the game's first report: no new burst after a loss.
  zkit_answer burst = zkit_command(s.url, game_report_form(ann, 50000 + 250000 + 20000 * 3 + 1, 3003, "a1"), key);
  EXPECT_EQ(burst.status, 400);
  EXPECT_EQ(burst.fields["znet_error"], "impossible score rate");
  // Another id is another game: one begun in this session has played no longer than it.
  zkit_answer other = zkit_command(s.url, game_report_form(ann, 100, 3004, "b2"), key);
  EXPECT_EQ(other.status, 400);
  EXPECT_EQ(other.fields["znet_error"], "play time ahead of the clock");
  ASSERT_EQ(zkit_command(s.url, game_report_form(ann, 100, 2, "b2"), key).status, 200);
  EXPECT_EQ(session(ann).games, 2);

  zkit_answer without_id = report(s, old, 39750, 3002, "T");
  EXPECT_EQ(without_id.status, 400);
  EXPECT_EQ(without_id.fields["znet_error"], "play time ahead of the clock");
  EXPECT_EQ(session(old).last_score, 40000);
  EXPECT_EQ(session(old).game, "");
}

// A store made before reports carried game ids gets their column when the service starts on it,
// and keeps its sessions.
TEST_F(Scored, AStoreWithoutGameIdsIsBroughtUpToDate) {
  const char *numbers = KIND == ZSTORE_PG ? "BIGINT" : "INTEGER";
  std::string table = std::string("CREATE TABLE sessions (id TEXT PRIMARY KEY, name TEXT NOT NULL,") +
                      " location TEXT NOT NULL, created_at # NOT NULL, ended_at #," +
                      " reports # NOT NULL DEFAULT 0, refused # NOT NULL DEFAULT 0, games # NOT NULL DEFAULT 0," +
                      " last_score #, last_pts #, last_at #, base_score #, base_pts #, base_at #," +
                      " best_score #, best_pts #, best_at #);";
  for (std::size_t at; (at = table.find('#')) != std::string::npos;) table.replace(at, 1, numbers);
  std::string row = "INSERT INTO sessions VALUES ('old-session', 'Ola', 'Oslo', 1, NULL, 1, 0, 1,"
                    " 700, 10, 2, 700, 10, 2, 700, 10, 2);";
  ASSERT_TRUE(zkit_store_exec(KIND, store_url, table + row));

  zkit_service &s = start();
  std::string ann = hello(s, "Ann", "Mars");
  ASSERT_EQ(zkit_command(s.url, game_report_form(ann, 5000, 300, "a1"), key).status, 200);
  ASSERT_EQ(zkit_command(s.url, game_report_form(ann, 4750, 301, "a1"), key).status, 200);
  EXPECT_EQ(session(ann).game, "a1");
  std::string top = run_admin("--db '" + store_url + "' top");
  EXPECT_NE(top.find("\tOla\tOslo\t700\t"), std::string::npos) << top;
}

TEST_F(Scored, ExpiredTokensAreRefused) {
  zkit_service &s = start({"--session-ttl", "1"});
  std::string token = player(s, "Ann", 10, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  zkit_answer late = report(s, token, 20, 2, "T");
  EXPECT_EQ(late.status, 401);
  EXPECT_EQ(late.fields["znet_error"], "expired token");
  EXPECT_EQ(bye(s, token).status, 401);
  EXPECT_EQ(session(token).reports, 1);
}

TEST_F(Scored, RateLimitsAnswer429PerClientAndPerSession) {
  zkit_service &proxied =
      start({"--trusted-proxy", "127.0.0.1", "--rate-address", "0.001/5", "--rate-session", "0.001/2"});
  auto hello_from = [&](const std::string &address) {
    return zkit_command(proxied.url, {{"C", "H"}, {"pn", "Ann"}, {"pl", "Mars"}}, key,
                        {"X-Forwarded-For: " + address});
  };
  for (int i = 0; i < 5; i++) EXPECT_EQ(hello_from("10.0.0.1").status, 200);
  zkit_answer limited = hello_from("10.0.0.1");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.fields["znet_error"], "too many requests");
  EXPECT_EQ(hello_from("10.0.0.2").status, 200);
  // Only the hop the proxy added counts: a client cannot pick its own address.
  EXPECT_EQ(hello_from("10.0.0.2, 10.0.0.1").status, 429);
  EXPECT_EQ(totals().sessions, 6);

  std::string token = hello_from("10.0.0.3").fields["T"];
  std::vector<std::string> from3 = {"X-Forwarded-For: 10.0.0.3"};
  EXPECT_EQ(zkit_command(proxied.url, report_form(token, 10, 1, "T"), key, from3).status, 200);
  EXPECT_EQ(zkit_command(proxied.url, report_form(token, 20, 1, "T"), key, from3).status, 200);
  EXPECT_EQ(zkit_command(proxied.url, report_form(token, 30, 1, "T"), key, from3).status, 429);
  zrules_state state = session(token);
  EXPECT_EQ(state.reports, 2);
  EXPECT_EQ(state.last_score, 20);

  // Without a trusted proxy the header is nobody's word: every request counts for the peer.
  zkit_service &direct = start({"--rate-address", "0.001/2"});
  for (const char *address : {"10.0.1.1", "10.0.1.2"})
    EXPECT_EQ(zkit_command(direct.url, {{"C", "H"}, {"pn", "Ann"}, {"pl", "Mars"}}, key,
                           {std::string("X-Forwarded-For: ") + address})
                  .status,
              200);
  EXPECT_EQ(zkit_command(direct.url, {{"C", "H"}, {"pn", "Ann"}, {"pl", "Mars"}}, key, {"X-Forwarded-For: 10.0.1.3"})
                .status,
            429);
}

TEST_F(Scored, InstancesSharingTheStoreServeTheSameSessions) {
  zkit_service &a = start();
  zkit_service &b = start();
  player(a, "Bob", 300, 30);
  std::string token = hello(a, "Ann", "Mars");
  zkit_answer ranked = report(b, token, 500, 10, "T");
  ASSERT_EQ(ranked.status, 200);
  EXPECT_EQ(ranked.fields["pn"], "2,Ann,Bob");
  EXPECT_EQ(bye(b, token).status, 200);
  EXPECT_EQ(report(a, token, 600, 11, "T").fields["znet_error"], "session ended");
}

TEST_F(Scored, AdminListsTheBestAndRemovesAPlayer) {
  zkit_service &s = start();
  player(s, "Ann", 100, 10);
  std::string bob = player(s, "Bob", 300, 30);
  player(s, "Carol", 200, 20);
  std::string db = "--db '" + store_url + "'";
  std::string top = run_admin(db + " top 2");
  EXPECT_NE(top.find("1\tBob\tMars\t300\t30\t1\t0\n"), std::string::npos) << top;
  EXPECT_NE(top.find("2\tCarol\tMars\t200\t20\t1\t0\n"), std::string::npos) << top;
  EXPECT_EQ(top.find("Ann"), std::string::npos) << top;
  EXPECT_EQ(run_admin(db + " remove Bob"), "removed 1 session of Bob\n");
  EXPECT_EQ(run_admin(db + " top").find("Bob"), std::string::npos);
  EXPECT_EQ(report(s, bob, 400, 31, "T").fields["znet_error"], "unknown session");
  EXPECT_NE(run_admin(db + " frobnicate").find("needs top [N] or remove NAME"), std::string::npos);
}

TEST_F(Scored, TheSecretIsPrivateAndOutlivesARestart) {
  zkit_service &first = start();
  std::string token = player(first, "Ann", 100, 10);
  struct stat st {};
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(zkit_stop(&first, SIGTERM), 0);
  zkit_service &second = start();
  EXPECT_EQ(report(second, token, 200, 11, "T").status, 200);
  std::ifstream log(dir + "/service.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_EQ(text.str().find(token), std::string::npos) << "a token reached the log";
}

// Players report rising scores as fast as they can until the service is stopped with signal;
// every score it acknowledged is in the store when it comes back.
void Scored::expect_acknowledged_scores_kept(int signal_number, int exit_code) {
  const std::vector<std::string> unlimited = {"--rate-address", "0/1", "--rate-session", "0/1"};
  zkit_service &s = start(unlimited);
  constexpr int PLAYERS = 4;
  struct player_run {
    std::string token;
    int64_t sent = 0, acknowledged = 0;
  } runs[PLAYERS];
  for (player_run &run : runs) {
    run.token = hello(s, "Ann", "Mars");
    ASSERT_FALSE(run.token.empty());
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (player_run &run : runs)
    threads.emplace_back([&] {
      while (!stop) {
        run.sent++;
        if (report(s, run.token, run.sent, 100, "0").status != 200) break;
        run.acknowledged = run.sent;
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(zkit_stop(&s, signal_number), exit_code);
  stop = true;
  for (std::thread &th : threads) th.join();
  start(unlimited);
  for (player_run &run : runs) {
    EXPECT_GT(run.acknowledged, 0);
    zrules_state state = session(run.token);
    EXPECT_GE(state.last_score, run.acknowledged) << "an acknowledged score was lost";
    EXPECT_GE(state.reports, run.acknowledged);
    EXPECT_LE(state.reports, run.sent) << "a score was stored twice";
  }
}

TEST_F(Scored, SigtermFinishesCleanlyAndKeepsEveryAcknowledgedScore) {
  expect_acknowledged_scores_kept(SIGTERM, 0);
  std::ifstream log(dir + "/service.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("tavro-scored: stopped"), std::string::npos);
}

TEST_F(Scored, SigkillDuringLoadLosesNoAcknowledgedScore) {
  expect_acknowledged_scores_kept(SIGKILL, 128 + SIGKILL);
}

}  // namespace

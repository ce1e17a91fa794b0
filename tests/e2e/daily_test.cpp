// The daily challenge through the real game over the real data.wad and main loop, against the real
// tavro-scored on loopback (SQLite): today's deal asked from the main menu, played for its twists by
// a player who twists the search's moves, submitted, found ranked on the daily panel, the day's best
// watched back, and kept submissions sent again at a later start: one with an edited log refused
// for good, one kept while the service is down and taken once it is back. Also the kept file's
// bytes and the base64url the logs travel in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "kfx_platform.h"
#include "rules_core.h"
#include "rules_log.h"
#include "tavro_daily.h"
#include "tavro_game_over.h"
#include "tavro_play.h"
#include "tavro_watch.h"
#include "znet_testkit.h"
#include "znet_world.h"

// The pool poisons the blocks on its free lists; the leak checker must still follow their links.
extern "C" const char *__lsan_default_options() { return "use_poisoned=1"; }

namespace {

using namespace znet_world;

std::string pending_path() {
    char *path = tavro_file_path("daily/pending.tvd");
    std::string s = path ? path : "";
    mem_free(path);
    return s;
}

bool pending_kept() { return std::ifstream(pending_path()).good(); }

std::string message() { return tavro_daily_message(); }

bool starts_with(const std::string &s, const std::string &prefix) { return s.rfind(prefix, 0) == 0; }

// Stops the service's process and leaves its folder (its store and secret) in place.
void halt(znet_test::service *service) {
    if (service->pid <= 0) return;
    kill(service->pid, SIGTERM);
    waitpid(service->pid, nullptr, 0);
    service->pid = -1;
}

// The service again on the first one's store, secret and port (the first one halted), its clock
// `ahead` seconds ahead of the system's: the game's client reaches it at the same address. The
// service checks a game's play time against the wall clock since its ticket, and the virtual clock
// of these tests runs far faster than the wall clock.
bool restart(znet_test::service *service, const znet_test::service &first, int ahead) {
    const std::string url = first.url, host = url.substr(7, url.find('/', 7) - 7);
    service->stop();
    service->options = {"--listen", host, "--db", first.db, "--secret-file", first.dir + "/secret", "--clock-offset",
                        std::to_string(ahead)};
    return service->start(znet_test::store::sqlite) && service->url == first.url;
}

// How many requests of the command the service answered with the status (its log's lines), and
// whether a refusal's reason was logged.
int logged(const znet_test::service &service, const std::string &command, int status) {
    const std::string log = service.log(), line = " " + command + " " + std::to_string(status) + " ";
    int n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) n++;
    return n;
}

// A command posted by the test with the game's own session, as another copy of the game would.
znet_test::response_ptr post(const znet_test::service &service, const std::string &form) {
    return znet_test::post_form(service.url, form + "&T=" + znet_client_current()->token);
}

class Daily : public ZnetWorld {
protected:
    void SetUp() override {
        ZnetWorld::SetUp();
        tavro_daily_reset();
        std::remove(pending_path().c_str());
    }
    void TearDown() override {
        tavro_daily_reset();
        ZnetWorld::TearDown();
        std::remove(pending_path().c_str());
    }
    // The player twists the search's moves until the game is over.
    static void play_to_the_end() {
        ASSERT_TRUE(settle()) << "the entry animation";
        uint16_t move = 0;
        while (!tavro_rules.game_over && tavro_find_move(nullptr, &move)) {
            twist(move, [] { pass(); });
            ASSERT_TRUE(settle()) << "the board never settled";
        }
    }
    // The text of a row's label n, for every row the panel shows.
    static std::vector<std::string> column(uint32_t n) {
        std::vector<std::string> texts;
        for (kfx_node *row : tavro_daily_rows()) texts.push_back(label_text(row, n));
        return texts;
    }
};

TEST_F(Daily, TodaysDealIsPlayedSubmittedRankedAndItsBestWatched) {
    znet_test::service first;
    ASSERT_TRUE(first.start(znet_test::store::sqlite)) << first.error;
    use_service(first.url);
    // The player's own game is in progress: the daily keeps it for later.
    start_game();
    if (HasFatalFailure()) return;
    tavro_set_screen_name("Dee");
    tavro_set_location("Mars");
    uint16_t move = 0;
    ASSERT_TRUE(tavro_find_move(nullptr, &move));
    twist(move, [] { pass(); });
    ASSERT_TRUE(settle());
    const int32_t own_score = tavro_save.score;
    const uint64_t own_seed = tavro_play_log.seed;
    key(SDLK_ESCAPE);
    passes(2);
    ASSERT_TRUE(click_button("daily/mainmenu"));

    // Logged in with the stored name and place, today's deal is dealt as a daily game.
    ASSERT_TRUE(wait_until([] { return tavro_daily_playing() && tavro_save.game_in_progress; }))
        << message() << "\n" << first.log();
    EXPECT_EQ(logged(first, "DS", 200), 1) << first.log();
    EXPECT_EQ(tavro_game_kind, TAVRO_GAME_DAILY);
    EXPECT_NE(tavro_play_log.flags & RULES_LOG_DAILY, 0);
    EXPECT_FALSE(tavro_play_help_panels());
    const uint64_t deal = tavro_play_log.seed;
    const uint32_t day = tavro_play_log.day;
    EXPECT_EQ(std::string(tavro_daily_twists_shown()), "40 twists left");
    halt(&first);
    znet_test::service later;
    ASSERT_TRUE(restart(&later, first, 900)) << later.error;

    play_to_the_end();
    if (HasFatalFailure()) return;
    EXPECT_EQ(tavro_rules.twists, RULES_DAILY_TWISTS) << "the search found moves to the end";
    EXPECT_EQ(std::string(tavro_daily_twists_shown()), "0 twists left");
    const int32_t score = tavro_rules.score;
    snap("daily-over");

    // The game over card, then the panel: the game was replayed and ranked.
    ASSERT_TRUE(wait_until([] { return shows("Game-Over-Dialog"); }, 60000));
    ASSERT_TRUE(click_button("game-over-continue"));
    ASSERT_TRUE(wait_until([] { return shows("Daily_Panel"); }));
    ASSERT_TRUE(wait_until([] { return starts_with(message(), "Your game was replayed"); })) << message() << "\n" << later.log();
    EXPECT_EQ(message(), "Your game was replayed by the score service and ranked: " + std::to_string(score) + " points.");
    EXPECT_FALSE(pending_kept()) << "the answered game is no longer kept";
    ASSERT_TRUE(wait_until([] { return !tavro_daily_rows().empty(); })) << later.log();
    // The player's row around them and in the top 10: rank 1, their name, place and score.
    const std::vector<std::string> ranks = column(0), names = column(1), places = column(2), scores = column(3);
    ASSERT_EQ(names.size(), 2u) << "one row around the player, one in the top 10";
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(ranks[i], "1");
        EXPECT_EQ(names[i], "Dee");
        EXPECT_EQ(places[i], "Mars");
        EXPECT_EQ(scores[i], std::to_string(score));
    }
    EXPECT_EQ(std::string(tavro_instance("%daily_attempts")->text), "Attempts left today: 2");
    EXPECT_EQ(std::string(tavro_instance("%daily_best")->text), "Your best today: " + std::to_string(score) + " points, place 1");
    EXPECT_TRUE(starts_with(tavro_instance("%daily_next")->text, "Next deal in "));
    passes(2);
    snap("daily-panel");

    // The day's best game, fetched and watched on the board to its end, is the game just played.
    ASSERT_TRUE(click_button("daily_watch"));
    ASSERT_TRUE(wait_until([] { return tavro_game_kind == TAVRO_GAME_WATCH && tavro_save.game_in_progress; }))
        << message() << "\n" << later.log();
    EXPECT_EQ(tavro_play_log.seed, deal);
    EXPECT_EQ(tavro_play_log.day, day);
    key(SDLK_f);   // four times as fast
    for (int i = 0; i < 40000 && !shows("Game-Over-Dialog"); i++) pass();
    ASSERT_TRUE(shows("Game-Over-Dialog")) << "the watched game ended";
    EXPECT_EQ(tavro_rules.score, score);
    EXPECT_EQ(tavro_rules.twists, RULES_DAILY_TWISTS);
    ASSERT_TRUE(click_button("game-over-continue"));
    ASSERT_TRUE(wait_until([] { return shows("Daily_Panel") && !tavro_daily_rows().empty(); }));

    // Another copy of the game takes the player's second attempt and keeps an edited log of the
    // same deal for a later start: the service refuses it for good and it is dropped.
    auto best = post(later, "C=DW&dd=" + std::to_string(day) + "&pr=1");
    ASSERT_TRUE(best && best->status == 200) << later.log();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(tavro_daily_unbase64url(znet_test::field(best.get(), "rl"), &bytes));
    auto deal_answer = post(later, "C=DS");
    ASSERT_TRUE(deal_answer && deal_answer->status == 200) << later.log();
    EXPECT_EQ(znet_test::field(deal_answer.get(), "dal"), "1") << "three attempts a day";
    tavro_daily_pending kept;
    kept.day = day;
    kept.score = score;
    kept.issued_s = static_cast<int64_t>(std::time(nullptr));
    kept.token = znet_client_current()->token;
    kept.ticket = znet_test::field(deal_answer.get(), "dtk");
    rules_log edited;
    ASSERT_EQ(rules_log_read(bytes.data(), bytes.size(), &edited).error, RULES_LOG_OK);
    edited.actions[3].action.dir = -edited.actions[3].action.dir;
    kept.log.clear();
    ASSERT_TRUE(rules_log_write(edited, &kept.log));
    halt(&later);
    znet_test::service latest;
    ASSERT_TRUE(restart(&latest, first, 1800)) << latest.error;
    ASSERT_TRUE(tavro_daily_write_pending(kept));
    tavro_daily_resend();
    ASSERT_TRUE(wait_until([] { return !pending_kept(); })) << latest.log();
    EXPECT_EQ(logged(latest, "DR", 400), 1) << latest.log();
    EXPECT_EQ(logged(latest, "DR", 200), 0) << latest.log();
    // Which check the edit trips depends on the day's deal; it is always one of the replay's.
    const std::string refused = latest.log();
    EXPECT_TRUE(refused.find("action faster than the game allows") != std::string::npos ||
                refused.find("illegal action") != std::string::npos ||
                refused.find("log does not match its replay") != std::string::npos)
        << refused;

    // The same ticket with the game as played, kept while the service is down, is sent at the next
    // start once it is back.
    kept.log = bytes;
    ASSERT_TRUE(tavro_daily_write_pending(kept));
    halt(&latest);
    tavro_daily_resend();
    ASSERT_TRUE(wait_until([] { return znet_pending_count(znet_client_current()) == 0; }));
    EXPECT_TRUE(pending_kept()) << "no answer: the game stays kept";
    ASSERT_TRUE(restart(&latest, first, 1800)) << latest.error;
    tavro_daily_resend();
    ASSERT_TRUE(wait_until([] { return !pending_kept(); })) << latest.log();
    EXPECT_EQ(logged(latest, "DR", 200), 1) << latest.log();
    // Sent once more, as after an answer lost on its way: the ticket is used, the game is ranked,
    // and the kept copy is dropped.
    ASSERT_TRUE(tavro_daily_write_pending(kept));
    tavro_daily_resend();
    ASSERT_TRUE(wait_until([] { return !pending_kept(); })) << latest.log();
    EXPECT_NE(latest.log().find("ticket already used"), std::string::npos) << latest.log();
    auto ranking = post(latest, "C=DT");
    ASSERT_TRUE(ranking && ranking->status == 200);
    EXPECT_EQ(znet_test::field(ranking.get(), "dbs"), std::to_string(score));
    EXPECT_EQ(znet_test::items(ranking.get(), "pbn"), std::vector<std::string>{"Dee"});

    // Back from the panel: the player's own game is offered as it was left.
    ASSERT_TRUE(click_button("daily_menu"));
    ASSERT_TRUE(wait_until([] { return shows("ResumeGameDialog"); }));
    ASSERT_TRUE(click_button("yes-resume-game"));
    ASSERT_TRUE(click_button("helpcontinue/help"));
    ASSERT_TRUE(wait_until([] { return tavro_save.game_in_progress && !tavro_modal_up(); }, 20000));
    EXPECT_EQ(tavro_game_kind, TAVRO_GAME_OWN);
    EXPECT_EQ(tavro_save.score, own_score);
    EXPECT_EQ(tavro_play_log.seed, own_seed);
}

// Without the service the panel says so, and a practice deal plays as a daily (its twists, no help
// panels) that is neither kept nor sent; leaving a daily game asks first.
TEST_F(Daily, WithoutTheServiceAPracticeDealIsPlayedUnranked) {
    znet_test::service gone;
    ASSERT_TRUE(gone.start(znet_test::store::sqlite)) << gone.error;
    const std::string url = gone.url;
    gone.stop();
    tavro_set_screen_name("Dee");
    tavro_set_location("Mars");
    use_service(url);
    tavro_open_game_screen();
    pass();
    ASSERT_TRUE(click_button("daily/mainmenu"));
    ASSERT_TRUE(wait_until([] { return starts_with(message(), "The score service did not"); })) << message();
    EXPECT_EQ(message(), "The score service did not answer. Try again later.");
    EXPECT_TRUE(shows("Daily_Panel"));
    EXPECT_FALSE(pending_kept());
    ASSERT_TRUE(click_button("daily_practice"));
    ASSERT_TRUE(wait_until([] { return tavro_daily_playing() && tavro_save.game_in_progress && !tavro_modal_up(); }));
    EXPECT_EQ(tavro_game_kind, TAVRO_GAME_DAILY);
    ASSERT_TRUE(settle());
    uint16_t move = 0;
    ASSERT_TRUE(tavro_find_move(nullptr, &move));
    twist(move, [] { pass(); });
    ASSERT_TRUE(settle());
    EXPECT_EQ(std::string(tavro_daily_twists_shown()), "39 twists left");
    snap("practice");

    // Esc asks; "no" goes on with the game, "yes" leaves it unsent.
    key(SDLK_ESCAPE);
    ASSERT_TRUE(wait_until([] { return shows("Daily_Leave_Dlg"); }));
    ASSERT_TRUE(click_button("daily_leave/no"));
    ASSERT_TRUE(wait_until([] { return !tavro_modal_up(); }));
    EXPECT_TRUE(tavro_save.game_in_progress);
    ASSERT_TRUE(click_button("main-menu-button-clicked"));
    ASSERT_TRUE(wait_until([] { return shows("Daily_Leave_Dlg"); }));
    ASSERT_TRUE(click_button("daily_leave/yes"));
    ASSERT_TRUE(wait_until([] { return shows("Daily_Panel"); }));
    EXPECT_EQ(message(), "You left the practice deal.");
    EXPECT_FALSE(tavro_save.game_in_progress);
    EXPECT_FALSE(pending_kept());
    ASSERT_TRUE(click_button("daily_menu"));
    ASSERT_TRUE(wait_until([] { return shows("MainMenu"); }));
}

// A player with no name yet is asked for one and a place, as by the online panels; leaving those
// dialogs leaves the daily unplayed. A service that replays with other rules than this game's gets
// the panel's request to update the game, and no deal is played.
TEST_F(Daily, ANewPlayerJoinsAndRulesNewerThanTheGamesAskForAnUpdate) {
    const std::string form = "T=tok&dd=20270131&dsd=0123456789abcdef&drv=" + std::to_string(RULES_VERSION + 1) +
                             "&dtk=tick&dal=2";
    znet_test::responder service(znet_test::responder::reply, znet_test::http_answer(200, znet_test::encoded_answer(form)));
    use_service(service.url);
    tavro_open_game_screen();
    pass();
    ASSERT_TRUE(click_button("daily/mainmenu"));
    ASSERT_TRUE(wait_until([] { return shows("ZNet_Name_Dlg"); }));
    key(SDLK_ESCAPE);
    ASSERT_TRUE(wait_until([] { return starts_with(message(), "You are not logged in"); })) << message();
    EXPECT_TRUE(service.requests().empty());
    ASSERT_TRUE(click_button("daily_menu"));

    ASSERT_TRUE(click_button("daily/mainmenu"));
    ASSERT_TRUE(wait_until([] { return shows("ZNet_Name_Dlg"); }));
    passes(20);
    key(SDLK_RETURN);
    ASSERT_TRUE(wait_until([] { return shows("ZNet_Loc_Dlg"); }));
    passes(20);
    key(SDLK_RETURN);
    ASSERT_TRUE(wait_until([] { return starts_with(message(), "Today's"); })) << message();
    EXPECT_EQ(message(), "Today's challenge needs a newer version of Tavro: update the game to take part.");
    passes(20);
    EXPECT_FALSE(tavro_daily_playing());
    EXPECT_FALSE(tavro_save.game_in_progress);
    EXPECT_TRUE(shows("Daily_Panel"));
    EXPECT_GE(service.requests().size(), 2u) << "the login and today's deal";
}

// The kept submission's file: what is written is read back; a file cut short, grown or with any
// byte changed is no submission and is removed.
TEST_F(Daily, TheKeptSubmissionIsReadBackWholeOrDropped) {
    tavro_daily_pending p;
    p.day = 20270131;
    p.score = -250;
    p.issued_s = 1801234567;
    p.token = "tok-en_1";
    p.ticket = "tick_et-2";
    p.log = {1, 2, 3, 0, 255};
    ASSERT_TRUE(tavro_daily_write_pending(p));
    std::ifstream in(pending_path(), std::ios::binary);
    const std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(whole.size(), 4u + 4 + 4 + 8 + 2 + 8 + 2 + 9 + 4 + 5 + 4);
    tavro_daily_pending back;
    ASSERT_TRUE(tavro_daily_read_pending(&back));
    EXPECT_EQ(back.day, p.day);
    EXPECT_EQ(back.score, p.score);
    EXPECT_EQ(back.issued_s, p.issued_s);
    EXPECT_EQ(back.token, p.token);
    EXPECT_EQ(back.ticket, p.ticket);
    EXPECT_EQ(back.log, p.log);

    auto write = [](const std::vector<uint8_t> &bytes) {
        std::ofstream out(pending_path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    for (size_t cut = 0; cut < whole.size(); cut++) {
        write(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_FALSE(tavro_daily_read_pending(&back)) << "cut at " << cut;
        EXPECT_FALSE(pending_kept()) << "cut at " << cut;
    }
    for (size_t i = 0; i < whole.size(); i++) {
        std::vector<uint8_t> changed = whole;
        changed[i] ^= 0x20;
        write(changed);
        EXPECT_FALSE(tavro_daily_read_pending(&back)) << "byte " << i;
    }
    std::vector<uint8_t> grown = whole;
    grown.push_back(0);
    write(grown);
    EXPECT_FALSE(tavro_daily_read_pending(&back));
    // A token or ticket of other characters than base64url's is never sent.
    p.token = "a&C=B";
    ASSERT_TRUE(tavro_daily_write_pending(p));
    EXPECT_FALSE(tavro_daily_read_pending(&back));
}

TEST_F(Daily, AKeptSubmissionIsSentWhileItsTicketIsValid) {
    tavro_daily_pending p;
    p.day = 20270131;
    const int64_t midnight = 1801440000;   // 2027-02-01 00:00 UTC, the day's end
    struct valid_case {
        const char *what;
        int64_t issued, now;
        bool valid;
    } cases[] = {
        {"during the day", midnight - 7200, midnight - 3600, true},
        {"within the hour's grace", midnight - 600, midnight + 3600, true},
        {"past the grace", midnight - 600, midnight + 3601, false},
        {"a session past its day", midnight - 90000, midnight - 3000, false},
    };
    for (const valid_case &c : cases) {
        p.issued_s = c.issued;
        EXPECT_EQ(tavro_daily_pending_valid(p, c.now), c.valid) << c.what;
    }
    p.day = 20271301;
    p.issued_s = midnight;
    EXPECT_FALSE(tavro_daily_pending_valid(p, midnight)) << "no such day";
}

TEST_F(Daily, LogsTravelInBase64urlWithoutPadding) {
    const std::vector<uint8_t> bytes = {0xfb, 0xff, 0x00, 0x3e, 0x3f};
    const char *const encoded[] = {"", "-w", "-_8", "-_8A", "-_8APg", "-_8APj8"};
    for (size_t n = 0; n <= bytes.size(); n++) {
        EXPECT_EQ(tavro_daily_base64url(bytes.data(), n), encoded[n]);
        std::vector<uint8_t> back;
        ASSERT_TRUE(tavro_daily_unbase64url(encoded[n], &back));
        EXPECT_EQ(back, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    std::vector<uint8_t> out;
    for (const char *bad : {"-_8A=", "ab+c", "ab/c", "abcde", "a b"}) EXPECT_FALSE(tavro_daily_unbase64url(bad, &out)) << bad;
}

}  // namespace

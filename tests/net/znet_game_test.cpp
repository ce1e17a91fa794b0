// The game's own score reports and ranking reading, over the real data.wad and main loop: a player
// who joins in the middle of a long game and pays for a hint stays in the rankings of the real
// tavro-scored; each game's reports carry its own game id; and a responder's ranking far longer
// than any panel, or an answer without end, costs the game nothing but the rows it shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kfx_mem.h"
#include "kfx_str.h"
#include "tavro_hints.h"
#include "znet_testkit.h"
#include "znet_world.h"

namespace {

using namespace znet_world;

// A field of a form text as the game posts it, or "<none>".
std::string form_field(const std::string &form, const std::string &name) {
    std::string text = "&" + form;
    size_t at = text.find("&" + name + "=");
    if (at == std::string::npos) return "<none>";
    size_t start = at + name.size() + 2;
    return text.substr(start, text.find('&', start) - start);
}

// The forms of the score reports a responder has received, oldest first.
std::vector<std::string> reports_received(znet_test::responder &service) {
    std::vector<std::string> out;
    for (const std::string &request : service.requests()) {
        std::string form = znet_test::decoded_part(request);
        if (form.rfind("C=LR&", 0) == 0) out.push_back(form);
    }
    return out;
}

// How many score reports the service's log shows, and how many of them it refused.
void count_reports(const std::string &log, int *reports, int *refused) {
    *reports = *refused = 0;
    size_t at = 0;
    while ((at = log.find(" LR ", at)) != std::string::npos) {
        at += 4;
        (*reports)++;
        if (log.compare(at, 3, "200") != 0) (*refused)++;
    }
}

bool rows_show_name(const vec *rows, const std::string &name) {
    for (uint32_t i = 0; i < rows->count; i++)
        if (label_text(vec_at<kfx_node>(rows, i), 1) == name) return true;
    return false;
}

class ZnetGame : public ZnetWorld {
protected:
    // Online in the compact panel under the client made for the service, as after the dialogs.
    static void join(const char *name) {
        tavro_set_screen_name(name);
        tavro_set_location("Paris");
        znet_client *c = znet_client_open();
        ASSERT_NE(c, nullptr);
        znet_request *hello = znet_hello(c, name);
        znet_add_field(hello, "pl", "Paris");
        ASSERT_TRUE(wait_until([] { return znet_has_token(znet_client_current()); }));
        tavro_znet_enter_compact();
    }
    // The game as a player who joins in the middle of it finds it: an hour of play, 50,000 points.
    static void an_hour_into_the_game() {
        tavro_save.score = tavro_rules.score = 50000;
        tavro_save.play_time = 3600 * 1000;
        tavro.play_tick = kfx_game.real_clock.now;
    }
};

// The hint's 250 points make the score lower than the service last heard, in a game far older than
// the session: the report says it is the same game, so it is taken and the rankings keep coming.
TEST_F(ZnetGame, AHintInAGameJoinedLateKeepsTheRankingsComing) {
    znet_test::service service;
    ASSERT_TRUE(service.start(znet_test::store::sqlite)) << service.error;
    use_service(service.url);
    start_game();
    an_hour_into_the_game();
    join("Ada");
    ASSERT_TRUE(wait_until([] { return tavro_znet.tiny_rows.count == 1; })) << service.log();

    // A rival joins; the next report of the player's, the one after the hint, brings it in.
    znet_test::response_ptr hello = znet_test::post_form(service.url, "C=H&pn=Rival&pl=Oslo");
    ASSERT_NE(hello, nullptr);
    std::string token = znet_test::field(hello.get(), "T");
    znet_test::response_ptr scored = znet_test::post_form(service.url, "C=LR&pcs=90000&pts=100&Mode=0&T=" + token);
    ASSERT_NE(scored, nullptr);
    ASSERT_EQ(scored->status, 200);
    int reports = 0, refused = 0;
    count_reports(service.log(), &reports, &refused);
    const int before_hint = reports;

    int32_t score = tavro_save.score;
    ASSERT_TRUE(click_button("hint-button-clicked"));
    ASSERT_TRUE(wait_until([&] { return tavro_save.score == score - TAVRO_HINT_COST; }));
    ASSERT_TRUE(wait_until([&] {
        count_reports(service.log(), &reports, &refused);
        return reports > before_hint;
    })) << service.log();
    EXPECT_EQ(refused, 0) << service.log();
    EXPECT_TRUE(wait_until([] { return rows_show_name(&tavro_znet.tiny_rows, "Rival"); }, 3000)) << service.log();
    EXPECT_EQ(tavro_znet.tiny_rows.count, 2u);
}

// Every report of one game carries the same id, the hint's lower score included; a new game's
// reports carry another.
TEST_F(ZnetGame, EachGameReportsUnderAnIdOfItsOwn) {
    znet_test::responder service(znet_test::responder::reply,
                                 znet_test::http_answer(200, znet_test::encoded_answer("T=tok&pn=1,Ada&pcs=1,1&pr=1,1&cpr=0")));
    use_service(service.url);
    start_game();
    an_hour_into_the_game();
    join("Ada");
    ASSERT_TRUE(wait_until([&] { return reports_received(service).size() == 1; }));
    std::string first = reports_received(service)[0];
    std::string id = form_field(first, "gid");
    EXPECT_EQ(id.size(), 16u) << first;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_EQ(first.rfind("C=LR&pcs=50000&pts=360", 0), 0u) << first;
    std::string tail = "&Mode=T&gid=" + id + "&T=tok";
    EXPECT_EQ(first.compare(first.size() - tail.size(), tail.size(), tail), 0) << first;

    ASSERT_TRUE(click_button("hint-button-clicked"));
    ASSERT_TRUE(wait_until([&] { return reports_received(service).size() == 2; }));
    std::string hinted = reports_received(service)[1];
    EXPECT_EQ(form_field(hinted, "pcs"), std::to_string(50000 - TAVRO_HINT_COST)) << hinted;
    EXPECT_EQ(form_field(hinted, "gid"), id) << hinted;

    tavro_new_game(0);
    passes(3);
    tavro_znet_force_submit();
    ASSERT_TRUE(wait_until([&] { return reports_received(service).size() == 3; }));
    std::string fresh = reports_received(service)[2];
    EXPECT_EQ(form_field(fresh, "pts"), "0") << fresh;
    EXPECT_EQ(form_field(fresh, "gid").size(), 16u) << fresh;
    EXPECT_NE(form_field(fresh, "gid"), id) << fresh;
}

// A count-prefixed list of n items under a count of two billion.
std::string huge_list(int n, const std::string &prefix) {
    std::string s = "2000000000";
    for (int i = 0; i < n; i++) s += "," + prefix + std::to_string(i);
    return s;
}

// A ranking that claims two billion rows and sends 800 (near all an answer can hold): the panels
// read the rows they show and no more. An answer that never ends is cut off as a failed request
// and leaves the rows as they were.
TEST_F(ZnetGame, AHugeRankingGivesThePanelsTheirRowsAndAnEndlessOneNothing) {
    std::string ranking = "pn=" + huge_list(800, "p") + "&pcs=" + huge_list(800, "") + "&pr=" + huge_list(800, "") +
                          "&pl=" + huge_list(800, "L") + "&ptm=" + huge_list(800, "") + "&pbn=" + huge_list(800, "b") +
                          "&pbs=" + huge_list(800, "") + "&pbl=" + huge_list(800, "L") + "&pbt=" + huge_list(800, "") +
                          "&cpr=2";
    std::string answer = znet_test::encoded_answer("T=tok&" + ranking);
    ASSERT_LE(answer.size(), ZNET_MAX_ANSWER);
    znet_test::responder service(znet_test::responder::reply, znet_test::http_answer(200, answer));
    use_service(service.url);
    start_game();
    join("Ada");
    ASSERT_TRUE(wait_until([] { return tavro_znet.tiny_rows.count == 5; }));
    EXPECT_EQ(tavro_znet.ranking.count, 5u);
    EXPECT_EQ(label_text(vec_at<kfx_node>(&tavro_znet.tiny_rows, 4), 1), "p4");
    EXPECT_EQ(row_movie(&tavro_znet.tiny_rows, 2), "ZNet_Tiny_Row_ME");

    tavro_znet_open_max();
    ASSERT_TRUE(wait_until([] { return tavro_znet.max_rows.count == 66; }));
    EXPECT_EQ(tavro_znet.ranking.count, 33u);
    EXPECT_EQ(tavro_znet.best.count, 33u);
    tavro_znet_close_max();
    ASSERT_TRUE(wait_until([] { return tavro_znet.ranking.count == 5; })) << "the compact panel's answer";
    EXPECT_EQ(tavro_znet.tiny_rows.count, 5u);

    // The same client, now answered without end: every report fails, the rows stay.
    znet_test::responder endless(znet_test::responder::reply,
                                 znet_test::http_answer(200, std::string(8 << 20, 'A')));
    znet_client *c = znet_client_current();
    mem_free(c->url);
    c->url = str_dup(endless.url.c_str());
    tavro_znet_force_submit();
    ASSERT_TRUE(wait_until([&] { return endless.requests().size() >= 1 && !znet_has_work(znet_client_current()); }));
    passes(5);
    EXPECT_EQ(tavro_znet.tiny_rows.count, 5u);
    EXPECT_EQ(tavro_znet.ranking.count, 5u);
    EXPECT_TRUE(znet_has_token(znet_client_current()));
}

}  // namespace

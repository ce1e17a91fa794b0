// The online rankings in the game, over the real data.wad and main loop: the answers of the score
// service turned into rows, the name and location entry (by keys, and by a pad's letter picker), and
// a player joining the real tavro-scored on loopback, scoring, opening and closing the big panel and
// leaving; and the failure dialog when nothing answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kfx_draw.h"
#include "kfx_platform.h"
#include "kfx_str.h"
#include "pad_player.h"
#include "znet_testkit.h"
#include "znet_world.h"

// The pool poisons the blocks on its free lists; the leak checker must still follow their links.
extern "C" const char *__lsan_default_options() { return "use_poisoned=1"; }

namespace {

using namespace znet_world;

// ---------------------------------------------------------------------------------------------
// Answers into rows

std::string list(int n, const std::function<std::string(int)> &item) {
    std::string s = std::to_string(n);
    for (int i = 0; i < n; i++) s += "," + item(i);
    return s;
}

// A ranking answer of n rows (names p0, p1 ..., scores falling from 1000), with a location and
// time list and the all-time best when big.
std::string ranking_form(int n, int me, bool big) {
    auto name = [](int i) { return "p" + std::to_string(i); };
    std::string form = "pn=" + list(n, name) + "&pcs=" + list(n, [](int i) { return std::to_string(1000 - i); }) +
                       "&pr=" + list(n, [](int i) { return std::to_string(i + 1); }) + "&cpr=" + std::to_string(me);
    if (big) {
        form += "&pl=" + list(n, [](int) { return std::string("Mars"); }) + "&ptm=" + list(n, [](int i) { return std::to_string(3725 + i); });
        form += "&pbn=" + list(n, name) + "&pbs=" + list(n, [](int i) { return std::to_string(5000 - i); }) +
                "&pbl=" + list(n, [](int) { return std::string("Mars"); }) + "&pbt=" + list(n, [](int) { return std::string("60"); });
    }
    return form;
}

struct answer_case {
    const char *what;
    int mode;
    const char *command;
    int status;
    std::string form;
    bool after_first;   // fed after the first case's answer, which it must leave as it is
    uint32_t rows;      // rows of the mode afterwards
    int me_row;         // the row drawn from the _ME movie, -1 for none
};

void feed(int mode, const char *command, int status, const std::string &form) {
    tavro_znet.mode = mode;
    znet_response *r = znet_response_new(command, 1);
    r->status = status;
    znet_parse_form(form.data(), form.size(), &r->fields);
    tavro_znet_handle_answer(r);
    znet_response_free(r);
}

// One suite: the content and the window are set up once for the program.
class ZnetPanels : public ZnetWorld {
protected:
    static kfx_node *field(const char *name) { return kfx_instantiate(kfx_methods->find_movie(name)); }
    static void clear_field(kfx_node *f) {
        std::vector<SDL_Keycode> back(static_cast<size_t>(f->text_len), SDLK_BACKSPACE);
        type_keys(back);
        ASSERT_EQ(f->text_len, 0);
    }
};

TEST_F(ZnetPanels, RankingAnswersBecomeTheRowsOfTheCurrentMode) {
    // The player is none of the all-time best here: only "cpr" marks a row.
    tavro_set_screen_name("nobody");
    tavro_set_location("Mars");
    const std::string three = "pn=3,a,b,c&pcs=3,30,20,10&pr=3,1,2,3&cpr=1";
    const answer_case cases[] = {
        {"three entries, the player second", TAVRO_ZNET_COMPACT, "LR", 200, three, false, 3, 1},
        {"ten entries show five", TAVRO_ZNET_COMPACT, "LR", 200, ranking_form(10, 7, false), false, 5, -1},
        {"forty in the big panel show 33 and 33", TAVRO_ZNET_MAX, "LR", 200, ranking_form(40, 2, true), false, 66, 2},
        {"a list shorter than its count ends the rows", TAVRO_ZNET_COMPACT, "LR", 200,
         "pn=2000000000,a,b&pcs=3,1,2,3&pr=3,1,2,3&cpr=9", false, 2, -1},
        {"an error answer", TAVRO_ZNET_COMPACT, "LR", 200, "znet_error=rate&" + ranking_form(4, 0, false), true, 3, 1},
        {"a refused answer", TAVRO_ZNET_COMPACT, "LR", 429, ranking_form(4, 0, false), true, 3, 1},
        {"another command's answer", TAVRO_ZNET_COMPACT, "B", 200, ranking_form(4, 0, false) + "&ok=1", true, 3, 1},
    };
    for (const answer_case &c : cases) {
        SCOPED_TRACE(c.what);
        tavro_znet_reset();
        if (c.after_first) feed(TAVRO_ZNET_COMPACT, "LR", 200, three);
        feed(c.mode, c.command, c.status, c.form);
        const vec *rows = c.mode == TAVRO_ZNET_MAX ? &tavro_znet.max_rows : &tavro_znet.tiny_rows;
        ASSERT_EQ(rows->count, c.rows);
        for (uint32_t i = 0; i < rows->count; i++) {
            std::string movie = row_movie(rows, i);
            bool me = movie.size() > 3 && movie.compare(movie.size() - 3, 3, "_ME") == 0;
            EXPECT_EQ(me, static_cast<int>(i) == c.me_row) << i << " " << movie;
        }
    }
}

TEST_F(ZnetPanels, RowsCarryTheirLabelsAndStandFourteenPixelsApart) {
    tavro_set_screen_name("p2");
    tavro_set_location("Mars");
    feed(TAVRO_ZNET_COMPACT, "LR", 200, "pn=3,a,b,c&pcs=3,30,20,10&pr=3,1,2,3&cpr=1");
    ASSERT_EQ(tavro_znet.tiny_rows.count, 3u);
    kfx_node *second = vec_at<kfx_node>(&tavro_znet.tiny_rows, 1);
    EXPECT_EQ(label_text(second, 0), "2");
    EXPECT_EQ(label_text(second, 1), "b");
    EXPECT_EQ(label_text(second, 2), "20");
    float y0 = vec_at<kfx_node>(&tavro_znet.tiny_rows, 0)->motion.start_pos.y;
    EXPECT_FLOAT_EQ(vec_at<kfx_node>(&tavro_znet.tiny_rows, 2)->motion.start_pos.y - y0, 28.0f);

    // The big panel: name, place, score and play time; the player's best row by name and place.
    feed(TAVRO_ZNET_MAX, "LR", 200, ranking_form(3, 0, true));
    ASSERT_EQ(tavro_znet.max_rows.count, 6u);
    kfx_node *top = vec_at<kfx_node>(&tavro_znet.max_rows, 0);
    EXPECT_EQ(label_text(top, 0), "p0");
    EXPECT_EQ(label_text(top, 1), "Mars");
    EXPECT_EQ(label_text(top, 2), "1000");
    EXPECT_EQ(label_text(top, 3), "01:02:05");
    EXPECT_EQ(row_movie(&tavro_znet.max_rows, 0), "ZNet_Max_Row_ME");
    EXPECT_EQ(row_movie(&tavro_znet.max_rows, 3), "ZNet_Best_Row");
    EXPECT_EQ(row_movie(&tavro_znet.max_rows, 5), "ZNet_Best_Row_ME") << "p2 on Mars is the player";
    EXPECT_EQ(label_text(vec_at<kfx_node>(&tavro_znet.max_rows, 5), 3), "00:01:00");
}

TEST_F(ZnetPanels, ALoginAnswerReportsTheScoreAtTheNextFrame) {
    znet_response *r = znet_response_new("H", 1);
    r->status = 200;
    tavro_znet_handle_answer(r);
    znet_response_free(r);
    EXPECT_TRUE(tavro_znet.submit_due);
}

// What the game relies on in the content: rows are parallels that start with their labels, the
// typed fields are shared display-texts, and the buttons send the panels' commands.
TEST_F(ZnetPanels, TheContentHasTheRowsFieldsAndButtonsTheGameUses) {
    const std::pair<const char *, uint32_t> rows[] = {
        {"ZNet_Tiny_Row", 3}, {"ZNet_Tiny_Row_ME", 3}, {"ZNet_Max_Row", 4}, {"ZNet_Max_Row_ME", 4},
        {"ZNet_Best_Row", 4}, {"ZNet_Best_Row_ME", 4},
    };
    for (const auto &[movie, labels] : rows) {
        kfx_node *row = content_world::movie(movie);
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->kind, NODE_PARALLEL) << movie;
        const vec *children = kfx_node_children(row);
        ASSERT_GE(children->count, labels) << movie;
        for (uint32_t i = 0; i < labels; i++) EXPECT_EQ(vec_at<kfx_node>(children, i)->kind, NODE_DISPLAY_TEXT) << movie << " " << i;
    }
    for (const char *field : {"%zn_username", "%zn_location", "%zn_reason"}) {
        kfx_node *node = content_world::movie(field);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->kind, NODE_DISPLAY_TEXT);
        EXPECT_TRUE(node->flags & NF_MONAD) << field;
    }
    const std::pair<const char *, std::vector<std::string>> senders[] = {
        {"ZNet_Icon", {"znet_icon_clicked"}},     {"ZNet_Tiny", {"znet_max", "znet_disconnect"}},
        {"ZNet_Max", {"znet_max_back_to_game"}},  {"ZNet_Name_Dlg", {"znet_dlg_continue"}},
        {"ZNet_Loc_Dlg", {"znet_dlg_continue"}},  {"ZNet_Success_Dlg", {"znet_dlg_continue"}},
        {"ZNet_Fail_Dlg", {"znet_dlg_continue"}}, {"ZNet_Conn_Dlg", {}},
    };
    for (const auto &[movie, commands] : senders) {
        std::vector<std::string> sent = content_world::reports_in(content_world::movie(movie));
        for (const std::string &c : commands) EXPECT_NE(std::find(sent.begin(), sent.end(), c), sent.end()) << movie << " " << c;
        if (commands.empty()) {
            EXPECT_TRUE(sent.empty()) << movie << " is closed by the game alone";
        }
    }
}

TEST(ZnetLocation, ThePlanetComesFromTheNamesLetters) {
    // Lower-case codes: c = 99 and 2 x 99 = 198 are multiples of 9; digits and blanks count 0.
    const std::pair<const char *, const char *> cases[] = {
        {"c", "Mercury"}, {"C9 c", "Mercury"}, {"a", "Neptune"}, {"ab", "Uranus"}, {"b", "Pluto"}, {"Blue Sky", "Earth"},
    };
    for (const auto &[name, planet] : cases) EXPECT_STREQ(tavro_znet_default_location(name), planet) << name;
    const std::string all = "Mercury Venus Earth Mars Jupiter Saturn Uranus Neptune Pluto";
    EXPECT_NE(all.find(tavro_znet_default_location("")), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Typing into the dialogs


TEST_F(ZnetPanels, TheFieldsStopAtTheirLimitAndABlankNameKeepsTheDialog) {
    tavro_load_prefs();
    tavro_open_game_screen();
    pass();
    tavro_znet_open_max();
    passes(20);
    ASSERT_TRUE(shows("ZNet_Name_Dlg"));
    kfx_node *name = field("%zn_username");
    EXPECT_EQ(field("%zn_username"), name) << "one shared instance, the one the dialog shows";
    EXPECT_EQ(field("%zn_location"), field("%zn_location"));
    EXPECT_GT(name->text_len, 0) << "the account's name or Guest is offered";
    EXPECT_LE(name->text_len, TAVRO_ZNET_NAME_MAX);
    clear_field(name);

    // Blanks only: Return keeps the dialog with an empty field.
    type_keys({SDLK_SPACE, SDLK_SPACE, SDLK_RETURN});
    passes(2);
    EXPECT_TRUE(shows("ZNet_Name_Dlg"));
    EXPECT_EQ(std::string(name->text ? name->text : ""), "");

    // Twelve letters leave ten; keypad digits type digits; other keys are ignored.
    type_keys({SDLK_KP_7, SDLK_F1, SDLK_MINUS, SDLK_a, SDLK_b, SDLK_c, SDLK_d, SDLK_e, SDLK_f, SDLK_g, SDLK_h, SDLK_i, SDLK_j, SDLK_k, SDLK_l});
    EXPECT_STREQ(name->text, "7abcdefghi");
    type_keys({SDLK_DELETE, SDLK_x, SDLK_RETURN});
    passes(20);
    EXPECT_STREQ(tavro_prefs.screen_name, "7abcdefghx");
    ASSERT_TRUE(shows("ZNet_Loc_Dlg"));
    kfx_node *location = field("%zn_location");
    EXPECT_STREQ(location->text, tavro_znet_default_location("7abcdefghx"));
    clear_field(location);
    std::vector<SDL_Keycode> twenty(20, SDLK_o);
    type_keys(twenty);
    EXPECT_EQ(location->text_len, TAVRO_ZNET_LOCATION_MAX);

    // Esc leaves the dialog and the big panel: the game is back, and the name typed is forgotten.
    type_keys({SDLK_ESCAPE});
    EXPECT_FALSE(shows("ZNet_Loc_Dlg"));
    EXPECT_FALSE(shows("ZNet_Max"));
    EXPECT_EQ(tavro_znet.mode, TAVRO_ZNET_ICON);
    EXPECT_EQ(tavro_prefs.screen_name, nullptr);
}

// The name offered is the last one used, else the account's, with only what the service takes
// (letters, digits and spaces) and at most ten of them.
TEST_F(ZnetPanels, TheNameOfferedIsOneTheServiceTakes) {
    tavro_load_prefs();
    tavro_open_game_screen();
    pass();
    char *account = platform_user_name();
    tavro_set_screen_name(account);
    mem_free(account);
    char *offered_account = tavro_znet_offered_name();
    const std::string from_account = offered_account;
    mem_free(offered_account);
    const std::pair<const char *, std::string> cases[] = {
        {"j.smith", "jsmith"},
        {"first_last", "firstlast"},
        {"  Ana Mar\xc3\xad" "a  ", "Ana Mara"},
        {"a-very-long-login", "averylongl"},
        {"ab.cd.ef.gh jk", "abcdefgh j"},
        {"._-", from_account},
    };
    for (const auto &[stored, offered] : cases) {
        SCOPED_TRACE(stored);
        tavro_set_screen_name(stored);
        tavro_znet_open_max();
        passes(2);
        ASSERT_TRUE(shows("ZNet_Name_Dlg"));
        EXPECT_EQ(std::string(field("%zn_username")->text), offered);
        key(SDLK_ESCAPE);
        pass();
        ASSERT_FALSE(shows("ZNet_Max"));
        EXPECT_STREQ(tavro_prefs.screen_name, stored) << "left with Esc: the name stays as it was";
    }
    EXPECT_FALSE(from_account.empty());
    EXPECT_LE(from_account.size(), static_cast<size_t>(TAVRO_ZNET_NAME_MAX));
    for (char c : from_account) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == ' ') << from_account;
}

// ---------------------------------------------------------------------------------------------
// Against the real service

// Other players in the rankings, each with a session and a score of its own.
void add_players(const std::string &url, int n) {
    for (int i = 0; i < n; i++) {
        znet_client *c = znet_client_new(url.c_str());
        ASSERT_NE(c, nullptr);
        std::string name = "Rival " + std::string(1, static_cast<char>('A' + i));
        znet_request *h = znet_hello(c, name.c_str());
        znet_add_field(h, "pl", i % 2 ? "Lyon" : "Osaka");
        znet_test::pump_until_idle(c);
        znet_request *lr = znet_request_new(c, "LR", ZNET_ASK_REPLACE | ZNET_ASK_TOKEN | ZNET_ASK_PARSE);
        znet_add_int(lr, "pcs", 900 + 137 * i);
        znet_add_int(lr, "pts", 30 + i);
        znet_add_field(lr, "Mode", "0");
        znet_test::pump_until_idle(c);
        znet_client_free(c);
    }
}

bool me_row_shows_score(const vec *rows, int32_t score) {
    for (uint32_t i = 0; i < rows->count; i++) {
        kfx_node *row = vec_at<kfx_node>(rows, i);
        if (row_movie(rows, i) == "ZNet_Tiny_Row_ME") return label_text(row, 2) == std::to_string(score);
    }
    return false;
}


TEST_F(ZnetPanels, APlayerJoinsScoresLooksAtTheRankingsAndLeaves) {
    znet_test::service service;
    ASSERT_TRUE(service.start(znet_test::store::sqlite)) << service.error;
    add_players(service.url, 12);
    use_service(service.url);
    std::srand(7);
    start_game();
    ASSERT_EQ(tavro_znet.mode, TAVRO_ZNET_ICON);
    passes(10);
    snap("icon");

    // The icon opens the big panel and asks for a name: "  blue sky " is stored as "Blue Sky".
    ASSERT_TRUE(click_button("znet_icon_clicked"));
    ASSERT_TRUE(wait_until([] { return shows("ZNet_Name_Dlg"); }));
    EXPECT_TRUE(tavro.game_paused);
    EXPECT_TRUE(tavro.clock_stopped);
    kfx_node *name = kfx_instantiate(kfx_methods->find_movie("%zn_username"));
    type_keys(std::vector<SDL_Keycode>(static_cast<size_t>(name->text_len), SDLK_BACKSPACE));
    type_keys({SDLK_SPACE, SDLK_SPACE, SDLK_b, SDLK_l, SDLK_u, SDLK_e, SDLK_SPACE, SDLK_s, SDLK_k, SDLK_y, SDLK_SPACE});
    passes(20);
    snap("name");
    key(SDLK_RETURN);
    ASSERT_TRUE(wait_until([] { return shows("ZNet_Loc_Dlg"); }));
    EXPECT_STREQ(tavro_prefs.screen_name, "Blue Sky");
    passes(20);
    snap("location");

    // The location as offered; the connection dialog logs in and gives way to the success dialog.
    ASSERT_TRUE(click_button("znet_dlg_continue"));
    ASSERT_TRUE(wait_until([] { return shows("ZNet_Success_Dlg"); })) << service.log();
    EXPECT_TRUE(znet_has_token(znet_client_current()));
    EXPECT_EQ(tavro_prefs.location, std::string(tavro_znet_default_location("Blue Sky")));
    passes(20);
    snap("success");
    ASSERT_TRUE(click_button("znet_dlg_continue"));

    // The big panel fills from the ranking answer: the player and the rivals, now and all-time.
    ASSERT_TRUE(wait_until([] { return tavro_znet.ranking.count >= 13 && tavro_znet.max_rows.count >= 13; })) << service.log();
    EXPECT_LE(tavro_znet.ranking.count, 33u);
    passes(10);
    snap("big-panel");

    // Esc closes it: the compact panel with the player's row, the game clock running again.
    key(SDLK_ESCAPE);
    pass();
    EXPECT_EQ(tavro_znet.mode, TAVRO_ZNET_COMPACT);
    EXPECT_FALSE(tavro.game_paused);
    EXPECT_FALSE(tavro.clock_stopped);
    ASSERT_TRUE(wait_until([] { return me_row_shows_score(&tavro_znet.tiny_rows, tavro_save.score); })) << service.log();
    EXPECT_EQ(tavro_znet.tiny_rows.count, 5u);
    passes(10);
    snap("compact");

    // Points scored: the next frame reports them at once, and the player's row follows.
    int32_t before = tavro_save.score;
    uint16_t move = 0;
    ASSERT_TRUE(tavro_find_move(nullptr, &move));
    twist(move, [] { pass(); });
    ASSERT_TRUE(settle([] {
        pass();
        if (tavro_znet.submit_due) {
            pass();
            EXPECT_EQ(tavro_znet.last_submit, kfx_game.real_clock.now) << "reported in the frame after the change";
            EXPECT_FALSE(tavro_znet.submit_due);
        }
    }));
    ASSERT_GT(tavro_save.score, before);
    EXPECT_EQ(tavro_save.znet_reported, 1u);
    ASSERT_TRUE(wait_until([] { return me_row_shows_score(&tavro_znet.tiny_rows, tavro_save.score); })) << service.log();
    passes(10);
    snap("compact-scored");

    // Enlarged from the compact panel, closed with its own button.
    ASSERT_TRUE(click_button("znet_max"));
    ASSERT_TRUE(shows("ZNet_Max"));
    ASSERT_TRUE(wait_until([] { return tavro_znet.max_rows.count >= 26; })) << "both columns";
    ASSERT_TRUE(click_button("znet_max_back_to_game"));
    EXPECT_EQ(tavro_znet.mode, TAVRO_ZNET_COMPACT);

    // Leaving: the icon again, the session ended, the name kept in the preferences.
    ASSERT_TRUE(click_button("znet_disconnect"));
    EXPECT_EQ(tavro_znet.mode, TAVRO_ZNET_ICON);
    EXPECT_NE(tavro_znet_icon, nullptr);
    ASSERT_TRUE(wait_until([] { return !znet_has_token(znet_client_current()); })) << "B answered";
    tavro_load_prefs();
    EXPECT_STREQ(tavro_prefs.screen_name, "Blue Sky");
}

// The dialogs as the player meets them, from the game with the globe showing.
bool to_name_dialog() {
    return click_button("znet_icon_clicked") && wait_until([] { return shows("ZNet_Name_Dlg"); });
}
bool to_location_dialog() {
    if (!to_name_dialog()) return false;
    key(SDLK_RETURN);
    return wait_until([] { return shows("ZNet_Loc_Dlg"); });
}
bool to_connection_dialog() {
    if (!to_location_dialog()) return false;
    key(SDLK_RETURN);
    pass();
    return shows("ZNet_Conn_Dlg");
}
bool to_dialog_after_login(const char *movie) {
    return to_connection_dialog() && wait_until([movie] { return shows(movie); });
}

// How many requests of the command the service answered with the status (its log's lines).
int logged(const znet_test::service &service, const std::string &command, int status) {
    const std::string log = service.log(), line = " " + command + " " + std::to_string(status) + " ";
    int n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) n++;
    return n;
}

bool back_in_the_game() {
    return !shows("ZNet_Max") && !tavro_modal_up() && tavro_znet.mode == TAVRO_ZNET_ICON && !tavro.game_paused &&
           !tavro.clock_stopped;
}

// The characters the pad's letter picker draws at the foot of the screen, left to right.
std::string picker_line() {
    std::vector<std::pair<float, char>> chars;
    for (vec *list : {&draw_main_list, &draw_overlay_list})
        for (uint32_t i = 0; i < list->count; i++) {
            const auto *cmd = static_cast<const draw_cmd *>(vec_rec(list, i, sizeof(draw_cmd)));
            if (cmd->kind == DRAW_CHAR) chars.emplace_back(cmd->x, static_cast<char>(cmd->character & 0xFF));
        }
    std::sort(chars.begin(), chars.end());
    std::string line;
    for (const auto &c : chars) line += c.second;
    return line;
}

// A pad types the name and the place with the letter picker: in the name dialog west empties the
// offered name, up puts an "a" into the empty field and steps it on, right adds a letter and down
// steps it back round past the space to the digits, while the line at the foot shows the name with
// the picked letter; south accepts. In the place dialog the picker starts on the offered place's
// last letter: west deletes it, right adds an "a", up makes it a "b"; south accepts, and the real
// service takes the login with both.
TEST_F(ZnetPanels, APadTypesTheNameAndThePlaceWithTheLetterPicker) {
    znet_test::service service;
    ASSERT_TRUE(service.start(znet_test::store::sqlite)) << service.error;
    use_service(service.url);
    pad_player::start_pads();
    pad_player::virtual_pad pad = pad_player::attach("Couch pad");
    pass();
    auto tap = [&pad](SDL_GameControllerButton b) { pad_player::tap(pad, b, [] { net_pass(); }); };
    start_game();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(click_button("znet_icon_clicked"));
    ASSERT_TRUE(wait_until([] { return shows("ZNet_Name_Dlg"); }));
    passes(20);
    kfx_node *name = field("%zn_username");
    for (int i = 0; i < 20 && name->text_len > 0; i++) tap(SDL_CONTROLLER_BUTTON_X);
    EXPECT_EQ(name->text_len, 0);
    for (SDL_GameControllerButton b : {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_UP,
                                       SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                                       SDL_CONTROLLER_BUTTON_DPAD_DOWN})
        tap(b);
    EXPECT_STREQ(name->text, "b9");
    EXPECT_EQ(picker_line().rfind("b[9]", 0), 0u) << picker_line();
    snap("name-picked");
    tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(wait_until([] { return shows("ZNet_Loc_Dlg"); }));
    EXPECT_STREQ(tavro_prefs.screen_name, "B9");
    passes(20);
    kfx_node *location = field("%zn_location");
    std::string place = location->text ? location->text : "";
    ASSERT_GE(place.size(), 4u) << "a planet is offered";
    for (SDL_GameControllerButton b : {SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                                       SDL_CONTROLLER_BUTTON_DPAD_UP})
        tap(b);
    place = place.substr(0, place.size() - 1) + "b";
    EXPECT_EQ(std::string(location->text ? location->text : ""), place);
    tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(wait_until([] { return shows("ZNet_Success_Dlg"); })) << service.log();
    EXPECT_STREQ(tavro_prefs.location, place.c_str());
    EXPECT_TRUE(znet_has_token(znet_client_current()));
    pad_player::detach(pad);
    pass();
}

// Esc leaves each dialog for the game as it was: the name and location dialogs send and save
// nothing; a login left while it is on its way has its session ended as soon as it is answered.
TEST_F(ZnetPanels, EscLeavesEveryDialogForTheGame) {
    znet_test::service service;
    ASSERT_TRUE(service.start(znet_test::store::sqlite)) << service.error;
    use_service(service.url);
    std::srand(5);
    start_game();

    ASSERT_TRUE(to_name_dialog());
    key(SDLK_ESCAPE);
    pass();
    EXPECT_TRUE(back_in_the_game());

    ASSERT_TRUE(to_location_dialog());
    EXPECT_NE(tavro_prefs.screen_name, nullptr) << "the name is taken when the location is asked";
    key(SDLK_ESCAPE);
    pass();
    EXPECT_TRUE(back_in_the_game());
    EXPECT_EQ(tavro_prefs.screen_name, nullptr) << "the name typed is forgotten";
    for (int i = 0; i < 10; i++) net_pass();
    EXPECT_EQ(logged(service, "H", 200), 0) << service.log();
    EXPECT_FALSE(flow_world::game_file_exists("tvr.cnf")) << "nothing saved";

    // Left at once: the login still goes out, and its session is ended when it is answered.
    ASSERT_TRUE(to_location_dialog());
    key(SDLK_RETURN);
    key(SDLK_ESCAPE);
    pass();
    EXPECT_TRUE(back_in_the_game());
    ASSERT_TRUE(wait_until([&] { return logged(service, "B", 200) == 1; })) << service.log();
    EXPECT_EQ(logged(service, "H", 200), 1);
    EXPECT_FALSE(znet_has_token(znet_client_current()));
    passes(20);
    EXPECT_TRUE(back_in_the_game());
    EXPECT_FALSE(shows("ZNet_Success_Dlg"));

    // Joining again works as ever.
    ASSERT_TRUE(to_dialog_after_login("ZNet_Success_Dlg")) << service.log();
    EXPECT_TRUE(znet_has_token(znet_client_current()));
    key(SDLK_ESCAPE);
    pass();
    EXPECT_TRUE(shows("ZNet_Max")) << "Esc closes the notice, the big panel stays";
    EXPECT_FALSE(shows("ZNet_Success_Dlg"));
}

// The connection dialog waits TAVRO_ZNET_CONNECT_MS for the login's answer, then says the service
// did not answer; a service that refuses the login is quoted.
TEST_F(ZnetPanels, TheConnectionDialogGivesUpInTimeAndSaysWhy) {
    auto silent = std::make_unique<znet_test::responder>(znet_test::responder::silent, "");
    std::srand(3);
    start_game();
    use_service(silent->url);
    ASSERT_TRUE(to_connection_dialog());
    for (uint32_t t = 0; t + 1000 < TAVRO_ZNET_CONNECT_MS; t += 1000) pass(1000);
    EXPECT_TRUE(shows("ZNet_Conn_Dlg")) << "still waiting";
    pass(1000);
    pass();
    ASSERT_TRUE(shows("ZNet_Fail_Dlg"));
    EXPECT_STREQ(field("%zn_reason")->text, "The score service did not answer. Try again later.");
    passes(20);
    snap("no-answer");
    key(SDLK_ESCAPE);
    pass();
    EXPECT_FALSE(shows("ZNet_Fail_Dlg")) << "Esc closes the notice";
    key(SDLK_ESCAPE);
    pass();
    EXPECT_TRUE(back_in_the_game());
    // The login given up ends when the silent service closes its connection.
    silent.reset();
    ASSERT_TRUE(wait_until([] { return !znet_has_work(znet_client_current()); }));

    // The service allows this address one request in a long while: a rival's login takes it, and
    // the game's is refused (before the service reads the command).
    znet_test::service service;
    service.options = {"--rate-address", "0.001/1"};
    ASSERT_TRUE(service.start(znet_test::store::sqlite)) << service.error;
    // The game's client goes first: a rival's client made while it lives would take its place.
    use_service(service.url);
    add_players(service.url, 1);
    ASSERT_TRUE(to_dialog_after_login("ZNet_Fail_Dlg")) << service.log();
    EXPECT_EQ(logged(service, "-", 429), 2) << service.log();
    EXPECT_STREQ(field("%zn_reason")->text, "The score service refused: too many requests.");
    passes(20);
    snap("refused");
    ASSERT_TRUE(click_button("znet_dlg_continue"));
    key(SDLK_ESCAPE);
    pass();
    EXPECT_TRUE(back_in_the_game());
}

// Leaving ends reporting at once, whatever "B" gets for an answer: a globe clicked while "B" is
// on its way joins afresh, and with the service gone no report goes out after the leave.
TEST_F(ZnetPanels, LeavingStopsReportingAtOnce) {
    znet_test::service service;
    ASSERT_TRUE(service.start(znet_test::store::sqlite)) << service.error;
    add_players(service.url, 3);
    const int rivals = logged(service, "H", 200);
    use_service(service.url);
    std::srand(9);
    start_game();
    auto join = [&] {
        ASSERT_TRUE(wait_until([] { return shows("ZNet_Success_Dlg"); })) << service.log();
        ASSERT_TRUE(click_button("znet_dlg_continue"));
        ASSERT_TRUE(wait_until([] { return tavro_znet.max_rows.count >= 4; })) << service.log();
        key(SDLK_ESCAPE);
        pass();
        ASSERT_EQ(tavro_znet.mode, TAVRO_ZNET_COMPACT);
        ASSERT_TRUE(wait_until([] { return tavro_znet.tiny_rows.count >= 4; }));
    };
    ASSERT_TRUE(to_connection_dialog());
    join();
    // Points reported: from now on the globe logs in again without asking.
    uint16_t move = 0;
    ASSERT_TRUE(tavro_find_move(nullptr, &move));
    twist(move, [] { pass(); });
    ASSERT_TRUE(settle());
    ASSERT_TRUE(wait_until([] { return tavro_save.znet_reported != 0; }));

    // The globe right after leaving, "B" not yet answered: a new login, and the rankings fill.
    ASSERT_TRUE(click_button("znet_disconnect"));
    EXPECT_FALSE(znet_has_token(znet_client_current()));
    ASSERT_TRUE(click_button("znet_icon_clicked"));
    join();
    EXPECT_EQ(logged(service, "H", 200), rivals + 2) << service.log();
    ASSERT_TRUE(wait_until([&] { return logged(service, "B", 200) == 1; })) << service.log();

    // The service gone: leaving still ends the reports there and then.
    service.stop();
    ASSERT_TRUE(click_button("znet_disconnect"));
    znet_client *c = znet_client_current();
    EXPECT_FALSE(znet_has_token(c));
    bool reported = false;
    for (uint32_t t = 0; t < 3 * TAVRO_ZNET_SUBMIT_MS; t += 250) {
        SDL_Delay(2);
        pass(250);
        reported |= znet_is_busy(c) && std::strcmp(c->current->command, "LR") == 0;
    }
    EXPECT_FALSE(reported) << "a report went out after leaving";
    EXPECT_EQ(tavro_znet.mode, TAVRO_ZNET_ICON);
}

// Closing the window over any online panel or dialog quits the game and saves it.
TEST_F(ZnetPanels, ClosingTheWindowOverAnyOnlinePanelQuitsAndSaves) {
    GTEST_FLAG_SET(death_test_style, "fast");
    znet_test::service service;
    ASSERT_TRUE(service.start(znet_test::store::sqlite)) << service.error;
    znet_test::service stopped;
    ASSERT_TRUE(stopped.start(znet_test::store::sqlite)) << stopped.error;
    stopped.stop();
    // A service that never answers, without a thread of its own (the forked games would take its
    // stack for leaks): a listening socket whose connections the system takes and nothing reads.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t at_len = sizeof at;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&at), &at_len), 0);
    const std::string silent_url = "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/znet/tavro.cgi";
    std::srand(11);
    start_game();
    struct quit_case {
        const char *what;
        std::string url;
        std::function<bool()> reach;
    };
    const quit_case cases[] = {
        {"the name dialog", service.url, to_name_dialog},
        {"the location dialog", service.url, to_location_dialog},
        {"the failure dialog", stopped.url, [] { return to_dialog_after_login("ZNet_Fail_Dlg"); }},
        {"the success dialog", service.url, [] { return to_dialog_after_login("ZNet_Success_Dlg"); }},
        {"the big panel", service.url,
         [] {
             return to_dialog_after_login("ZNet_Success_Dlg") && click_button("znet_dlg_continue") &&
                    wait_until([] { return tavro_znet.max_rows.count > 0; });
         }},
        {"the connection dialog", silent_url, to_connection_dialog},
    };
    for (const quit_case &c : cases) {
        SCOPED_TRACE(c.what);
        screen_test::remove_file("tvr.save");
        EXPECT_EXIT(
            {
                use_service(c.url);
                if (!c.reach()) std::exit(3);
                close_window();
                passes(5);
                std::exit(4);
            },
            testing::ExitedWithCode(0), "");
        std::string bytes = flow_world::read_game_file("tvr.save");
        ASSERT_EQ(bytes.size(), sizeof(tavro_save_record));
        tavro_save_record saved;
        std::memcpy(&saved, bytes.data(), sizeof saved);
        EXPECT_EQ(saved.game_in_progress, 1);
    }
    close(listener);
}

// A stopped service, and one that takes the request and never answers (the client's time-outs
// shortened): either way the connection dialog ends in the failure dialog and the game plays on.
TEST_F(ZnetPanels, WithNoServiceTheLoginEndsInTheFailureDialogAndPlayGoesOn) {
    znet_test::service stopped;
    ASSERT_TRUE(stopped.start(znet_test::store::sqlite)) << stopped.error;
    stopped.stop();
    znet_test::responder silent(znet_test::responder::silent, "");
    std::srand(3);
    start_game();
    for (const std::string &url : {stopped.url, silent.url}) {
        SCOPED_TRACE(url);
        bool hangs = url == silent.url;
        use_service(url);
        ASSERT_TRUE(click_button("znet_icon_clicked"));
        ASSERT_NE(znet_client_current(), nullptr);
        znet_client_set_timeouts(znet_client_current(), 500, 1500);
        ASSERT_TRUE(wait_until([] { return shows("ZNet_Name_Dlg"); }));
        key(SDLK_RETURN);
        ASSERT_TRUE(wait_until([] { return shows("ZNet_Loc_Dlg"); }));
        key(SDLK_RETURN);
        passes(20);
        if (hangs) {
            EXPECT_TRUE(shows("ZNet_Conn_Dlg")) << "waiting for an answer";
            snap("connecting");
        }
        ASSERT_TRUE(wait_until([] { return shows("ZNet_Fail_Dlg"); }));
        EXPECT_FALSE(znet_has_token(znet_client_current()));
        passes(20);
        snap("failure");
        ASSERT_TRUE(click_button("znet_dlg_continue"));
        key(SDLK_q);
        pass();
        EXPECT_EQ(tavro_znet.mode, TAVRO_ZNET_ICON);
        EXPECT_FALSE(tavro.game_paused);
        EXPECT_FALSE(tavro.clock_stopped);
    }
    ASSERT_TRUE(settle());
    int32_t before = tavro_save.score;
    uint16_t move = 0;
    ASSERT_TRUE(tavro_find_move(nullptr, &move));
    twist(move, [] { pass(); });
    ASSERT_TRUE(settle());
    EXPECT_GT(tavro_save.score, before) << "the game plays on";
}

}  // namespace

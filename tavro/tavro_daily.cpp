// The daily challenge: the panel that logs in and asks the score service for today's deal ("DS"),
// the daily game played from the day's seed for its twists, the submission ("DR") kept in the
// player's folder until the service has answered it for good, the day's ranking ("DT") and the
// day's best game watched ("DW") through tavro_watch. The service's commands are answered through
// the online panels' client (tavro_znet's answer hook), one at a time and in order.
#include "tavro_daily.h"

#include <SDL2/SDL_events.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kfx_clone.h"
#include "kfx_error.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_lang.h"
#include "kfx_layers.h"
#include "kfx_mem.h"
#include "kfx_movie.h"
#include "kfx_platform.h"
#include "kfx_sched.h"
#include "kfx_str.h"
#include "kfx_strtab.h"
#include "kfx_text.h"
#include "rules_core.h"
#include "rules_log.h"
#include "tavro.h"
#include "tavro_files.h"
#include "tavro_game_over.h"
#include "tavro_levels.h"
#include "tavro_play.h"
#include "tavro_stage.h"
#include "tavro_watch.h"
#include "tavro_znet.h"
#include "znet_client.h"

namespace {

constexpr const char *PENDING_FOLDER = "daily";
constexpr const char *PENDING_FILE = "pending.tvd";
constexpr uint8_t PENDING_MAGIC[4] = {'T', 'V', 'D', '1'};
// What the service takes by default: a ticket up to an hour after its day has ended, from a
// session up to a day old. A service with other settings answers for itself when the game is sent.
constexpr int64_t GRACE_S = 3600;
constexpr int64_t SESSION_TTL_S = 86400;
constexpr int AROUND_ROWS = 5;
constexpr int TOP_ROWS = 10;
constexpr float ROW_PITCH = 24;
// The service's reason is shown as plain text of a few words at most.
constexpr size_t REASON_MAX = 64;

// Where the daily stands.
enum phase : int {
    IDLE = 0,     // no daily: at most a kept submission is being sent again
    RESENDING,    // the panel sends a kept submission before it asks for a new deal
    JOINING,      // logging in
    ASKING,       // "DS" asked
    PLAYING,      // the daily game (or a practice deal) is played
    SENDING,      // "DR" of the game just played asked
    SHOWN,        // the panel shows the day
    FETCHING,     // "DW" asked
    WATCHING,     // the day's best game plays
};

struct row_entry {
    int rank;
    std::string name, place;
    int score;
    bool me;
};

struct daily_state {
    int phase = IDLE;
    bool practice = false;       // the game played is a practice deal, not ranked
    bool panel_up = false;
    void (*back)() = nullptr;
    std::string message;
    // Today's deal as "DS" gave it.
    uint32_t day = 0;
    uint64_t seed = 0;
    std::string ticket, token;
    int64_t issued_s = 0;
    // The day as "DT" gave it (best -1: not ranked that day; attempts and next -1: not known).
    std::vector<row_entry> around, top;
    int best = -1, attempts = -1;
    int64_t next_s = -1;
    uint32_t next_at = 0;        // real-clock ms "dnx" arrived
    int64_t next_shown = -2;     // the seconds the line shows (-1: none; -2: not set yet)
    std::vector<kfx_node *> rows;
    kfx_node *twists = nullptr;  // the twists-left line
    int twists_shown = -1;
};
daily_state daily;

uint32_t real_now() { return kfx_game.real_clock.now; }
int64_t wall_now() { return static_cast<int64_t>(std::time(nullptr)); }
znet_client *client() { return znet_client_current(); }

const char *field(const znet_response *r, const char *name) {
    return static_cast<const char *>(strtab_get(&r->fields, name, strtab_text_len(name)));
}
int to_int(const char *text, int otherwise = 0) { return text && *text ? static_cast<int>(std::strtol(text, nullptr, 10)) : otherwise; }

// ---------------------------------------------------------------------------------------------
// Days

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The day (YYYYMMDD) in UTC at t.
uint32_t utc_day(int64_t t) {
    std::time_t at = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&at, &tm);
    return static_cast<uint32_t>((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday);
}

// The instant (seconds since 1970) the day ends: the next day's UTC midnight.
int64_t day_end(uint32_t day) { return (days_from_civil(day / 10000, day / 100 % 100, day % 100) + 1) * 86400; }

// ---------------------------------------------------------------------------------------------
// The pending file

void put(std::vector<uint8_t> *out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads little-endian numbers and byte strings off a buffer; any read past its end fails them all.
struct reader {
    const std::vector<uint8_t> &b;
    size_t at = 0;
    bool ok = true;
    uint64_t num(int bytes) {
        if (!ok || b.size() - at < static_cast<size_t>(bytes)) return ok = false, 0;
        uint64_t v = 0;
        for (int i = 0; i < bytes; i++) v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
        at += static_cast<size_t>(bytes);
        return v;
    }
    std::vector<uint8_t> bytes(size_t n) {
        if (!ok || b.size() - at < n) return ok = false, std::vector<uint8_t>{};
        std::vector<uint8_t> v(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return v;
    }
};

// Only what a token and a ticket are made of (base64url), so nothing else is ever sent as one.
bool base64url_text(const std::string &s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
    return true;
}

char *pending_path(bool make_folder) {
    char *folder = tavro_file_path(PENDING_FOLDER);
    if (!folder) return nullptr;
    if (make_folder) platform_make_dir(folder);
    char *path = platform_path_join(folder, PENDING_FILE);
    mem_free(folder);
    return path;
}

// ---------------------------------------------------------------------------------------------
// The panel

kfx_node *monad(const char *name) { return tavro_instance(name); }

void set_line(const char *name, const std::string &text) {
    if (kfx_node *node = monad(name)) text_set(node, text.c_str());
}

void set_message(const std::string &text) {
    daily.message = text;
    set_line("%daily_status", text);
}

// The service's refusal, quoted, or that it did not answer.
std::string refusal(const znet_response *r) {
    if (r->status == 0) return _("The score service cannot be reached. Try again later, or play a practice deal: it is not ranked.");
    const char *reason = field(r, "znet_error");
    char *text;
    if (!reason || !*reason) {
        // TRANSLATORS: %d is the HTTP status the service answered with, such as 403.
        text = str_printf(_("The score service refused (status %d). Try again later."), r->status);
    } else {
        char *why = str_dup(reason);
        for (char *p = why; *p; p++)
            if (*p < 32 || *p > 126) *p = ' ';
        str_truncate(why, REASON_MAX);
        // TRANSLATORS: %s is the service's own reason, in English, a few words at most.
        text = str_printf(_("The score service refused: %s."), why);
        mem_free(why);
    }
    std::string s = text;
    mem_free(text);
    return s;
}

std::string printf_text(const char *format, int a, int b = 0, int c = 0) {
    char *text = str_printf(format, a, b, c);
    std::string s = text;
    mem_free(text);
    return s;
}

void release_rows() {
    for (kfx_node *row : daily.rows) kfx_node_release(row);
    daily.rows.clear();
}

kfx_node *label(kfx_node *row, uint32_t n) {
    const vec *children = kfx_node_children(row);
    if (!children || n >= children->count) return nullptr;
    kfx_node *child = vec_at<kfx_node>(children, n);
    return child && child->kind == NODE_DISPLAY_TEXT ? child : nullptr;
}

void add_rows(const std::vector<row_entry> &entries, const char *movie, const char *movie_me) {
    for (size_t i = 0; i < entries.size(); i++) {
        const row_entry &e = entries[i];
        kfx_node *row = tavro_instance(e.me ? movie_me : movie);
        row->motion.start_pos.y += ROW_PITCH * static_cast<float>(i);
        if (kfx_node *n = label(row, 0)) text_set_int(n, e.rank, "%d");
        if (kfx_node *n = label(row, 1)) text_set(n, e.name.c_str());
        if (kfx_node *n = label(row, 2)) text_set(n, e.place.c_str());
        if (kfx_node *n = label(row, 3)) text_set_int(n, e.score, "%d");
        node_start(row, tavro_real_clock());
        daily.rows.push_back(row);
    }
}

void show_next_deal() {
    if (daily.next_s < 0) {
        if (daily.next_shown != -1) set_line("%daily_next", "");
        daily.next_shown = -1;
        return;
    }
    int64_t left = daily.next_s - static_cast<int64_t>((real_now() - daily.next_at) / 1000);
    if (left < 0) left = 0;
    // Laid out again only when the second changes.
    if (left == daily.next_shown) return;
    daily.next_shown = left;
    const int h = static_cast<int>(left / 3600), m = static_cast<int>(left / 60 % 60), s = static_cast<int>(left % 60);
    // TRANSLATORS: hours, minutes and seconds until the next daily challenge's deal, e.g. 5:07:42.
    set_line("%daily_next", printf_text(_("Next deal in %d:%02d:%02d"), h, m, s));
}

// The panel's lines and rows made again from what the service last said.
void refresh_panel() {
    if (!daily.panel_up) return;
    release_rows();
    add_rows(daily.around, "Daily_Row", "Daily_Row_ME");
    add_rows(daily.top, "Daily_Top_Row", "Daily_Top_Row_ME");
    set_line("%daily_status", daily.message);
    if (daily.best >= 0) {
        int place = 0;
        for (const row_entry &e : daily.around)
            if (e.me) place = e.rank;
        set_line("%daily_best", place > 0 ? printf_text(_("Your best today: %d points, place %d"), daily.best, place)
                                          : printf_text(_("Your best today: %d points"), daily.best));
    } else {
        set_line("%daily_best", daily.attempts >= 0 ? _("No game of yours is ranked today yet.") : "");
    }
    set_line("%daily_attempts", daily.attempts >= 0 ? printf_text(_("Attempts left today: %d"), daily.attempts) : "");
    daily.next_shown = -2;
    show_next_deal();
}

void panel_update(kfx_frame_context *clock) {
    for (kfx_node *row : daily.rows) node_update(row, clock);
    show_next_deal();
}

void panel_draw(draw_target *target) {
    for (kfx_node *row : daily.rows) node_draw(row, target);
}

void leave_panel();
void watch_best();
void play_practice();

void panel_event(const SDL_Event *event) {
    if (kfx_is_quit_event(event))
        kfx_methods->quit();
    else if (kfx_is_close_request(event))
        leave_panel();
}

const tavro_dialog_command PANEL_COMMANDS[] = {
    {"daily_menu", leave_panel, true},
    {"daily_watch", watch_best, false},
    {"daily_practice", play_practice, true},
};
// The panel's base screen sees the online dialogs' reports too: those are theirs, so no warning.
int panel_report(vec *reports) { return tavro_run_dialog_commands(reports, PANEL_COMMANDS, false); }

void show_panel() {
    if (daily.panel_up) {
        refresh_panel();
        return;
    }
    tavro_set_panel("Panel_Blank");
    kfx_screen *screen = tavro_dialog_screen(tavro_instance("Daily_Panel"), panel_event, panel_update, panel_report);
    screen->draw = panel_draw;
    panel_push(screen);
    daily.panel_up = true;
    refresh_panel();
}

void close_panel() {
    if (!daily.panel_up) return;
    release_rows();
    panel_pop();
    daily.panel_up = false;
}

// ---------------------------------------------------------------------------------------------
// Asking the service

bool take_answer(const znet_response *r);

void install_hook() { tavro_znet_set_answer_hook(take_answer); }

// A request of the daily with the session's token, answered parsed whatever its status.
znet_request *ask(const char *command) {
    znet_client *c = znet_client_open();
    return c ? znet_request_new(c, command, ZNET_ASK_TOKEN | ZNET_ASK_PARSE) : nullptr;
}

void ask_ranking() {
    if (!znet_has_token(client())) return;
    ask("DT");
}

void send_pending(const tavro_daily_pending &p) {
    znet_client *c = znet_client_open();
    if (!c) return;
    install_hook();
    // The ticket's own session's token, which may not be the one held now (a later run).
    znet_request *r = znet_request_new(c, "DR", ZNET_ASK_PARSE);
    if (!r) return;
    znet_add_field(r, "dtk", p.ticket.c_str());
    znet_add_int(r, "pcs", p.score);
    const std::string rl = tavro_daily_base64url(p.log.data(), p.log.size());
    znet_add_field(r, "rl", rl.c_str());
    znet_add_field(r, "T", p.token.c_str());
}

void ask_deal() {
    daily.phase = ASKING;
    set_message(_("Asking the score service for today's deal..."));
    if (!ask("DS")) {
        daily.phase = SHOWN;
        set_message(_("The score service cannot be reached. Try again later, or play a practice deal: it is not ranked."));
    }
}

void joined(bool ok, const char *why) {
    if (daily.phase != JOINING) return;
    if (ok) {
        ask_deal();
        return;
    }
    daily.phase = SHOWN;
    set_message(why ? why : _("You are not logged in to the score service: a practice deal is not ranked."));
}

void join_and_ask() {
    daily.phase = JOINING;
    set_message(_("Asking the score service for today's deal..."));
    tavro_znet_join(joined);
}

// ---------------------------------------------------------------------------------------------
// The game

void after_game();

void begin_game(uint64_t seed, uint32_t day) {
    close_panel();
    tavro_play_setup setup;
    setup.kind = TAVRO_GAME_DAILY;
    setup.seed = seed;
    setup.flags = RULES_LOG_DAILY;
    setup.day = day;
    tavro_play_prepare(setup);
    tavro_game_over_then(after_game);
    daily.phase = PLAYING;
    daily.twists_shown = -1;
    tavro_set_panel("Panel_Menu");
    tavro_resume_clock();
    tavro_new_game(0);
}

uint64_t parse_seed(const char *hex, bool *ok) {
    *ok = hex && std::strlen(hex) == 16;
    uint64_t v = 0;
    for (int i = 0; *ok && i < 16; i++) {
        char c = hex[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) *ok = false;
        v = v << 4 | static_cast<uint64_t>(d < 0 ? 0 : d);
    }
    return v;
}

void take_deal(const znet_response *r) {
    daily.phase = SHOWN;
    if (r->status != 200 || field(r, "znet_error")) {
        set_message(refusal(r));
        ask_ranking();
        return;
    }
    if (to_int(field(r, "drv"), -1) != RULES_VERSION) {
        set_message(_("Today's challenge needs a newer version of Tavro: update the game to take part."));
        ask_ranking();
        return;
    }
    bool seed_ok = false;
    const uint64_t seed = parse_seed(field(r, "dsd"), &seed_ok);
    const char *ticket = field(r, "dtk");
    const int day = to_int(field(r, "dd"));
    znet_client *c = client();
    if (!seed_ok || !ticket || !base64url_text(ticket) || day < 19700101 || !c || !c->token) {
        set_message(_("The score service's answer made no sense. Try again later."));
        return;
    }
    daily.practice = false;
    daily.day = static_cast<uint32_t>(day);
    daily.seed = seed;
    daily.ticket = ticket;
    daily.token = c->token;
    daily.issued_s = wall_now();
    daily.attempts = to_int(field(r, "dal"), -1);
    begin_game(seed, daily.day);
}

void play_practice() {
    close_panel();
    daily.practice = true;
    // Without the service's ticket no game can be ranked: a deal of the game's own, dated today.
    begin_game(tavro_play_new_seed(), utc_day(wall_now()));
}

// The daily game is over: its log is kept in the player's folder, then sent.
void submit() {
    if (daily.phase != PLAYING) return;
    daily.phase = SENDING;
    if (daily.practice) return;
    rules_log log;
    tavro_daily_pending p;
    if (!tavro_play_log_now(RULES_LOG_END_GAME_OVER, &log) || !rules_log_write(log, &p.log)) {
        daily.phase = SHOWN;
        set_message(_("This game could not be recorded, so it cannot be sent."));
        return;
    }
    p.day = daily.day;
    p.score = log.score;
    p.issued_s = daily.issued_s;
    p.token = daily.token;
    p.ticket = daily.ticket;
    if (!tavro_daily_write_pending(p)) KFX_WARN("could not keep the daily game in the player's folder");
    set_message(_("Sending your game to the score service..."));
    send_pending(p);
}

// The game-over card has gone: the panel shows how the game fared.
void after_game() {
    submit();
    if (daily.practice) {
        daily.phase = SHOWN;
        set_message(printf_text(_("Practice deal over: %d points. It is not ranked."), tavro_rules.score));
    }
    show_panel();
}

void take_submission_answer(const znet_response *r) {
    const bool for_good = r->status == 200 || (r->status >= 400 && r->status < 500 && r->status != 429);
    if (for_good) tavro_daily_remove_pending();
    const int was = daily.phase;
    if (was == RESENDING) {
        if (for_good) {
            join_and_ask();
        } else {
            daily.phase = SHOWN;
            set_message(_("An earlier daily game is still waiting to be sent: it is kept, and sent when the service can take it."));
        }
        return;
    }
    if (was != SENDING) return;
    daily.phase = SHOWN;
    // A game sent again after its answer was lost finds its ticket used: it was ranked then.
    const char *why = field(r, "znet_error");
    const bool ranked_before = r->status == 400 && why && std::strcmp(why, "ticket already used") == 0;
    if (r->status == 200 && !why) {
        set_message(printf_text(_("Your game was replayed by the score service and ranked: %d points."), to_int(field(r, "pcs"))));
    } else if (ranked_before) {
        set_message(_("Your game had already reached the score service and is in the ranking."));
    } else if (for_good) {
        set_message(refusal(r));
    } else {
        set_message(_("The score service cannot take your game now: it is kept, and sent again at the next start."));
    }
    ask_ranking();
}

// Count-prefixed lists read side by side: at most `shown` rows, ending where a required list ends.
std::vector<std::vector<std::string>> read_lists(const znet_response *r, const std::vector<const char *> &names, int shown) {
    std::vector<znet_list> lists;
    for (const char *name : names) lists.push_back(znet_list_open(r, name));
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < shown; i++) {
        std::vector<std::string> row;
        bool whole = true;
        for (znet_list &l : lists) {
            char *item = znet_list_next(&l);
            whole = whole && item;
            row.push_back(item ? item : "");
            mem_free(item);
        }
        if (!whole) break;
        rows.push_back(row);
    }
    return rows;
}

void take_ranking(const znet_response *r) {
    if (r->status != 200 || field(r, "znet_error")) return;
    const int me = to_int(field(r, "cpr"), -1);
    daily.around.clear();
    int i = 0;
    for (const auto &row : read_lists(r, {"pn", "pcs", "pr", "pl"}, AROUND_ROWS))
        daily.around.push_back({to_int(row[2].c_str()), row[0], row[3], to_int(row[1].c_str()), i++ == me});
    daily.top.clear();
    i = 0;
    for (const auto &row : read_lists(r, {"pbn", "pbs", "pbl"}, TOP_ROWS)) {
        const bool mine = tavro_prefs.screen_name && row[0] == tavro_prefs.screen_name;
        daily.top.push_back({++i, row[0], row[2], to_int(row[1].c_str()), mine});
    }
    daily.best = to_int(field(r, "dbs"), -1);
    daily.attempts = to_int(field(r, "dal"), -1);
    daily.next_s = to_int(field(r, "dnx"), -1);
    daily.next_at = real_now();
    if (const char *day = field(r, "dd")) daily.day = static_cast<uint32_t>(to_int(day));
    refresh_panel();
}

// ---------------------------------------------------------------------------------------------
// Watching the day's best

void after_watch() {
    daily.phase = SHOWN;
    show_panel();
}

void watch_best() {
    if (daily.phase != SHOWN) return;
    znet_request *r = znet_has_token(client()) && daily.day ? ask("DW") : nullptr;
    if (!r) {
        set_message(_("The score service cannot be reached. Try again later, or play a practice deal: it is not ranked."));
        return;
    }
    znet_add_int(r, "dd", static_cast<int>(daily.day));
    znet_add_int(r, "pr", 1);
    daily.phase = FETCHING;
    set_message(_("Fetching the day's best game..."));
}

void take_best_game(const znet_response *r) {
    daily.phase = SHOWN;
    if (r->status != 200 || field(r, "znet_error")) {
        set_message(refusal(r));
        return;
    }
    std::vector<uint8_t> bytes;
    std::string why;
    const char *rl = field(r, "rl");
    if (!rl || !tavro_daily_unbase64url(rl, &bytes) || !tavro_watch_load(bytes.data(), bytes.size(), &why)) {
        KFX_WARN("the day's best game cannot be watched: %s", why.empty() ? "its log is no base64url" : why.c_str());
        set_message(_("The day's best game could not be played back."));
        return;
    }
    close_panel();
    daily.phase = WATCHING;
    tavro_clear_board();
    tavro_watch_start(after_watch);
}

// ---------------------------------------------------------------------------------------------
// Answers

bool take_answer(const znet_response *r) {
    const char *command = r->command;
    if (std::strcmp(command, "DR") == 0) {
        take_submission_answer(r);
    } else if (std::strcmp(command, "DS") == 0) {
        if (daily.phase == ASKING) take_deal(r);
    } else if (std::strcmp(command, "DT") == 0) {
        take_ranking(r);
    } else if (std::strcmp(command, "DW") == 0) {
        if (daily.phase == FETCHING) take_best_game(r);
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Leaving

// The panel's way back: the session the daily joined for itself ends, and the game screen comes
// back (the player's own game offered to resume).
void leave_panel() {
    close_panel();
    daily.phase = IDLE;
    tavro_znet_end_lent();
    if (void (*step)() = daily.back) step();
}

void leave_event(const SDL_Event *event);

void close_leave_question(bool leave) {
    panel_pop();
    tavro_resume_clock();
    if (!leave) return;
    // The attempt is spent (the service counted it at "DS"); nothing of the game is sent.
    tavro_game_over_then(nullptr);
    tavro_save.game_in_progress = 0;
    tavro_clear_effects();
    tavro_clear_board();
    daily.phase = SHOWN;
    set_message(daily.practice ? std::string(_("You left the practice deal."))
                               : std::string(_("You left today's game: the attempt is spent and nothing was sent.")));
    show_panel();
    ask_ranking();
}

void leave_event(const SDL_Event *event) {
    if (kfx_is_quit_event(event))
        kfx_methods->quit();
    else if (kfx_is_close_request(event))
        close_leave_question(false);
}

const tavro_dialog_command LEAVE_COMMANDS[] = {
    {"daily_leave/yes", [] { close_leave_question(true); }, true},
    {"daily_leave/no", [] { close_leave_question(false); }, true},
};
int leave_report(vec *reports) { return tavro_run_dialog_commands(reports, LEAVE_COMMANDS); }

bool daily_game_on() { return daily.phase == PLAYING && tavro_game_kind == TAVRO_GAME_DAILY && tavro_save.game_in_progress; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The module's entries

void tavro_daily_open(void (*back)()) {
    install_hook();
    daily.back = back;
    daily.message.clear();
    // The player's own game is kept on disk as it stands and leaves the screen; the daily never
    // touches it, and the way back offers it to resume.
    if (tavro_save.game_in_progress && tavro_game_kind == TAVRO_GAME_OWN) tavro_save_game();
    tavro_save.game_in_progress = 0;
    tavro_clear_effects();
    tavro_clear_board();
    show_panel();
    tavro_daily_pending p;
    if (tavro_daily_read_pending(&p)) {
        if (tavro_daily_pending_valid(p, wall_now())) {
            daily.phase = RESENDING;
            set_message(_("Sending your earlier daily game to the score service..."));
            send_pending(p);
            return;
        }
        tavro_daily_remove_pending();
    }
    join_and_ask();
}

void tavro_daily_resend() {
    tavro_daily_pending p;
    if (!tavro_daily_read_pending(&p)) return;
    if (!tavro_daily_pending_valid(p, wall_now())) {
        tavro_daily_remove_pending();
        return;
    }
    send_pending(p);
}

void tavro_daily_update(kfx_frame_context *clock) {
    if (daily.phase == PLAYING && tavro_game_kind == TAVRO_GAME_DAILY && tavro_rules.game_over) submit();
    // A daily game (played or watched) is over once the rules have used up its twists, whether the
    // last one made a run or not: the game-over card comes when the board is quiet.
    const bool quiet = tavro_input_unlocked() && tavro.pending_falls == 0 && !tavro.modal_up && !tavro.level_up_pending;
    if ((tavro_play_log.flags & RULES_LOG_DAILY) && tavro_rules.game_over && tavro_save.game_in_progress && quiet)
        tavro_game_over();
    const bool shown = tavro_game_kind == TAVRO_GAME_DAILY && tavro_save.game_in_progress;
    if (!shown) {
        tavro_free_slot(&daily.twists);
        daily.twists_shown = -1;
        return;
    }
    const int left = static_cast<int>(RULES_DAILY_TWISTS) - static_cast<int>(tavro_rules.twists);
    if (!daily.twists) {
        daily.twists = tavro_instance("Daily-Twists");
        node_start(daily.twists, tavro_real_clock());
    }
    if (left != daily.twists_shown) {
        daily.twists_shown = left;
        const int n = left < 0 ? 0 : left;
        // TRANSLATORS: shown under the score during a daily challenge: the twists the player has left,
        // in a line of 24 fixed-width letters.
        char *text = str_printf(lang_ntext("daily", "%d twist left", "%d twists left", static_cast<unsigned long>(n)), n);
        text_set(daily.twists, text);
        mem_free(text);
    }
    node_update(daily.twists, clock);
}

void tavro_daily_draw(draw_target *target) { node_draw(daily.twists, target); }

bool tavro_daily_takes(const char *command) {
    if (!daily_game_on()) return false;
    static const char *const SHUT[] = {"znet_icon_clicked", "znet_max", "znet_disconnect"};
    for (const char *shut : SHUT)
        if (std::strcmp(command, shut) == 0) return true;
    if (std::strcmp(command, "main-menu-button-clicked") == 0 || std::strcmp(command, "newgame-button-clicked") == 0) {
        if (!tavro_modal_up()) {
            tavro_stop_clock();
            tavro_push_dialog(tavro_instance("Daily_Leave_Dlg"), leave_event, nullptr, leave_report);
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The pending file

bool tavro_daily_write_pending(const tavro_daily_pending &p) {
    if (p.token.size() > 0xffff || p.ticket.size() > 0xffff || p.log.size() > RULES_LOG_MAX_SIZE) return false;
    std::vector<uint8_t> b(PENDING_MAGIC, PENDING_MAGIC + 4);
    put(&b, p.day, 4);
    put(&b, static_cast<uint32_t>(p.score), 4);
    put(&b, static_cast<uint64_t>(p.issued_s), 8);
    put(&b, p.token.size(), 2);
    b.insert(b.end(), p.token.begin(), p.token.end());
    put(&b, p.ticket.size(), 2);
    b.insert(b.end(), p.ticket.begin(), p.ticket.end());
    put(&b, p.log.size(), 4);
    b.insert(b.end(), p.log.begin(), p.log.end());
    put(&b, rules_crc32(b.data(), b.size()), 4);
    char *path = pending_path(true);
    // The session's token is the player's own: the file is theirs alone.
    const bool ok = path && tavro_write_whole_file(path, b.data(), b.size(), 0600);
    mem_free(path);
    return ok;
}

bool tavro_daily_read_pending(tavro_daily_pending *out) {
    char *path = pending_path(false);
    if (!path) return false;
    FILE *f = std::fopen(path, "rb");
    mem_free(path);
    if (!f) return false;
    // The largest file: header, two texts of at most 64 KiB, a log and its length, the checksum.
    std::vector<uint8_t> b(24 + 2 * 0x10000 + 4 + RULES_LOG_MAX_SIZE + 4 + 1);
    b.resize(std::fread(b.data(), 1, b.size(), f));
    std::fclose(f);
    reader r{b};
    tavro_daily_pending p;
    const std::vector<uint8_t> magic = r.bytes(4);
    p.day = static_cast<uint32_t>(r.num(4));
    p.score = static_cast<int32_t>(static_cast<uint32_t>(r.num(4)));
    p.issued_s = static_cast<int64_t>(r.num(8));
    std::vector<uint8_t> token = r.bytes(static_cast<size_t>(r.num(2)));
    std::vector<uint8_t> ticket = r.bytes(static_cast<size_t>(r.num(2)));
    const size_t log_size = static_cast<size_t>(r.num(4));
    p.log = log_size <= RULES_LOG_MAX_SIZE ? r.bytes(log_size) : (r.ok = false, std::vector<uint8_t>{});
    const size_t summed = r.at;
    const uint32_t crc = static_cast<uint32_t>(r.num(4));
    p.token.assign(token.begin(), token.end());
    p.ticket.assign(ticket.begin(), ticket.end());
    const bool ok = r.ok && r.at == b.size() && std::memcmp(magic.data(), PENDING_MAGIC, 4) == 0 &&
                    crc == rules_crc32(b.data(), summed) && base64url_text(p.token) && base64url_text(p.ticket);
    if (!ok) {
        KFX_WARN("the kept daily game is damaged and is dropped");
        tavro_daily_remove_pending();
        return false;
    }
    *out = std::move(p);
    return true;
}

void tavro_daily_remove_pending() {
    char *path = pending_path(false);
    if (path) platform_delete_file(path);
    mem_free(path);
}

bool tavro_daily_pending_valid(const tavro_daily_pending &p, int64_t now_s) {
    const unsigned month = p.day / 100 % 100, mday = p.day % 100;
    if (p.day < 19700101 || month < 1 || month > 12 || mday < 1 || mday > 31) return false;
    return now_s <= day_end(p.day) + GRACE_S && now_s - p.issued_s <= SESSION_TTL_S;
}

// ---------------------------------------------------------------------------------------------
// base64url

std::string tavro_daily_base64url(const uint8_t *data, size_t size) {
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t n = static_cast<uint32_t>(data[i]) << 16 | (i + 1 < size ? static_cast<uint32_t>(data[i + 1]) << 8 : 0) |
                           (i + 2 < size ? data[i + 2] : 0);
        out += ALPHABET[n >> 18 & 63];
        out += ALPHABET[n >> 12 & 63];
        if (i + 1 < size) out += ALPHABET[n >> 6 & 63];
        if (i + 2 < size) out += ALPHABET[n & 63];
    }
    return out;
}

bool tavro_daily_unbase64url(const std::string &text, std::vector<uint8_t> *out) {
    if (text.size() % 4 == 1) return false;
    out->clear();
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
              : c == '-' ? 62 : c == '_' ? 63 : -1;
        if (v < 0) return false;
        acc = acc << 6 | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Tests and the end of a run

const char *tavro_daily_message() { return daily.message.c_str(); }
bool tavro_daily_playing() { return daily.phase == PLAYING; }
const std::vector<kfx_node *> &tavro_daily_rows() { return daily.rows; }
const char *tavro_daily_twists_shown() { return daily.twists && daily.twists->text ? daily.twists->text : ""; }

void tavro_daily_reset() {
    release_rows();
    tavro_free_slot(&daily.twists);
    daily = daily_state{};
}

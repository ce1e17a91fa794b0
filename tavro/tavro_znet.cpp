// The online score panels: the icon on the game screen, the compact ranking beside the board and the
// big ranking panel on its own layer, fed by the score service's answers; and the dialogs that ask
// for a screen name and a location once, log in, and say whether it worked.
#include "tavro_znet.h"

#include <SDL2/SDL_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "kfx_clone.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_lang.h"
#include "kfx_layers.h"
#include "kfx_mem.h"
#include "kfx_movie.h"
#include "kfx_platform.h"
#include "kfx_rand.h"
#include "kfx_reports.h"
#include "kfx_sched.h"
#include "kfx_str.h"
#include "kfx_strtab.h"
#include "kfx_text.h"
#include "tavro.h"
#include "tavro_files.h"
#include "tavro_levels.h"
#include "tavro_pad.h"
#include "tavro_play.h"
#include "tavro_stage.h"
#include "znet_client.h"

tavro_znet_state tavro_znet;

namespace {

constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_ENTER = 13;
constexpr int KEY_SPACE = 32;
constexpr int KEY_DELETE = 127;

const char *const PLANETS[] = {"Mercury", "Venus", "Earth", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"};

// The field the open entry dialog types into, its length limit, and what Return and the dialog's
// button do with it.
struct text_entry {
    kfx_node *field;
    int limit;
    void (*accept)();
};
text_entry entry;

// Another screen's use of the service (the daily challenge): the step its answers go to first, the
// step a join it asked for ends in, and whether the session is one it joined for itself, in which
// no running score is reported.
bool (*answer_hook)(const znet_response *) = nullptr;
void (*join_done)(bool, const char *) = nullptr;
bool lent = false;

znet_client *client() { return znet_client_current(); }
bool has_token() { return znet_has_token(client()); }
uint32_t real_now() { return kfx_game.real_clock.now; }

// ---------------------------------------------------------------------------------------------
// Entries and rows

tavro_znet_entry *entry_at(vec *entries, uint32_t i) {
    return static_cast<tavro_znet_entry *>(vec_rec(entries, i, sizeof(tavro_znet_entry)));
}

void clear_entries(vec *entries) {
    for (uint32_t i = 0; i < entries->count; i++) {
        mem_free(entry_at(entries, i)->name);
        mem_free(entry_at(entries, i)->location);
    }
    vec_truncate(entries, 0);
}

void release_rows(vec *rows) {
    for (uint32_t i = 0; i < rows->count; i++) kfx_node_release(vec_at<kfx_node>(rows, i));
    vec_truncate(rows, 0);
}

// The row's n-th child, when it is a display-text (the labels the row movies start with).
kfx_node *label(kfx_node *row, uint32_t n) {
    const vec *children = kfx_node_children(row);
    if (!children || n >= children->count) return nullptr;
    kfx_node *child = vec_at<kfx_node>(children, n);
    return child && child->kind == NODE_DISPLAY_TEXT ? child : nullptr;
}

void set_text(kfx_node *node, const char *text) {
    if (node) text_set(node, text ? text : "");
}
void set_int(kfx_node *node, int32_t value) {
    if (node) text_set_int(node, value, "%d");
}

kfx_node *new_row(const char *movie, uint32_t index) {
    kfx_node *row = tavro_instance(movie);
    row->motion.start_pos.y += TAVRO_ZNET_ROW_PITCH * static_cast<float>(index);
    return row;
}

void start_row(vec *rows, kfx_node *row) {
    node_start(row, tavro_real_clock());
    vec_push(rows, row);
}

void rebuild_tiny_rows() {
    release_rows(&tavro_znet.tiny_rows);
    if (!tavro_znet.tiny) {
        tavro_znet.tiny = tavro_instance("ZNet_Tiny");
        node_start(tavro_znet.tiny, tavro_real_clock());
    }
    for (uint32_t i = 0; i < tavro_znet.ranking.count && i < TAVRO_ZNET_TINY_ROWS; i++) {
        const tavro_znet_entry *e = entry_at(&tavro_znet.ranking, i);
        kfx_node *row = new_row(e->me ? "ZNet_Tiny_Row_ME" : "ZNet_Tiny_Row", i);
        set_int(label(row, 0), e->rank);
        set_text(label(row, 1), e->name);
        set_int(label(row, 2), e->score);
        start_row(&tavro_znet.tiny_rows, row);
    }
}

void add_max_rows(vec *entries, const char *movie, const char *movie_me) {
    for (uint32_t i = 0; i < entries->count && i < TAVRO_ZNET_MAX_ROWS; i++) {
        const tavro_znet_entry *e = entry_at(entries, i);
        kfx_node *row = new_row(e->me ? movie_me : movie, i);
        set_text(label(row, 0), e->name);
        set_text(label(row, 1), e->location);
        set_int(label(row, 2), e->score);
        if (kfx_node *time = label(row, 3)) text_set_clock(time, static_cast<uint32_t>(e->time) * 1000u);
        start_row(&tavro_znet.max_rows, row);
    }
}

void rebuild_max_rows() {
    release_rows(&tavro_znet.max_rows);
    add_max_rows(&tavro_znet.ranking, "ZNet_Max_Row", "ZNet_Max_Row_ME");
    add_max_rows(&tavro_znet.best, "ZNet_Best_Row", "ZNet_Best_Row_ME");
}

// ---------------------------------------------------------------------------------------------
// Answers

const char *field(const znet_response *r, const char *name) {
    return static_cast<const char *>(strtab_get(&r->fields, name, strtab_text_len(name)));
}

int to_int(const char *text) { return text ? static_cast<int>(std::strtol(text, nullptr, 0)) : 0; }

bool same_text(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

// Lists read side by side in one pass: row i holds item i of each. The rows end at the smallest
// count of the first `required` lists, where one of those runs out of text, or at the rows the
// panel shows, whatever the service claims or sends beyond them. Items of the other lists may be
// missing.
class list_rows {
public:
    list_rows(const znet_response *r, const char *const *names, int count, int required, int shown)
        : count_(count), required_(required), rows_(shown) {
        for (int k = 0; k < count; k++) {
            lists_[k] = znet_list_open(r, names[k]);
            if (k < required) rows_ = std::min(rows_, lists_[k].left);
        }
    }
    ~list_rows() { drop(); }
    list_rows(const list_rows &) = delete;
    list_rows &operator=(const list_rows &) = delete;

    // Reads the next row; false at the end.
    bool next() {
        drop();
        if (rows_-- <= 0) return false;
        for (int k = 0; k < count_; k++) item_[k] = znet_list_next(&lists_[k]);
        for (int k = 0; k < required_; k++)
            if (!item_[k]) return false;
        return true;
    }
    const char *at(int k) const { return item_[k]; }
    // The item, owned by the caller from now on.
    char *take(int k) {
        char *item = item_[k];
        item_[k] = nullptr;
        return item;
    }

private:
    void drop() {
        for (char *&item : item_) {
            mem_free(item);
            item = nullptr;
        }
    }
    znet_list lists_[5] = {};
    char *item_[5] = {};
    int count_, required_, rows_;
};

// The current ranking, as far as the mode's panel shows it.
void read_ranking(const znet_response *r, bool big) {
    const char *const names[] = {"pn", "pcs", "pr", "pl", "ptm"};
    // The big panel's rows also end at the count of locations.
    int shown = big ? std::min(TAVRO_ZNET_MAX_ROWS, strtab_get_int(&r->fields, "pl")) : TAVRO_ZNET_TINY_ROWS;
    list_rows rows(r, names, big ? 5 : 3, 3, shown);
    int me = to_int(field(r, "cpr"));
    clear_entries(&tavro_znet.ranking);
    for (int i = 0; rows.next(); i++) {
        tavro_znet_entry e{to_int(rows.at(2)), nullptr, nullptr, to_int(rows.at(1)), to_int(rows.at(4)), i == me};
        e.name = rows.take(0);
        e.location = rows.take(3);
        vec_push_rec(&tavro_znet.ranking, &e, sizeof e);
    }
}

// The all-time best, in the big panel only.
void read_best(const znet_response *r) {
    const char *const names[] = {"pbn", "pbs", "pbl", "pbt"};
    list_rows rows(r, names, 4, 4, TAVRO_ZNET_MAX_ROWS);
    clear_entries(&tavro_znet.best);
    for (int i = 0; rows.next(); i++) {
        bool me = same_text(rows.at(0), tavro_prefs.screen_name) && same_text(rows.at(2), tavro_prefs.location);
        tavro_znet_entry e{i + 1, nullptr, nullptr, to_int(rows.at(1)), to_int(rows.at(3)), me};
        e.name = rows.take(0);
        e.location = rows.take(2);
        vec_push_rec(&tavro_znet.best, &e, sizeof e);
    }
}

// ---------------------------------------------------------------------------------------------
// Submitting and the frame step

// The id the reports give the game in play, so that the service keeps a score gone down (a hint,
// a bad twist) in its game. Play time only grows within a game and starts from 0 with the next,
// so play time going back between two frames is a new game, which gets a new id at its first
// report. A resumed game gets one too: it is always reported in a new session.
struct followed_game {
    char id[17];
    uint32_t play_time;
};
followed_game game;

void follow_game() {
    if (tavro_save.play_time < game.play_time) game.id[0] = 0;
    game.play_time = tavro_save.play_time;
}

const char *game_id() {
    if (!game.id[0]) {
        std::random_device random;   // not the game's generator: its draws stay the game's own
        std::snprintf(game.id, sizeof game.id, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
    }
    return game.id;
}

void submit_when_due() {
    follow_game();
    znet_client *c = client();
    if (!c) return;
    uint32_t now = real_now();
    if (!tavro_znet.submit_due && now - tavro_znet.last_submit <= TAVRO_ZNET_SUBMIT_MS) return;
    const bool reporting = !lent && tavro_game_keeps().reported;
    if (reporting && !(tavro.game_paused && tavro_znet.mode == TAVRO_ZNET_ICON)) {
        const char *mode = tavro_znet.mode == TAVRO_ZNET_COMPACT ? "T" : tavro_znet.mode == TAVRO_ZNET_MAX ? "M" : "0";
        znet_report(c, tavro_save.score, static_cast<int>(tavro_save.play_time / 1000), mode, game_id());
        if (tavro_save.score > 0) tavro_save.znet_reported = 1;
    }
    tavro_znet.last_submit = now;
    tavro_znet.submit_due = false;
}

void handle_one_answer() {
    znet_client *c = client();
    if (!c) return;
    znet_pump(c);
    if (znet_response *response = znet_next_response(c)) {
        tavro_znet_handle_answer(response);
        znet_response_free(response);
    }
}

// ---------------------------------------------------------------------------------------------
// The big panel's layer

void close_max_step() { tavro_znet_close_max(); }

// Esc and Q close the panel; closing the window quits the game (saving it) as everywhere else.
void max_event(const SDL_Event *event) {
    if (kfx_is_quit_event(event))
        kfx_methods->quit();
    else if (kfx_is_close_request(event))
        tavro_znet_close_max();
}

const tavro_dialog_command MAX_COMMANDS[] = {
    {"znet_max_back_to_game", close_max_step, true},
};

// The panel's base screen sees the dialogs' reports too: those are theirs, so no warning.
int max_report(vec *reports) { return tavro_run_dialog_commands(reports, MAX_COMMANDS, false); }

// ---------------------------------------------------------------------------------------------
// Dialogs

// What the service takes in a name: letters, digits and spaces; a location may also hold "-" and
// ".". Either needs one character that is not a space.
bool service_char(char c, bool location) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           (location && (c == '-' || c == '.'));
}

bool service_takes(const char *text, int limit, bool location) {
    if (!text || !text[0] || std::strlen(text) > static_cast<size_t>(limit)) return false;
    bool shown = false;
    for (const char *p = text; *p; p++) {
        if (!service_char(*p, location)) return false;
        shown |= *p != ' ';
    }
    return shown;
}

// An owned copy of text without the characters the service refuses, trimmed and cut to limit;
// none when nothing is left.
char *service_text(const char *text, int limit, bool location) {
    if (!text) return nullptr;
    char *kept = str_dup(text);
    char *out = kept;
    for (const char *p = text; *p; p++)
        if (service_char(*p, location)) *out++ = *p;
    *out = 0;
    str_trim(kept);
    str_truncate(kept, static_cast<size_t>(limit));
    str_trim(kept);
    if (kept[0]) return kept;
    mem_free(kept);
    return nullptr;
}

// The login the connection dialog waits for. A login given up (Esc, or no answer in time) may
// still be answered, before any later login is (the client sends one request at a time, in
// order): such an answer's session is ended at once.
struct login_state {
    bool waiting;             // the connection dialog is up and its "H" has no answer yet
    bool answered;
    int status;               // of the answer
    char *reason;             // the service's "znet_error", owned, or none
    uint32_t started;         // real-clock ms the dialog opened
    int given_up;             // answers still to come for logins given up
};
login_state login;

// The name as it was when the player opened the dialogs, put back when they are left with Esc.
char *name_before;
bool joining;

void forget_login_answer() {
    mem_free(login.reason);
    login.reason = nullptr;
    login.answered = false;
    login.status = 0;
}

// Ends the session the client holds, if any: "B" goes out with its token and the token is
// forgotten at once, so nothing more is reported with it whatever "B" gets for an answer (a
// session that never hears it ages out at the service).
void end_session() {
    znet_client *c = client();
    lent = false;
    if (!has_token()) return;
    if (znet_request *bye = znet_request_new(c, "B", ZNET_ASK_PARSE)) znet_add_field(bye, "T", c->token);
    mem_free(c->token);
    c->token = nullptr;
}

bool login_in_flight(const znet_client *c) {
    return znet_is_busy(c) && c->current->command && std::strcmp(c->current->command, "H") == 0;
}

void give_up_login() {
    if (login.waiting) login.given_up++;
    login.waiting = false;
}

// A login's answer: one given up, whose session ends here, or the connection dialog's.
void take_login_answer(const znet_response *response) {
    if (login.given_up > 0) {
        login.given_up--;
        end_session();
        return;
    }
    if (!login.waiting) return;
    login.waiting = false;
    forget_login_answer();
    login.answered = true;
    login.status = response->status;
    if (const char *why = field(response, "znet_error")) login.reason = str_dup(why);
}

// What the failure dialog says: why the service refused, or that it did not answer. The service's
// reason is shown as plain text of a few words at most.
constexpr size_t REASON_MAX = 64;

char *failure_text() {
    if (!login.answered || login.status == 0) return str_dup(_("The score service did not answer. Try again later."));
    if (login.status == 200) return str_dup(_("The score service did not let you in. Try again later."));
    if (!login.reason || !login.reason[0]) {
        // TRANSLATORS: %d is the HTTP status the service answered with, such as 403.
        return str_printf(_("The score service refused (status %d). Try again later."), login.status);
    }
    char *why = str_dup(login.reason);
    for (char *p = why; *p; p++)
        if (*p < 32 || *p > 126) *p = ' ';
    str_truncate(why, REASON_MAX);
    // TRANSLATORS: %s is the service's own reason, in English, a few words at most.
    char *text = str_printf(_("The score service refused: %s."), why);
    mem_free(why);
    return text;
}

void close_dialog() { panel_pop(); }

const tavro_dialog_command CLOSE_COMMANDS[] = {
    {"znet_dlg_continue", close_dialog, true},
};
int close_report(vec *reports) { return tavro_run_dialog_commands(reports, CLOSE_COMMANDS); }

// The success and failure notices: Esc and Q close them as their button does.
void notice_event(const SDL_Event *event) {
    if (kfx_is_quit_event(event))
        kfx_methods->quit();
    else if (kfx_is_close_request(event))
        close_dialog();
}

void accept_entry() {
    if (entry.accept) entry.accept();
}
const tavro_dialog_command ENTRY_COMMANDS[] = {
    {"znet_dlg_continue", accept_entry, true},
};
int entry_report(vec *reports) { return tavro_run_dialog_commands(reports, ENTRY_COMMANDS); }

// The field's text trimmed in place; an owned copy in word capitals cut to limit, or none when
// what is left is nothing the service would take (the field is laid out again).
char *take_entry(int limit, bool location) {
    kfx_node *field = entry.field;
    if (!field || !field->text) return nullptr;
    str_trim(field->text);
    field->text_len = static_cast<int32_t>(std::strlen(field->text));
    char *text = str_dup(field->text);
    str_title_case(text);
    str_truncate(text, static_cast<size_t>(limit));
    if (service_takes(text, limit, location)) return text;
    mem_free(text);
    text_refresh(field);
    return nullptr;
}

void open_entry(const char *movie, const char *field_name, const char *text, int limit, void (*accept)()) {
    kfx_node *field = tavro_instance(field_name);   // the shared instance the dialog shows
    text_set(field, text);
    field->text_flags |= TEXT_EDITABLE;
    entry = text_entry{field, limit, accept};
    kfx_screen *screen = tavro_dialog_screen(tavro_instance(movie), tavro_znet_text_event, nullptr, entry_report);
    screen->draw = [](draw_target *target) { tavro_pad_picker_draw(entry.field, target); };
    panel_push(screen);
}

void end_entry() {
    if (entry.field) entry.field->text_flags &= ~TEXT_EDITABLE;
    entry = text_entry{};
}

void end_joining() {
    mem_free(name_before);
    name_before = nullptr;
    joining = false;
}

void accept_name() {
    char *name = take_entry(TAVRO_ZNET_NAME_MAX, false);
    if (!name) return;
    end_entry();
    panel_pop();
    tavro_set_screen_name(name);
    mem_free(name);
    tavro_znet_show_location_dialog();
}

void accept_location() {
    char *location = take_entry(TAVRO_ZNET_LOCATION_MAX, true);
    if (!location) return;
    end_entry();
    panel_pop();
    tavro_set_location(location);
    mem_free(location);
    end_joining();
    tavro_znet_show_connection_dialog();
}

// Esc in a dialog: back to the game as it was before the globe was clicked. The name and location
// dialogs have sent and saved nothing; the name typed is forgotten. A login being waited for is
// given up (its answer, should it come, ends its session).
// Another screen's join has ended: its step runs (once).
void finish_join(bool joined, const char *why) {
    void (*step)(bool, const char *) = join_done;
    join_done = nullptr;
    if (step) step(joined, why);
}

void leave_dialogs() {
    end_entry();
    panel_pop();
    if (joining) tavro_set_screen_name(name_before);
    end_joining();
    give_up_login();
    if (join_done)
        finish_join(false, nullptr);
    else
        tavro_znet_close_max();
}

void connection_event(const SDL_Event *event) {
    if (kfx_is_quit_event(event))
        kfx_methods->quit();
    else if (kfx_is_close_request(event))
        leave_dialogs();
}

// The connection dialog's frame step: once the login has its answer, the client cannot work, or
// TAVRO_ZNET_CONNECT_MS have passed, the dialog makes way for the success or the failure dialog.
void connection_update(kfx_frame_context *) {
    znet_client *c = client();
    if (znet_is_active(c) && !login.answered && real_now() - login.started < TAVRO_ZNET_CONNECT_MS) return;
    panel_pop();
    give_up_login();
    bool joined = login.answered && login.status == 200 && has_token();
    if (join_done) {
        char *why = joined ? nullptr : failure_text();
        forget_login_answer();
        lent = joined;
        finish_join(joined, why);
        mem_free(why);
        return;
    }
    if (joined) {
        tavro_znet_force_submit();
        tavro_push_dialog(tavro_instance("ZNet_Success_Dlg"), notice_event, nullptr, close_report);
    } else {
        char *why = failure_text();
        text_set(tavro_instance("%zn_reason"), why);
        mem_free(why);
        tavro_push_dialog(tavro_instance("ZNet_Fail_Dlg"), notice_event, nullptr, close_report);
    }
    forget_login_answer();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Commands

// A session held here is one the player has left: it is ended, and joining starts afresh.
void tavro_znet_icon_clicked() {
    if (tavro_znet.mode != TAVRO_ZNET_ICON) return;
    end_session();
    znet_client_open();
    tavro_znet_open_max();
}

void tavro_znet_open_max() {
    tavro_znet.mode = TAVRO_ZNET_MAX;
    tavro_stop_clock();
    tavro.game_paused = true;
    layer_push(layer_new(screen_new_with(max_event, tavro_znet_update, tavro_znet_draw, max_report, tavro_instance("ZNet_Max"))));
    // A name or location the service would refuse (one kept from an older version) is asked again.
    if (has_token())
        tavro_znet_force_submit();
    else if (tavro_save.znet_reported && service_takes(tavro_prefs.screen_name, TAVRO_ZNET_NAME_MAX, false) &&
             service_takes(tavro_prefs.location, TAVRO_ZNET_LOCATION_MAX, true))
        tavro_znet_show_connection_dialog();
    else
        tavro_znet_show_name_dialog();
}

void tavro_znet_close_max() {
    end_entry();
    layer_pop();
    release_rows(&tavro_znet.max_rows);
    if (has_token()) {
        tavro_znet_enter_compact();
    } else {
        tavro_znet_disconnect();
    }
    tavro.game_paused = false;
    tavro_resume_clock();
}

void tavro_znet_disconnect() {
    kfx_node_release(tavro_znet.tiny);
    tavro_znet.tiny = nullptr;
    release_rows(&tavro_znet.tiny_rows);
    tavro_free_slot(&tavro_znet_icon);
    tavro_znet_icon = tavro_instance("ZNet_Icon");
    node_start(tavro_znet_icon, tavro_real_clock());
    end_session();
    tavro_znet.mode = TAVRO_ZNET_ICON;
}

void tavro_znet_enter_compact() {
    tavro_znet.mode = TAVRO_ZNET_COMPACT;
    tavro_znet_force_submit();
    rebuild_tiny_rows();
}

void tavro_znet_force_submit() { tavro_znet.submit_due = true; }

void tavro_znet_update(kfx_frame_context *clock) {
    // A changed score is reported as soon as it is seen.
    if (tavro_save.score != tavro_znet.score_seen) {
        tavro_znet.score_seen = tavro_save.score;
        tavro_znet_force_submit();
    }
    submit_when_due();
    handle_one_answer();
    switch (tavro_znet.mode) {
    case TAVRO_ZNET_ICON: node_update(tavro_znet_icon, clock); break;
    case TAVRO_ZNET_MAX: nodes_update_all(&tavro_znet.max_rows, clock); break;
    case TAVRO_ZNET_COMPACT:
        node_update(tavro_znet.tiny, clock);
        nodes_update_all(&tavro_znet.tiny_rows, clock);
        break;
    default: break;
    }
}

void tavro_znet_draw(draw_target *target) {
    switch (tavro_znet.mode) {
    case TAVRO_ZNET_ICON: node_draw(tavro_znet_icon, target); break;
    case TAVRO_ZNET_MAX: nodes_draw_all(&tavro_znet.max_rows, target); break;
    case TAVRO_ZNET_COMPACT:
        node_draw(tavro_znet.tiny, target);
        nodes_draw_all(&tavro_znet.tiny_rows, target);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Answers

void tavro_znet_handle_answer(const znet_response *response) {
    if (!response || !response->command) return;
    if (answer_hook && std::strcmp(response->command, "H") != 0 && answer_hook(response)) return;
    // A login's answer, whatever its status, is the connection dialog's to judge.
    if (std::strcmp(response->command, "H") == 0) {
        if (response->status == 200) tavro_znet_force_submit();
        take_login_answer(response);
        return;
    }
    if (response->status != 200) return;
    if (std::strcmp(response->command, "LR") != 0 || field(response, "znet_error")) return;
    bool big = tavro_znet.mode == TAVRO_ZNET_MAX;
    read_ranking(response, big);
    if (big) read_best(response);
    tavro_znet_rebuild_rows();
}

void tavro_znet_rebuild_rows() {
    switch (tavro_znet.mode) {
    case TAVRO_ZNET_MAX: rebuild_max_rows(); break;
    case TAVRO_ZNET_COMPACT: rebuild_tiny_rows(); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Dialogs

const char *tavro_znet_default_location(const char *name) {
    if (!name || !*name) return PLANETS[rand_below(9)];
    unsigned sum = 0;
    for (const char *p = name; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
        if (c >= 'a' && c <= 'z') sum += c;
    }
    return PLANETS[sum % 9];
}

char *tavro_znet_offered_name() {
    char *name = service_text(tavro_prefs.screen_name, TAVRO_ZNET_NAME_MAX, false);
    if (!name) {
        char *account = platform_user_name();
        name = service_text(account, TAVRO_ZNET_NAME_MAX, false);
        mem_free(account);
    }
    return name ? name : str_dup("Guest");
}

void tavro_znet_show_name_dialog() {
    end_joining();
    joining = true;
    name_before = tavro_prefs.screen_name ? str_dup(tavro_prefs.screen_name) : nullptr;
    char *name = tavro_znet_offered_name();
    open_entry("ZNet_Name_Dlg", "%zn_username", name, TAVRO_ZNET_NAME_MAX, accept_name);
    mem_free(name);
}

void tavro_znet_show_location_dialog() {
    // A copy: the preference may be replaced while the field shows it.
    char *location = service_text(tavro_prefs.location, TAVRO_ZNET_LOCATION_MAX, true);
    if (!location) location = str_dup(tavro_znet_default_location(tavro_prefs.screen_name));
    open_entry("ZNet_Loc_Dlg", "%zn_location", location, TAVRO_ZNET_LOCATION_MAX, accept_location);
    mem_free(location);
}

void tavro_znet_show_connection_dialog() {
    tavro_push_dialog(tavro_instance("ZNet_Conn_Dlg"), connection_event, connection_update, nullptr);
    znet_client *c = znet_client_open();
    // Of the logins given up, only one on its way can still be answered before this one: one
    // still unsent is dropped for it (and a client made anew has none).
    login.given_up = login_in_flight(c) ? 1 : 0;
    forget_login_answer();
    login.started = real_now();
    if (znet_request *hello = znet_hello(c, tavro_prefs.screen_name)) {
        znet_add_field(hello, "pl", tavro_prefs.location);
        login.waiting = true;
    }
    tavro_save_prefs();
}

void tavro_znet_text_event(const SDL_Event *event) {
    if (kfx_is_quit_event(event)) {
        kfx_methods->quit();
        return;
    }
    if (kfx_is_escape_key(event)) {
        leave_dialogs();
        return;
    }
    if (tavro_pad_pick(event, entry.field, entry.limit)) return;
    if (!event || event->type != SDL_KEYDOWN || !entry.field) return;
    int key = kfx_key_code(event);
    if (kfx_key_is_text(key) || key == KEY_SPACE) {
        if (entry.field->text_len < entry.limit) text_append_char(entry.field, kfx_key_to_char(key));
    } else if (key == KEY_BACKSPACE || key == KEY_DELETE) {
        text_delete_back(entry.field, 1);
    } else if (key == KEY_ENTER) {
        accept_entry();
    }
}

void tavro_znet_set_answer_hook(bool (*hook)(const znet_response *response)) { answer_hook = hook; }

void tavro_znet_join(void (*joined)(bool ok, const char *why)) {
    if (has_token()) {
        joined(true, nullptr);
        return;
    }
    join_done = joined;
    znet_client_open();
    if (service_takes(tavro_prefs.screen_name, TAVRO_ZNET_NAME_MAX, false) &&
        service_takes(tavro_prefs.location, TAVRO_ZNET_LOCATION_MAX, true))
        tavro_znet_show_connection_dialog();
    else
        tavro_znet_show_name_dialog();
}

void tavro_znet_end_lent() {
    if (lent) end_session();
}

void tavro_znet_reset() {
    join_done = nullptr;
    lent = false;
    end_entry();
    end_joining();
    forget_login_answer();
    login = login_state{};
    kfx_node_release(tavro_znet.tiny);
    tavro_znet.tiny = nullptr;
    release_rows(&tavro_znet.tiny_rows);
    release_rows(&tavro_znet.max_rows);
    clear_entries(&tavro_znet.ranking);
    clear_entries(&tavro_znet.best);
    tavro_znet.mode = TAVRO_ZNET_ICON;
    tavro_znet.last_submit = 0;
    tavro_znet.submit_due = false;
}

// Watching a recorded game: the log is checked by a headless replay when it is taken, then played in
// the game window. Each logged action is made through the game's own twist or hint step at its
// logged instant: the rules' time is held at the next action's instant until the board takes input,
// so a board that shows a move for longer than the rules' table (a frame late, a slow machine)
// never moves the action later on the rules' clock.
#include "tavro_watch.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "kfx_error.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_lang.h"
#include "kfx_sched.h"
#include "kfx_text.h"
#include "rules_replay.h"
#include "tavro.h"
#include "tavro_game_over.h"
#include "tavro_hints.h"
#include "tavro_levels.h"
#include "tavro_play.h"
#include "tavro_menus.h"
#include "tavro_stage.h"

namespace {

constexpr int KEY_ESCAPE = 27;
constexpr int KEY_SPACE = 32;
constexpr int KEY_F = 102;
constexpr int KEY_P = 112;
constexpr int KEY_Q = 113;
constexpr uint32_t FAST = 4;

struct watch_state {
    bool loaded = false;    // a log is taken and not started yet
    bool running = false;   // its game plays
    rules_log log;
    size_t next = 0;        // the next action to make
    uint32_t next_at = 0;   // its play-clock instant
    void (*finished)() = nullptr;
    kfx_node *line = nullptr;   // what is watched and its keys, along the foot of the screen
};
watch_state watch;

// The line's words for the speed the clocks run at.
void show_line() {
    if (!watch.line) return;
    text_set(watch.line, kfx_game.clock_speed == 1 ? C_("replay", "Replay: P or Space pauses, F plays it 4x, Esc stops")
                                                   : C_("replay", "Replay at 4x: P or Space pauses, F plays it 1x, Esc stops"));
    nodes_start_all(&watch.line->children, tavro_real_clock());
}

uint32_t instant_of(size_t i, uint32_t previous) {
    return i < watch.log.actions.size() ? previous + watch.log.actions[i].dt_ms : previous + watch.log.end_dt_ms;
}

// The watching is over: the clocks run at their own pace again and the rules' time is free.
void end_watching() {
    watch.running = false;
    kfx_game.clock_speed = 1;
    tavro_free_slot(&watch.line);
    tavro_play_bound_time(UINT32_MAX);
    if (void (*step)() = watch.finished) {
        watch.finished = nullptr;
        step();
    }
}

// The logged action, as the player made it.
bool make(const rules_action &a) {
    switch (a.kind) {
    case RULES_TWIST:
        return tavro_make_twist(a.x, a.y, a.vertical ? 1 : 0, a.dir);
    case RULES_HINT:
        tavro_show_hint(0);
        return true;
    default:
        return false;
    }
}

}  // namespace

bool tavro_watch_load(const uint8_t *data, size_t size, std::string *why) {
    rules_log log;
    const rules_log_status read = rules_log_read(data, size, &log);
    if (read.error != RULES_LOG_OK) {
        *why = "not a move log Tavro can read: " + rules_log_describe(read);
        return false;
    }
    const rules_replay_result replayed = rules_replay(log);
    if (replayed.error != RULES_REPLAY_OK) {
        *why = rules_replay_describe(replayed);
        return false;
    }
    watch = watch_state{};
    watch.log = std::move(log);
    watch.loaded = true;
    return true;
}

bool tavro_watch_load_file(const char *path, std::string *why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    // A log is never longer than RULES_LOG_MAX_SIZE: reading one byte more tells a file too long.
    std::vector<uint8_t> bytes(RULES_LOG_MAX_SIZE + 1);
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        *why = std::string("cannot read ") + path;
        return false;
    }
    bytes.resize(static_cast<size_t>(in.gcount()));
    return tavro_watch_load(bytes.data(), bytes.size(), why);
}

bool tavro_watch_loaded() { return watch.loaded; }

void tavro_watch_start(void (*finished)()) {
    if (!watch.loaded) return;
    watch.loaded = false;
    watch.running = true;
    watch.finished = finished;
    watch.next = 0;
    watch.next_at = instant_of(0, 0);
    tavro_play_setup setup;
    setup.kind = TAVRO_GAME_WATCH;
    setup.seed = watch.log.seed;
    setup.flags = watch.log.flags;
    setup.day = watch.log.day;
    tavro_play_prepare(setup);
    tavro_game_over_then(end_watching);
    tavro_set_panel("Panel_Menu");
    tavro_new_game(0);
    tavro_play_bound_time(watch.next_at);
    tavro_free_slot(&watch.line);
    if (kfx_methods->find_movie("Replay-Line")) {
        watch.line = tavro_instance("Replay-Line");
        node_start(watch.line, tavro_real_clock());
        show_line();
    }
}

void tavro_watch_draw(draw_target *target) { node_draw(watch.line, target); }

void tavro_watch_update() {
    node_update(watch.line, tavro_real_clock());
    if (!watch.running || tavro.game_paused || tavro.modal_up || !tavro_save.game_in_progress) return;
    if (tavro_play_now() < watch.next_at || !tavro_input_unlocked()) return;
    if (watch.next == watch.log.actions.size()) {
        // A log written with the game going on ends here; a finished game ends at its game-over card.
        if (watch.log.end_reason != RULES_LOG_END_GAME_OVER) tavro_watch_stop();
        return;
    }
    if (!make(watch.log.actions[watch.next].action)) {
        KFX_WARN("the game refused action %zu of the log it watches", watch.next + 1);
        tavro_watch_stop();
        return;
    }
    watch.next++;
    watch.next_at = instant_of(watch.next, watch.next_at);
    // After the last action the rules' time runs on freely (to the game's end or the log's).
    tavro_play_bound_time(watch.next < watch.log.actions.size() ? watch.next_at : UINT32_MAX);
}

bool tavro_watch_key(int key) {
    if (!watch.running) return false;
    switch (key) {
    case KEY_P:
    case KEY_SPACE:
        if (tavro_save.game_in_progress) tavro_open_pause();
        return true;
    case KEY_F:
        kfx_game.clock_speed = kfx_game.clock_speed == 1 ? FAST : 1;
        show_line();
        return true;
    case KEY_ESCAPE:
    case KEY_Q:
        tavro_watch_stop();
        return true;
    default:
        return true;   // the board's own keys do nothing while a log plays
    }
}

bool tavro_watch_takes(const char *command) {
    if (!watch.running) return false;
    static const char *const PLAYERS[] = {"newgame-button-clicked", "hint-button-clicked", "help-button-clicked",
                                          "znet_icon_clicked", "znet_max", "znet_disconnect"};
    for (const char *own : PLAYERS)
        if (std::strcmp(command, own) == 0) return true;
    if (std::strcmp(command, "main-menu-button-clicked") == 0) {
        tavro_watch_stop();
        return true;
    }
    return false;
}

void tavro_watch_stop() {
    if (!watch.running) return;
    tavro_game_over_then(nullptr);
    tavro_save.game_in_progress = 0;
    tavro_clear_effects();
    tavro_clear_board();
    end_watching();
}

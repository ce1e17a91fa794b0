// The rules core in the game: the game in progress as the core keeps it, the player's actions applied
// at their play-clock instants and recorded, and the events the presentation takes as it plays them.
#include "tavro_play.h"

#include <algorithm>
#include <vector>

#include "kfx_error.h"
#include "kfx_game.h"
#include "kfx_rand.h"
#include "rules_replay.h"
#include "tavro.h"

int32_t tavro_game_kind = TAVRO_GAME_OWN;
rules_state tavro_rules;
rules_log tavro_play_log;
bool tavro_play_recorded = false;

namespace {

constexpr int N = TAVRO_BOARD_SIZE;

// Events the presentation takes; the rest only pace the animations it builds itself.
std::vector<rules_event> pending;
uint32_t last_action_ms = 0;   // play-clock instant of the latest logged action
bool unchecked = false;        // an action or a change of time has not been compared yet
bool holding = false;          // the rules' events still play: one input lock is held for them
uint32_t time_bound = UINT32_MAX;   // the rules' time goes no further (a watched game's next action)
bool prepared = false;         // the next new game is next_game
tavro_play_setup next_game;

// The play clock as the rules may take it.
uint32_t rules_now() { return std::min(tavro_play_now(), time_bound); }

// Input waits for the rules' events as well as for the screen's animations, which end on frames and
// may end sooner: the next action is then never made before the rules allow it.
void hold_input() {
    if (holding || tavro_play_now() >= tavro_rules.lock_until_ms) return;
    holding = true;
    tavro_input_lock++;
}

void release_input() {
    if (!holding) return;
    holding = false;
    tavro_input_lock--;
}

bool kept_kind(uint8_t kind) {
    switch (kind) {
    case RULES_EV_BAD_TWIST:
    case RULES_EV_GROUP:
    case RULES_EV_REFILL:
    case RULES_EV_SUPER_THROWN:
    case RULES_EV_BONUS_START:
    case RULES_EV_BONUS_END:
    case RULES_EV_LEVEL_UP:
        return true;
    default:
        return false;
    }
}

bool take_if(uint8_t kind, rules_event *event, bool (*fits)(const rules_event &, int, int), int x, int y) {
    auto it = std::find_if(pending.begin(), pending.end(),
                           [&](const rules_event &e) { return e.kind == kind && fits(e, x, y); });
    if (it == pending.end()) return false;
    if (event) *event = *it;
    pending.erase(it);
    return true;
}

// The instant an action may be applied: now, or once the previous action's events have played on
// the rules' clock (the screen's animations end on frames, never earlier than the rules' table).
uint32_t action_instant() {
    uint32_t t = rules_now();
    if (t < tavro_rules.now_ms) t = tavro_rules.now_ms;
    if (t < tavro_rules.lock_until_ms) t = tavro_rules.lock_until_ms;
    return t;
}

void record(const rules_action &action, uint32_t t) {
    if (!tavro_play_recorded) return;
    if (tavro_play_log.actions.size() >= RULES_LOG_MAX_ACTIONS) {
        tavro_play_recorded = false;   // a game longer than any log holds plays on unrecorded
        return;
    }
    tavro_play_log.actions.push_back({t - last_action_ms, action});
    last_action_ms = t;
}

// Differences are told on the warning channel while telling is set.
bool telling = true;

bool differs(const char *what, int x, int y, int shown, int ruled) {
    if (shown == ruled) return false;
    if (telling) KFX_WARN("the board shows %s %d at (%d, %d), the rules hold %d", what, shown, x, y, ruled);
    return true;
}

bool value_differs(const char *what, int64_t shown, int64_t ruled) {
    if (shown == ruled) return false;
    if (telling) KFX_WARN("the game shows %s %lld, the rules hold %lld", what, static_cast<long long>(shown),
             static_cast<long long>(ruled));
    return true;
}

// Whether what the screen shows is the game of state s; says where it is not when tell is set.
bool shown_is(const rules_state &s, bool tell) {
    telling = tell;
    bool bad = false;
    for (int x = 0; x < N; x++)
        for (int y = 0; y < N; y++) {
            const tavro_cell &cell = tavro_board[x][y];
            bad |= differs("colour", x, y, cell.colour, s.colour[x][y]);
            bad |= differs("golden", x, y, cell.golden ? 1 : 0, s.golden[x][y]);
            bad |= differs("super tile", x, y, cell.super_tile ? 1 : 0, s.super_tile[x][y]);
        }
    bad |= value_differs("score", tavro_save.score, s.score);
    bad |= value_differs("level", tavro_save.level, s.level);
    bad |= value_differs("letters", tavro_save.letters_earned, s.letters_earned);
    bad |= value_differs("bonus round", tavro.bonus_round_active, s.bonus_active);
    return !bad;
}

}  // namespace

uint64_t tavro_play_new_seed() {
    uint64_t seed = 0;
    for (int i = 0; i < 5; i++) seed = seed << 15 ^ static_cast<uint64_t>(rand_below(1 << 15));
    return seed;
}

void tavro_play_events(const std::vector<rules_event> &events) {
    for (const rules_event &e : events) {
        if (kept_kind(e.kind)) pending.push_back(e);
        // The meter's drain alone changes nothing the board shows.
        if (e.kind != RULES_EV_METER) unchecked = true;
    }
    hold_input();
}

void tavro_play_clear_events() {
    pending.clear();
    unchecked = false;
    release_input();
}

tavro_game_traits tavro_game_keeps(int32_t kind) {
    switch (kind) {
    case TAVRO_GAME_DAILY: return {false, false, false, false, true};
    case TAVRO_GAME_WATCH: return {false, false, false, false, false};
    default: return {true, true, true, true, true};
    }
}

bool tavro_play_help_panels() { return tavro.ctx_help_on && tavro_game_keeps().context_help; }

void tavro_play_prepare(const tavro_play_setup &setup) {
    next_game = setup;
    prepared = true;
}

void tavro_play_begin(const tavro_play_setup &setup) {
    tavro_game_kind = setup.kind;
    rules_options options{};
    options.context_help = (setup.flags & RULES_LOG_HELP) != 0;
    options.daily = (setup.flags & RULES_LOG_DAILY) != 0;
    rules_new_game(&tavro_rules, setup.seed, options);
    tavro_play_log = rules_log{};
    tavro_play_log.seed = setup.seed;
    tavro_play_log.flags = setup.flags;
    tavro_play_log.day = options.daily ? setup.day : 0;
    tavro_play_recorded = true;
    last_action_ms = 0;
    time_bound = UINT32_MAX;
    tavro_play_clear_events();
}

void tavro_play_deal() {
    tavro_play_setup setup;
    if (prepared) {
        setup = next_game;
        prepared = false;
    } else {
        setup.seed = tavro_play_new_seed();
        setup.flags = tavro.ctx_help_on ? RULES_LOG_HELP : 0;
    }
    tavro_play_begin(setup);
    for (int x = 0; x < N; x++)
        for (int y = 0; y < N; y++) tavro_board[x][y].colour = tavro_rules.colour[x][y];
}

void tavro_play_adopt() {
    rules_state &s = tavro_rules;
    tavro_game_kind = TAVRO_GAME_OWN;
    time_bound = UINT32_MAX;
    const uint64_t seed = tavro_play_new_seed();
    rules_options options{};
    options.context_help = tavro.ctx_help_on;
    rules_new_game(&s, seed, options);
    for (int x = 0; x < N; x++)
        for (int y = 0; y < N; y++) {
            const tavro_cell &cell = tavro_board[x][y];
            s.colour[x][y] = cell.colour;
            s.golden[x][y] = cell.golden ? 1 : 0;
            s.super_tile[x][y] = cell.super_tile ? 1 : 0;
        }
    const uint32_t now = tavro_play_now();
    s.score = tavro_save.score;
    s.best_group_score = tavro_save.best_group_score;
    s.tiles_removed = tavro_save.tiles_removed;
    s.super_tiles_exploded = tavro_save.super_tiles_exploded;
    s.letters_earned = std::min<uint32_t>(tavro_save.letters_earned, RULES_LETTERS);
    const double meter = std::clamp(tavro_save.meter, 0.0, static_cast<double>(tavro.meter_max));
    s.meter_milli = static_cast<int32_t>(meter * 1000.0);
    s.meter_at_ms = now;
    s.bonus_rounds_completed = tavro.bonus_rounds_completed;
    s.level = tavro_save.level;
    s.now_ms = now;
    s.lock_until_ms = now;
    tavro_play_log = rules_log{};
    tavro_play_recorded = false;
    last_action_ms = now;
    tavro_play_clear_events();
}

namespace {

uint32_t logged_ms(const rules_log &log) {
    uint64_t t = 0;
    for (const rules_log_action &a : log.actions) t += a.dt_ms;
    return static_cast<uint32_t>(std::min<uint64_t>(t, RULES_MAX_TIME_MS));
}

}  // namespace

bool tavro_play_resume(const rules_log &log) {
    if (log.end_reason != RULES_LOG_END_SAVED || (log.flags & RULES_LOG_DAILY)) return false;
    rules_state replayed{};
    const rules_replay_result result = rules_replay(log, &replayed);
    if (result.error != RULES_REPLAY_OK) {
        KFX_WARN("the saved game's log is not replayed: %s", rules_replay_describe(result).c_str());
        return false;
    }
    // A game saved while a bonus round ran resumes without it, which its log cannot tell.
    if (result.play_ms != tavro_play_now() || replayed.game_over || replayed.bonus_active || !shown_is(replayed, false)) {
        KFX_WARN("the saved game's log does not lead to the saved game (%u ms logged, %u played)", result.play_ms,
                 tavro_play_now());
        return false;
    }
    tavro_game_kind = TAVRO_GAME_OWN;
    time_bound = UINT32_MAX;
    tavro_rules = replayed;
    tavro_play_log = log;
    tavro_play_log.end_dt_ms = 0;
    tavro_play_log.score = 0;
    tavro_play_log.state_hash = 0;
    tavro_play_recorded = true;
    last_action_ms = logged_ms(log);
    tavro_play_clear_events();
    return true;
}

bool tavro_play_log_now(uint8_t reason, rules_log *out) {
    if (!tavro_play_recorded) return false;
    tavro_play_advance();
    *out = tavro_play_log;
    out->end_dt_ms = tavro_rules.now_ms - last_action_ms;
    out->end_reason = reason;
    out->score = tavro_rules.score;
    out->state_hash = rules_state_hash(&tavro_rules);
    return true;
}

uint32_t tavro_play_now() { return std::min(tavro_save.play_time, RULES_MAX_TIME_MS); }

bool tavro_play_twist(int x, int y, int vertical, int dir) {
    rules_action action{};
    action.kind = RULES_TWIST;
    action.x = static_cast<uint8_t>(x);
    action.y = static_cast<uint8_t>(y);
    action.vertical = vertical != 0;
    action.dir = static_cast<int8_t>(dir);
    const uint32_t t = action_instant();
    // A bonus round whose countdown runs out by then ends first, and the twist is not made: the
    // screen has not shown the round's end yet, and the level-up that follows takes the board.
    std::vector<rules_event> events;
    const bool in_bonus = tavro_rules.bonus_active;
    rules_advance(&tavro_rules, t, &events);
    tavro_play_events(events);
    if (in_bonus && !tavro_rules.bonus_active) return false;
    events.clear();
    const int result = rules_apply(&tavro_rules, action, t, &events);
    if (result != RULES_OK) {
        KFX_WARN("the rules refused a twist of (%d, %d): %d", x, y, result);
        return false;
    }
    record(action, t);
    tavro_play_events(events);
    return true;
}

bool tavro_play_hint(rules_event *event) {
    rules_action action{};
    action.kind = RULES_HINT;
    const uint32_t t = rules_now();
    std::vector<rules_event> events;
    if (rules_apply(&tavro_rules, action, t, &events) != RULES_OK) return false;
    record(action, t);
    tavro_play_events(events);
    for (const rules_event &e : events)
        if (e.kind == RULES_EV_HINT && event) *event = e;
    return true;
}

void tavro_play_bound_time(uint32_t t_ms) { time_bound = t_ms; }

void tavro_play_advance() {
    std::vector<rules_event> events;
    rules_advance(&tavro_rules, rules_now(), &events);
    tavro_play_events(events);
    // A game that has ended holds nothing: its clock stops under the game-over dialog.
    if (tavro_play_now() >= tavro_rules.lock_until_ms || tavro_rules.game_over || !tavro_save.game_in_progress)
        release_input();
}

bool tavro_play_take(uint8_t kind, rules_event *event) {
    return take_if(kind, event, [](const rules_event &, int, int) { return true; }, 0, 0);
}

bool tavro_play_take_at(uint8_t kind, int x, int y, rules_event *event) {
    return take_if(kind, event, [](const rules_event &e, int ex, int ey) { return e.x == ex && e.y == ey; }, x, y);
}

bool tavro_play_take_due(uint8_t kind, rules_event *event) {
    return take_if(kind, event, [](const rules_event &e, int, int) { return e.t_ms <= tavro_play_now(); }, 0, 0);
}

void tavro_play_quiet() {
    if (!unchecked || !tavro_save.game_in_progress) return;
    // A board being dealt or restored has empty cells: it is not quiet yet.
    for (const auto &column : tavro_board)
        for (const tavro_cell &cell : column)
            if (cell.colour == 0) return;
    if (tavro_play_now() < tavro_rules.lock_until_ms) return;
    unchecked = false;
    const bool same = shown_is(tavro_rules, true);
#if defined(TAVRO_CHECKED)
    if (!same) KFX_FATAL("the board shown is not the rules' board");
#endif
    (void)same;
    tavro_save.score = tavro_rules.score;
    tavro_save.best_group_score = tavro_rules.best_group_score;
    tavro_save.tiles_removed = tavro_rules.tiles_removed;
    tavro_save.super_tiles_exploded = tavro_rules.super_tiles_exploded;
}

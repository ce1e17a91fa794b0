// rules_rewards: what a move earns beyond its awards, and the settle that ends it. Super tiles (a
// matched one explodes for a letter, an earned one is thrown at the settle onto a column drawn from
// the throw stream, each sinks a row per settle and is lost at the bottom), the logo's letters and
// the golden board of a complete logo, the bonus meter and its bonus round with the level-up.
#include "rules_durations.h"
#include "rules_internal.h"

namespace {

constexpr int32_t GOOD_EXPLOSION_METER_UNITS = 50;
constexpr int32_t BONUS_TILE_SETS = 10;

uint32_t later(uint32_t a, uint32_t b) { return a > b ? a : b; }

void emit_meter(rules_move *m, uint32_t at, int32_t units) {
    rules_event e = rules_ev(at, RULES_EV_METER);
    e.value = units;
    rules_emit(m, e);
}

// Every super tile moves down one row, working upwards from the bottom; one in the bottom row is lost.
void sink_super_tiles(rules_move *m, uint32_t at) {
    rules_state *s = m->s;
    for (int x = 0; x < RULES_N; x++)
        for (int y = RULES_N - 1; y >= 0; y--) {
            if (!s->super_tile[x][y]) continue;
            s->super_tile[x][y] = 0;
            if (y == RULES_N - 1) {
                rules_emit(m, rules_ev(at, RULES_EV_SUPER_LOST, x, y));
                rules_hold(m, at + RULES_SUPER_LOST_MS);
                continue;
            }
            s->super_tile[x][y + 1] = 1;
            rules_emit(m, rules_ev(at, RULES_EV_SUPER_SUNK, x, y + 1));
        }
}

// The earned super tile: the mascot throws it once it is built and the move has settled; it lands on
// the top cell of a column drawn from the throw stream. Input stays locked until it lands.
void throw_super_tile(rules_move *m, uint32_t at) {
    rules_state *s = m->s;
    const int column = static_cast<int>(rules_rng_below(&s->throw_rng, RULES_N));
    s->super_tile[column][0] = 1;
    const uint32_t thrown = later(at, m->earned_at + RULES_SUPER_BUILD_MS);
    rules_emit(m, rules_ev(thrown, RULES_EV_SUPER_THROWN, column, 0));
    rules_emit(m, rules_ev(thrown + RULES_SUPER_THROW_MS, RULES_EV_SUPER_LANDED, column, 0));
    rules_hold(m, thrown + RULES_SUPER_THROW_MS);
}

void begin_bonus(rules_move *m, uint32_t at) {
    rules_state *s = m->s;
    s->bonus_active = true;
    s->bonus_start_ms = at;
    s->bonus_end_ms = at + RULES_BONUS_MS;
    s->hints_available = false;
    rules_event e = rules_ev(at, RULES_EV_BONUS_START);
    e.a = static_cast<int8_t>(s->bonus_rounds_completed % BONUS_TILE_SETS + 1);
    e.value = static_cast<int32_t>(s->bonus_end_ms);
    rules_emit(m, e);
    rules_hold(m, at + later(RULES_BONUS_GO_MS, RULES_BONUS_CHANGEOUT_AT_MS + RULES_CHANGEOUT_MIN_MS));
}

// The complete logo bursts at `at` and every tile turns golden; the letters start again.
void golden_tiles(rules_move *m, uint32_t at) {
    rules_state *s = m->s;
    s->letters_earned = 0;
    s->logo_elimination_pending = false;
    for (auto &column : s->golden)
        for (uint8_t &g : column) g = 1;
    rules_emit(m, rules_ev(at, RULES_EV_LOGO_ELIMINATED));
    rules_emit(m, rules_ev(at + RULES_ELIMINATE_TO_GOLDEN_MS, RULES_EV_GOLDEN));
    rules_hold(m, later(at + RULES_ELIMINATE_MS, at + RULES_ELIMINATE_TO_GOLDEN_MS + RULES_GOLDEN_CHANGEOUT_MS));
}

}  // namespace

void rules_explode_super_tile(rules_move *m, int x, int y, uint32_t at) {
    rules_state *s = m->s;
    s->super_tile[x][y] = 0;
    s->super_tiles_exploded += 1;
    // During a bonus round the meter takes nothing.
    if (!s->bonus_active) m->meter_gain += GOOD_EXPLOSION_METER_UNITS;
    rules_emit(m, rules_ev(at, RULES_EV_SUPER_EXPLODED, x, y));
    if (s->letters_earned >= RULES_LETTERS) return;
    s->letters_earned += 1;
    rules_event e = rules_ev(at, RULES_EV_LETTER, x, y);
    e.a = static_cast<int8_t>(s->letters_earned);
    rules_emit(m, e);
    rules_hold(m, at + RULES_LETTER_FLIGHT_MS);
    if (s->letters_earned == RULES_LETTERS) {
        m->sixth_letter = true;
        m->sixth_letter_at = at;
    }
}

void rules_add_meter(rules_move *m, int32_t units, uint32_t at) {
    if (units <= 0) return;
    rules_state *s = m->s;
    constexpr int32_t full = RULES_METER_MAX * 1000;
    const int32_t gain = units < RULES_METER_MAX ? units * 1000 : full;
    s->meter_milli = s->meter_milli > full - gain ? full : s->meter_milli + gain;
    if (s->meter_milli >= full) m->bonus_pending = true;
    emit_meter(m, at, s->meter_milli / 1000);
}

void rules_end_bonus(rules_move *m) {
    const uint32_t end = m->s->bonus_end_ms;
    rules_emit(m, rules_ev(end, RULES_EV_BONUS_END));
    emit_meter(m, end, 0);
    rules_hold(m, end + RULES_LEVEL_UP_MS);
}

void rules_level_up(rules_move *m, uint32_t at) {
    rules_state *s = m->s;
    const uint32_t end = s->bonus_end_ms;
    const uint32_t shown = later(at, end + RULES_LEVEL_UP_BEGIN_AT_MS);
    s->level += 1;
    s->bonus_active = false;
    s->bonus_rounds_completed += 1;
    s->hints_available = true;
    s->meter_milli = 0;
    s->meter_at_ms = at;
    rules_event e = rules_ev(shown, RULES_EV_LEVEL_UP);
    e.value = static_cast<int32_t>(s->level);
    rules_emit(m, e);
    // The scenery's sweep runs to its end before the round is over for good.
    const uint32_t over = shown + RULES_LEVEL_TRANSITION_MS;
    rules_hold(m, later(end + RULES_LEVEL_UP_MS, over));
    if (s->logo_elimination_pending) golden_tiles(m, over);
}

bool rules_daily_over(const rules_state *s) {
    return s->options.daily && s->twists >= RULES_DAILY_TWISTS;
}

void rules_end_game(rules_move *m, uint32_t at) {
    m->s->game_over = true;
    rules_emit(m, rules_ev(at, RULES_EV_GAME_OVER));
}

void rules_settle(rules_move *m, uint32_t at) {
    rules_state *s = m->s;
    // A countdown that ran out while the move played ends the round now that the move has settled.
    const bool round_over = s->bonus_active && s->bonus_end_ms <= at;
    if (round_over) rules_end_bonus(m);
    rules_event settle = rules_ev(at, RULES_EV_SETTLE);
    settle.value = s->score;
    rules_emit(m, settle);
    if (rules_daily_over(s) || !rules_find_move(s->colour, nullptr)) {
        rules_end_game(m, at);
        return;
    }
    sink_super_tiles(m, at);
    if (m->earning) throw_super_tile(m, at);
    if (m->bonus_pending) begin_bonus(m, at);
    // A logo completed while a round runs bursts when the round is over.
    if (s->letters_earned >= RULES_LETTERS && s->bonus_active) s->logo_elimination_pending = true;
    if (round_over) rules_level_up(m, at);
    if (s->letters_earned >= RULES_LETTERS && !s->bonus_active) {
        const uint32_t shone = m->sixth_letter ? m->sixth_letter_at + RULES_LETTER_FLIGHT_MS + RULES_LOGO_GLOW_MS : at;
        golden_tiles(m, later(at, shone));
    }
}

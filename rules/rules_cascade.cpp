// rules_cascade: the twist and everything that follows it, resolved at once on the play clock. The wave
// steps the line's colours; without a run it plays back. With runs, each removal closes the matched
// tiles, awards every group, lets the tiles above fall and drops new ones in from the column's own
// refill stream, and repeats while runs are left; then the quiet board settles. Each step's instant
// comes from the movies' durations (rules_durations.h).
#include <cstring>

#include "rules_durations.h"
#include "rules_internal.h"

namespace {

using flags = uint8_t[RULES_N][RULES_N];

// The meter units one group adds outside bonus rounds at the level.
int32_t meter_factor(uint32_t level) { return level <= 5 ? 8 - static_cast<int32_t>(level) : 2; }

// ---------------------------------------------------------------------------------------------
// The wave

// The cell at distance d along the twisted line: a vertical drag twists the row.
bool line_cell(const rules_action &a, int d, int *x, int *y) {
    *x = a.vertical ? a.x + d : a.x;
    *y = a.vertical ? a.y : a.y + d;
    return rules_on_board(*x, *y);
}

void step_tile(rules_move *m, int x, int y, int step, bool back, uint32_t at) {
    int8_t &c = m->s->colour[x][y];
    c = rules_step_colour(c, step);
    rules_event e = rules_ev(at, RULES_EV_COLOUR, x, y);
    e.a = c;
    e.b = back ? 1 : 0;
    rules_emit(m, e);
}

// Plays the wave from start: forward it spreads from the pressed tile, one twist delay a step;
// played back it waits a moment and closes in on it. Returns when the last tile ends.
uint32_t play_wave(rules_move *m, const rules_action &a, uint32_t start, bool back) {
    const uint32_t pause = back ? RULES_REVERSE_PAUSE_MS : 0;
    const int step = back ? -a.dir : a.dir;
    uint32_t end = start;
    for (int i = 0; i < RULES_N; i++) {
        const int d = back ? RULES_N - 1 - i : i;
        const uint32_t tile = start + pause + static_cast<uint32_t>(i) * RULES_TWIST_DELAY_MS;
        for (int k = 0; k < (d == 0 ? 1 : 2); k++) {
            const int side = k == 0 ? d : -d;
            int x, y;
            if (!line_cell(a, side, &x, &y)) continue;
            step_tile(m, x, y, step, back, tile + RULES_TWIST_HALF_MS);
            end = tile + RULES_TWIST_TILE_MS;
        }
    }
    return end;
}

// ---------------------------------------------------------------------------------------------
// Groups and runs

struct group {
    int x0, y0, x1, y1;   // the cells bounding the group
};

// Grows a group from (x, y) to the right and downwards through matched cells of the same colour.
void fill_group(const rules_state *s, const flags matched, flags visited, int x, int y, group *g) {
    visited[x][y] = 1;
    if (x < g->x0) g->x0 = x;
    if (y < g->y0) g->y0 = y;
    if (x > g->x1) g->x1 = x;
    if (y > g->y1) g->y1 = y;
    const int steps[2][2] = {{1, 0}, {0, 1}};
    for (const auto &st : steps) {
        const int nx = x + st[0], ny = y + st[1];
        if (!rules_on_board(nx, ny) || visited[nx][ny] || !matched[nx][ny]) continue;
        if (s->colour[nx][ny] != s->colour[x][y]) continue;
        fill_group(s, matched, visited, nx, ny, g);
    }
}

// The groups in award order: each matched cell not yet visited, row by row, starts one.
int find_groups(const rules_state *s, const flags matched, group groups[RULES_N * RULES_N]) {
    flags visited = {};
    int count = 0;
    for (int y = 0; y < RULES_N; y++)
        for (int x = 0; x < RULES_N; x++) {
            if (!matched[x][y] || visited[x][y]) continue;
            group g{x, y, x, y};
            fill_group(s, matched, visited, x, y, &g);
            groups[count++] = g;
        }
    return count;
}

// The longest straight run of matched cells, whatever their colours, and its first cell: row by row,
// the horizontal run before the vertical one at each cell, a strictly longer run replacing the best.
int longest_matched_run(const flags matched, int *rx, int *ry) {
    auto on = [&](int x, int y) { return rules_on_board(x, y) && matched[x][y]; };
    int best = 0;
    for (int y = 0; y < RULES_N; y++)
        for (int x = 0; x < RULES_N; x++) {
            if (!on(x, y)) continue;
            for (int horizontal = 1; horizontal >= 0; horizontal--) {
                const int dx = horizontal, dy = 1 - horizontal;
                if (on(x - dx, y - dy)) continue;
                int run = 0;
                while (on(x + run * dx, y + run * dy)) run++;
                if (run > best) {
                    best = run;
                    *rx = x;
                    *ry = y;
                }
            }
        }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Removal

// Awards one group: every matched cell inside its bounding cells counts, golden ones extra.
void award_group(rules_move *m, const flags matched, const group &g, bool super_exploded, uint32_t at) {
    rules_state *s = m->s;
    int32_t t = 0, golden = 0;
    for (int x = g.x0; x <= g.x1; x++)
        for (int y = g.y0; y <= g.y1; y++) {
            if (!matched[x][y]) continue;
            t++;
            if (s->golden[x][y]) golden++;
        }
    const int32_t c = m->chain;
    const int32_t mult = c > 0 ? c + 1 : 1;
    int32_t award = m->in_bonus ? 150 * mult * t + 1000 : 15 * mult * t + 1000 * golden;
    if (super_exploded) award += 5000;
    s->tiles_removed += t;
    if (!s->bonus_active) m->meter_gain += (c + t) * meter_factor(s->level);
    if (award > s->best_group_score) s->best_group_score = award;
    s->score += award;

    rules_event e = rules_ev(at, RULES_EV_GROUP, g.x0, g.y0);
    e.x2 = static_cast<int8_t>(g.x1);
    e.y2 = static_cast<int8_t>(g.y1);
    e.a = static_cast<int8_t>(t);
    e.b = static_cast<int8_t>(golden);
    e.value = award;
    rules_emit(m, e);
}

// The tiles above the gaps fall and new ones drop in from above, starting at `at`; returns when the
// last one lands.
uint32_t fall(rules_move *m, const flags matched, uint32_t at) {
    rules_state *s = m->s;
    uint32_t landed = at;
    auto lands = [&](uint32_t end) { landed = end > landed ? end : landed; };
    // Working up from the bottom row, the gaps each column has below the row: a tile falls that far.
    int gaps[RULES_N] = {};
    for (int y = RULES_N - 1; y >= 0; y--)
        for (int x = 0; x < RULES_N; x++) {
            if (matched[x][y]) {
                gaps[x]++;
                continue;
            }
            const int c = gaps[x];
            if (c < 1) continue;
            const bool carries = s->super_tile[x][y] != 0;
            rules_event e = rules_ev(at, RULES_EV_FALL, x, y + c);
            e.a = static_cast<int8_t>(c);
            e.b = s->colour[x][y];
            e.x2 = s->golden[x][y] && !s->bonus_active ? 1 : 0;
            e.y2 = carries ? 1 : 0;
            rules_emit(m, e);
            const uint32_t end = at + RULES_FALL_MS[c];
            lands(end);
            // A super tile whose tile falls is lost where it lands.
            if (carries) {
                rules_emit(m, rules_ev(end, RULES_EV_SUPER_LOST, x, y + c));
                rules_hold(m, end + RULES_SUPER_LOST_MS);
            }
            s->super_tile[x][y] = 0;
            s->super_tile[x][y + c] = 0;
            // Inside a bonus round golden flags stay where they are.
            if (!s->bonus_active) s->golden[x][y + c] = s->golden[x][y];
            s->colour[x][y + c] = s->colour[x][y];
        }

    for (int x = 0; x < RULES_N; x++) {
        const int k = gaps[x];
        for (int n = k - 1; n >= 0; n--) {
            const int8_t colour = static_cast<int8_t>(rules_rng_below(&s->refill_rng[x], RULES_COLOURS) + 1);
            rules_event e = rules_ev(at, RULES_EV_REFILL, x, n);
            e.a = static_cast<int8_t>(k);
            e.b = colour;
            rules_emit(m, e);
            lands(at + RULES_FALL_MS[k]);
            if (!s->bonus_active) s->golden[x][n] = 0;
            s->colour[x][n] = colour;
        }
    }
    rules_hold(m, landed);
    return landed;
}

// One removal of the matched cells, starting at `at`; returns when its falls have all landed.
uint32_t remove_matches(rules_move *m, const flags matched, uint32_t at) {
    rules_state *s = m->s;
    group groups[RULES_N * RULES_N];
    const int n = find_groups(s, matched, groups);
    int rx = 0, ry = 0;
    const int r = longest_matched_run(matched, &rx, &ry);

    rules_event removal = rules_ev(at, RULES_EV_REMOVAL);
    removal.a = static_cast<int8_t>(m->chain > 127 ? 127 : m->chain);
    removal.b = static_cast<int8_t>(r);
    removal.value = n;
    rules_emit(m, removal);

    bool super_exploded = false;
    for (int y = 0; y < RULES_N; y++)
        for (int x = 0; x < RULES_N; x++) {
            if (!matched[x][y]) continue;
            rules_event e = rules_ev(at, RULES_EV_CLOSE, x, y);
            e.a = s->colour[x][y];
            rules_emit(m, e);
            if (s->super_tile[x][y]) {
                rules_explode_super_tile(m, x, y, at);
                super_exploded = true;
            }
        }

    for (int i = 0; i < n; i++) award_group(m, matched, groups[i], super_exploded, at);
    rules_add_meter(m, m->meter_gain, at);
    m->meter_gain = 0;

    // Exactly five in a line earns a super tile, unless one is being earned already.
    if (r == 5 && !m->earning) {
        m->earning = true;
        m->earned_at = at;
        rules_emit(m, rules_ev(at, RULES_EV_SUPER_EARNED, rx, ry));
    }
    m->chain++;
    return fall(m, matched, at + RULES_REMOVAL_PAUSE_MS + RULES_CLOSER_MS);
}

}  // namespace

void rules_twist(rules_move *m, const rules_action &a, uint32_t t) {
    rules_state *s = m->s;
    s->twists++;
    m->in_bonus = s->bonus_active;
    rules_event start = rules_ev(t, RULES_EV_TWIST, a.x, a.y);
    start.a = a.vertical ? 1 : 0;
    start.b = a.dir;
    rules_emit(m, start);

    const uint32_t done = play_wave(m, a, t, false);
    rules_hold(m, done);
    flags matched;
    if (!rules_mark_matches(s->colour, matched)) {
        const int32_t cost = s->bonus_rounds_completed >= 2 ? RULES_BAD_TWIST_COST : 0;
        s->score -= cost;
        rules_event bad = rules_ev(done, RULES_EV_BAD_TWIST, a.x, a.y);
        bad.value = cost;
        rules_emit(m, bad);
        const uint32_t back = play_wave(m, a, done, true);
        rules_hold(m, back);
        if (rules_daily_over(s)) rules_end_game(m, back);
        return;
    }

    uint32_t at = done;
    do {
        at = remove_matches(m, matched, at);
    } while (rules_mark_matches(s->colour, matched));
    rules_settle(m, at);
}

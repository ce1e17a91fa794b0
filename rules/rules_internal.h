// rules_internal: what the rules core's files share and nothing outside them uses: the move being
// resolved, with its running clock, the latest end of anything that locks input, and the values the
// game kept for one move (the chain, the twist's bonus flag, a super tile being earned, a full meter).
#pragma once
#include <cstdint>
#include <vector>

#include "rules_core.h"

constexpr int RULES_N = RULES_BOARD;

// The move, or the passage of time, being resolved.
struct rules_move {
    rules_state *s;
    std::vector<rules_event> *out;   // events in the order made; sorted by time at the end
    uint32_t lock;                   // latest end of an animation that locks input
    int32_t chain;                   // removals already made in this move
    bool in_bonus;                   // a bonus round ran when the twist started
    bool earning;                    // a run of five earned a super tile in this move
    uint32_t earned_at;
    bool bonus_pending;              // the meter filled in this move
    int32_t meter_gain;              // whole units earned in the removal being resolved
    bool sixth_letter;               // the logo's last letter flew in this move
    uint32_t sixth_letter_at;
};

inline rules_event rules_ev(uint32_t t, uint8_t kind, int x = 0, int y = 0) {
    rules_event e{};
    e.t_ms = t;
    e.kind = kind;
    e.x = static_cast<int8_t>(x);
    e.y = static_cast<int8_t>(y);
    return e;
}

inline void rules_emit(rules_move *m, const rules_event &e) {
    if (m->out) m->out->push_back(e);
}

inline void rules_hold(rules_move *m, uint32_t until) {
    if (until > m->lock) m->lock = until;
}

inline bool rules_on_board(int x, int y) { return x >= 0 && x < RULES_N && y >= 0 && y < RULES_N; }

// One step of a colour around the cycle: +1 forward, -1 back.
inline int8_t rules_step_colour(int c, int step) { return static_cast<int8_t>((step + c + 6) % RULES_COLOURS + 1); }

// Board (rules_board.cpp): the deal.
void rules_deal(rules_state *s, rules_rng *rng);

// Cascade (rules_cascade.cpp): a twist at t with everything that follows it.
void rules_twist(rules_move *m, const rules_action &a, uint32_t t);

// Rewards (rules_rewards.cpp).
void rules_explode_super_tile(rules_move *m, int x, int y, uint32_t t);
// A removal's meter units, at once; a full meter starts the bonus round at the move's settle.
void rules_add_meter(rules_move *m, int32_t units, uint32_t t);
// The quiet board at t: game over, or the super tiles sink, the earned one is thrown, the bonus round
// may begin or end with its level-up, and a complete logo turns the board golden.
void rules_settle(rules_move *m, uint32_t t);
// Whether a daily game has used up its twists; the game ends at t.
bool rules_daily_over(const rules_state *s);
void rules_end_game(rules_move *m, uint32_t t);
// The end of the bonus round's countdown at its instant, and the level-up at t (its show instant
// is the later of t and the Level-Up movie's "begin-level-up").
void rules_end_bonus(rules_move *m);
void rules_level_up(rules_move *m, uint32_t t);

// The levels' and the game over's content in the build's data.wad, played by the engine on a virtual
// clock: the sceneries the game holds never end, the transition between any two designs ends and
// keeps the view covered while its planes slide, and the game-over movies end, wait or report as
// the game relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "content_world.h"
#include "game_player.h"
#include "kfx_clone.h"
#include "kfx_text.h"

namespace {

using namespace content_world;

class LevelsContent : public ContentWorld {};

const char *const WORDS[] = {"fg", "bg", "tree"};
// The hundred sweeps are watched at 25 frames a second: fine enough to see the planes move.
constexpr uint32_t SWEEP_STEP_MS = 40;

std::string slot_name(const char *word, char side) { return std::string(".") + word + "_" + side; }
std::string layer_name(const char *word, uint32_t design) { return std::string(".l") + word + std::to_string(design); }

// The transition filled the way the game fills it: each slot gets a started instance of the plane
// of the design left (side a) or of the new design (side b).
kfx_node *filled_transition(uint32_t from, uint32_t to, std::vector<std::pair<std::string, kfx_node *>> *put) {
    kfx_node *trans = kfx_instantiate(kfx_require_movie("Level_Trans"));
    for (const char *word : WORDS)
        for (char side : {'a', 'b'}) {
            std::string layer = layer_name(word, side == 'a' ? from : to);
            kfx_node *plane = kfx_start_instance(kfx_instantiate(kfx_require_movie(layer.c_str())));
            std::string slot = slot_name(word, side);
            movie_cargo_put(trans, slot.c_str(), plane);
            put->push_back({slot, cargo_find(kfx_node_cargo(trans), slot.c_str())->target});
        }
    return trans;
}

// The tween that carries a slot's plane, and the reference inside it that shows the slot.
kfx_node *carrier_of(kfx_node *root, const std::string &slot, kfx_node **shown_by = nullptr) {
    kfx_node *found = nullptr;
    std::set<const kfx_node *> seen;
    walk(root, seen, [&](kfx_node *n) {
        if (found || n->kind != NODE_TWEEN_BEZIER) return;
        kfx_node *ref = child(n, 0);
        if (ref && ref->kind == NODE_REFERENCE && ref->name && slot == ref->name) {
            found = n;
            if (shown_by) *shown_by = ref;
        }
    });
    return found;
}

struct sweep_result {
    bool finished = false;
    uint32_t finished_at = 0;
    std::vector<std::string> reports;
    bool covered = true;          // the far planes of both sides covered the view in every frame
    bool parallax = false;        // halfway, the nearer a plane the farther it had gone
    bool shown = false;           // halfway, every slot's plane was taken out and shown by its reference
    bool given_back = false;      // at the end, every plane was back in its slot
};

// A prepared instance played on its own layer (the transition with its cargo filled, or a card to
// click), and what it reported.
struct sweep_state {
    kfx_node *instance = nullptr;
    bool started = false;
    uint32_t start = 0;
    sweep_result *out = nullptr;
};
sweep_state sweep;

void sweep_update(kfx_frame_context *clock) {
    if (sweep.started) return;
    sweep.started = true;
    sweep.start = clock->now;
    kfx_start_instance(sweep.instance);
    vec_push(&layer_top()->base->instances, sweep.instance);
}
int sweep_report(vec *reports) {
    for (uint32_t i = 0; i < reports->count; i++) {
        const auto *r = static_cast<const report_record *>(vec_rec(reports, i, sizeof(report_record)));
        if (r->text) sweep.out->reports.push_back(r->text);
    }
    return static_cast<int>(reports->count);
}

// Plays the filled transition through the real main loop, watching where its planes are.
sweep_result play_sweep(uint32_t from, uint32_t to) {
    sweep_result result;
    std::vector<std::pair<std::string, kfx_node *>> put;
    sweep = sweep_state{filled_transition(from, to, &put), false, 0, &result};
    kfx_node *cargo = kfx_node_cargo(sweep.instance);
    kfx_node *bg_a = carrier_of(sweep.instance, ".bg_a"), *bg_b = carrier_of(sweep.instance, ".bg_b");
    kfx_node *tree_a = carrier_of(sweep.instance, ".tree_a"), *fg_a = carrier_of(sweep.instance, ".fg_a");
    if (!bg_a || !bg_b || !tree_a || !fg_a) {
        kfx_node_release(sweep.instance);
        return result;
    }
    layer_push(layer_new(screen_new(nullptr, sweep_update, nullptr, sweep_report)));
    kfx_tick_advance(1);
    bool halfway_seen = false;
    for (;;) {
        kfx_loop_pass();
        uint32_t t = kfx_game.real_clock.now - sweep.start;
        if (node_is_finished(sweep.instance)) {
            result.finished = true;
            result.finished_at = t;
            result.given_back = true;
            for (const auto &[slot, plane] : put) result.given_back &= cargo_find(cargo, slot.c_str())->target == plane;
            break;
        }
        // A far plane is opaque from its origin to 800 px right of it (its faded seam lies left of
        // its origin): side a must reach the left edge, side b the right one, and they must meet.
        float a = bg_a->motion.pos.x, b = bg_b->motion.pos.x;
        if (a > 0.5f || b < -0.5f || a + 800 < b - 0.5f) result.covered = false;
        if (!halfway_seen && t >= 1000) {
            halfway_seen = true;
            result.parallax = std::fabs(fg_a->motion.pos.x) > std::fabs(tree_a->motion.pos.x) &&
                              std::fabs(tree_a->motion.pos.x) > std::fabs(a) && std::fabs(a) > 1;
            result.shown = true;
            for (const auto &[slot, plane] : put) {
                kfx_node *ref = nullptr;
                carrier_of(sweep.instance, slot, &ref);
                result.shown &= cargo_find(cargo, slot.c_str())->target == nullptr && ref && ref->target == plane;
            }
        }
        if (t >= 6000) break;
        kfx_tick_advance(SWEEP_STEP_MS);
    }
    layer_pop();
    return result;
}

// Plays a movie and has the player move to (x, y), press and release there; what it reported.
std::vector<std::string> click(const char *movie, int x, int y) {
    sweep_result result;
    sweep = sweep_state{kfx_instantiate(kfx_require_movie(movie)), false, 0, &result};
    layer_push(layer_new(screen_new(nullptr, sweep_update, nullptr, sweep_report)));
    kfx_tick_advance(1);
    for (uint32_t frame = 0; frame < 60; frame++) {
        if (frame == 10) game_player::motion(x, y);
        if (frame == 15) game_player::button(SDL_MOUSEBUTTONDOWN, x, y);
        if (frame == 20) game_player::button(SDL_MOUSEBUTTONUP, x, y);
        kfx_loop_pass();
        kfx_tick_advance(STEP_MS);
    }
    game_player::motion(0, 0);
    kfx_loop_pass();
    layer_pop();
    return result.reports;
}

// Every name the game looks up for the levels and the game over is defined, once.
TEST_F(LevelsContent, EveryNameIsDefined) {
    std::vector<std::string> names = {"Level_Trans", "Tavro-Level-Trans", "%GO-Tiles", "%GO-Time", "%GO-BScore",
                                      "%GO-STiles", "%GO-Score", "Game-Over-Sequence", "Game-Over-Dialog-Down",
                                      "Game-Over-Dialog", "Game-Over-Dialog-Up"};
    for (const char *word : WORDS)
        for (char side : {'a', 'b'}) names.push_back(slot_name(word, side));
    for (uint32_t d = 1; d <= 10; d++) {
        names.push_back("Level" + std::to_string(d) + "_background");
        for (const char *word : WORDS) names.push_back(layer_name(word, d));
    }
    // One walk over every definition, each node visited once however many references lead to it.
    std::map<std::string, int> count;
    std::set<const kfx_node *> seen;
    for (uint32_t i = 0; i < movie_registry.count; i++)
        walk(vec_at<kfx_node>(&movie_registry, i), seen, [&](kfx_node *n) {
            if (n->kind != NODE_REFERENCE && n->name) count[n->name]++;
        });
    for (const std::string &name : names) EXPECT_EQ(count[name], 1) << name;
}

// The sceneries the game holds as the background never end (a finished background is not drawn),
// nor do the planes (the transition's tweens end them) or Tavro's trot, which must outlast the
// transition; none of them sends anything.
TEST_F(LevelsContent, SceneriesAndTheTrotNeverEnd) {
    std::vector<std::string> held = {"Tavro-Level-Trans"};
    for (uint32_t d = 1; d <= 10; d++) {
        held.push_back("Level" + std::to_string(d) + "_background");
        for (const char *word : WORDS) held.push_back(layer_name(word, d));
    }
    for (const std::string &name : held) {
        kfx_node *def = kfx_methods->find_movie(name.c_str());
        ASSERT_NE(def, nullptr) << name;
        EXPECT_TRUE(node_is_endless(def)) << name;
        played p = run(name.c_str(), name == "Tavro-Level-Trans" ? 5000 : 500);
        EXPECT_FALSE(p.finished) << name << " ended at " << p.finished_at;
        EXPECT_TRUE(p.reports.empty()) << name;
    }
}

// Between any two designs the transition shows the six planes the game put in its cargo, sweeps
// them with the nearer planes faster, never lets the backdrop show through, ends in 2 to 3 s and
// hands the planes back, sending nothing itself (the game follows it with its own report).
TEST_F(LevelsContent, TransitionSweepsBetweenAnyTwoDesigns) {
    kfx_node *def = kfx_methods->find_movie("Level_Trans");
    ASSERT_NE(def, nullptr);
    for (const char *word : WORDS)
        for (char side : {'a', 'b'}) EXPECT_TRUE(has_cargo_entry(def, slot_name(word, side).c_str())) << word << side;

    for (uint32_t from = 1; from <= 10; from++)
        for (uint32_t to = 1; to <= 10; to++) {
            sweep_result r = play_sweep(from, to);
            SCOPED_TRACE("from design " + std::to_string(from) + " to " + std::to_string(to));
            ASSERT_TRUE(r.finished);
            EXPECT_GE(r.finished_at, 2000u);
            EXPECT_LE(r.finished_at, 3000u);
            EXPECT_TRUE(r.reports.empty());
            EXPECT_TRUE(r.covered);
            EXPECT_TRUE(r.parallax);
            EXPECT_TRUE(r.shown);
            EXPECT_TRUE(r.given_back);
        }
}

// Game over: the sequence turns the board to stone at its very start and ends; the card drops in
// and rises away in well under a second each; at rest it waits for the player, whose Continue
// sends the one command that moves the game on.
TEST_F(LevelsContent, GameOverMoviesEndWaitAndReport) {
    played sequence = run("Game-Over-Sequence", 5000);
    EXPECT_TRUE(sequence.finished);
    EXPECT_GE(sequence.finished_at, 1000u);
    EXPECT_LE(sequence.finished_at, 2500u);
    EXPECT_EQ(sequence.reports, std::vector<std::string>{"begin-game-over-changeout"});

    for (const char *name : {"Game-Over-Dialog-Down", "Game-Over-Dialog-Up"}) {
        played p = run(name, 3000);
        EXPECT_TRUE(p.finished) << name;
        EXPECT_GE(p.finished_at, 250u) << name;
        EXPECT_LE(p.finished_at, 600u) << name;
        EXPECT_TRUE(p.reports.empty()) << name;
    }

    kfx_node *dialog = kfx_methods->find_movie("Game-Over-Dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(node_is_endless(dialog));
    played waiting = run("Game-Over-Dialog", 4000);
    EXPECT_FALSE(waiting.finished);
    EXPECT_TRUE(waiting.reports.empty());
    EXPECT_EQ(reports_in(dialog), std::vector<std::string>{"game-over-continue"});
    kfx_node *button = movie_find_kind_in(dialog, NODE_MOUSE_ACTION);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(reports_in(child(button, 3)), std::vector<std::string>{"game-over-continue"});
    // The player clicks Continue; a click on the card beside it does nothing.
    EXPECT_EQ(click("Game-Over-Dialog", 542, 481), std::vector<std::string>{"game-over-continue"});
    EXPECT_TRUE(click("Game-Over-Dialog", 420, 481).empty());
}

// The five labels are shared display-texts that every card movie shows, so what the game writes
// into them at game over is what the card shows; long values stay inside the card.
TEST_F(LevelsContent, GameOverLabelsAreSharedTexts) {
    const char *labels[] = {"%GO-Tiles", "%GO-Time", "%GO-BScore", "%GO-STiles", "%GO-Score"};
    for (const char *name : labels) {
        kfx_node *def = kfx_methods->find_movie(name);
        ASSERT_NE(def, nullptr) << name;
        EXPECT_EQ(def->kind, NODE_DISPLAY_TEXT) << name;
        EXPECT_NE(def->flags & NF_MONAD, 0u) << name;
        EXPECT_EQ(kfx_instantiate(def), kfx_instantiate(def)) << name;
        for (const char *movie : {"Game-Over-Dialog-Down", "Game-Over-Dialog", "Game-Over-Dialog-Up"}) {
            bool shows = false;
            std::set<const kfx_node *> seen;
            walk(kfx_methods->find_movie(movie), seen, [&](kfx_node *n) { shows |= n == def; });
            EXPECT_TRUE(shows) << movie << " does not show " << name;
        }
    }
    // The card's plate spans x 362 to 722; the widest values the game writes still fit inside.
    kfx_node *time = kfx_instantiate(kfx_methods->find_movie("%GO-Time"));
    text_set_duration(time, (99 * 3600 + 59 * 60 + 59) * 1000u);
    kfx_node *score = kfx_instantiate(kfx_methods->find_movie("%GO-Score"));
    text_set_int(score, 9999999);
    for (kfx_node *label : {time, score}) {
        ASSERT_GT(label->children.count, 0u);
        for (uint32_t i = 0; i < label->children.count; i++) {
            float x = label->motion.start_pos.x + vec_at<kfx_node>(&label->children, i)->motion.start_pos.x;
            EXPECT_GT(x, 362 + 140) << label->name << " glyph " << i;  // right of the captions
            EXPECT_LT(x, 722 - 14) << label->name << " glyph " << i;
        }
    }
}

}  // namespace

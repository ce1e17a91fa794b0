// The help screen and the high-score table in the build's data.wad, played by the engine on a
// virtual clock: the names and kinds the game reaches, the reports its handlers wait for, the
// table's labels and cargo, what ends and what is held, and the help's pages turning under clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "content_world.h"
#include "game_player.h"
#include "kfx_clone.h"
#include "kfx_text.h"

namespace {

using namespace content_world;

class HelpContent : public ContentWorld {};

// The kinds that hold children and may carry a cargo.
bool is_container(kfx_node *n) { return kfx_node_cargo_slot(n) != nullptr; }

// The reports sent by the released looks (state 3 of every set) of the mouse-actions in a tree: a
// click reaches the game only from there.
std::vector<std::string> released_reports(kfx_node *root) {
    std::vector<std::string> found;
    std::set<const kfx_node *> seen;
    walk(root, seen, [&](kfx_node *n) {
        if (n->kind != NODE_MOUSE_ACTION) return;
        for (uint32_t i = 3; i < n->children.count; i += 5)
            for (const std::string &r : reports_in(child(n, i))) found.push_back(r);
    });
    return found;
}

bool shows_reference(kfx_node *root, const char *name) {
    bool found = false;
    std::set<const kfx_node *> seen;
    walk(root, seen, [&](kfx_node *n) {
        if (n->kind == NODE_REFERENCE && n->name && std::strcmp(n->name, name) == 0) found = true;
    });
    return found;
}

TEST_F(HelpContent, NamesHaveTheKindsTheGameNeeds) {
    kfx_node *help = movie("HelpMain");
    ASSERT_NE(help, nullptr);
    kfx_node *toggle = movie("%HelpAtStart-Toggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->kind, NODE_MOUSE_ACTION);
    EXPECT_TRUE(toggle->flags & NF_MONAD);
    EXPECT_NE(toggle->auto_toggle, 0);
    // Two sets of five looks, set 1 meaning on; each set's released look tells the game.
    ASSERT_EQ(toggle->children.count, 10u);
    for (uint32_t set = 0; set < 2; set++)
        EXPECT_EQ(reports_in(child(toggle, 3 + 5 * set)), std::vector<std::string>{"toggle-HelpAtStart"}) << set;
    EXPECT_TRUE(shows_reference(help, "%HelpAtStart-Toggle"));

    kfx_node *table = movie("%HS-Names-And-Scores");
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(is_container(table));
    EXPECT_FALSE(table->flags & NF_MONAD);
    for (int i = 0; i < 5; i++) {
        std::string name = "%HS-Name-" + std::to_string(i), score = "%HS-Score-" + std::to_string(i);
        kfx_node *n = movie_find_in(table, name.c_str());
        kfx_node *s = movie_find_in(table, score.c_str());
        ASSERT_NE(n, nullptr) << name;
        ASSERT_NE(s, nullptr) << score;
        EXPECT_EQ(n->kind, NODE_DISPLAY_TEXT) << name;
        EXPECT_EQ(s->kind, NODE_DISPLAY_TEXT) << score;
        EXPECT_NE(n->cursor, nullptr) << name << " shows no caret while a name is typed";
        EXPECT_FALSE(n->flags & NF_MONAD) << name;
        // A name of 16 characters stays on one line in its box.
        EXPECT_FALSE(n->text_flags & TEXT_WRAP) << name;
    }

    for (const char *name : {"HighScoresDialog", "HighScoresEndGame-Up", "HighScoresDialog-Up"}) {
        kfx_node *dialog = movie(name);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(is_container(dialog)) << name;
        EXPECT_TRUE(has_cargo_entry(dialog, "%HS-Names-And-Scores")) << name;
        EXPECT_TRUE(shows_reference(dialog, "%HS-Names-And-Scores")) << name << " never shows the table";
    }
}

TEST_F(HelpContent, ButtonsSendWhatTheHandlersWaitFor) {
    struct expectation {
        const char *movie;
        const char *report;
    };
    for (const expectation &e : {expectation{"HelpMain", "helpcontinue/help"}, expectation{"HighScoresDialog", "hscontinue"}}) {
        kfx_node *m = movie(e.movie);
        ASSERT_NE(m, nullptr);
        std::vector<std::string> sent = released_reports(m);
        EXPECT_NE(std::find(sent.begin(), sent.end(), e.report), sent.end()) << e.movie << " never sends " << e.report;
        // Nothing reaches the game without a click.
        played p = run(e.movie, 2000);
        EXPECT_TRUE(p.reports.empty()) << e.movie;
    }
}

// What the game holds never ends by itself; the closings it waits for end in good time.
TEST_F(HelpContent, HeldMoviesLastAndClosingsEnd) {
    for (const char *name : {"HelpMain", "HighScoresDialog", "Tavro-Go-HS", "Tavro-HS-To-At-Ease"}) {
        played p = run(name, 6000);
        EXPECT_FALSE(p.finished) << name << " ended at " << p.finished_at;
    }
    // The way back ends in the at-ease loop itself.
    kfx_node *back = movie("Tavro-HS-To-At-Ease");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->kind, NODE_SEQUENCE);
    kfx_node *last = child(back, back->children.count - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->kind, NODE_REFERENCE);
    EXPECT_STREQ(last->name, "Tavro-At-Ease");

    for (const char *name : {"HighScoresEndGame-Up", "HighScoresDialog-Up"}) {
        played p = run(name, 3000);
        EXPECT_TRUE(p.finished) << name << " never ended";
        EXPECT_LE(p.finished_at, 600u) << name;
        EXPECT_TRUE(p.reports.empty()) << name;
    }
}

// ---------------------------------------------------------------------------------------------
// The pages turning under real clicks.

void pass(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += STEP_MS) {
        kfx_loop_pass();
        kfx_tick_advance(STEP_MS);
    }
}

void click(int x, int y) {
    game_player::motion(x, y);
    pass(100);
    game_player::button(SDL_MOUSEBUTTONDOWN, x, y);
    pass(100);
    game_player::button(SDL_MOUSEBUTTONUP, x, y);
    pass(100);
}

// The pages drawn in front of the plate: those reached through the children a container draws,
// with the depth offsets along the way adding up to less than the plate's.
void drawn_pages(kfx_node *n, int z, std::vector<std::string> &front, std::vector<std::string> &behind) {
    if (!n || (n->flags & NF_FINISHED)) return;
    if (n->kind == NODE_REFERENCE) return drawn_pages(n->target, z, front, behind);
    z += n->z;
    if (n->name && std::strncmp(n->name, "Help-Page-", 10) == 0) (z < 0 ? front : behind).push_back(n->name);
    switch (n->kind) {
    case NODE_BOX: return drawn_pages(n->child, z, front, behind);
    case NODE_MOUSE_ACTION: return drawn_pages(child(n, n->state + 5u * n->toggle_set), z, front, behind);
    case NODE_SEQUENCE:
        if (static_cast<uint32_t>(n->current) < node_play_count(n)) drawn_pages(child(n, n->current), z, front, behind);
        return;
    case NODE_PARALLEL:
        for (uint32_t i = 0; i < node_play_count(n); i++) drawn_pages(child(n, i), z, front, behind);
        return;
    default: return;
    }
}

std::string front_page(kfx_node *help) {
    std::vector<std::string> front, behind;
    // Below the root: the plate is at depth 0 of the dialog, the pages in front of it are nearer.
    drawn_pages(help, -help->z, front, behind);
    EXPECT_EQ(front.size(), 1u) << "pages in front of the plate";
    EXPECT_EQ(behind.size(), 6u) << "pages kept behind the plate";
    return front.empty() ? std::string() : front[0];
}

TEST_F(HelpContent, BackAndNextTurnThePages) {
    played result;
    play = play_state{};
    play.movie = "HelpMain";
    play.out = &result;
    layer_push(layer_new(screen_new(play_event, play_update, play_draw, play_report)));
    kfx_tick_advance(1);
    game_player::motion(10, 10);
    pass(800);  // the plate has dropped in
    ASSERT_NE(play.instance, nullptr);
    EXPECT_EQ(front_page(play.instance), "Help-Page-1");

    const int next_x = 312 + 390, back_x = 312 + 70, row_y = 112 + 378;
    struct step {
        int x;
        const char *page;
    };
    // Forward twice, back three times (round to the last page), forward once more.
    for (const step &s : {step{next_x, "Help-Page-2"}, step{next_x, "Help-Page-3"}, step{back_x, "Help-Page-2"},
                          step{back_x, "Help-Page-1"}, step{back_x, "Help-Page-7"}, step{next_x, "Help-Page-1"}}) {
        click(s.x, row_y);
        // Away from the buttons again, so the looks change once more and the pages are handed on.
        game_player::motion(10, 10);
        pass(100);
        EXPECT_EQ(front_page(play.instance), s.page) << "after a click at x " << s.x;
    }
    // Turning pages tells the game nothing; only Play closes the help.
    EXPECT_TRUE(result.reports.empty());
    click(312 + 384, 112 + 430);
    EXPECT_EQ(result.reports, std::vector<std::string>{"helpcontinue/help"});
    EXPECT_FALSE(node_is_finished(play.instance));
    layer_pop();
}

// ---------------------------------------------------------------------------------------------
// The filled table the game puts into the cargo is the one shown, through the drop-in and after,
// and the closings carry it out of view.

kfx_node *table_update_instance = nullptr;
const char *table_movie = nullptr;
kfx_node *filled_table = nullptr;

void table_update(kfx_frame_context *) {
    if (table_update_instance) return;
    table_update_instance = kfx_instantiate(kfx_require_movie(table_movie));
    // Viewing keeps the table in a box that does not own it; a closing is given the table itself.
    kfx_node *held = std::strcmp(table_movie, "HighScoresDialog") == 0 ? kfx_wrap_box(0, filled_table) : filled_table;
    movie_cargo_put(table_update_instance, "%HS-Names-And-Scores", held);
    node_start(table_update_instance, &kfx_game.real_clock);
    vec_push(&layer_top()->base->instances, table_update_instance);
}

// Whether the table is reached through what the dialog draws now.
bool draws(kfx_node *n, const kfx_node *wanted) {
    if (!n || (n->flags & NF_FINISHED)) return false;
    if (n == wanted) return true;
    switch (n->kind) {
    case NODE_REFERENCE: return draws(n->target, wanted);
    case NODE_BOX: return draws(n->child, wanted);
    case NODE_MOUSE_ACTION: return draws(child(n, n->state + 5u * n->toggle_set), wanted);
    case NODE_SEQUENCE: return static_cast<uint32_t>(n->current) < node_play_count(n) && draws(child(n, n->current), wanted);
    default:
        if (const vec *children = kfx_node_children(n))
            for (uint32_t i = 0; i < children->count; i++)
                if (draws(child(n, i), wanted)) return true;
        return false;
    }
}

TEST_F(HelpContent, TheGamesTableIsTheOneShown) {
    for (const char *name : {"HighScoresDialog", "HighScoresEndGame-Up", "HighScoresDialog-Up"}) {
        table_movie = name;
        table_update_instance = nullptr;
        filled_table = kfx_instantiate(kfx_require_movie("%HS-Names-And-Scores"));
        text_set(movie_find_in(filled_table, "%HS-Name-0"), "Abcdefghijklmnop");
        text_set(movie_find_in(filled_table, "%HS-Score-0"), "999999");
        layer_push(layer_new(screen_new(play_event, table_update, play_draw, play_report)));
        kfx_tick_advance(1);
        bool viewing = std::strcmp(name, "HighScoresDialog") == 0;
        // Dropping in (or rising out) the table moves with the plate.
        for (uint32_t t : {60u, 200u}) {
            pass(t == 60 ? 60 : 140);
            ASSERT_NE(table_update_instance, nullptr);
            EXPECT_TRUE(draws(table_update_instance, filled_table)) << name << " at " << t << " ms";
        }
        if (viewing) {
            pass(1000);
            EXPECT_TRUE(draws(table_update_instance, filled_table)) << name << " once it has landed";
            EXPECT_FALSE(node_is_finished(table_update_instance));
        } else {
            pass(400);
            EXPECT_TRUE(node_is_finished(table_update_instance)) << name;
        }
        layer_pop();
        if (viewing) kfx_node_release(filled_table);  // the box around it did not own it
    }
}

}  // namespace

// The movie registry's walks: search order, links to named nodes, collection, reference
// resolution with its diagnostic, cargo slots, and walks over movies whose references lead back
// into themselves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "kfx_clone.h"
#include "kfx_diag.h"
#include "kfx_mem.h"
#include "kfx_movie.h"
#include "kfx_str.h"
#include "kfx_movie_load.h"
#include "kfx_wad.h"
#include "node_builders.h"

namespace {

using node_builders::mk;
using node_builders::ref;

kfx_node *child_at(kfx_node *n, uint32_t i) { return vec_at<kfx_node>(kfx_node_children(n), i); }

// A list of loaded trees, freed as definitions when the test ends.
struct Movies {
    vec list;
    Movies(std::initializer_list<kfx_node *> roots) {
        vec_init(&list);
        for (kfx_node *r : roots) vec_push(&list, r);
    }
    ~Movies() {
        for (uint32_t i = 0; i < list.count; i++) kfx_node_free_definition(vec_at<kfx_node>(&list, i));
        vec_release(&list);
    }
    kfx_node *at(uint32_t i) { return vec_at<kfx_node>(&list, i); }
    kfx_node **slot(uint32_t i) { return reinterpret_cast<kfx_node **>(&vec_slots(&list)[i]); }
};

std::vector<std::string> diagnostics() {
    std::vector<std::string> out;
    vec *d = diag_list();
    for (uint32_t i = 0; i < d->count; i++) out.emplace_back(vec_at<diag_record>(d, i)->text);
    return out;
}

// One movie holding every kind of link the walks follow:
//   sequence root { box b1 { display hit }  display-text t { font glyph-set fontname ['A' = display
//   glyphA]  -cursor display cur }  $ref -> display target-node (another movie)  parallel p
//   { display dup }  display dup } with a cargo holding $cargo-entry -> display in-cargo.
struct SearchTree {
    kfx_node *hit = mk(NODE_DISPLAY, "hit");
    kfx_node *box = mk(NODE_BOX, "b1", {hit});
    kfx_node *glyph = mk(NODE_DISPLAY, "glyphA");
    kfx_node *font = mk(NODE_GLYPH_SET, "fontname");
    kfx_node *cursor = mk(NODE_DISPLAY, "cur");
    kfx_node *text = mk(NODE_DISPLAY_TEXT, "t");
    kfx_node *reference = ref("target-node");
    kfx_node *dup1 = mk(NODE_DISPLAY, "dup");
    kfx_node *par = mk(NODE_PARALLEL, "p", {dup1});
    kfx_node *dup2 = mk(NODE_DISPLAY, "dup");
    kfx_node *root = mk(NODE_SEQUENCE, "root", {box, text, reference, par, dup2});
    kfx_node *target = mk(NODE_DISPLAY, "target-node");
    kfx_node *in_cargo = mk(NODE_DISPLAY, "in-cargo");
    Movies movies{root, target, in_cargo};

    SearchTree() {
        vec_set(&font->glyphs, 'A', glyph);
        text->font = font;
        text->cursor = cursor;
        reference->target = target;
        root->cargo = mk(NODE_CARGO, "c");
        kfx_node *entry = ref("cargo-entry");
        entry->target = in_cargo;
        vec_push(&root->cargo->entries, entry);
    }
};

TEST(MovieFind, DepthFirstFirstHitWins) {
    SearchTree t;
    struct {
        const char *name;
        kfx_node *expected;
    } cases[] = {
        {"root", t.root},
        {"b1", t.box},
        {"hit", t.hit},             // a box's child
        {"t", t.text},
        {"fontname", t.font},       // a display-text's font...
        {"glyphA", t.glyph},        // ...and the glyphs in it
        {"cur", t.cursor},          // its cursor
        {"target-node", t.target},  // a reference's target, not the reference itself
        {"dup", t.dup1},            // the first in walk order
        {"in-cargo", nullptr},      // cargo is never searched
        {"cargo-entry", nullptr},
        {"c", nullptr},
        {"missing", nullptr},
    };
    for (auto &c : cases) EXPECT_EQ(movie_find_in(t.root, c.name), c.expected) << c.name;

    // The font comes before the cursor.
    mem_free(t.cursor->name);
    t.cursor->name = str_dup("fontname");
    EXPECT_EQ(movie_find_in(t.root, "fontname"), t.font);

    EXPECT_EQ(movie_find_in(nullptr, "root"), nullptr);
    EXPECT_EQ(movie_find_in(t.root, nullptr), nullptr);
    EXPECT_EQ(movie_find_in_list(nullptr, "root"), nullptr);
    EXPECT_EQ(movie_find_in_list(&t.movies.list, nullptr), nullptr);
}

TEST(MovieFind, ListOrderAndFirstLoadedWins) {
    kfx_node *first = mk(NODE_SEQUENCE, "Intro", {mk(NODE_DELAY)});
    kfx_node *second = mk(NODE_DISPLAY, "Intro");
    Movies m{mk(NODE_DISPLAY, "other"), first, second};
    EXPECT_EQ(movie_find_in_list(&m.list, "Intro"), first);
    EXPECT_EQ(movie_find_in_list(&m.list, "other"), m.at(0));
    EXPECT_EQ(movie_find_in_list(&m.list, "nope"), nullptr);
}

TEST(MovieFind, ByKindNeverMatchesAReference) {
    SearchTree t;
    struct {
        int kind;
        kfx_node *expected;
    } cases[] = {
        {NODE_SEQUENCE, t.root},
        {NODE_DISPLAY, t.hit},
        {NODE_GLYPH_SET, t.font},
        {NODE_PARALLEL, t.par},
        {NODE_REFERENCE, nullptr},
        {NODE_CARGO, nullptr},
        {NODE_SOUND, nullptr},
    };
    for (auto &c : cases) {
        EXPECT_EQ(movie_find_kind_in(t.root, c.kind), c.expected) << kfx_node_kind_name(c.kind);
        EXPECT_EQ(movie_find_kind_in_list(&t.movies.list, c.kind), c.expected) << kfx_node_kind_name(c.kind);
    }
    // A reference's target counts when it is of the kind.
    EXPECT_EQ(movie_find_kind_in(t.reference, NODE_DISPLAY), t.target);
    EXPECT_EQ(movie_find_kind_in(nullptr, NODE_DISPLAY), nullptr);
    EXPECT_EQ(movie_find_kind_in_list(nullptr, NODE_DISPLAY), nullptr);
}

TEST(MovieLink, AddressOfThePointerThatHoldsTheNode) {
    SearchTree t;
    struct {
        const char *name;
        kfx_node **expected;
    } cases[] = {
        {"root", t.movies.slot(0)},
        {"in-cargo", t.movies.slot(2)},   // a top-level movie, not the cargo entry's node
        {"b1", reinterpret_cast<kfx_node **>(&vec_slots(&t.root->children)[0])},
        {"hit", &t.box->child},
        {"fontname", &t.text->font},
        {"glyphA", reinterpret_cast<kfx_node **>(&vec_slots(&t.font->glyphs)['A'])},
        {"cur", &t.text->cursor},
        {"target-node", &t.reference->target},
        {"dup", reinterpret_cast<kfx_node **>(&vec_slots(&t.par->children)[0])},
        {"missing", nullptr},
    };
    for (auto &c : cases) EXPECT_EQ(movie_find_link(&t.movies.list, c.name), c.expected) << c.name;
    EXPECT_EQ(movie_find_link(nullptr, "root"), nullptr);
    EXPECT_EQ(movie_find_link(&t.movies.list, nullptr), nullptr);
}

TEST(MovieLink, ReplaceNamedRelinksAndReturnsWhatWasThere) {
    SearchTree t;
    kfx_node *fresh = mk(NODE_FILL_RECT, "fresh");
    EXPECT_EQ(movie_replace_named(&t.movies.list, "hit", fresh), t.hit);
    EXPECT_EQ(t.box->child, fresh);
    EXPECT_EQ(movie_find_in(t.root, "fresh"), fresh);
    EXPECT_EQ(movie_replace_named(&t.movies.list, "absent", fresh), nullptr);
    EXPECT_EQ(movie_replace_named(&t.movies.list, "fresh", nullptr), fresh);
    EXPECT_EQ(t.box->child, nullptr);
    kfx_node_free_definition(fresh);
    kfx_node_free_definition(t.hit);
}

TEST(MovieLink, RemoveNamedLeavesAnEmptySlotAndReleasesWhatTheLinkOwned) {
    kfx_node *shared = mk(NODE_DISPLAY, "shared");
    shared->file = str_dup("s.png");
    kfx_node *borrowed = kfx_new_delay(9);
    borrowed->name = str_dup("borrowed");
    kfx_node *gone = kfx_new_report("x");
    gone->name = str_dup("gone");
    kfx_node *seq = kfx_new_sequence(0, 0, 0, gone, kfx_wrap_box(0, borrowed), shared, nullptr);
    kfx_node *top = kfx_new_delay(1);
    top->name = str_dup("top");

    vec list;
    vec_init(&list);
    vec_push(&list, seq);
    vec_push(&list, top);

    movie_remove_named(&list, "gone");   // an instance child: released
    ASSERT_EQ(seq->children.count, 3u);
    EXPECT_EQ(child_at(seq, 0), nullptr);
    movie_remove_named(&list, "borrowed");   // a borrowed child: only unlinked
    EXPECT_EQ(child_at(seq, 1)->child, nullptr);
    EXPECT_EQ(borrowed->duration, 9u);
    movie_remove_named(&list, "shared");   // a definition: only unlinked
    EXPECT_EQ(child_at(seq, 2), nullptr);
    EXPECT_STREQ(shared->file, "s.png");
    movie_remove_named(&list, "top");   // an instance in the list itself: released, slot kept
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(vec_get(&list, 1), nullptr);
    movie_remove_named(&list, "nothing");
    movie_remove_named(nullptr, "x");

    kfx_release_all(&list);
    vec_release(&list);
    kfx_node_release(borrowed);
    kfx_node_free_definition(shared);
}

TEST(MovieCollect, EveryReachableNodeInWalkOrder) {
    kfx_node *a = mk(NODE_DISPLAY, "a");
    kfx_node *c = mk(NODE_DISPLAY, "c");
    kfx_node *inner = mk(NODE_BOX, "inner", {c});
    kfx_node *outer = mk(NODE_BOX, "outer", {inner});
    kfx_node *font = mk(NODE_GLYPH_SET, "font");
    kfx_node *glyph = mk(NODE_DISPLAY, "g");
    vec_set(&font->glyphs, 'g', glyph);
    kfx_node *cursor = mk(NODE_DISPLAY, "cursor");
    kfx_node *text = mk(NODE_DISPLAY_TEXT, "text");
    text->font = font;
    text->cursor = cursor;
    kfx_node *r = ref("d");
    kfx_node *seq = mk(NODE_SEQUENCE, "seq", {a, outer, text, r});
    seq->cargo = mk(NODE_CARGO);
    vec_push(&seq->cargo->entries, ref("in-cargo"));
    kfx_node *d = mk(NODE_DELAY, "d");
    r->target = d;   // targets are not followed
    Movies m{seq, d};

    vec out;
    vec_init(&out);
    movie_collect_nodes(&m.list, &out);
    std::vector<kfx_node *> got;
    for (uint32_t i = 0; i < out.count; i++) got.push_back(vec_at<kfx_node>(&out, i));
    // Glyph slots are a glyph-set's children, collected after the font itself.
    std::vector<kfx_node *> want = {seq, a, outer, inner, c, text, font, glyph, cursor, r, d};
    EXPECT_EQ(got, want);
    movie_collect_nodes(nullptr, &out);
    EXPECT_EQ(out.count, want.size());
    vec_release(&out);
}

kfx_node *lookup_in(const char *name, void *arg) { return movie_find_in_list(static_cast<vec *>(arg), name); }

TEST(MovieResolve, ReferenceTargetIsTheDefinitionItself) {
    diag_clear();
    kfx_node *b = mk(NODE_DISPLAY, "b");
    Movies m{mk(NODE_SEQUENCE, "a", {ref("b")}), b};
    EXPECT_EQ(movie_resolve_references(&m.list, nullptr, nullptr), 1);
    EXPECT_EQ(child_at(m.at(0), 0)->target, b);
    EXPECT_TRUE(diagnostics().empty());
}

TEST(MovieResolve, LookupFirstThenEveryLoadedNode) {
    diag_clear();
    // The lookup (start-up's fast table) wins over a search of the list.
    kfx_node *elsewhere = mk(NODE_DISPLAY, "b");
    Movies table{elsewhere};
    kfx_node *nested = mk(NODE_DELAY, "nested");   // not a top-level movie
    Movies m{mk(NODE_SEQUENCE, "a", {ref("b"), ref("nested")}), mk(NODE_DISPLAY, "b"),
             mk(NODE_PARALLEL, "holder", {nested})};
    EXPECT_EQ(movie_resolve_references(&m.list, lookup_in, &table.list), 1);
    EXPECT_EQ(child_at(m.at(0), 0)->target, elsewhere);
    EXPECT_EQ(child_at(m.at(0), 1)->target, nested);
}

TEST(MovieResolve, FirstUnresolvedReferenceIsRecordedAndFails) {
    diag_clear();
    Movies m{mk(NODE_SEQUENCE, "a", {ref("missing"), ref("also-missing")})};
    EXPECT_EQ(movie_resolve_references(&m.list, nullptr, nullptr), 0);
    EXPECT_EQ(diagnostics(), std::vector<std::string>{"unresolved reference $missing"});
    diag_clear();
}

TEST(MovieResolve, EveryPlaceAReferenceCanStandExceptCargo) {
    diag_clear();
    kfx_node *pic = mk(NODE_DISPLAY, "pic");
    kfx_node *font = mk(NODE_GLYPH_SET, "font");
    kfx_node *text = mk(NODE_DISPLAY_TEXT, "label");
    text->font = ref("font");
    text->cursor = ref("pic");
    kfx_node *glyphs = mk(NODE_GLYPH_SET, "glyphs");
    vec_set(&glyphs->glyphs, '7', ref("pic"));
    kfx_node *box = mk(NODE_BOX, "box", {ref("pic")});
    kfx_node *seq = mk(NODE_SEQUENCE, "seq", {text, box, glyphs});
    seq->cargo = mk(NODE_CARGO);
    vec_push(&seq->cargo->entries, ref("never-resolved"));
    kfx_node *fixed = ref("pic");
    kfx_node *other = mk(NODE_DISPLAY, "other");
    fixed->target = other;   // already resolved: left as it is
    Movies m{seq, pic, font, mk(NODE_PARALLEL, "p", {fixed}), other, ref("pic")};

    EXPECT_EQ(movie_resolve_references(&m.list, nullptr, nullptr), 1);
    EXPECT_EQ(text->font->target, font);
    EXPECT_EQ(text->cursor->target, pic);
    EXPECT_EQ(vec_at<kfx_node>(&glyphs->glyphs, '7')->target, pic);
    EXPECT_EQ(box->child->target, pic);
    EXPECT_EQ(vec_at<kfx_node>(&seq->cargo->entries, 0)->target, nullptr);
    EXPECT_EQ(fixed->target, other);
    EXPECT_EQ(m.at(5)->target, pic);   // a top-level reference
    EXPECT_TRUE(diagnostics().empty());

    // A second pass (start-up resolves again after the splash) changes nothing.
    EXPECT_EQ(movie_resolve_references(&m.list, nullptr, nullptr), 1);
    EXPECT_EQ(text->font->target, font);
    EXPECT_EQ(movie_resolve_references(nullptr, nullptr, nullptr), 1);
}

// Once resolved, sequence a { $a } and a -> b -> a are loops; every walk must still end.
TEST(MovieCycles, WalksOverMoviesThatReachThemselvesEnd) {
    diag_clear();
    kfx_node *x = mk(NODE_DISPLAY, "x");
    kfx_node *self = mk(NODE_SEQUENCE, "self", {ref("self"), x});
    kfx_node *ping = mk(NODE_SEQUENCE, "ping", {ref("pong")});
    kfx_node *pong = mk(NODE_BOX, "pong", {ref("ping")});
    Movies m{self, ping, pong};
    ASSERT_EQ(movie_resolve_references(&m.list, nullptr, nullptr), 1);
    ASSERT_EQ(child_at(self, 0)->target, self);
    ASSERT_EQ(pong->child->target, ping);

    EXPECT_EQ(movie_find_in(self, "x"), x);   // found after the loop back is skipped
    EXPECT_EQ(movie_find_in(self, "nowhere"), nullptr);
    EXPECT_EQ(movie_find_in(ping, "nowhere"), nullptr);
    EXPECT_EQ(movie_find_in(ping, "pong"), pong);
    EXPECT_EQ(movie_find_kind_in(self, NODE_FILL_RECT), nullptr);
    EXPECT_EQ(movie_find_kind_in(ping, NODE_BOX), pong);
    EXPECT_EQ(movie_find_in_list(&m.list, "nowhere"), nullptr);
    EXPECT_EQ(movie_find_link(&m.list, "nowhere"), nullptr);
    EXPECT_EQ(movie_replace_named(&m.list, "nowhere", nullptr), nullptr);
    movie_remove_named(&m.list, "nowhere");

    vec out;
    vec_init(&out);
    movie_collect_nodes(&m.list, &out);
    EXPECT_EQ(out.count, 7u);
    vec_release(&out);

    // Instantiating them ends as well, and so does releasing the instances.
    kfx_node_release(kfx_instantiate(self));
    kfx_node_release(kfx_instantiate(ping));
}

TEST(MovieCycles, SharedTargetsAreSearchedOnce) {
    // Forty levels, each referring twice to the next: 2^40 paths, 80 references.
    const int levels = 40;
    std::vector<kfx_node *> level(levels);
    level[levels - 1] = mk(NODE_DISPLAY, "bottom");
    for (int i = levels - 2; i >= 0; i--) {
        level[i] = mk(NODE_PARALLEL, "lvl", {ref("next"), ref("next")});
        child_at(level[i], 0)->target = level[i + 1];
        child_at(level[i], 1)->target = level[i + 1];
    }
    Movies m{};
    for (kfx_node *n : level) vec_push(&m.list, n);
    EXPECT_EQ(movie_find_in(level[0], "absent"), nullptr);
    EXPECT_EQ(movie_find_kind_in(level[0], NODE_SOUND), nullptr);
    EXPECT_EQ(movie_find_link(&m.list, "absent"), nullptr);
    EXPECT_EQ(movie_find_in(level[0], "bottom"), level[levels - 1]);
}

TEST(MovieCargo, PutNamesWrapsAndRefills) {
    kfx_node *seq = kfx_new_sequence(0, 0, 0, nullptr);
    seq->cargo = kfx_node_new(NODE_CARGO);
    seq->cargo->flags |= NF_INSTANCE;

    // A node named otherwise goes in inside a box of the slot's name; the box owns it.
    kfx_node *x = kfx_new_delay(1);
    x->name = str_dup("x");
    movie_cargo_put(seq, "y", x);
    kfx_node *entry = cargo_find(seq->cargo, "y");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->owns_target, 1);
    ASSERT_EQ(entry->target->kind, NODE_BOX);
    EXPECT_STREQ(entry->target->name, "y");
    EXPECT_EQ(entry->target->child, x);
    EXPECT_EQ(entry->target->borrowed, 0);

    // Under its own name it goes in itself; an unnamed node takes the slot's name.
    kfx_node *x2 = kfx_new_delay(2);
    x2->name = str_dup("x");
    movie_cargo_put(seq, "x", x2);
    EXPECT_EQ(cargo_find(seq->cargo, "x")->target, x2);
    kfx_node *anon = kfx_new_delay(3);
    movie_cargo_put(seq, "anon", anon);
    EXPECT_STREQ(anon->name, "anon");

    // Twice under one name: two slots; an emptied slot is refilled before a new one is added.
    kfx_node *first = kfx_new_delay(4), *second = kfx_new_delay(5), *third = kfx_new_delay(6);
    movie_cargo_put(seq, "n", first);
    movie_cargo_put(seq, "n", second);
    EXPECT_EQ(seq->cargo->entries.count, 5u);
    kfx_node *slot_n = cargo_find(seq->cargo, "n");
    EXPECT_EQ(slot_n->target, first);
    EXPECT_EQ(cargo_find_empty(seq->cargo, "n"), nullptr);
    slot_n->target = nullptr;   // as a reference does when it takes the node
    EXPECT_EQ(cargo_find_empty(seq->cargo, "n"), slot_n);
    movie_cargo_put(seq, "n", third);
    EXPECT_EQ(slot_n->target, third);
    EXPECT_EQ(seq->cargo->entries.count, 5u);
    kfx_node_release(first);

    EXPECT_EQ(cargo_find(nullptr, "n"), nullptr);
    EXPECT_EQ(cargo_find(seq->cargo, nullptr), nullptr);
    EXPECT_EQ(cargo_find_empty(nullptr, "n"), nullptr);
    EXPECT_EQ(cargo_find_empty(seq->cargo, nullptr), nullptr);
    EXPECT_EQ(cargo_find(seq->cargo, "zzz"), nullptr);
    kfx_node_release(seq);   // every slot and what it holds
}

TEST(MovieCargo, ContainersWithoutACargo) {
    // A container kind that can carry cargo gets an empty one; the node stays with it.
    kfx_node *par = kfx_new_parallel(0, 0, 0, nullptr);
    movie_cargo_put(par, "slot", kfx_new_delay(1));
    ASSERT_TRUE(kfx_node_has_cargo(par));
    EXPECT_NE(cargo_find(par->cargo, "slot")->target, nullptr);
    kfx_node_release(par);

    // A kind without a cargo field cannot keep it: the node is released, not lost.
    kfx_node *fork = kfx_node_new(NODE_FORK);
    movie_cargo_put(fork, "slot", kfx_new_delay(1));
    EXPECT_EQ(kfx_node_cargo(fork), nullptr);
    kfx_node_free_definition(fork);
    movie_cargo_put(nullptr, "slot", kfx_new_delay(1));
}

TEST(MovieCargo, SlotsOfAnInstanceComeEmptyAndAreTakenByName) {
    kfx_node *def = mk(NODE_SEQUENCE, "Rising-Score", {ref("RScore-Text")});
    def->cargo = mk(NODE_CARGO);
    vec_push(&def->cargo->entries, ref("RScore-Text"));
    kfx_node *label = kfx_new_report("score");
    movie_cargo_put(def, "RScore-Text", label);   // put into the definition itself...
    kfx_node *inst = kfx_instantiate(def);
    EXPECT_EQ(cargo_find(inst->cargo, "RScore-Text")->target, nullptr);   // ...is not carried over
    movie_cargo_put(inst, "RScore-Text", kfx_new_report("+50"));
    EXPECT_STREQ(cargo_find(inst->cargo, "RScore-Text")->target->command, "+50");
    kfx_node_release(inst);
    kfx_node_release(label);
    vec_at<kfx_node>(&def->cargo->entries, 0)->target = nullptr;
    kfx_node_free_definition(def);
}

}  // namespace

// Loading script entries from a real archive in a temporary folder.
namespace {

std::string temp_path(const char *name) { return testing::TempDir() + name; }

std::string masked(const std::string &text) {
    std::string out = text;
    for (char &c : out) c = static_cast<char>(static_cast<unsigned char>(c) | 0x80);
    return out;
}

struct Archive {
    wad_archive *wad = nullptr;
    explicit Archive(std::initializer_list<std::pair<const char *, std::string>> entries) {
        std::string path = temp_path("movies.wad");
        std::vector<wad_source> sources;
        for (auto &e : entries)
            sources.push_back({e.first, e.second.data(), static_cast<uint32_t>(e.second.size())});
        FILE *f = std::fopen(path.c_str(), "wb");
        EXPECT_TRUE(wad_write(f, sources.data(), sources.size()));
        std::fclose(f);
        wad = wad_open(path.c_str());
    }
    ~Archive() { wad_close(wad); }
};

std::vector<std::string> names_of(const vec *list) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list->count; i++) {
        const kfx_node *n = vec_at<kfx_node>(list, i);
        out.emplace_back(n->name ? n->name : "");
    }
    return out;
}

TEST(MovieLoad, EntryIsUnmaskedParsedAndResolvable) {
    diag_clear();
    Archive archive({{"mvs/a.kmv", masked("sequence a { $b }\ndisplay b { -f x }\n")},
                     {"mvs/b.kmv", masked("display a { -f later }")}});
    ASSERT_NE(archive.wad, nullptr);

    // Load both as start-up does: the registry in archive order.
    vec registry;
    vec_init(&registry);
    for (const char *name : {"mvs/a.kmv", "mvs/b.kmv"}) {
        vec *nodes = movie_load_entry(wad_find(archive.wad, name));
        ASSERT_NE(nodes, nullptr) << name;
        vec_append(nodes, &registry);
        vec_destroy(nodes);
    }
    EXPECT_EQ(movie_file_name, nullptr);
    EXPECT_EQ(names_of(&registry), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_TRUE(diagnostics().empty());

    // The first loaded of two movies of one name is the one found.
    kfx_node *first = vec_at<kfx_node>(&registry, 0);
    EXPECT_EQ(movie_find_in_list(&registry, "a"), first);
    EXPECT_EQ(movie_resolve_references(&registry, nullptr, nullptr), 1);
    EXPECT_EQ(child_at(first, 0)->target, vec_at<kfx_node>(&registry, 1));
    EXPECT_STREQ(child_at(first, 0)->target->file, "x");

    for (uint32_t i = 0; i < registry.count; i++) kfx_node_free_definition(vec_at<kfx_node>(&registry, i));
    vec_release(&registry);
}

TEST(MovieLoad, RejectedOrUnreadableEntriesGiveNone) {
    diag_clear();
    Archive archive({{"mvs/bad.kmv", masked("parallel { }")}, {"mvs/ok.kmv", masked("delay { -dur 5 }")}});
    ASSERT_NE(archive.wad, nullptr);

    EXPECT_EQ(movie_load_entry(wad_find(archive.wad, "mvs/bad.kmv")), nullptr);
    EXPECT_EQ(movie_file_name, nullptr);
    std::vector<std::string> d = diagnostics();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0], "movie parse error: syntax error in file mvs/bad.kmv near line 1 \n");
    diag_clear();

    // A short read: the entry's data is no longer where the file stands.
    wad_entry *ok = wad_find(archive.wad, "mvs/ok.kmv");
    ASSERT_NE(ok, nullptr);
    std::fseek(ok->file, 0, SEEK_END);
    EXPECT_EQ(movie_load_entry(ok), nullptr);
    EXPECT_FALSE(diag_any());
    EXPECT_EQ(movie_load_entry(nullptr), nullptr);

    vec *nodes = movie_load_entry(wad_open_entry(archive.wad, ok));
    ASSERT_NE(nodes, nullptr);
    ASSERT_EQ(nodes->count, 1u);
    EXPECT_EQ(vec_at<kfx_node>(nodes, 0)->duration, 5u);
    movie_free_list(nodes);
}

// kfx-lint --resolve resolves across every file given and prints the first unresolved reference.
struct LintRun {
    std::string out;
    int status = -1;
};

LintRun run_lint(const std::string &args) {
    std::string cmd = std::string(KFX_BINARY_DIR) + "/tools/kfx-lint/kfx-lint " + args + " 2>/dev/null";
    LintRun r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string write_script(const char *name, const std::string &text) {
    std::string path = temp_path(name);
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

TEST(MovieLint, ResolveAcrossFiles) {
    if (access((std::string(KFX_BINARY_DIR) + "/tools/kfx-lint/kfx-lint").c_str(), X_OK) != 0)
        GTEST_SKIP() << "kfx-lint is not built";
    std::string uses = write_script("lint_uses.kmv", "sequence a { $b $a }\n");
    std::string defines = write_script("lint_defines.kmv", "display b { -f x }\n");
    std::string broken = write_script("lint_missing.kmv", "sequence c { $gone $also-gone cargo { $slot } }\n");

    LintRun r = run_lint("--resolve " + uses + " " + defines);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    r = run_lint(uses);   // without --resolve nothing is looked up
    EXPECT_EQ(r.status, 0);
    r = run_lint("--resolve " + uses);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "unresolved reference $b\n");
    r = run_lint("--resolve " + uses + " " + defines + " " + broken);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "unresolved reference $gone\n");
    r = run_lint("--resolve --dump " + uses + " " + defines);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"target\": \"b\""), std::string::npos) << r.out;
}

}  // namespace

// The node record: every kind's defaults, the kind-to-field accessors and randomizer chains, which
// the parser, instantiation and the runtime all rely on.
#include <gtest/gtest.h>
#include <algorithm>
#include <iterator>
#include <memory>
#include "kfx_node.h"
#include "kfx_mem.h"


namespace {

struct NodeDeleter {
    void operator()(kfx_node *n) const { kfx_node_free_definition(n); }
};
using node_ptr = std::unique_ptr<kfx_node, NodeDeleter>;
node_ptr make(int kind) { return node_ptr(kfx_node_new(kind)); }

TEST(Node, HeaderDefaultsForEveryKind) {
    for (int k = NODE_KIND_FIRST; k <= NODE_KIND_LAST; k++) {
        node_ptr n = make(k);
        ASSERT_NE(n, nullptr) << k;
        EXPECT_EQ(n->kind, k);
        EXPECT_EQ(n->name, nullptr);
        EXPECT_EQ(n->duration, 0u);
        EXPECT_EQ(n->z, 0);
        EXPECT_FLOAT_EQ(n->alpha, 1.0f);
        EXPECT_EQ(n->flags, 0u);
        EXPECT_EQ(n->randomizers, nullptr);
        EXPECT_FLOAT_EQ(n->motion.mass, 1.0f);
        EXPECT_FLOAT_EQ(n->motion.radius, 1.0f);
        EXPECT_FLOAT_EQ(n->motion.start_pos.x, 0.0f);
        EXPECT_EQ(n->motion.frozen, 0);
        EXPECT_EQ(n->children.step, 4u) << k;
        EXPECT_EQ(n->segments.step, 4u) << k;
    }
    EXPECT_STREQ(kfx_node_kind_name(NODE_REFERENCE), "reference");
    EXPECT_STREQ(kfx_node_kind_name(NODE_MOUSE_ACTION), "mouse-action");
    EXPECT_STREQ(kfx_node_kind_name(NODE_WAIT), "wait");
    EXPECT_EQ(kfx_node_new(0), nullptr);
    EXPECT_EQ(kfx_node_new(21), nullptr);
    EXPECT_EQ(kfx_node_kind_name(21), nullptr);
    EXPECT_LE(mem_block_size(make(NODE_BOX).get()), 520u);
}

TEST(Node, KindDefaults) {
    node_ptr seq = make(NODE_SEQUENCE), par = make(NODE_PARALLEL), snd = make(NODE_SOUND);
    EXPECT_EQ(seq->loops, 1);
    EXPECT_EQ(seq->loops_done, 1);
    EXPECT_EQ(par->loops, 1);
    EXPECT_EQ(par->loops_done, 1);
    EXPECT_EQ(make(NODE_FORK)->count, 1);
    EXPECT_EQ(make(NODE_MOUSE_ACTION)->auto_toggle, 1);

    node_ptr fill = make(NODE_FILL_RECT);
    EXPECT_EQ(fill->color, 0x000000FFu);
    EXPECT_EQ(fill->fill_flags, uint32_t(FILL_FILLED));   // filled, centred, no blend
    EXPECT_FLOAT_EQ(fill->size.x, 0.0f);
    EXPECT_FLOAT_EQ(fill->size.y, 0.0f);

    node_ptr disp = make(NODE_DISPLAY);
    EXPECT_FLOAT_EQ(disp->prescale.x, 1.0f);
    EXPECT_FLOAT_EQ(disp->prescale.y, 1.0f);

    node_ptr bez = make(NODE_TWEEN_BEZIER);
    EXPECT_EQ(bez->g0_continuous + bez->g1_continuous + bez->c0_continuous + bez->c1_continuous, 4);
    EXPECT_FLOAT_EQ(bez->t0, 0.0f);

    node_ptr ta = make(NODE_TWEEN_ALPHA);
    EXPECT_FLOAT_EQ(ta->alpha_from, 1.0f);
    EXPECT_FLOAT_EQ(ta->alpha_to, 0.0f);
    node_ptr tc = make(NODE_TWEEN_COLOR);
    EXPECT_EQ(tc->color_from, 0xFFFFFFFFu);
    EXPECT_EQ(tc->color_to, 0x000000FFu);
    EXPECT_EQ(tc->now_color, 0xFFFFFFFFu);

    EXPECT_EQ(snd->snd_index, 0x7FFF);
    EXPECT_EQ(snd->channel, 255);
    EXPECT_FLOAT_EQ(snd->volume, 1.0f);
    EXPECT_EQ(snd->loops, 1);
    node_ptr mus = make(NODE_MUSIC);
    EXPECT_FLOAT_EQ(mus->volume, 1.0f);
    EXPECT_EQ(mus->cycle, 0);
    EXPECT_EQ(mus->file, nullptr);
}

TEST(Node, FreshGlyphSetHas128EmptySlots) {
    node_ptr g = make(NODE_GLYPH_SET);
    EXPECT_EQ(g->glyphs.count, GLYPH_SLOTS);
    for (uint32_t i = 0; i < GLYPH_SLOTS; i++) EXPECT_EQ(vec_get(&g->glyphs, i), nullptr) << i;
    EXPECT_EQ(g->color, 0x7F7F7FFFu);
    EXPECT_FLOAT_EQ(g->glyph_width, 8.0f);
    EXPECT_FLOAT_EQ(g->line_height, 14.0f);
    EXPECT_EQ(kfx_node_children(g.get()), &g->glyphs);
    EXPECT_TRUE(kfx_node_has_children(g.get()));   // 128 slots count, empty or not
}

TEST(Node, ChildrenAndCargoAccessorsByKind) {
    const int with_children[] = {3, 4, 5, 6, 11, 12, 13, 14, 17};
    const int with_cargo[] = {2, 3, 5, 6, 11, 12, 13, 14};
    for (int k = NODE_KIND_FIRST; k <= NODE_KIND_LAST; k++) {
        node_ptr n = make(k);
        bool kids = std::find(std::begin(with_children), std::end(with_children), k) != std::end(with_children);
        bool cargo = std::find(std::begin(with_cargo), std::end(with_cargo), k) != std::end(with_cargo);
        if (k == NODE_GLYPH_SET) continue;
        EXPECT_EQ(kfx_node_children(n.get()) != nullptr, kids) << k;
        EXPECT_FALSE(kfx_node_has_children(n.get())) << k;
        EXPECT_EQ(kfx_node_cargo_slot(n.get()) != nullptr, cargo) << k;
        EXPECT_EQ(kfx_node_cargo(n.get()), nullptr);
        // Appending works exactly where there is a children vec.
        kfx_node *leaf = kfx_node_new(NODE_DELAY);
        uint32_t count = kfx_node_add_child(n.get(), leaf);
        EXPECT_EQ(count, kids ? 1u : 0u) << k;
        if (!kids) kfx_node_free_definition(leaf);
        else EXPECT_TRUE(kfx_node_has_children(n.get()));
    }
    EXPECT_EQ(kfx_node_children(static_cast<kfx_node *>(nullptr)), nullptr);
    EXPECT_FALSE(kfx_node_has_children(nullptr));
    EXPECT_EQ(kfx_node_cargo_slot(nullptr), nullptr);
    EXPECT_FALSE(kfx_node_is_reference(nullptr));
    EXPECT_FALSE(kfx_node_is_cargo(nullptr));
    node_ptr box = make(NODE_BOX);
    kfx_node *c = kfx_node_new(NODE_CARGO);
    *kfx_node_cargo_slot(box.get()) = c;
    EXPECT_EQ(kfx_node_cargo(box.get()), c);
    EXPECT_EQ(kfx_node_add_child(box.get(), nullptr), 0u);
}

TEST(Node, AddRandomizersCopiesInOrderAndKeepsSource) {
    node_ptr n = make(NODE_DISPLAY);
    kfx_node_append_randomizer(n.get(), kfx_randomizer_new(RND_POS, GEN_IN_ELLIPSE));
    kfx_node_append_randomizer(n.get(), kfx_randomizer_new(RND_VELOCITY, GEN_SCALE));

    kfx_randomizer *src = kfx_randomizer_new(RND_GRAVITY, GEN_RANGE);
    src->a.f = 1; src->b.f = 2; src->c.f = 3; src->d.f = 4;
    src->next = kfx_randomizer_new(RND_DURATION, GEN_RANGE);
    src->next->a.u = 100; src->next->b.u = 200; src->next->c.u = 7; src->next->d.u = 8;
    src->next->next = kfx_randomizer_new(RND_COLOR, GEN_RANGE);
    src->next->next->c.u = 9;

    kfx_node_add_randomizers(n.get(), src);
    ASSERT_EQ(kfx_randomizer_count(n->randomizers), 5u);
    const int targets[] = {RND_POS, RND_VELOCITY, RND_GRAVITY, RND_DURATION, RND_COLOR};
    const kfx_randomizer *r = n->randomizers;
    for (int t : targets) {
        EXPECT_EQ(r->target, t);
        r = r->next;
    }
    const kfx_randomizer *g = n->randomizers->next->next;
    EXPECT_FLOAT_EQ(g->d.f, 4.0f);                  // point target: all four parameters
    EXPECT_EQ(g->next->a.u, 100u);
    EXPECT_EQ(g->next->c.u, 0u);                    // duration: a and b only
    EXPECT_EQ(g->next->d.u, 0u);
    EXPECT_EQ(g->next->next->c.u, 0u);
    EXPECT_NE(g, src);                              // copies, source untouched
    EXPECT_EQ(kfx_randomizer_count(src), 3u);
    EXPECT_EQ(src->next->c.u, 7u);
    kfx_randomizers_free(src);
}

}  // namespace

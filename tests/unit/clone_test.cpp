// Instantiation, copy rules per kind, release of instance trees and the run-time builders. Every
// test releases what it built, so the sanitizer build reports any double free or leak of the
// ownership rules.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "kfx_clone.h"
#include "kfx_mem.h"
#include "kfx_movie.h"
#include "kfx_movie_load.h"
#include "kfx_str.h"
#include "node_builders.h"

namespace {

// Definitions built as a script would: freed as whole loaded trees at the end of each test.
struct Defs {
    // Each definition pushed here is freed by kfx_node_free_definition when the holder is
    // destroyed, in the order it was kept. Defs is declared first in each test, so it is destroyed
    // after every other local and the releases in the test body still find their definitions
    // alive.
    std::vector<kfx_node *> roots;
    ~Defs() {
        for (kfx_node *r : roots) kfx_node_free_definition(r);
    }
    // Returns its argument so a builder call can be wrapped inline. Keeping the same node twice
    // would free it twice.
    kfx_node *keep(kfx_node *n) {
        roots.push_back(n);
        return n;
    }
};

using node_builders::mk;
using node_builders::ref;

// Builds a named display definition whose file is its own heap copy, as a loaded definition has.
// The DISPLAY row expects instances to share this pointer rather than copy it.
kfx_node *display(const char *name, const char *file) {
    kfx_node *n = mk(NODE_DISPLAY, name);
    n->file = str_dup(file);
    return n;
}

// Builds a cargo node whose entries are references made by ref, one per name and in the given
// order. An empty list gives a cargo with no entries.
kfx_node *cargo_of(std::initializer_list<const char *> names) {
    kfx_node *c = kfx_node_new(NODE_CARGO);
    for (const char *nm : names) vec_push(&c->entries, ref(nm));
    return c;
}

// The const_cast is needed because kfx_node_children takes a non-const node. The slot returned may
// be null where a child was removed.
kfx_node *child_at(const kfx_node *n, uint32_t i) { return vec_at<kfx_node>(kfx_node_children(const_cast<kfx_node *>(n)), i); }

// Attaches a GEN_RANGE randomizer with float bounds a and b to the given target, so copies can be
// checked for carrying their own randomizer list.
void add_randomizer(kfx_node *n, int target, float a, float b) {
    kfx_randomizer *r = kfx_randomizer_new(target, GEN_RANGE);
    r->a.f = a;
    r->b.f = b;
    kfx_node_append_randomizer(n, r);
}

// The header every copy shares, whatever its kind.
void expect_common_copy(const kfx_node *def, const kfx_node *copy) {
    EXPECT_EQ(copy->kind, def->kind);
    if (def->name) {
        // The name must be a separate string with equal text, so releasing the copy cannot free
        // the definition's name.
        EXPECT_NE(copy->name, def->name);
        EXPECT_STREQ(copy->name, def->name);
    } else {
        EXPECT_EQ(copy->name, nullptr);
    }
    // Motion is compared as raw bytes, so every field of the motion record must match, not only
    // the ones fill_common sets.
    EXPECT_EQ(std::memcmp(&copy->motion, &def->motion, sizeof def->motion), 0);
    EXPECT_EQ(copy->z, def->z);
    EXPECT_FLOAT_EQ(copy->alpha, def->alpha);
    EXPECT_EQ(copy->overshoot, def->overshoot);
    EXPECT_EQ(copy->glyph_char, def->glyph_char);
    // Only four definition flags carry over and NF_INSTANCE is always added. With fill_common's
    // NF_ABS, NF_FINISHED and NF_ACTION_CLOCK, the copy holds those three plus NF_INSTANCE.
    EXPECT_EQ(copy->flags, (def->flags & (NF_ABS | NF_FINISHED | NF_MONAD | NF_ACTION_CLOCK)) | NF_INSTANCE);
    // Same number of randomizers but a distinct list when there is one, so each copy can draw
    // values of its own.
    EXPECT_EQ(kfx_randomizer_count(copy->randomizers), kfx_randomizer_count(def->randomizers));
    if (def->randomizers) {
        EXPECT_NE(copy->randomizers, def->randomizers);
    }
}

// One row per node kind. fill writes that kind's fields after fill_common has set the header, and
// check then compares the definition with its copy.
struct KindCase {
    int kind;
    std::function<void(kfx_node *)> fill;                       // the definition's own fields
    std::function<void(const kfx_node *, const kfx_node *)> check;   // definition, copy
};

// Every header field gets a nonzero, distinct value, so a copy that skipped a field would not
// match by accident. One position randomizer is added for the count check.
void fill_common(kfx_node *n) {
    n->name = str_dup("node");
    n->motion.start_pos = {3, 4};
    n->motion.pos = {5, 6};
    n->motion.gravity = {0, 9};
    n->motion.mass = 2;
    n->duration = 250;
    n->z = -7;
    n->alpha = 0.25f;
    n->overshoot = 11;
    n->glyph_char = 'Q';
    n->flags = NF_ABS | NF_FINISHED | NF_ACTION_CLOCK;
    add_randomizer(n, RND_POS, 1, 2);
}

// Children of a definition become instances of their own, in order, empty slots kept.
void expect_children_instantiated(const kfx_node *def, const kfx_node *copy) {
    // Children are compared slot by slot. The count is asserted first, because indexing the copy's
    // vector with a longer definition count would run past its end.
    const vec *dc = kfx_node_children(def);
    const vec *cc = kfx_node_children(copy);
    ASSERT_EQ(cc->count, dc->count);
    for (uint32_t i = 0; i < dc->count; i++) {
        kfx_node *d = vec_at<kfx_node>(dc, i), *c = vec_at<kfx_node>(cc, i);
        // An empty slot in the definition must stay empty in the copy, so the later children keep
        // their positions.
        if (!d) {
            EXPECT_EQ(c, nullptr);
            continue;
        }
        ASSERT_NE(c, nullptr);
        // Each filled slot holds a new instance rather than the definition node itself.
        EXPECT_NE(c, d);
        EXPECT_TRUE(c->flags & NF_INSTANCE);
        EXPECT_STREQ(c->name, d->name);
    }
}

// Three slots are made: a display, an empty slot and a delay. The middle one checks that copying
// tolerates a null child.
void with_children(kfx_node *n) {
    kfx_node_add_child(n, display("c0", "img0"));
    vec_push(kfx_node_children(n), nullptr);   // a slot emptied by movie_remove_named
    kfx_node_add_child(n, mk(NODE_DELAY, "c2"));
}

void with_cargo(kfx_node *n) { n->cargo = cargo_of({"slot-a", "slot-b"}); }

// The cargo node is new, and each entry is a new reference instance with the same name and no
// target, whatever the definition's entry pointed at.
void expect_cargo_copied(const kfx_node *def, const kfx_node *copy) {
    ASSERT_NE(copy->cargo, nullptr);
    EXPECT_NE(copy->cargo, def->cargo);
    ASSERT_EQ(copy->cargo->entries.count, def->cargo->entries.count);
    for (uint32_t i = 0; i < def->cargo->entries.count; i++) {
        kfx_node *e = vec_at<kfx_node>(&copy->cargo->entries, i);
        EXPECT_EQ(e->kind, NODE_REFERENCE);
        EXPECT_STREQ(e->name, vec_at<kfx_node>(&def->cargo->entries, i)->name);
        EXPECT_TRUE(e->flags & NF_INSTANCE);
        EXPECT_EQ(e->target, nullptr);
    }
}

// The table is built once, on the first call. Its length must equal NODE_KIND_LAST (checked at the
// top of EveryKindCopiesByItsRule), so adding a kind means adding a row here.
const std::vector<KindCase> &kind_cases() {
    static const std::vector<KindCase> cases = {
        {NODE_REFERENCE,
         [](kfx_node *n) {
             // An owning reference gives its copy a fresh instance of the target, and the copy
             // owns that instance too.
             n->owns_target = 1;
             n->target = display("shown", "pic");   // freed below: definitions do not own targets
         },
         [](const kfx_node *d, const kfx_node *c) {
             EXPECT_EQ(c->owns_target, 1);
             ASSERT_NE(c->target, nullptr);
             EXPECT_NE(c->target, d->target);
             EXPECT_TRUE(c->target->flags & NF_INSTANCE);
             // The target is instantiated, yet its file pointer is shared, following the display
             // rule.
             EXPECT_EQ(c->target->file, d->target->file);
         }},
        {NODE_BOX,
         [](kfx_node *n) {
             n->child = display("inner", "pic");
             with_cargo(n);
         },
         [](const kfx_node *d, const kfx_node *c) {
             // The box's child is a new node, and the copy owns it (borrowed is 0).
             ASSERT_NE(c->child, nullptr);
             EXPECT_NE(c->child, d->child);
             EXPECT_EQ(c->borrowed, 0);
             expect_cargo_copied(d, c);
         }},
        {NODE_PARALLEL,
         [](kfx_node *n) {
             // choose_k is copied as a plain value. Unlike the sequence case in CloneChooseK, this
             // parallel's children are still expected to be instantiated. loops_done carries over
             // as it stands.
             n->choose_k = 2;
             n->loops = 3;
             n->loops_done = 2;
             n->shuffle = 1;
             with_children(n);
             with_cargo(n);
         },
         [](const kfx_node *d, const kfx_node *c) {
             EXPECT_EQ(c->choose_k, 2);
             EXPECT_EQ(c->loops, 3);
             EXPECT_EQ(c->loops_done, 2);
             EXPECT_EQ(c->shuffle, 1);
             expect_children_instantiated(d, c);
             expect_cargo_copied(d, c);
         }},
        {NODE_FORK,
         [](kfx_node *n) {
             // The fork's count is copied, and its children become instances.
             n->count = 4;
             with_children(n);
         },
         [](const kfx_node *d, const kfx_node *c) {
             EXPECT_EQ(c->count, 4);
             expect_children_instantiated(d, c);
         }},
        {NODE_MOUSE_ACTION,
         [](kfx_node *n) {
             // All mouse-action state is copied as it stands, including the current state value
             // and toggle_set.
             n->hit_size = {40, 20};
             n->topleft = 1;
             n->auto_toggle = 0;
             n->state = 3;
             n->toggle_set = 1;
             with_children(n);
             with_cargo(n);
         },
         [](const kfx_node *d, const kfx_node *c) {
             EXPECT_FLOAT_EQ(c->hit_size.x, 40);
             EXPECT_FLOAT_EQ(c->hit_size.y, 20);
             EXPECT_EQ(c->topleft, 1);
             EXPECT_EQ(c->auto_toggle, 0);
             EXPECT_EQ(c->state, 3);
             EXPECT_EQ(c->toggle_set, 1);
             expect_children_instantiated(d, c);
             expect_cargo_copied(d, c);
         }},
        {NODE_SEQUENCE,
         [](kfx_node *n) {
             // The sequence keeps its current index. choose_k stays 0, so every child is
             // instantiated.
             n->current = 1;
             n->loops = 0;
             n->shuffle = 1;
             with_children(n);
             with_cargo(n);
         },
         [](const kfx_node *d, const kfx_node *c) {
             EXPECT_EQ(c->current, 1);
             EXPECT_EQ(c->loops, 0);
             EXPECT_EQ(c->shuffle, 1);
             expect_children_instantiated(d, c);
             expect_cargo_copied(d, c);
         }},
        {NODE_DISPLAY,
         [](kfx_node *n) {
             // file and surface are shared pointers, while the preprocessing values prerotate and
             // prescale are copied.
             n->file = str_dup("tile.png");
             n->surface = reinterpret_cast<kfx_surface *>(0x1000);   // never dereferenced
             n->salpha = 1;
             n->topleft = 1;
             n->prerotate = 90;
             n->prescale = {0.5f, 2};
             n->blend = BLEND_ADDITIVE | BLEND_DODGE;
         },
         [](const kfx_node *d, const kfx_node *c) {
             EXPECT_EQ(c->file, d->file);   // shared string
             // The surface pointer is shared, so releasing the copy must not touch it.
             EXPECT_EQ(c->surface, d->surface);
             EXPECT_EQ(c->salpha, 1);
             EXPECT_EQ(c->topleft, 1);
             EXPECT_FLOAT_EQ(c->prerotate, 90);
             EXPECT_FLOAT_EQ(c->prescale.x, 0.5f);
             EXPECT_FLOAT_EQ(c->prescale.y, 2);
             EXPECT_EQ(c->blend, uint32_t(BLEND_ADDITIVE | BLEND_DODGE));
         }},
        {NODE_FILL_RECT,
         [](kfx_node *n) {
             // A fill rectangle holds only values, so the check needs no pointer comparisons.
             n->color = 0x11223344;
             n->size = {7, 8};
             n->fill_flags = FILL_TOPLEFT;
         },
         [](const kfx_node *, const kfx_node *c) {
             EXPECT_EQ(c->color, 0x11223344u);
             EXPECT_FLOAT_EQ(c->size.x, 7);
             EXPECT_FLOAT_EQ(c->size.y, 8);
             EXPECT_EQ(c->fill_flags, uint32_t(FILL_TOPLEFT));
         }},
        {NODE_REPORT, [](kfx_node *n) { n->command = str_dup("t-done"); },
         [](const kfx_node *d, const kfx_node *c) {
             // Each report copy gets its own command string with the same text.
             EXPECT_NE(c->command, d->command);
             EXPECT_STREQ(c->command, "t-done");
         }},
        {NODE_CARGO,
         [](kfx_node *n) {
             // Each cargo entry keeps its own ownership flag: x stays non-owning (0) and y stays
             // owning (1).
             vec_push(&n->entries, ref("x"));
             kfx_node *owning = ref("y");
             owning->owns_target = 1;
             vec_push(&n->entries, owning);
         },
         [](const kfx_node *, const kfx_node *c) {
             ASSERT_EQ(c->entries.count, 2u);
             kfx_node *x = vec_at<kfx_node>(&c->entries, 0), *y = vec_at<kfx_node>(&c->entries, 1);
             EXPECT_STREQ(x->name, "x");
             EXPECT_EQ(x->owns_target, 0);
             EXPECT_STREQ(y->name, "y");
             EXPECT_EQ(y->owns_target, 1);
             EXPECT_TRUE(y->flags & NF_INSTANCE);
         }},
        {NODE_TWEEN_LINEAR,
         [](kfx_node *n) {
             // The tween endpoint is copied, and its children and cargo follow the container
             // rules.
             n->to = {100, 200};
             with_children(n);
             with_cargo(n);
         },
         [](const kfx_node *d, const kfx_node *c) {
             EXPECT_FLOAT_EQ(c->to.x, 100);
             EXPECT_FLOAT_EQ(c->to.y, 200);
             expect_children_instantiated(d, c);
             expect_cargo_copied(d, c);
         }},
        {NODE_TWEEN_BEZIER,
         [](kfx_node *n) {
             // Only g0 and c1 are cleared. g1_continuous and c0_continuous are left as
             // kfx_node_new set them, and the copy is expected to hold 1 in both.
             n->g0_continuous = 0;
             n->c1_continuous = 0;
             n->t0 = 0.25f;
             // The same segment record is pushed twice, giving a count of 2. The check expects the
             // copy to point at these very records rather than duplicate them.
             kfx_bezier_segment seg = {{1, 2}, {3, 4}, {5, 6}};
             vec_push_rec(&n->segments, &seg, sizeof seg);
             vec_push_rec(&n->segments, &seg, sizeof seg);
             with_children(n);
             with_cargo(n);
         },
         [](const kfx_node *d, const kfx_node *c) {
             EXPECT_EQ(c->g0_continuous, 0);
             EXPECT_EQ(c->g1_continuous, 1);
             EXPECT_EQ(c->c0_continuous, 1);
             EXPECT_EQ(c->c1_continuous, 0);
             EXPECT_FLOAT_EQ(c->t0, 0.25f);
             EXPECT_EQ(c->segments.items, d->segments.items);   // the definition's records
             EXPECT_EQ(c->segments.count, 2u);
             expect_children_instantiated(d, c);
             expect_cargo_copied(d, c);
         }},
        {NODE_TWEEN_ALPHA,
         [](kfx_node *n) {
             // Alpha endpoints are copied, and children and cargo follow the container rules.
             n->alpha_from = 0.2f;
             n->alpha_to = 0.9f;
             with_children(n);
             with_cargo(n);
         },
         [](const kfx_node *d, const kfx_node *c) {
             EXPECT_FLOAT_EQ(c->alpha_from, 0.2f);
             EXPECT_FLOAT_EQ(c->alpha_to, 0.9f);
             expect_children_instantiated(d, c);
             expect_cargo_copied(d, c);
         }},
        {NODE_TWEEN_COLOR,
         [](kfx_node *n) {
             // now_color is copied as well, so a colour reached mid-tween carries over to the
             // copy.
             n->color_from = 0x01020304;
             n->color_to = 0x05060708;
             n->now_color = 0x0A0B0C0D;
             with_children(n);
             with_cargo(n);
         },
         [](const kfx_node *d, const kfx_node *c) {
             EXPECT_EQ(c->color_from, 0x01020304u);
             EXPECT_EQ(c->color_to, 0x05060708u);
             EXPECT_EQ(c->now_color, 0x0A0B0C0Du);
             expect_children_instantiated(d, c);
             expect_cargo_copied(d, c);
         }},
        {NODE_DELAY, [](kfx_node *) {}, [](const kfx_node *, const kfx_node *) {}},
        {NODE_GLYPH_SET,
         [](kfx_node *n) {
             // The glyph table is indexed by character code, and vec_set fills the 'A' and 'z'
             // slots. The copy's table is expected to be GLYPH_SLOTS long, with unset slots such
             // as 'B' left empty.
             n->glyph_flags = GLYPH_FOLDCASE | GLYPH_USEGFX;
             n->color = 0xFF00FFFF;
             n->glyph_width = 12;
             n->line_height = 20;
             vec_set(&n->glyphs, 'A', display("A", "glyph-a"));
             vec_set(&n->glyphs, 'z', ref("glyph-z"));
         },
         [](const kfx_node *d, const kfx_node *c) {
             EXPECT_EQ(c->glyph_flags, uint32_t(GLYPH_FOLDCASE | GLYPH_USEGFX));
             EXPECT_EQ(c->color, 0xFF00FFFFu);
             EXPECT_FLOAT_EQ(c->glyph_width, 12);
             EXPECT_FLOAT_EQ(c->line_height, 20);
             EXPECT_EQ(c->glyphs.count, GLYPH_SLOTS);
             expect_children_instantiated(d, c);
             EXPECT_EQ(vec_at<kfx_node>(&c->glyphs, 'B'), nullptr);
         }},
        {NODE_DISPLAY_TEXT,
         [](kfx_node *n) {
             // The definition holds caret 2 and glyphs_shown 5 on purpose, so the check can see
             // that the copy does not simply carry those two values over.
             n->text_flags = TEXT_WRAP | TEXT_ALIGN_LEFT;
             n->text = str_dup("Score 100");
             n->text_len = 9;
             n->box_size = {300, 40};
             n->glyphs_per_second = 30;
             n->caret = 2;
             n->glyphs_shown = 5;
             n->font = mk(NODE_GLYPH_SET, "font");
             n->cursor = display("caret", "cursor-img");
         },
         [](const kfx_node *d, const kfx_node *c) {
             EXPECT_EQ(c->text_flags, uint32_t(TEXT_WRAP | TEXT_ALIGN_LEFT));
             EXPECT_NE(c->text, d->text);
             EXPECT_STREQ(c->text, "Score 100");
             EXPECT_EQ(c->text_len, 9);
             EXPECT_FLOAT_EQ(c->box_size.x, 300);
             EXPECT_FLOAT_EQ(c->glyphs_per_second, 30);
             // The font is the same node in both, while the cursor below is a fresh instance.
             EXPECT_EQ(c->font, d->font);   // shared, not instantiated
             ASSERT_NE(c->cursor, nullptr);
             EXPECT_NE(c->cursor, d->cursor);
             // caret is set to text_len (9) rather than the definition's 2, and glyphs_shown
             // restarts at 0 rather than 5.
             EXPECT_EQ(c->caret, 9);
             EXPECT_EQ(c->glyphs_shown, 0);
         }},
        {NODE_SOUND,
         [](kfx_node *n) {
             // file and snd_name hold the same text here, yet the check expects file to be
             // duplicated and snd_name to be shared.
             n->file = str_dup("pop.ogg");
             n->snd_name = str_dup("pop.ogg");
             n->snd_index = 7;
             n->snd_index_valid = 1;
             n->channel = 3;
             n->volume = 0.5f;
             n->loops = 2;
             n->coalesce = 500;
         },
         [](const kfx_node *d, const kfx_node *c) {
             EXPECT_NE(c->file, d->file);
             EXPECT_STREQ(c->file, "pop.ogg");
             EXPECT_EQ(c->snd_name, d->snd_name);
             EXPECT_EQ(c->snd_index, 7);
             EXPECT_EQ(c->snd_index_valid, 1);
             EXPECT_EQ(c->channel, 3);
             EXPECT_FLOAT_EQ(c->volume, 0.5f);
             EXPECT_EQ(c->loops, 2);
             EXPECT_EQ(c->coalesce, 500u);
         }},
        {NODE_MUSIC,
         [](kfx_node *n) {
             // The music file is duplicated per copy, and the volume and timing values are copied.
             n->file = str_dup("theme.ogg");
             n->volume = 0.3f;
             n->start_offset = 1200;
             n->fade_in = 300;
             n->fade_out = 400;
             n->cycle = 2;
         },
         [](const kfx_node *d, const kfx_node *c) {
             EXPECT_NE(c->file, d->file);
             EXPECT_STREQ(c->file, "theme.ogg");
             EXPECT_FLOAT_EQ(c->volume, 0.3f);
             EXPECT_EQ(c->start_offset, 1200u);
             EXPECT_EQ(c->fade_in, 300u);
             EXPECT_EQ(c->fade_out, 400u);
             EXPECT_EQ(c->cycle, 2);
         }},
        {NODE_WAIT, [](kfx_node *n) { n->command = str_dup("go"); },
         [](const kfx_node *d, const kfx_node *c) {
             // Each wait copy gets its own command string.
             EXPECT_NE(c->command, d->command);
             EXPECT_STREQ(c->command, "go");
         }},
    };
    return cases;
}

TEST(Clone, EveryKindCopiesByItsRule) {
    // A kind added without a row fails here, before any copy is checked.
    ASSERT_EQ(kind_cases().size(), size_t(NODE_KIND_LAST));
    for (const KindCase &kc : kind_cases()) {
        // One test loops over all kinds, so each failure is labelled with the kind name.
        SCOPED_TRACE(kfx_node_kind_name(kc.kind));
        kfx_node *def = kfx_node_new(kc.kind);
        // Common fields are written first and the kind fill second, so a row may overwrite a
        // header field it needs for its own kind.
        fill_common(def);
        kc.fill(def);
        // The reference target is saved before copying, because the definition does not own it and
        // it must be freed separately after the definition.
        kfx_node *target = def->kind == NODE_REFERENCE ? def->target : nullptr;

        kfx_node *copy = kfx_clone(def);
        ASSERT_NE(copy, nullptr);
        expect_common_copy(def, copy);
        kc.check(def, copy);
        // The copy is released before the definition is inspected and freed. If the copy had freed
        // a shared part, the sanitizer reports it at the strlen or the free below.
        kfx_node_release(copy);

        // The definition is whole after its copy is gone: shared parts were left alone.
        if (def->file) {
            EXPECT_GT(std::strlen(def->file), 0u);
        }
        kfx_node_free_definition(def);
        // For kinds other than a reference, target is null here, so kfx_node_free_definition must
        // accept null.
        kfx_node_free_definition(target);
    }
}

TEST(Clone, NoneAndUnknownKindsGiveNone) {
    // Both entry points return null for a null node.
    EXPECT_EQ(kfx_clone(nullptr), nullptr);
    EXPECT_EQ(kfx_instantiate(nullptr), nullptr);
    kfx_node *odd = kfx_node_new(NODE_DELAY);
    // The kind field is overwritten with a value outside the known kinds, and kfx_clone must
    // return null rather than a copy.
    odd->kind = static_cast<kfx_node_kind>(21);
    EXPECT_EQ(kfx_clone(odd), nullptr);
    // The kind is put back so the node is freed as the delay it was built as.
    odd->kind = NODE_DELAY;
    kfx_node_free_definition(odd);
}

TEST(Clone, InstancesAreIndependentOfEachOtherAndTheDefinition) {
    Defs defs;
    // A named sequence holding a display and an unnamed delay, each instantiated twice below.
    kfx_node *def = defs.keep(mk(NODE_SEQUENCE, "intro", {display("logo", "logo.png"), mk(NODE_DELAY)}));
    kfx_node *a = kfx_instantiate(def), *b = kfx_instantiate(def);
    ASSERT_NE(a, b);
    // Writes go to a's first child and to a itself. b, b's child and the definition all stay at 0,
    // so each instance has its own child nodes and motion.
    child_at(a, 0)->motion.pos = {50, 60};
    a->motion.pos = {1, 1};
    EXPECT_FLOAT_EQ(child_at(b, 0)->motion.pos.x, 0);
    EXPECT_FLOAT_EQ(child_at(def, 0)->motion.pos.x, 0);
    EXPECT_FLOAT_EQ(b->motion.pos.x, 0);
    EXPECT_NE(child_at(a, 0), child_at(b, 0));
    kfx_node_release(a);
    kfx_node_release(b);
}

TEST(Clone, DurationStillToBeDrawnCountsAsTimed) {
    Defs defs;
    kfx_node *drawn = defs.keep(mk(NODE_DISPLAY, "d"));
    kfx_randomizer *r = kfx_randomizer_new(RND_DURATION, GEN_RANGE);
    // drawn has duration 0 and a duration randomizer over 100..200.
    r->a.u = 100;
    r->b.u = 200;
    kfx_node_append_randomizer(drawn, r);
    kfx_node *fixed = defs.keep(mk(NODE_DISPLAY, "f"));
    // fixed has an explicit 40 and a duration randomizer with no bounds set. other has only a
    // position randomizer.
    fixed->duration = 40;
    kfx_node_append_randomizer(fixed, kfx_randomizer_new(RND_DURATION, GEN_RANGE));
    kfx_node *other = defs.keep(mk(NODE_DISPLAY, "o"));
    add_randomizer(other, RND_POS, 1, 2);

    struct {
        kfx_node *def;
        uint32_t duration;
    } cases[] = {{drawn, 1000}, {fixed, 40}, {other, 0}};
    for (auto &c : cases) {
        kfx_node *copy = kfx_instantiate(c.def);
        EXPECT_EQ(copy->duration, c.duration) << c.def->name;
        // The definition is never written to. drawn stays at 0 while its copy holds 1000, and the
        // other two equal their copies.
        EXPECT_EQ(c.def->duration, c.duration == 1000 ? 0u : c.duration);
        kfx_node_release(copy);
    }
    kfx_node *copy = kfx_instantiate(drawn);
    // The randomizer bounds reach the copy unchanged, so the real draw can still happen when the
    // copy starts.
    EXPECT_EQ(copy->randomizers->a.u, 100u);
    EXPECT_EQ(copy->randomizers->b.u, 200u);
    kfx_node_release(copy);
}

TEST(CloneMonad, OneInstancePerNameThatReleaseLeavesAlone) {
    Defs defs;
    kfx_node *def = defs.keep(mk(NODE_SEQUENCE, "monad-cheer", {display("m", "m.png")}));
    // A named definition with NF_MONAD gives the same instance on every kfx_instantiate call.
    def->flags |= NF_MONAD;
    kfx_node *a = kfx_instantiate(def);
    kfx_node *b = kfx_instantiate(def);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->flags & NF_MONAD);
    kfx_node_release(a);   // nothing happens
    EXPECT_STREQ(b->name, "monad-cheer");
    // Even after a release call, the same instance is still handed out.
    EXPECT_EQ(kfx_instantiate(def), a);

    // Inside other movies the monad stays shared, and releasing them leaves it alive.
    kfx_node *holder = defs.keep(mk(NODE_PARALLEL, "holder", {ref("monad-cheer")}));
    // The reference is resolved by hand, pointing it at the monad's definition.
    child_at(holder, 0)->target = def;
    kfx_node *h1 = kfx_instantiate(holder), *h2 = kfx_instantiate(holder);
    // Both holder instances point their reference at the single monad instance a.
    EXPECT_EQ(child_at(h1, 0)->target, a);
    EXPECT_EQ(child_at(h2, 0)->target, a);
    kfx_node_release(h1);
    kfx_node_release(h2);
    // a survives the release of both holders, and its child is still readable.
    EXPECT_STREQ(a->name, "monad-cheer");
    EXPECT_EQ(child_at(a, 0)->kind, NODE_DISPLAY);
}

TEST(CloneMonad, UnnamedMonadIsAPlainInstanceEachTime) {
    Defs defs;
    // Monads are shared per name, as the previous test shows, and this delay has no name. Each
    // call therefore gives a fresh instance with NF_MONAD cleared.
    kfx_node *def = defs.keep(mk(NODE_DELAY));
    def->flags |= NF_MONAD;
    kfx_node *a = kfx_instantiate(def), *b = kfx_instantiate(def);
    EXPECT_NE(a, b);
    EXPECT_FALSE(a->flags & NF_MONAD);
    kfx_node_release(a);   // really freed, or the leak check complains
    kfx_node_release(b);
}

TEST(CloneChooseK, ChooseKSharesDefinitionsUntilMaterialised) {
    Defs defs;
    kfx_node *def = defs.keep(mk(NODE_SEQUENCE, "pick",
                                 {display("p0", "0"), display("p1", "1"), display("p2", "2"), display("p3", "3"),
                                  display("p4", "4")}));
    // choose_k 2 out of 5 children: the instance gets a child vector of its own whose slots still
    // point at the definition nodes.
    def->choose_k = 2;
    kfx_node *seq = kfx_instantiate(def);
    ASSERT_EQ(seq->children.count, 5u);
    for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(child_at(seq, i), child_at(def, i));
    EXPECT_NE(seq->children.items, def->children.items);   // a list of its own

    // Materialising index 0 replaces only that slot with an instance. The other four still hold
    // definitions.
    kfx_sequence_materialize(seq, 0);
    kfx_node *made = child_at(seq, 0);
    EXPECT_NE(made, child_at(def, 0));
    EXPECT_TRUE(made->flags & NF_INSTANCE);
    for (uint32_t i = 1; i < 5; i++) EXPECT_EQ(child_at(seq, i), child_at(def, i));
    kfx_sequence_materialize(seq, 0);   // already an instance: unchanged
    EXPECT_EQ(child_at(seq, 0), made);
    kfx_sequence_materialize(seq, 99);   // out of range: nothing

    // A copy of the playing instance must not share the materialised child it does not own.
    kfx_node *again = kfx_clone(seq);
    EXPECT_NE(child_at(again, 0), made);
    EXPECT_TRUE(child_at(again, 0)->flags & NF_INSTANCE);
    // The clone turns the materialised slot into a fresh instance but keeps the unmaterialised
    // slots pointing at the definitions.
    EXPECT_EQ(child_at(again, 1), child_at(def, 1));
    kfx_node_release(again);
    kfx_node_release(seq);   // frees only the materialised child; the definitions stay
    // The definition behind the materialised slot is untouched.
    EXPECT_STREQ(child_at(def, 0)->file, "0");
}

TEST(CloneChooseK, ChooseKNotBelowTheChildCountInstantiatesAll) {
    Defs defs;
    // With two children, choose_k 0, 2 (equal to the count) and 3 (above it) all give fresh
    // instances in every slot. Sharing was seen above only for 2 of 5.
    for (int k : {0, 2, 3}) {
        // A new definition is kept on each pass, so each choose_k value is tried on a fresh tree.
        kfx_node *def = defs.keep(mk(NODE_SEQUENCE, "s", {display("a", "a"), display("b", "b")}));
        def->choose_k = k;
        kfx_node *seq = kfx_instantiate(def);
        EXPECT_NE(child_at(seq, 0), child_at(def, 0)) << k;
        EXPECT_NE(child_at(seq, 1), child_at(def, 1)) << k;
        kfx_node_release(seq);
    }
}

TEST(CloneRelease, DisplayFileStaysWithItsDefinition) {
    Defs defs;
    kfx_node *def = defs.keep(display("d", "tile-red.png"));
    const char *file = def->file;
    kfx_node *copy = kfx_instantiate(def);
    // The copy points at the definition's file string, and releasing the copy leaves the string
    // readable.
    EXPECT_EQ(copy->file, file);
    kfx_node_release(copy);
    EXPECT_STREQ(def->file, "tile-red.png");
}

TEST(CloneRelease, ContainerReleasesOnlyItsInstanceChildren) {
    Defs defs;
    kfx_node *shared = defs.keep(display("shared", "s.png"));
    // The arguments are start x, start y and duration (0, 0, 0), then the children up to a null
    // terminator. Two are new instances and one is a kept definition.
    kfx_node *seq = kfx_new_sequence(0, 0, 0, kfx_new_delay(10), shared, kfx_new_report("x"), nullptr);
    kfx_node_release(seq);   // the definition survives; the two instances are freed
    EXPECT_STREQ(shared->file, "s.png");
}

TEST(CloneRelease, CargoGoesWithItsContainerAndWhatItHolds) {
    Defs defs;
    kfx_node *def = defs.keep(mk(NODE_SEQUENCE, "with-cargo", {ref("slot")}));
    // The definition has a child reference named slot and a cargo whose entries are slot and
    // other.
    def->cargo = cargo_of({"slot", "other"});
    kfx_node *inst = kfx_instantiate(def);
    // One put targets the existing slot entry. The other uses a name, fresh, that no entry has
    // yet.
    movie_cargo_put(inst, "slot", kfx_new_delay(5));
    movie_cargo_put(inst, "fresh", kfx_new_report("r"));
    // The slot entry now points at the delay that was put.
    kfx_node *entry = cargo_find(inst->cargo, "slot");
    ASSERT_NE(entry->target, nullptr);
    kfx_node_release(inst);   // cargo node, entries and the two put nodes all freed
}

TEST(CloneRelease, NoneAndTheWholeList) {
    // Releasing a null node or a null list does nothing.
    kfx_node_release(nullptr);
    kfx_release_all(nullptr);
    vec list;
    vec_init(&list);
    vec_push(&list, kfx_new_delay(1));
    // The null entry is skipped when the list is released.
    vec_push(&list, nullptr);
    vec_push(&list, kfx_new_report("done"));
    kfx_release_all(&list);
    // The entries are released and the count reset, but the storage remains, so the caller still
    // calls vec_release.
    EXPECT_EQ(list.count, 0u);
    EXPECT_NE(list.items, nullptr);   // storage stays
    vec_release(&list);
}

TEST(CloneRelease, ReferenceOwnershipDecidesItsTarget) {
    Defs defs;
    kfx_node *def = defs.keep(display("pic", "p.png"));
    // A plain reference to a definition leaves it alone; an owning one frees its instance.
    kfx_node *plain = kfx_new_reference("pic", def);
    EXPECT_FALSE(plain->flags & NF_INSTANCE);
    EXPECT_EQ(plain->owns_target, 0);
    EXPECT_STREQ(plain->name, "pic");
    kfx_node_release(plain);
    EXPECT_STREQ(def->file, "p.png");

    // The owning reference holds a fresh instance and frees it when released. The reference node
    // itself is not flagged NF_INSTANCE.
    kfx_node *owning = kfx_new_owning_reference("pic", kfx_instantiate(def));
    EXPECT_FALSE(owning->flags & NF_INSTANCE);
    EXPECT_EQ(owning->owns_target, 1);
    kfx_node_release(owning);   // the leak check fails if its instance stays
}

TEST(CloneBuilders, SequenceAndParallelTakeTheirChildrenInOrder) {
    // The builders take the given nodes as children directly, in argument order, without copying
    // them.
    kfx_node *a = kfx_new_delay(100), *b = kfx_new_report("t-swap-3");
    kfx_node *seq = kfx_new_sequence(0, 0, 0, a, b, nullptr);
    EXPECT_EQ(seq->kind, NODE_SEQUENCE);
    ASSERT_EQ(seq->children.count, 2u);
    EXPECT_EQ(child_at(seq, 0), a);
    EXPECT_EQ(child_at(seq, 1), b);
    // Builders default to a zero duration and a loop count of 1, and mark the result NF_INSTANCE.
    EXPECT_EQ(seq->duration, 0u);
    EXPECT_EQ(seq->loops, 1);
    EXPECT_TRUE(seq->flags & NF_INSTANCE);
    kfx_node_release(seq);

    // Only the terminator is passed, so there are no children, and the duration argument 500 is
    // stored.
    kfx_node *empty = kfx_new_sequence(0, 0, 500, nullptr);
    EXPECT_EQ(empty->children.count, 0u);
    EXPECT_EQ(empty->duration, 500u);
    kfx_node_release(empty);

    // The arguments map to start x 12.5, start y -3 and duration 80, with one child.
    kfx_node *par = kfx_new_parallel(12.5f, -3, 80, kfx_new_delay(1), nullptr);
    EXPECT_EQ(par->kind, NODE_PARALLEL);
    EXPECT_FLOAT_EQ(par->motion.start_pos.x, 12.5f);
    EXPECT_FLOAT_EQ(par->motion.start_pos.y, -3);
    EXPECT_EQ(par->duration, 80u);
    EXPECT_EQ(par->children.count, 1u);
    EXPECT_EQ(par->loops, 1);
    kfx_node_release(par);
}

TEST(CloneBuilders, BoxOwnsOrBorrows) {
    kfx_node *n = kfx_new_delay(5);
    // A zero first argument gives a borrowing box. The nonzero 7 below gives an owning one.
    kfx_node *borrowing = kfx_wrap_box(0, n);
    EXPECT_EQ(borrowing->borrowed, 1);
    EXPECT_EQ(borrowing->child, n);
    EXPECT_TRUE(borrowing->flags & NF_INSTANCE);

    // A copy of a borrowing box holds a new child that only it knows, so it owns that one.
    kfx_node *copy = kfx_clone(borrowing);
    EXPECT_NE(copy->child, n);
    EXPECT_EQ(copy->borrowed, 0);
    kfx_node_release(copy);

    // A borrowing box leaves its child alive, so n can be wrapped again below.
    kfx_node_release(borrowing);
    EXPECT_EQ(n->duration, 5u);   // still alive
    kfx_node *owning = kfx_wrap_box(7, n);
    EXPECT_EQ(owning->borrowed, 0);
    kfx_node_release(owning);   // frees n as well
}

TEST(CloneBuilders, ReportsDelayAndWrappedInstance) {
    char command[] = "t-done";
    // The command is copied into a string of its own, and no callback is set.
    kfx_node *r = kfx_new_report(command);
    EXPECT_NE(r->command, command);
    EXPECT_STREQ(r->command, "t-done");
    EXPECT_EQ(r->callback, nullptr);
    EXPECT_TRUE(r->flags & NF_INSTANCE);
    kfx_node_release(r);

    // A static local lets the captureless lambda count calls while still converting to the plain
    // function pointer kfx_report_fn.
    static int calls;
    kfx_report_fn fn = [](intptr_t, intptr_t, intptr_t) { calls++; };
    // A call report carries a callback and three integer arguments instead of a command.
    kfx_node *call = kfx_new_call_report(fn, 1, -2, 3);
    EXPECT_EQ(call->command, nullptr);
    EXPECT_EQ(call->callback, fn);
    EXPECT_EQ(call->args[1], -2);
    kfx_node *copy = kfx_clone(call);
    EXPECT_EQ(copy->callback, nullptr);   // the call stays with the report the game built
    // The arguments are cleared in the copy as well, not only the callback.
    EXPECT_EQ(copy->args[0], 0);
    kfx_node_release(copy);
    kfx_node_release(call);

    // The delay builder stores the duration and marks the node an instance.
    kfx_node *d = kfx_new_delay(750);
    EXPECT_EQ(d->kind, NODE_DELAY);
    EXPECT_EQ(d->duration, 750u);
    EXPECT_TRUE(d->flags & NF_INSTANCE);
    kfx_node_release(d);

    Defs defs;
    kfx_node *glyph = defs.keep(display("g", "glyph-g"));
    glyph->glyph_char = 'g';
    // The result is a new owning box around a fresh instance of the glyph, with the glyph_char
    // value copied onto the box.
    kfx_node *wrapped = kfx_instantiate_wrapped(glyph);
    EXPECT_EQ(wrapped->kind, NODE_BOX);
    EXPECT_EQ(wrapped->borrowed, 0);
    EXPECT_EQ(wrapped->glyph_char, uint32_t('g'));
    ASSERT_NE(wrapped->child, nullptr);
    EXPECT_NE(wrapped->child, glyph);
    kfx_node_release(wrapped);

    // kfx_node_has_cargo is false for null and for a sequence without cargo, and becomes true once
    // a node has been put.
    EXPECT_FALSE(kfx_node_has_cargo(nullptr));
    kfx_node *seq = kfx_new_sequence(0, 0, 0, nullptr);
    EXPECT_FALSE(kfx_node_has_cargo(seq));
    movie_cargo_put(seq, "x", kfx_new_delay(1));
    EXPECT_TRUE(kfx_node_has_cargo(seq));
    kfx_node_release(seq);
}

// Scripts can make a movie reach itself through its references once they are resolved.
TEST(CloneCycles, InstantiatingAMovieThatReferencesItselfEnds) {
    Defs defs;
    kfx_node *self = defs.keep(mk(NODE_SEQUENCE, "loop-a", {display("x", "x"), ref("loop-a")}));
    // The reference in slot 1 points back at its own sequence.
    child_at(self, 1)->target = self;
    // Instantiation stops at the repeat: the copy's reference gets no target rather than
    // recursing.
    kfx_node *inst = kfx_instantiate(self);
    kfx_node *r = child_at(inst, 1);
    EXPECT_EQ(r->kind, NODE_REFERENCE);
    EXPECT_EQ(r->target, nullptr);   // found by name when it starts
    kfx_node_release(inst);

    // Through another movie: a -> b -> a stops where a comes round again.
    kfx_node *a = defs.keep(mk(NODE_SEQUENCE, "ping", {ref("pong")}));
    kfx_node *b = defs.keep(mk(NODE_PARALLEL, "pong", {ref("ping")}));
    // ping reaches pong, and pong reaches ping again.
    child_at(a, 0)->target = b;
    child_at(b, 0)->target = a;
    // ping's instance holds an instance of pong, whose reference back to ping is left empty.
    kfx_node *ia = kfx_instantiate(a);
    kfx_node *ib = child_at(ia, 0)->target;
    ASSERT_NE(ib, nullptr);
    EXPECT_EQ(ib->kind, NODE_PARALLEL);
    EXPECT_EQ(child_at(ib, 0)->target, nullptr);
    kfx_node_release(ia);

    // A monad reaching itself is still made once and stored.
    kfx_node *m = defs.keep(mk(NODE_SEQUENCE, "monad-self", {ref("monad-self")}));
    m->flags |= NF_MONAD;
    child_at(m, 0)->target = m;
    // The self-reference is left empty, and the monad is still made only once, so a second call
    // returns im.
    kfx_node *im = kfx_instantiate(m);
    EXPECT_EQ(child_at(im, 0)->target, nullptr);
    EXPECT_EQ(kfx_instantiate(m), im);
}

TEST(CloneCycles, ReferenceSharedTwiceIsInstantiatedTwice) {
    // Not a cycle: the same target reached along two branches gives two instances.
    Defs defs;
    kfx_node *leaf = defs.keep(display("leaf", "l"));
    kfx_node *top = defs.keep(mk(NODE_PARALLEL, "two", {ref("leaf"), ref("leaf")}));
    // Both references target the same leaf. They give two distinct instances, so reaching a node
    // twice without a loop is not treated as a cycle.
    child_at(top, 0)->target = leaf;
    child_at(top, 1)->target = leaf;
    kfx_node *inst = kfx_instantiate(top);
    kfx_node *t0 = child_at(inst, 0)->target, *t1 = child_at(inst, 1)->target;
    ASSERT_NE(t0, nullptr);
    ASSERT_NE(t1, nullptr);
    EXPECT_NE(t0, t1);
    kfx_node_release(inst);
}

}  // namespace

// Trees loaded from real script text: every kind, resolved, instantiated twice and released.
namespace {

// Script covering every kind. Clone-Spark is referenced three times and draws its duration from a
// range, Clone-Glow is a monad, and Clone-Pick uses choosek.
constexpr const char *every_kind_script = R"(
glyph-set Clone-Font { -glyphwidth 10 -ascii-A display { -f glyph-a } -ascii-B $Clone-Spark }
display Clone-Spark { -f spark.png -dur random-range 100 200 }
display Clone-Slot { -f slot-default }
sequence Clone-Glow { -monad true display { -f glow } }
report Clone-Ping { -cmd ping }
sequence Clone-Everything {
  -loop 2
  cargo { $Clone-Slot }
  box { -z 3 display Clone-Inner { -f inner.png } }
  parallel { fill-rect { -color #ff0000 -rect (10, 20) } delay { -dur 100ms } }
  fork { -count 2 $Clone-Spark }
  mouse-action { -rect (40, 20) display { -f up } display { -f over } display { -f down } display { -f x } display { -f y } }
  tween-linear { -from (0, 0) -to (100, 0) -dur 1s $Clone-Spark }
  tween-bezier Clone-Curve { -control-points #v2 ((0,0) (10,10) (20,0)) -dur 1s display { -f b } }
  tween-alpha { -from 0 -to 1 -dur 200ms report { -cmd faded } }
  tween-color { -from #ffffff -to #000000ff -dur 200ms display { -f c } }
  display-text Clone-Label { -text "Hi" -cursor display { -f caret } $Clone-Font }
  sound { -f pop.ogg -vol 0.5 }
  music { -f theme.ogg -fade-in 500 }
  wait { -cmd go }
  $Clone-Ping
  $Clone-Glow
  sequence Clone-Pick { -choosek 2 display { -f p0 } display { -f p1 } display { -f p2 } }
  $Clone-Slot
}
)";

// The string is copied and two zero bytes are appended, both counted in the size given to
// movie_load_buffer. It returns null on failure, which the caller asserts against.
vec *load_script(const char *text) {
    std::string bytes(text);
    bytes.push_back('\0');
    bytes.push_back('\0');
    return movie_load_buffer(bytes.data(), bytes.size());
}

TEST(CloneScript, EveryKindFromScriptTextInstantiatesAndReleases) {
    vec *movies = load_script(every_kind_script);
    ASSERT_NE(movies, nullptr);
    // References are resolved across the loaded list before anything is instantiated, and 1 is
    // taken as success.
    ASSERT_EQ(movie_resolve_references(movies, nullptr, nullptr), 1);
    kfx_node *def = movie_find_in_list(movies, "Clone-Everything");
    ASSERT_NE(def, nullptr);
    // The array is sized NODE_KIND_LAST + 1, so every kind value up to the last one can be used as
    // an index.
    bool seen[NODE_KIND_LAST + 1] = {};
    vec all;
    vec_init(&all);
    movie_collect_nodes(movies, &all);
    for (uint32_t i = 0; i < all.count; i++) seen[vec_at<kfx_node>(&all, i)->kind] = true;
    vec_release(&all);
    // movie_collect_nodes does not return cargo nodes, so the cargo kind is marked from whether
    // the top movie has cargo.
    seen[NODE_CARGO] = kfx_node_has_cargo(def);   // cargo is never collected
    for (int k = NODE_KIND_FIRST; k <= NODE_KIND_LAST; k++) EXPECT_TRUE(seen[k]) << kfx_node_kind_name(k);

    kfx_node *a = kfx_instantiate(def), *b = kfx_instantiate(def);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a, b);
    for (kfx_node *inst : {a, b}) {
        // The -loop 2 from the script is carried to each instance.
        EXPECT_EQ(inst->loops, 2);
        // Deep where the instance owns, shared where the definition keeps the data.
        kfx_node *curve = movie_find_in(inst, "Clone-Curve"), *dcurve = movie_find_in(def, "Clone-Curve");
        EXPECT_NE(curve, dcurve);
        // The bezier's segment records are shared with the definition. The three control points
        // give a count of 1.
        EXPECT_EQ(curve->segments.items, dcurve->segments.items);
        EXPECT_EQ(curve->segments.count, 1u);
        kfx_node *label = movie_find_in(inst, "Clone-Label"), *dlabel = movie_find_in(def, "Clone-Label");
        EXPECT_NE(label, dlabel);
        EXPECT_EQ(label->font, dlabel->font);
        EXPECT_NE(label->cursor, dlabel->cursor);
        EXPECT_NE(label->text, dlabel->text);
        kfx_node *inner = movie_find_in(inst, "Clone-Inner"), *dinner = movie_find_in(def, "Clone-Inner");
        EXPECT_NE(inner, dinner);
        EXPECT_EQ(inner->file, dinner->file);
        // References hold instances of their targets; the monad is the one shared instance.
        kfx_node *ping = movie_find_in(inst, "Clone-Ping");
        EXPECT_NE(ping, movie_find_in_list(movies, "Clone-Ping"));
        EXPECT_TRUE(ping->flags & NF_INSTANCE);
        // The choose-k sequence still shares its definitions.
        kfx_node *pick = movie_find_in(inst, "Clone-Pick"), *dpick = movie_find_in(def, "Clone-Pick");
        EXPECT_EQ(child_at(pick, 0), child_at(dpick, 0));
        ASSERT_NE(inst->cargo, nullptr);
        // A fresh instance's cargo slot has no target until the game puts one.
        EXPECT_EQ(cargo_find(inst->cargo, "Clone-Slot")->target, nullptr);
        // The sound declared no randomizer and gets none in its instance.
        EXPECT_EQ(movie_find_kind_in(inst, NODE_SOUND)->randomizers, nullptr);
    }
    // The monad Clone-Glow is the same node inside both instances.
    EXPECT_EQ(movie_find_in(a, "Clone-Glow"), movie_find_in(b, "Clone-Glow"));
    EXPECT_EQ(movie_find_in(a, "Clone-Spark")->duration, 1000u);   // drawn at its first start

    // The game fills a cargo slot and materialises a chosen child; all of it goes with a.
    movie_cargo_put(a, "Clone-Slot", kfx_new_report("filled"));
    kfx_sequence_materialize(movie_find_in(a, "Clone-Pick"), 1);
    kfx_node_release(a);
    kfx_node_release(b);

    // The definitions are intact after both instances are gone.
    EXPECT_STREQ(movie_find_in(def, "Clone-Inner")->file, "inner.png");
    EXPECT_STREQ(child_at(movie_find_in(def, "Clone-Pick"), 1)->file, "p1");
    movie_free_list(movies);
}

}  // namespace

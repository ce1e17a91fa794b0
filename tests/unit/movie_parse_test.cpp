// The movie script grammar: what each element builds from its attributes and items, and the
// diagnostics a rejected script leaves (always "syntax error", then the innermost open element).
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "kfx_clone.h"
#include "kfx_diag.h"
#include "kfx_movie_load.h"


namespace {

class MovieParse : public testing::Test {
protected:
    vec *nodes = nullptr;

    void TearDown() override {
        movie_free_list(nodes);
        diag_clear();
    }

    // Loads text as the engine loads a script entry and returns its nodes (none when rejected).
    vec *load(const std::string &text, const char *file = "test.kmv") {
        movie_free_list(nodes);
        diag_clear();
        std::string buf = text;
        buf.push_back('\0');
        buf.push_back('\0');
        movie_file_name = file;
        nodes = movie_load_buffer(buf.data(), buf.size());
        movie_file_name = nullptr;
        return nodes;
    }

    // The single top-level node of an accepted script.
    kfx_node *one(const std::string &text) {
        vec *list = load(text);
        EXPECT_NE(list, nullptr) << text << "\n" << diagnostics_text();
        EXPECT_EQ(diag_list()->count, 0u) << text << "\n" << diagnostics_text();
        if (!list || list->count != 1) {
            ADD_FAILURE() << "expected one node from " << text;
            return nullptr;
        }
        return vec_at<kfx_node>(list, 0);
    }

    // The messages recorded, without the surrounding "movie parse error: ... in file" frame.
    static std::vector<std::string> messages() {
        std::vector<std::string> out;
        const std::string head = "movie parse error: ";
        vec *list = diag_list();
        for (uint32_t i = 0; i < list->count; i++) {
            std::string t = vec_at<diag_record>(list, i)->text;
            size_t end = t.rfind(" in file ");
            out.push_back(t.compare(0, head.size(), head) == 0 && end != std::string::npos
                              ? t.substr(head.size(), end - head.size()) : t);
        }
        return out;
    }

    static std::string diagnostics_text() {
        std::string s;
        vec *list = diag_list();
        for (uint32_t i = 0; i < list->count; i++) s += vec_at<diag_record>(list, i)->text;
        return s;
    }
};

using strings = std::vector<std::string>;

kfx_node *child(const kfx_node *n, uint32_t i) { return vec_at<kfx_node>(&n->children, i); }

TEST_F(MovieParse, DiagnosticTextQuotesFileAndLine) {
    EXPECT_EQ(load("display a { -f x }\n\ndisplay {\n  -f y\n  -bogus\n}\n", "mvs/menu.kmv"), nullptr);
    ASSERT_EQ(diag_list()->count, 2u);
    const diag_record *d = vec_at<diag_record>(diag_list(), 0);
    EXPECT_STREQ(d->text, "movie parse error: syntax error in file mvs/menu.kmv near line 5 \n");
    EXPECT_STREQ(d->file, "mvs/menu.kmv");
    EXPECT_EQ(d->line, 5);
    EXPECT_STREQ(vec_at<diag_record>(diag_list(), 1)->text,
                 "movie parse error: unrecognized attribute in display in file mvs/menu.kmv near line 5 \n");
}

TEST_F(MovieParse, WithoutAFileNameTheBufferIsNamed) {
    EXPECT_EQ(load("foo", nullptr), nullptr);
    EXPECT_STREQ(vec_at<diag_record>(diag_list(), 0)->text,
                 "movie parse error: syntax error in file <memory buffer> near line 1 \n");
    ASSERT_NE(load("$a", nullptr), nullptr);
    EXPECT_EQ(movie_file_name, nullptr);
}

struct error_case {
    const char *script;
    strings expected;
};

TEST_F(MovieParse, RejectedScriptsAndTheirDiagnostics) {
    const std::string syntax = "syntax error";
    const error_case cases[] = {
        {"parallel { }", {syntax, "unrecognized attribute in parallel"}},
        {"sequence { display { -f a } -loop 2 }", {syntax, "unrecognized attribute in sequence"}},
        {"delay { -dur 10 -z 3 }", {syntax, "unrecognized attribute in delay"}},
        {"delay { }", {syntax, "unrecognized attribute in delay"}},
        {"delay { -dur 10 -dur 20 }", {syntax, "unrecognized attribute in delay"}},
        {"foo", {syntax}},
        {"", {syntax}},
        {"/** only a comment */", {syntax}},
        {"/** doc */ $a", {syntax}},
        {"parallel x y { $a }", {syntax}},
        {"cargo { -dur 1 $a }", {syntax}},
        {"fork { -dur 10 $spark }", {syntax, "unrecognized attribute in fork"}},
        {"wait { -cmd go -monad true }", {syntax, "unrecognized attribute in wait"}},
        {"tween-bezier { -control-points ((0,0) (1,1) (2,2)) $x }", {syntax, "unrecognized attribute in tween-bezier"}},
        {"tween-bezier { -control-points #v2 ((0,0) (1,1) x) $x }", {syntax, "unrecognized attribute in tween-bezier"}},
        {"box { $a $b }", {syntax, "unrecognized attribute in box"}},
        {"box { }", {syntax, "unrecognized attribute in box"}},
        {"display-text { $font $b }", {syntax, "unrecognized attribute in display-text"}},
        {"sequence { /** doc */ $a }", {syntax, "unrecognized attribute in sequence"}},
        {"display { -pos (1, x) }", {syntax, "unrecognized attribute in display"}},
        {"display { -pos (1 2) }", {syntax, "unrecognized attribute in display"}},
        {"display { -defaultglyph 1 }", {syntax, "unrecognized attribute in display"}},
        {"display { -f \"quoted\" }", {syntax, "unrecognized attribute in display"}},
        {"display { $a }", {syntax, "unrecognized attribute in display"}},
        {"tween-alpha { -from (1, 2) $a }", {syntax, "unrecognized attribute in tween-alpha"}},
        {"tween-linear { -from 1 $a }", {syntax, "unrecognized attribute in tween-linear"}},
        {"tween-color { -to random-range 1 2 $a }", {syntax, "unrecognized attribute in tween-color"}},
        {"fill-rect { -color random-range (1,2) (3,4) }", {syntax, "unrecognized attribute in fill-rect"}},
        {"sound { -dur random-range 1 2 -loop 2 -coalesce random-range 1 2 }", {syntax, "unrecognized attribute in sound"}},
        // The innermost element open at an attribute position names the error.
        {"parallel { display { -f a -loop 2 } }", {syntax, "unrecognized attribute in display"}},
        {"parallel { $a display x y { } }", {syntax, "unrecognized attribute in parallel"}},
        // Cargo has no attributes: the enclosing element is named.
        {"parallel { cargo { -dur 1 $a } $b }", {syntax, "unrecognized attribute in parallel"}},
        {"glyph-set { -ascii-A display { -f a } -bogus true }", {syntax, "unrecognized attribute in glyph-set"}},
        {"display-text { -cursor foo $font }", {syntax, "unrecognized attribute in display-text"}},
        // An error anywhere rejects the whole script, including elements already complete.
        {"music { -f a } sound { -vol 2 -f }", {syntax, "unrecognized attribute in sound"}},
        // A random form never stands in for -mass, -z and the other plain numbers.
        {"display { -mass random-range 1 2 }", {syntax, "unrecognized attribute in display"}},
    };
    for (const error_case &c : cases) {
        EXPECT_EQ(load(c.script), nullptr) << c.script;
        EXPECT_EQ(messages(), c.expected) << c.script;
    }
}

TEST_F(MovieParse, EveryElementNamesItselfForAnAttributeItDoesNotTake) {
    const char *elements[] = {"parallel", "sequence", "box", "fork", "mouse-action", "glyph-set",
                              "display-text", "tween-linear", "tween-bezier", "tween-alpha",
                              "tween-color", "display", "fill-rect", "report", "wait", "delay",
                              "sound", "music"};
    for (const char *e : elements) {
        std::string script = std::string(e) + " { -bogus true $x }";
        EXPECT_EQ(load(script), nullptr);
        EXPECT_EQ(messages(), (strings{"syntax error", std::string("unrecognized attribute in ") + e})) << e;
    }
}

TEST_F(MovieParse, AttributesOutsideAnElementsSetAreRejected) {
    // One attribute each element does not take, next to one it does.
    const error_case cases[] = {
        {"fork { -count 2 -dur 10 $a }", {}},
        {"box { -loop 2 $a }", {}},
        {"tween-linear { -pos (1, 2) $a }", {}},
        {"tween-linear { -mass 2 $a }", {}},
        {"tween-alpha { -gravity (1, 2) $a }", {}},
        {"tween-alpha { -abs true $a }", {}},
        {"tween-color { -pos (1, 2) $a }", {}},
        {"display-text { -gravity (0, 1) $f }", {}},
        {"display-text { -mass 2 $f }", {}},
        {"glyph-set { -pos (1, 1) }", {}},
        {"glyph-set { -dur 5 }", {}},
        {"report { -dur 5 }", {}},
        {"wait { -use-action-clock true }", {}},
        {"sound { -pos (1, 1) }", {}},
        {"music { -dur 1 }", {}},
        {"music { -loop 2 }", {}},
        {"display { -color #red }", {}},
        {"fill-rect { -f x }", {}},
        {"mouse-action { -choosek 1 $a }", {}},
        {"parallel { -count 2 $a }", {}},
        {"sequence { -rect (1, 1) $a }", {}},
        {"tween-bezier { -to (1, 1) $a }", {}},
        // A hidden button would still take clicks, and sounds, reports and forks draw nothing.
        {"mouse-action { -busy true $a }", {}},
        {"fork { -calm true $a }", {}},
        {"sound { -busy true }", {}},
        {"report { -calm true -cmd x }", {}},
        // Only a move has a place to hold, and the place is a plain point.
        {"tween-alpha { -calm-at (1, 1) $a }", {}},
        {"display { -calm-at (1, 1) }", {}},
        {"tween-linear { -calm-at random-in-circle 4 $a }", {}},
    };
    for (const error_case &c : cases) {
        EXPECT_EQ(load(c.script), nullptr) << c.script;
        EXPECT_EQ(messages().size(), 2u) << c.script;
    }
}

TEST_F(MovieParse, SequenceWithLoopAndChildren) {
    kfx_node *s = one("sequence intro { -loop 2 display { -f logo } delay { -dur 1.5s } }");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, NODE_SEQUENCE);
    EXPECT_STREQ(s->name, "intro");
    EXPECT_EQ(s->loops, 2);
    ASSERT_EQ(s->children.count, 2u);
    EXPECT_EQ(child(s, 0)->kind, NODE_DISPLAY);
    EXPECT_STREQ(child(s, 0)->file, "logo");
    EXPECT_EQ(child(s, 1)->kind, NODE_DELAY);
    EXPECT_EQ(child(s, 1)->duration, 1500u);
}

TEST_F(MovieParse, TopLevelItemsInOrder) {
    vec *list = load("/** the logo */ display logo { -f a }\n$other\nreport r { -cmd go }");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 3u);
    EXPECT_STREQ(vec_at<kfx_node>(list, 0)->name, "logo");
    kfx_node *ref = vec_at<kfx_node>(list, 1);
    EXPECT_EQ(ref->kind, NODE_REFERENCE);
    EXPECT_STREQ(ref->name, "other");
    EXPECT_EQ(ref->target, nullptr);
    EXPECT_STREQ(vec_at<kfx_node>(list, 2)->command, "go");
    EXPECT_EQ(movie_parse_result.count, 0u);
}

TEST_F(MovieParse, CargoIsTakenOutOfContainers) {
    kfx_node *s = one("sequence { cargo { $a $b } display { -f x } }");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->children.count, 1u);
    EXPECT_EQ(child(s, 0)->kind, NODE_DISPLAY);
    ASSERT_NE(s->cargo, nullptr);
    ASSERT_EQ(s->cargo->entries.count, 2u);
    EXPECT_STREQ(vec_at<kfx_node>(&s->cargo->entries, 1)->name, "b");

    // The last of several cargos wins; the other items keep their order.
    kfx_node *p = one("parallel { $x cargo first { $a } $y cargo second { $b } $z }");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->children.count, 3u);
    EXPECT_STREQ(child(p, 0)->name, "x");
    EXPECT_STREQ(child(p, 2)->name, "z");
    EXPECT_STREQ(p->cargo->name, "second");

    // Box, fork and display-text keep a cargo item as an ordinary item.
    kfx_node *box = one("box { cargo { $a } }");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->cargo, nullptr);
    EXPECT_EQ(box->child->kind, NODE_CARGO);
    kfx_node *fork = one("fork { cargo { $a } }");
    ASSERT_NE(fork, nullptr);
    EXPECT_EQ(fork->children.count, 1u);
    kfx_node *tween = one("tween-color { cargo { $a } $b }");
    ASSERT_NE(tween, nullptr);
    EXPECT_EQ(tween->children.count, 1u);
    EXPECT_NE(tween->cargo, nullptr);
}

TEST_F(MovieParse, MoviesInCargoAreReportedButKept) {
    vec *list = load("cargo slots { display { -f x } $ok fill-rect { } }");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(messages(), (strings{"Movies not allowed in cargo. Use $references instead.",
                                   "Movies not allowed in cargo. Use $references instead."}));
    kfx_node *c = vec_at<kfx_node>(list, 0);
    EXPECT_EQ(c->kind, NODE_CARGO);
    EXPECT_STREQ(c->name, "slots");
    EXPECT_EQ(c->entries.count, 3u);
}

TEST_F(MovieParse, LaterAttributesOverwriteAndRandomizersAccumulate) {
    kfx_node *d = one("display { -pos (10, 20) -pos (30, 40) -f a -f b }");
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->motion.start_pos.x, 30);
    EXPECT_FLOAT_EQ(d->motion.start_pos.y, 40);
    EXPECT_FLOAT_EQ(d->motion.pos.y, 40);
    EXPECT_STREQ(d->file, "b");

    d = one("display { -pos random-in-circle 5 -pos (1, 2) -velocity random-on-circle 2 }");
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->motion.start_pos.x, 1);
    EXPECT_FLOAT_EQ(d->motion.start_pos.y, 2);
    ASSERT_EQ(kfx_randomizer_count(d->randomizers), 2u);
    EXPECT_EQ(d->randomizers->target, RND_POS);
    EXPECT_EQ(d->randomizers->generator, GEN_IN_ELLIPSE);
    EXPECT_FLOAT_EQ(d->randomizers->a.f, 5);
    EXPECT_FLOAT_EQ(d->randomizers->b.f, 5);
    EXPECT_EQ(d->randomizers->next->target, RND_VELOCITY);
    EXPECT_EQ(d->randomizers->next->generator, GEN_ON_ELLIPSE);
}

struct rnd_case {
    const char *script;   // one element whose only randomizer is checked
    int target, generator;
    float a, b, c, d;
};

TEST_F(MovieParse, RandomFormsAndTheirTargets) {
    const rnd_case cases[] = {
        {"display { -pos random-scale (1, 2) (3, 4) }", RND_POS, GEN_SCALE, 1, 2, 3, 4},
        {"display { -pos random-range (1, 2) (3, 4) }", RND_POS, GEN_RANGE, 1, 2, 3, 4},
        {"display { -velocity random-on-circle 7 }", RND_VELOCITY, GEN_ON_ELLIPSE, 7, 7, 0, 0},
        {"display { -gravity random-in-circle 7 }", RND_GRAVITY, GEN_IN_ELLIPSE, 7, 7, 0, 0},
        {"display { -pos random-in-circles 1 2 }", RND_POS, GEN_IN_RING, 1, 1, 2, 2},
        {"display { -pos random-on-ellipse 1 2 }", RND_POS, GEN_ON_ELLIPSE, 1, 2, 0, 0},
        {"display { -pos random-in-ellipse 1 2 }", RND_POS, GEN_IN_ELLIPSE, 1, 2, 0, 0},
        {"display { -pos random-in-ellipses 1 2 3 4 }", RND_POS, GEN_IN_RING, 1, 2, 3, 4},
        {"tween-linear { -from random-in-circle 3 $a }", RND_POS, GEN_IN_ELLIPSE, 3, 3, 0, 0},
        {"tween-linear { -to random-scale (1, 1) (2, 2) $a }", RND_TO, GEN_SCALE, 1, 1, 2, 2},
        {"tween-bezier { -from random-on-circle 1 $a }", RND_POS, GEN_ON_ELLIPSE, 1, 1, 0, 0},
        {"tween-bezier { -t0 random-range 0.25 0.5 $a }", RND_T0, GEN_RANGE, 0.25f, 0.5f, 0, 0},
        {"tween-alpha { -from random-range 0 0.5 $a }", RND_ALPHA_FROM, GEN_RANGE, 0, 0.5f, 0, 0},
        {"tween-alpha { -to random-range 0.5 1 $a }", RND_ALPHA_TO, GEN_RANGE, 0.5f, 1, 0, 0},
    };
    for (const rnd_case &c : cases) {
        kfx_node *n = one(c.script);
        ASSERT_NE(n, nullptr) << c.script;
        ASSERT_EQ(kfx_randomizer_count(n->randomizers), 1u) << c.script;
        const kfx_randomizer *r = n->randomizers;
        EXPECT_EQ(r->target, c.target) << c.script;
        EXPECT_EQ(r->generator, c.generator) << c.script;
        EXPECT_FLOAT_EQ(r->a.f, c.a) << c.script;
        EXPECT_FLOAT_EQ(r->b.f, c.b) << c.script;
        EXPECT_FLOAT_EQ(r->c.f, c.c) << c.script;
        EXPECT_FLOAT_EQ(r->d.f, c.d) << c.script;
    }
}

TEST_F(MovieParse, RandomColoursAndDurations) {
    kfx_node *t = one("tween-color { -from random-range #red #blue -to random-range #000000 #ffffff80 $a }");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(kfx_randomizer_count(t->randomizers), 2u);
    EXPECT_EQ(t->randomizers->target, RND_COLOR_FROM);
    EXPECT_EQ(t->randomizers->a.u, 0xFF0000FFu);
    EXPECT_EQ(t->randomizers->b.u, 0x0000FFFFu);
    EXPECT_EQ(t->randomizers->next->target, RND_COLOR_TO);
    EXPECT_EQ(t->randomizers->next->b.u, 0xFFFFFF80u);
    EXPECT_EQ(t->color_from, 0xFFFFFFFFu);   // a random form never sets the field

    kfx_node *f = one("fill-rect { -color random-range #red #lime }");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->randomizers->target, RND_COLOR);
    EXPECT_EQ(f->randomizers->b.u, 0x00FF00FFu);

    // Duration bounds are rounded to whole milliseconds, halves up.
    kfx_node *d = one("delay { -dur random-range 99.5 200.4 }");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->duration, 0u);
    EXPECT_EQ(d->randomizers->target, RND_DURATION);
    EXPECT_EQ(d->randomizers->generator, GEN_RANGE);
    EXPECT_EQ(d->randomizers->a.u, 100u);
    EXPECT_EQ(d->randomizers->b.u, 200u);

    kfx_node *m = one("music { -start-offset random-range 0.4 10.5 }");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->randomizers->target, RND_START_OFFSET);
    EXPECT_EQ(m->randomizers->a.u, 0u);
    EXPECT_EQ(m->randomizers->b.u, 11u);
}

struct ms_case {
    const char *value;
    uint32_t ms;
};

TEST_F(MovieParse, MillisecondValues) {
    const ms_case cases[] = {
        {"0.7s", 699},   // 0.7 as a float is slightly below 0.7
        {"1.5s", 1500}, {"250ms", 250}, {"250.9ms", 250}, {"250.9", 250}, {"2 s", 2000},
        {"0", 0},
    };
    for (const ms_case &c : cases) {
        std::string v = c.value;
        kfx_node *s = one("sound { -dur " + v + " -coalesce " + v + " }");
        ASSERT_NE(s, nullptr) << v;
        EXPECT_EQ(s->duration, c.ms) << v;
        EXPECT_EQ(s->coalesce, c.ms) << v;
        kfx_node *m = one("music { -start-offset " + v + " -fade-in " + v + " -fade-out " + v + " }");
        ASSERT_NE(m, nullptr) << v;
        EXPECT_EQ(m->start_offset, c.ms) << v;
        EXPECT_EQ(m->fade_in, c.ms) << v;
        EXPECT_EQ(m->fade_out, c.ms) << v;
    }
}

TEST_F(MovieParse, LoopAndCycleForms) {
    const struct { const char *value; int loops; } loops[] = {
        {"true", 0}, {"false", 1}, {"forever", 0}, {"3", 3}, {"3.9", 3}, {"-1", -1}, {"0", 0},
    };
    for (const auto &c : loops) {
        kfx_node *s = one(std::string("sequence { -loop ") + c.value + " $a }");
        ASSERT_NE(s, nullptr) << c.value;
        EXPECT_EQ(s->loops, c.loops) << c.value;
        kfx_node *snd = one(std::string("sound { -loop ") + c.value + " }");
        ASSERT_NE(snd, nullptr) << c.value;
        EXPECT_EQ(snd->loops, c.loops) << c.value;
    }
    kfx_node *p = one("parallel { $a }");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->loops, 1);
    kfx_node *m = one("music { -cycle 4 }");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->cycle, 4);
    m = one("music { -cycle 4 -cycle forever }");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->cycle, 0);
    EXPECT_EQ(load("music { -cycle true }"), nullptr);
}

TEST_F(MovieParse, FlagsAndHeaderAttributes) {
    kfx_node *d = one("display { -abs true -monad true -use-action-clock true -z -3.7 -mass 2.5 "
                      "-gravity (0, 98) -v0 (1, -2) -dur 40 }");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->flags, uint32_t(NF_ABS | NF_MONAD | NF_ACTION_CLOCK));
    EXPECT_EQ(d->z, -3);
    EXPECT_FLOAT_EQ(d->motion.mass, 2.5f);
    EXPECT_FLOAT_EQ(d->motion.gravity.y, 98);
    EXPECT_FLOAT_EQ(d->motion.start_vel.y, -2);
    EXPECT_FLOAT_EQ(d->motion.vel.x, 1);
    EXPECT_EQ(d->duration, 40u);

    d = one("display { -monad true -abs true -monad false -abs false }");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->flags, 0u);

    kfx_node *r = one("report { -There can be only one! -cmd hello }");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags, uint32_t(NF_MONAD));
    EXPECT_STREQ(r->command, "hello");
    EXPECT_EQ(r->callback, nullptr);
}

// The motion variants: every element that draws, or holds what draws, takes -busy and -calm.
TEST_F(MovieParse, MotionVariantFlags) {
    const char *elements[] = {"parallel", "sequence", "box", "tween-linear", "tween-bezier",
                              "tween-alpha", "tween-color", "display-text", "display", "fill-rect"};
    for (const char *e : elements) {
        std::string item = std::strncmp(e, "display", 8) && std::strcmp(e, "fill-rect") ? " $x }" : " }";
        kfx_node *n = one(std::string(e) + " { -busy true" + item);
        ASSERT_NE(n, nullptr) << e;
        EXPECT_EQ(n->flags, uint32_t(NF_BUSY)) << e;
        n = one(std::string(e) + " { -calm true -busy false" + item);
        ASSERT_NE(n, nullptr) << e;
        EXPECT_EQ(n->flags, uint32_t(NF_CALM)) << e;
    }
}

// A move's calm place: tween-linear and tween-bezier take -calm-at, the point and the mark together.
TEST_F(MovieParse, CalmAtOnMoves) {
    for (const char *e : {"tween-linear { -to (1, 2)", "tween-bezier {"}) {
        kfx_node *n = one(std::string(e) + " -calm-at (3, -4) -calm true $x }");
        ASSERT_NE(n, nullptr) << e;
        EXPECT_EQ(n->flags, uint32_t(NF_CALM_AT | NF_CALM)) << e;
        EXPECT_FLOAT_EQ(n->calm_at.x, 3) << e;
        EXPECT_FLOAT_EQ(n->calm_at.y, -4) << e;
    }
}

TEST_F(MovieParse, DisplayAndFillRect) {
    kfx_node *d = one("display { -f img/a.png -topleft true -salpha true -blend multiply -blend none "
                      "-blend additive -prerotate 90 -prescale (0.5, 2) }");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->file, "img/a.png");
    EXPECT_EQ(d->topleft, 1);
    EXPECT_EQ(d->salpha, 1);
    EXPECT_EQ(d->blend, uint32_t(BLEND_MULTIPLY | BLEND_ADDITIVE));
    EXPECT_FLOAT_EQ(d->prerotate, 90);
    EXPECT_FLOAT_EQ(d->prescale.x, 0.5f);
    EXPECT_FLOAT_EQ(d->prescale.y, 2);

    kfx_node *f = one("fill-rect { -topleft true -fill false -blend dodge -salpha true -color #FF000080 -rect (3, 4) }");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fill_flags, uint32_t(FILL_TOPLEFT | (BLEND_DODGE << FILL_BLEND_SHIFT)));
    EXPECT_EQ(f->color, 0xFF000080u);
    EXPECT_FLOAT_EQ(f->size.x, 3);
    EXPECT_FLOAT_EQ(f->size.y, 4);
    EXPECT_EQ(f->salpha, 0);   // accepted and ignored
}

TEST_F(MovieParse, ContainerAttributes) {
    kfx_node *p = one("parallel { -choosek 2 -shuffle true $a $b $c }");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->choose_k, 2);
    EXPECT_EQ(p->shuffle, 1);
    EXPECT_EQ(p->children.count, 3u);
    kfx_node *f = one("fork { -count 3 $spark }");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->count, 3);
    kfx_node *m = one("mouse-action { -rect (40, 20) -topleft true -auto-toggle false $a $b $c $d $e }");
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->hit_size.x, 40);
    EXPECT_FLOAT_EQ(m->hit_size.y, 20);
    EXPECT_EQ(m->topleft, 1);
    EXPECT_EQ(m->auto_toggle, 0);
    EXPECT_EQ(m->children.count, 5u);
    kfx_node *b = one("box { -pos (5, 6) -dur 10 sequence { $a } }");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->child->kind, NODE_SEQUENCE);
    EXPECT_FLOAT_EQ(b->motion.start_pos.y, 6);
}

TEST_F(MovieParse, Tweens) {
    kfx_node *a = one("tween-alpha { -from 0.5 -to 1 $x }");
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->alpha, 0.5f);
    EXPECT_FLOAT_EQ(a->alpha_from, 0.5f);
    EXPECT_FLOAT_EQ(a->alpha_to, 1);

    kfx_node *c = one("tween-color { -from #red -to #00ff0080 $x }");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->color_from, 0xFF0000FFu);
    EXPECT_EQ(c->now_color, 0xFF0000FFu);
    EXPECT_EQ(c->color_to, 0x00FF0080u);

    kfx_node *l = one("tween-linear { -from (1, 2) -to (3, 4) -dur 1s $x }");
    ASSERT_NE(l, nullptr);
    EXPECT_FLOAT_EQ(l->motion.start_pos.x, 1);
    EXPECT_FLOAT_EQ(l->motion.pos.y, 2);
    EXPECT_FLOAT_EQ(l->to.x, 3);
    EXPECT_FLOAT_EQ(l->to.y, 4);

    kfx_node *b = one("tween-bezier { -control-points #v2 ((1,2) (3,4) (5,6)) -t0 0.25 "
                      "-g0-continuous false -c1-continuous false $x }");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->segments.count, 1u);
    const auto *seg = static_cast<const kfx_bezier_segment *>(vec_rec(&b->segments, 0, sizeof(kfx_bezier_segment)));
    EXPECT_FLOAT_EQ(seg->c1.x, 1);
    EXPECT_FLOAT_EQ(seg->c2.y, 4);
    EXPECT_FLOAT_EQ(seg->end.x, 5);
    EXPECT_FLOAT_EQ(seg->end.y, 6);
    EXPECT_FLOAT_EQ(b->t0, 0.25f);
    EXPECT_EQ(b->g0_continuous, 0);
    EXPECT_EQ(b->g1_continuous, 1);
    EXPECT_EQ(b->c1_continuous, 0);

    // Points beyond the last complete group of three form no segment; a later list replaces.
    b = one("tween-bezier { -control-points #v2 ((0,0) (1,1) (2,2) (3,3) (4,4)) $x }");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->segments.count, 1u);
    b = one("tween-bezier { -control-points #v2 ((0,0) (1,1) (2,2) (3,3) (4,4) (5,5)) "
            "-control-points #v2 ((7,7)) $x }");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->segments.count, 0u);
}

TEST_F(MovieParse, TextAndGlyphs) {
    kfx_node *t = one("display-text { -text \"a\\tb\\\"\" -rect (100, 20) -glyphs-per-second 30 -wrap true "
                      "-editable true -alignleft true -alignright true -valigntop true -aligncenter false "
                      "-cursor display { -f caret } $font }");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->text, "a\tb\"");
    EXPECT_EQ(t->text_len, 4);
    EXPECT_EQ(t->caret, 4);
    EXPECT_FLOAT_EQ(t->box_size.x, 100);
    EXPECT_FLOAT_EQ(t->glyphs_per_second, 30);
    EXPECT_EQ(t->text_flags, uint32_t(TEXT_WRAP | TEXT_EDITABLE | TEXT_ALIGN_TOP));
    ASSERT_NE(t->cursor, nullptr);
    EXPECT_STREQ(t->cursor->file, "caret");
    ASSERT_NE(t->font, nullptr);
    EXPECT_STREQ(t->font->name, "font");
    EXPECT_EQ(t->children.count, 0u);

    t = one("display-text { -valignbottom true -valigncenter true $f }");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text_flags, 0u);

    kfx_node *g = one("glyph-set font { -color #white -glyphwidth 9 -lineheight 16 -foldcase true -usegfx true "
                      "-ascii-A display { -f a } -ascii-0x41 $A -ascii-0142 display { -f b } }");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->glyphs.count, 128u);
    EXPECT_EQ(g->color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(g->glyph_width, 9);
    EXPECT_FLOAT_EQ(g->line_height, 16);
    EXPECT_EQ(g->glyph_flags, uint32_t(GLYPH_FOLDCASE | GLYPH_USEGFX));
    kfx_node *glyph_a = vec_at<kfx_node>(&g->glyphs, 65);
    ASSERT_NE(glyph_a, nullptr);
    EXPECT_EQ(glyph_a->kind, NODE_REFERENCE);   // the later entry for a code replaces the earlier
    EXPECT_STREQ(vec_at<kfx_node>(&g->glyphs, 98)->file, "b");
    EXPECT_EQ(vec_at<kfx_node>(&g->glyphs, 66), nullptr);
}

TEST_F(MovieParse, GlyphSetGrowsToItsHighestCodePoint) {
    kfx_node *g = one("glyph-set font { -ascii-A display { -f a } -unicode-0x0119 display { -f e-ogonek } "
                      "-unicode-0x044f display { -f ya } -unicode-0x01ffff display { -f far } }");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->glyphs.count, 0x450u);
    EXPECT_STREQ(vec_at<kfx_node>(&g->glyphs, 0x119)->file, "e-ogonek");
    EXPECT_STREQ(vec_at<kfx_node>(&g->glyphs, 0x44F)->file, "ya");
    EXPECT_EQ(vec_at<kfx_node>(&g->glyphs, 0x118), nullptr);
    EXPECT_STREQ(vec_at<kfx_node>(&g->glyphs, 0)->file, "far");   // past every slot: code 0

    // An instance has every slot of its definition.
    kfx_node *copy = kfx_instantiate(g);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->glyphs.count, 0x450u);
    ASSERT_NE(vec_at<kfx_node>(&copy->glyphs, 0x44F), nullptr);
    EXPECT_STREQ(vec_at<kfx_node>(&copy->glyphs, 0x44F)->file, "ya");
    kfx_node_release(copy);
}

TEST_F(MovieParse, SoundAndMusic) {
    kfx_node *s = one("sound click { -f snd/click.wav -vol 0.5 -channel 300 -coalesce 80ms }");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->file, "snd/click.wav");
    EXPECT_FLOAT_EQ(s->volume, 0.5f);
    EXPECT_EQ(s->channel, 44);   // low byte of 300
    EXPECT_EQ(s->coalesce, 80u);
    EXPECT_EQ(s->snd_index, 0x7FFF);
    EXPECT_EQ(s->snd_name, nullptr);
    kfx_node *m = one("music { -vol 0.25 }");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->file, nullptr);   // no file: fade the music out
    EXPECT_FLOAT_EQ(m->volume, 0.25f);
    kfx_node *w = one("wait { -cmd go-on }");
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->command, "go-on");
}

TEST_F(MovieParse, DelayTakesExactlyOneAttribute) {
    kfx_node *d = one("delay pause { -monad true }");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->flags, uint32_t(NF_MONAD));
    EXPECT_STREQ(d->name, "pause");
    d = one("delay { -use-action-clock true }");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->flags, uint32_t(NF_ACTION_CLOCK));
}

TEST_F(MovieParse, ParserStackLimit) {
    // Each open box holds four stack entries: 2000 nest within the 10000 entries, 2600 do not.
    std::string fits, deep;
    for (int i = 0; i < 2000; i++) fits += "box{";
    fits += "$a";
    fits += std::string(2000, '}');
    vec *list = load(fits);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(diag_list()->count, 0u);

    for (int i = 0; i < 2600; i++) deep += "box{";
    deep += "$a";
    deep += std::string(2600, '}');
    movie_scan_begin(deep.data(), deep.size());
    EXPECT_EQ(movie_parse(), 2);
    movie_scan_end();
    EXPECT_EQ(messages(), strings{"parser stack overflow"});
    EXPECT_EQ(movie_parse_result.count, 0u);
}

TEST_F(MovieParse, ParseStatusAndResultList) {
    const std::string good = "display a { } display b { }";
    movie_scan_begin(good.data(), good.size());
    EXPECT_EQ(movie_parse(), 0);
    movie_scan_end();
    EXPECT_EQ(movie_parse_result.count, 2u);
    // Beginning the next script empties the list.
    const std::string bad = "display { -bogus }";
    movie_scan_begin(bad.data(), bad.size());
    EXPECT_EQ(movie_parse_result.count, 0u);
    EXPECT_EQ(movie_parse(), 1);
    movie_scan_end();
    EXPECT_EQ(movie_parse_result.count, 0u);
}

}  // namespace

// kfx-lint loads files as archive entries are loaded and prints the diagnostics as recorded.
namespace {

struct lint_result {
    std::string out;
    int status;
};

lint_result run_lint(const std::string &args) {
    std::string cmd = std::string(KFX_BINARY_DIR) + "/tools/kfx-lint/kfx-lint " + args + " 2>/dev/null";
    lint_result r{"", -1};
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string write_temp(const std::string &name, const std::string &bytes) {
    std::string path = testing::TempDir() + name;
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

TEST(KfxLint, DiagnosticsStatusAndDump) {
    if (access((std::string(KFX_BINARY_DIR) + "/tools/kfx-lint/kfx-lint").c_str(), X_OK) != 0)
        GTEST_SKIP() << "kfx-lint is not built";
    // Bytes above 127 load with their top bit cleared: 0xE4 is 'd', 0xA0 a blank.
    std::string good = write_temp("lint_good.kmv", "\xE4isplay\xA0logo { -f a } $b");
    std::string bad = write_temp("lint_bad.kmv", "box {\n}\n");
    lint_result r = run_lint(good);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    r = run_lint(good + " " + bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "movie parse error: syntax error in file " + bad + " near line 2 \n"
                     "movie parse error: unrecognized attribute in box in file " + bad + " near line 2 \n");
    r = run_lint("--dump " + good);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"kind\": \"display\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"name\": \"logo\""), std::string::npos);
    EXPECT_NE(r.out.find("\"kind\": \"reference\""), std::string::npos);
    EXPECT_NE(r.out.find("\"prescale\": [1, 1]"), std::string::npos);
    EXPECT_EQ(run_lint(write_temp("lint_jam.kmv", "display { [ }")).status, 2);
}

}  // namespace

// Text: where the layout puts each glyph (wrapping, long words, alignment), the cursor, glyph
// lookup with foldcase and the system font, the typewriter count, and the label setters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kfx_clone.h"
#include "kfx_draw.h"
#include "kfx_game.h"
#include "kfx_sched.h"
#include "kfx_str.h"
#include "kfx_text.h"
#include "kfx_xsdl.h"

// Supplies LeakSanitizer's default options; the sanitizer runtime calls this hook at startup. It
// has no effect on a build without LeakSanitizer.
extern "C" const char *__lsan_default_options() { return "use_poisoned=1"; }

namespace {

// A glyph-set (advance 8, line height 14) with a small top-left fill-rect for each listed character
// (code points, written in UTF-8).
kfx_node *glyph_set(const std::string &chars, uint32_t flags = 0) {
    // The set's glyph vector is indexed directly by code point, so it is padded with null slots up
    // to each character. For 'ż' (0x17C = 380) the vector grows to 381 entries, and every slot
    // without a listed glyph stays null.
    kfx_node *set = kfx_node_new(NODE_GLYPH_SET);
    set->glyph_flags = flags;
    int32_t len = static_cast<int32_t>(chars.size());
    for (int32_t p = 0; p < len;) {
        // text_next_char decodes one UTF-8 code point and moves p past it. The loop ends once p
        // reaches the byte length, so a multi-byte character yields exactly one glyph.
        uint32_t c = text_next_char(chars.c_str(), len, &p);
        kfx_node *g = kfx_node_new(NODE_FILL_RECT);
        g->glyph_char = c;
        g->fill_flags = FILL_FILLED | FILL_TOPLEFT;
        g->size = {1, 1};
        while (set->glyphs.count <= c) vec_push(&set->glyphs, nullptr);
        vec_set(&set->glyphs, c, g);
    }
    return set;
}

// draw_main_list stores raw records, so the record size has to be passed for the i-th command to
// be found.
const draw_cmd *command(uint32_t i) {
    return static_cast<const draw_cmd *>(vec_rec(&draw_main_list, i, sizeof(draw_cmd)));
}

// Each test gets its own glyph-set with glyphs a through j, A and B, each 8 wide on 14-high lines.
// It also gets at most one label at a time, held in text.
class Text : public testing::Test {
protected:
    kfx_node *set = glyph_set("abcdefghijAB");
    kfx_node *text = nullptr;
    kfx_frame_context clock{};

    void SetUp() override {
        // Resetting the placement stack and the draw lists makes draw counts in each test start at
        // zero.
        placement_stack.count = 0;
        draw_lists_clear();
    }
    void TearDown() override {
        // The label is released first because it uses the set as its font; the set is freed after
        // it.
        kfx_node_release(text);
        kfx_node_free_definition(set);
        draw_lists_clear();
    }

    kfx_node *label(const char *s, uint32_t flags, float w, float h) {
        // Each call builds a fresh label node, and the previous one is released. text_set lays out
        // the glyph children that glyphs() then reads.
        kfx_node_release(text);
        text = kfx_node_new(NODE_DISPLAY_TEXT);
        text->flags |= NF_INSTANCE;
        text->font = set;
        text->text_flags = flags;
        text->box_size = {w, h};
        text_set(text, s);
        return text;
    }

    std::vector<fpoint> glyphs() const {
        // Each child's start_pos is the centre of its glyph, relative to the centre of the box.
        // For example, "ab" centred gives -4 and 4 with an advance of 8.
        std::vector<fpoint> out;
        for (uint32_t i = 0; i < text->children.count; i++)
            out.push_back(vec_at<kfx_node>(&text->children, i)->motion.start_pos);
        return out;
    }
};

bool same(const std::vector<fpoint> &got, const std::vector<fpoint> &want, std::string *why) {
    if (got.size() != want.size()) {
        *why = "count " + std::to_string(got.size()) + " != " + std::to_string(want.size());
        return false;
    }
    for (size_t i = 0; i < got.size(); i++) {
        // The positions compared are exact multiples of half an advance or half a line, so exact
        // float equality is meant. why reports only the first mismatch.
        if (got[i].x != want[i].x || got[i].y != want[i].y) {
            *why = "glyph " + std::to_string(i) + " at (" + std::to_string(got[i].x) + ", " + std::to_string(got[i].y) +
                   ")";
            return false;
        }
    }
    return true;
}

// A worked row is "aaa bbb" with wrap in a box 40 wide. That box holds 5 advances of 8, and 7
// glyphs do not fit, so "bbb" moves down. Two 14-high lines centred in the box sit at y -7 and 7,
// and "aaa" spans 24, giving centres -8, 0 and 8. The top row's -43 is -50 plus half a line.
TEST_F(Text, LayoutTable) {
    struct Case {
        const char *what;
        const char *s;
        uint32_t flags;
        float w, h;
        std::vector<fpoint> at;
    } cases[] = {
        {"word moves to the next line", "aaa bbb", TEXT_WRAP, 40, 100,
         {{-8, -7}, {0, -7}, {8, -7}, {-8, 7}, {0, 7}, {8, 7}}},
        {"without wrap one line", "aaa bbb", 0, 40, 100, {{-24, 0}, {-16, 0}, {-8, 0}, {8, 0}, {16, 0}, {24, 0}}},
        // Each letter breaks the line until the rest of the word fits beside it.
        {"too long a word is split", "aaaaaaa", TEXT_WRAP, 40, 100,
         {{0, -14}, {0, 0}, {-16, 14}, {-8, 14}, {0, 14}, {8, 14}, {16, 14}}},
        {"centred pair", "ab", 0, 40, 100, {{-4, 0}, {4, 0}}},
        {"left", "ab", TEXT_ALIGN_LEFT, 40, 100, {{-16, 0}, {-8, 0}}},
        {"right", "ab", TEXT_ALIGN_RIGHT, 40, 100, {{8, 0}, {16, 0}}},
        {"top", "ab", TEXT_ALIGN_TOP, 40, 100, {{-4, -43}, {4, -43}}},
        {"bottom", "ab", TEXT_ALIGN_BOTTOM, 40, 100, {{-4, 43}, {4, 43}}},
        {"newline breaks", "a\nb", 0, 40, 100, {{0, -7}, {0, 7}}},
        {"missing glyph takes no room", "a?b", 0, 40, 100, {{-4, 0}, {4, 0}}},
        {"spaces at a break are skipped", "aaaa    bb", TEXT_WRAP, 40, 100,
         {{-12, -7}, {-4, -7}, {4, -7}, {12, -7}, {-4, 7}, {4, 7}}},
        {"each line aligned alone", "abc de", TEXT_WRAP | TEXT_ALIGN_RIGHT | TEXT_ALIGN_TOP, 32, 60,
         {{-4, -23}, {4, -23}, {12, -23}, {4, -9}, {12, -9}}},
        {"box narrower than a glyph does not wrap", "ab ab", TEXT_WRAP, 6, 20,
         {{-16, 0}, {-8, 0}, {8, 0}, {16, 0}}},
        {"empty", "", TEXT_WRAP, 40, 100, {}},
    };
    for (const Case &c : cases) {
        label(c.s, c.flags, c.w, c.h);
        std::string why;
        // Spaces produce no child, so an expected list holds only the printed glyphs.
        EXPECT_TRUE(same(glyphs(), c.at, &why)) << c.what << ": " << why;
    }
}

// Two kinds of bad input are expected to behave differently. An invalid lead byte is one bad
// character per byte. A valid prefix cut short by another byte is one bad character that spans the
// prefix.
TEST(TextUtf8, DecodesCodePointsAndNeverReadsPastTheEnd) {
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<uint32_t> codes;
        std::vector<int32_t> ends;   // where each walk step stopped
    } cases[] = {
        {"ASCII", "Ab", {'A', 'b'}, {1, 2}},
        {"two bytes", "\xC5\xBC\xC3\xA9", {0x17C, 0xE9}, {2, 4}},
        {"three bytes", "\xE2\x80\xA6\xD0\xAF", {0x2026, 0x42F}, {3, 5}},
        {"four bytes", "\xF0\x9F\x98\x80!", {0x1F600, '!'}, {4, 5}},
        {"stray continuation byte", "a\x80" "b", {'a', TEXT_BAD_CHAR, 'b'}, {1, 2, 3}},
        {"overlong form", "\xC0\xAFx", {TEXT_BAD_CHAR, TEXT_BAD_CHAR, 'x'}, {1, 2, 3}},
        {"surrogate", "\xED\xA0\x80", {TEXT_BAD_CHAR, TEXT_BAD_CHAR, TEXT_BAD_CHAR}, {1, 2, 3}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {TEXT_BAD_CHAR, TEXT_BAD_CHAR, TEXT_BAD_CHAR, TEXT_BAD_CHAR},
         {1, 2, 3, 4}},
        {"lead byte without room", "\xF5z", {TEXT_BAD_CHAR, 'z'}, {1, 2}},
        {"sequence broken by ASCII", "\xE2\x80z", {TEXT_BAD_CHAR, 'z'}, {2, 3}},
        {"sequence cut at the end", "ok\xE2\x80", {'o', 'k', TEXT_BAD_CHAR}, {1, 2, 4}},
        {"lone lead byte at the end", "\xD0", {TEXT_BAD_CHAR}, {1}},
        {"a NUL ends the text", std::string("\xC5\0\xBC", 3), {TEXT_BAD_CHAR}, {1}},
    };
    for (const Case &c : cases) {
        // Exactly the text's bytes and no terminator, so a read past them is caught by the sanitizer.
        std::vector<char> bytes(c.bytes.begin(), c.bytes.end());
        int32_t len = static_cast<int32_t>(bytes.size());
        std::vector<uint32_t> codes;
        std::vector<int32_t> ends;
        int32_t at = 0;
        // The walk stops when text_next_char returns 0. It does so both at the byte length and at
        // a NUL, which is why the NUL case yields only one bad character.
        for (uint32_t code; (code = text_next_char(bytes.data(), len, &at)) != 0;) {
            codes.push_back(code);
            ends.push_back(at);
        }
        EXPECT_EQ(codes, c.codes) << c.what;
        EXPECT_EQ(ends, c.ends) << c.what;
        // The counting function must agree with a full walk.
        EXPECT_EQ(text_char_count(bytes.data(), len), static_cast<int32_t>(c.codes.size())) << c.what;
        int32_t end = len;
        // At the end of the text, another call returns 0 and leaves the position where it was.
        EXPECT_EQ(text_next_char(bytes.data(), len, &end), 0u) << c.what;
        EXPECT_EQ(end, len) << c.what;
    }
}

TEST_F(Text, LaysOutCodePoints) {
    // The fixture's set is freed before it is replaced, and TearDown frees the replacement.
    kfx_node_free_definition(set);
    set = glyph_set("a\xC5\xBC\xD1\x8F\xE2\x80\xA6\xC2\xA0");   // a ż я … and a no-break space
    struct Case {
        const char *what;
        const char *s;
        uint32_t flags;
        std::vector<fpoint> at;
    } cases[] = {
        {"one glyph per code point", "\xC5\xBC\xD1\x8F\xE2\x80\xA6", 0, {{-8, 0}, {0, 0}, {8, 0}}},
        // Five glyphs a line: "яяя" needs three and one is left after "żżż ".
        {"words measured in code points", "\xC5\xBC\xC5\xBC\xC5\xBC \xD1\x8F\xD1\x8F\xD1\x8F", TEXT_WRAP,
         {{-8, -7}, {0, -7}, {8, -7}, {-8, 7}, {0, 7}, {8, 7}}},
        {"five two-byte letters fill one line", "\xD1\x8F\xD1\x8F\xD1\x8F\xD1\x8F\xD1\x8F", TEXT_WRAP,
         {{-16, 0}, {-8, 0}, {0, 0}, {8, 0}, {16, 0}}},
        // "aa" no-break space "aa" is one word of five glyphs: it does not break after "a ".
        {"a no-break space holds its words together", "a aa\xC2\xA0" "aa", TEXT_WRAP,
         {{0, -7}, {-16, 7}, {-8, 7}, {0, 7}, {8, 7}, {16, 7}}},
        {"malformed bytes are skipped", "a\xFF\xC5\xE2\x80" "a", 0, {{-4, 0}, {4, 0}}},
        {"a sequence cut at the end is skipped", "aa\xE2\x80", 0, {{-4, 0}, {4, 0}}},
    };
    for (const Case &c : cases) {
        // A width of 40 gives five advances per line, whatever the byte length of each letter.
        label(c.s, c.flags, 40, 100);
        std::string why;
        EXPECT_TRUE(same(glyphs(), c.at, &why)) << c.what << ": " << why;
    }
}

// The caret counts code points, not bytes. For example, "a" followed by two-byte 'ż' has caret 2.
TEST_F(Text, CaretAndBackspaceTakeWholeCodePoints) {
    struct Case {
        const char *what;
        const char *s;
        int k;
        const char *left;
        int32_t caret_before;
    } cases[] = {
        {"ASCII", "abc", 1, "ab", 3},
        {"two-byte letter", "a\xC5\xBC", 1, "a", 2},
        {"three-byte mark", "\xE2\x80\xA6\xE2\x80\xA6", 1, "\xE2\x80\xA6", 2},
        {"four-byte character", "x\xF0\x9F\x98\x80", 1, "x", 2},
        {"two at once", "\xC5\xBC\xD1\x8F\xC3\xA9", 2, "\xC5\xBC", 3},
        {"a cut sequence goes at once", "a\xE2\x80", 1, "a", 2},
        {"a malformed byte goes alone", "a\xC5\xFF", 1, "a\xC5", 3},
        {"never below empty", "\xC5\xBC", 5, "", 1},
    };
    for (const Case &c : cases) {
        // A row such as "a\xC5\xFF" shows the rule. \xC5 is a lead byte with no continuation after
        // it, so it is one bad character and \xFF is another. The caret is therefore 3, and one
        // backspace removes only \xFF.
        label(c.s, TEXT_EDITABLE, 40, 100);
        EXPECT_EQ(text->caret, c.caret_before) << c.what;
        text_delete_back(text, c.k);
        EXPECT_STREQ(text->text, c.left) << c.what;
        EXPECT_EQ(text->text_len, static_cast<int32_t>(std::strlen(c.left))) << c.what;
        // After any deletion, the caret ends at the count of code points left.
        EXPECT_EQ(text->caret, text_char_count(c.left, text->text_len)) << c.what;
    }
}

TEST_F(Text, CursorFollowsTheCaret) {
    label("", TEXT_EDITABLE, 40, 100);
    kfx_node *caret = kfx_node_new(NODE_FILL_RECT);
    caret->flags |= NF_INSTANCE;
    text->cursor = caret;
    text_set(text, "a b");
    // The caret counts glyphs, so after "a b" it sits one advance past the last glyph.
    EXPECT_FLOAT_EQ(caret->motion.start_pos.x, 16);
    EXPECT_FLOAT_EQ(caret->motion.pos.y, 0);
    text->caret = 1;
    text_layout(text);
    EXPECT_FLOAT_EQ(caret->motion.start_pos.x, 8);
    text->text_flags |= TEXT_ALIGN_LEFT | TEXT_ALIGN_TOP;
    text_set(text, "");
    // An empty left- and top-aligned text puts the caret at the first glyph slot: x is -20 + 4 and
    // y is -50 + 7.
    EXPECT_FLOAT_EQ(caret->motion.start_pos.x, -16);
    EXPECT_FLOAT_EQ(caret->motion.start_pos.y, -43);
    text->text_flags = TEXT_EDITABLE | TEXT_ALIGN_RIGHT | TEXT_ALIGN_BOTTOM;
    text_layout(text);
    EXPECT_FLOAT_EQ(caret->motion.start_pos.x, 16);
    EXPECT_FLOAT_EQ(caret->motion.start_pos.y, 43);

    // A reference cursor gets a box to carry its position.
    kfx_node *shape = kfx_node_new(NODE_FILL_RECT);
    shape->flags |= NF_INSTANCE;
    kfx_node_release(text->cursor);
    // The reference cursor owns its shape, so releasing the cursor on a later replacement disposes
    // of it.
    text->cursor = kfx_new_owning_reference("Caret", shape);
    text_set(text, "ab");
    ASSERT_EQ(text->cursor->kind, NODE_BOX);
    EXPECT_EQ(text->cursor->child->target, shape);
    // The flags are right and bottom here, so "ab" sits at 8 and 16, and the caret is one advance
    // further, at 24.
    EXPECT_FLOAT_EQ(text->cursor->motion.start_pos.x, 24);
    // Laying out again keeps the existing box rather than wrapping the box in another box.
    text_layout(text);
    EXPECT_EQ(text->cursor->kind, NODE_BOX);
    EXPECT_EQ(text->cursor->child->kind, NODE_REFERENCE);

    // Drawn with the text only when editable.
    clock.now = 0;
    node_start(text, &clock);
    node_draw(text, &kfx_screen_context);
    // Three commands here are the two glyphs plus the cursor.
    EXPECT_EQ(draw_main_list.count, 3u);
    text->text_flags &= ~TEXT_EDITABLE;
    draw_lists_clear();
    node_draw(text, &kfx_screen_context);
    EXPECT_EQ(draw_main_list.count, 2u);
}

TEST_F(Text, GlyphLookupWithFoldcaseAndSystemFont) {
    EXPECT_EQ(text_glyph_code(set, 'a'), 'a');
    EXPECT_EQ(text_glyph_code(set, 0x17C), 0x17Cu);   // a code point keeps its code without a glyph
    // Code points beyond 0x10FFFF, and negative values, give 0, meaning no glyph at all.
    EXPECT_EQ(text_glyph_code(set, 0x110000), 0);
    EXPECT_EQ(text_glyph_code(set, -3), 0);
    kfx_node *caps = glyph_set("AB", GLYPH_FOLDCASE);
    // With foldcase, a character without its own glyph falls back to the other case.
    EXPECT_EQ(text_glyph_code(caps, 'a'), 'A');
    EXPECT_EQ(text_glyph_code(caps, 'c'), 'c');   // no glyph in either case
    EXPECT_EQ(text_glyph_code(caps, '1'), '1');
    EXPECT_EQ(text_glyph_for(caps, 'b'), vec_get(&caps->glyphs, 'B'));
    kfx_node *lower = glyph_set("a", GLYPH_FOLDCASE);
    EXPECT_EQ(text_glyph_code(lower, 'A'), 'a');
    kfx_node *plain = glyph_set("AB");
    EXPECT_EQ(text_glyph_for(plain, 'a'), nullptr);

    kfx_node *saved = set;
    set = caps;
    label("ab c", 0, 100, 20);
    // 'a' and 'b' map to A and B. 'c' has no glyph in either case, so it takes no room, and the
    // space is not a child.
    EXPECT_EQ(text->children.count, 2u);   // lower case shown with the capitals' glyphs
    set = saved;
    kfx_node_release(text);
    text = nullptr;

    // The system-font set has no glyph nodes of its own. Lookups hand out one shared node that
    // carries the asked-for character.
    kfx_node *gfx = glyph_set("", GLYPH_USEGFX | GLYPH_FOLDCASE);
    EXPECT_EQ(text_glyph_code(gfx, 'q'), 'q');
    kfx_node *g = text_glyph_for(gfx, 'q');
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->glyph_char, static_cast<uint32_t>('q'));
    EXPECT_EQ(text_glyph_for(gfx, 'r'), g);   // one shared node
    EXPECT_EQ(text_glyph_code(gfx, 0xE9), 0);   // the system font is ASCII
    for (kfx_node *s : {caps, lower, plain, gfx}) kfx_node_free_definition(s);
}

TEST_F(Text, SystemFontDrawsCharacters) {
    kfx_node *saved = set;
    set = glyph_set("", GLYPH_USEGFX);
    // The set's colour is passed unchanged into every character draw command.
    set->color = 0x10203040;
    label("Hi !", 0, 100, 20);
    text->motion.start_pos = {100, 50};
    text->z = 3;
    clock.now = 0;
    node_start(text, &clock);
    node_draw(text, &kfx_screen_context);
    // "Hi !" gives three commands, because the space only advances.
    ASSERT_EQ(draw_main_list.count, 3u);
    std::string chars;
    for (uint32_t i = 0; i < 3; i++) {
        chars.push_back(static_cast<char>(command(i)->character));
        EXPECT_EQ(command(i)->kind, DRAW_CHAR);
        EXPECT_EQ(command(i)->colour, 0x10203040u);
        EXPECT_EQ(command(i)->depth, 3);
    }
    EXPECT_EQ(chars, "Hi!");
    // "Hi" then a space's advance then "!": centred x -12, -4, 12; each character centred there.
    EXPECT_FLOAT_EQ(command(0)->x, 100 - 12 - 4);
    EXPECT_FLOAT_EQ(command(2)->x, 100 + 12 - 4);
    // The vertical position is likewise offset by 4, so the character is centred on the line.
    EXPECT_FLOAT_EQ(command(0)->y, 50 - 4);
    kfx_node_release(text);
    text = nullptr;
    kfx_node_free_definition(set);
    set = saved;
}

TEST_F(Text, TypewriterRevealsByTime) {
    label("abcdefghij", 0, 200, 20);
    text->glyphs_per_second = 10;
    clock.now = 1000;
    // Starting at 1000 ms with 10 glyphs a second, the count is the elapsed time times the rate,
    // rounded to the nearest glyph. At 1049 ms the 0.49 rounds to 0, at 1050 ms the 0.5 rounds to
    // 1, and at 1949 ms the 9.49 rounds to 9.
    node_start(text, &clock);
    EXPECT_EQ(text->glyphs_shown, 0);
    node_draw(text, &kfx_screen_context);
    EXPECT_EQ(draw_main_list.count, 0u);
    struct Step {
        uint32_t at;
        uint32_t drawn;
    } steps[] = {{1049, 0}, {1050, 1}, {1500, 5}, {1949, 9}, {5000, 10}};
    for (const Step &s : steps) {
        clock.now = s.at;
        node_update(text, &clock);
        draw_lists_clear();
        node_draw(text, &kfx_screen_context);
        EXPECT_EQ(draw_main_list.count, s.drawn) << s.at;
    }
    // Setting the text during play keeps the count; only a start resets it.
    text_set(text, "ab");
    // 40 is (5000 - 1000) ms × 10 per second, kept across text_set.
    EXPECT_EQ(text->glyphs_shown, 40);
    text->glyphs_per_second = 0;
    // With a rate of 0, a start sets the count to the largest int32 value, so every glyph shows at
    // once.
    node_start(text, &clock);
    EXPECT_EQ(text->glyphs_shown, 2147483647);
    node_update(text, &clock);
    EXPECT_EQ(static_cast<uint32_t>(text->glyphs_shown), 2147483648u);
    draw_lists_clear();
    node_draw(text, &kfx_screen_context);
    EXPECT_EQ(draw_main_list.count, 2u);
}

TEST_F(Text, SetterKeepsGlyphsForTheSameText) {
    label("abc", 0, 100, 20);
    kfx_node *first = vec_at<kfx_node>(&text->children, 0);
    char same[] = "abc";
    text_set(text, same);
    // Text equal to the current text, even from another buffer, keeps the existing glyph nodes.
    EXPECT_EQ(vec_at<kfx_node>(&text->children, 0), first);
    text->caret = 0;
    text_refresh(text);   // its own buffer: laid out again, caret at the end
    EXPECT_EQ(text->caret, 3);
    text_set(text, "abd");
    EXPECT_STREQ(text->text, "abd");
    EXPECT_EQ(text->children.count, 3u);

    // Code 200 and code 0 are both refused, as the unchanged text shows.
    text_append_char(text, 200);
    text_append_char(text, 0);
    EXPECT_STREQ(text->text, "abd");
    text_append_char(text, 'e');
    EXPECT_STREQ(text->text, "abde");
    EXPECT_EQ(text->children.count, 4u);
    EXPECT_EQ(text->caret, 4);
    // Each deletion lays out again, so the children follow the shortened text.
    text_delete_back(text, 2);
    EXPECT_STREQ(text->text, "ab");
    EXPECT_EQ(text->text_len, 2);
    EXPECT_EQ(text->caret, 2);
    EXPECT_EQ(text->children.count, 2u);
    // Asking for more deletions than there are characters stops at an empty text.
    text_delete_back(text, 9);
    EXPECT_STREQ(text->text, "");
    EXPECT_EQ(text->text_len, 0);
    EXPECT_EQ(text->caret, 0);
    EXPECT_EQ(text->children.count, 0u);
    text_append_char(text, 'a');
    EXPECT_STREQ(text->text, "a");
}

TEST_F(Text, NumberAndTimeFormats) {
    label("", 0, 100, 20);
    struct Case {
        const char *what;
        void (*set)(kfx_node *);
        const char *shown;
    } cases[] = {
        {"int", [](kfx_node *n) { text_set_int(n, -42); }, "-42"},
        {"int format", [](kfx_node *n) { text_set_int(n, 42, "%05d pts"); }, "00042 pts"},
        {"int cut at 31", [](kfx_node *n) { text_set_int(n, 7, "%d-------------------------------------"); },
         "7------------------------------"},
        {"uint", [](kfx_node *n) { text_set_uint(n, 4294967295u); }, "4294967295"},
        {"h m s", [](kfx_node *n) { text_set_duration(n, 3723000); }, "1h 2m 3s"},
        {"m s", [](kfx_node *n) { text_set_duration(n, 123000); }, "2m 3s"},
        {"s", [](kfx_node *n) { text_set_duration(n, 3000); }, "3s"},
        {"h and s keep the minutes", [](kfx_node *n) { text_set_duration(n, 3603000); }, "1h 0m 3s"},
        {"59.999 s", [](kfx_node *n) { text_set_duration(n, 59999); }, "59s"},
        {"0 ms", [](kfx_node *n) { text_set_duration(n, 0); }, "0s"},
        {"clock", [](kfx_node *n) { text_set_clock(n, 3723000); }, "01:02:03"},
        {"clock past 100 hours", [](kfx_node *n) { text_set_clock(n, 3600000u * 1000); }, "1000:00:00"},
    };
    for (const Case &c : cases) {
        c.set(text);
        EXPECT_STREQ(text->text, c.shown) << c.what;
        EXPECT_EQ(text->text_len, static_cast<int32_t>(strlen(c.shown))) << c.what;
    }
}

TEST_F(Text, FontWithoutAdvanceNeverWraps) {
    // With an advance of 0, no width test can fail, so the four glyphs stay on one line.
    set->glyph_width = 0;
    label("ab ab", TEXT_WRAP, 40, 100);
    ASSERT_EQ(text->children.count, 4u);
    for (fpoint p : glyphs()) EXPECT_EQ(p.y, 0);
}

TEST_F(Text, WithoutFontNothingIsLaidOut) {
    label("abc", 0, 100, 20);
    text->font = nullptr;
    // Without a font, layout returns 0 and leaves no children.
    EXPECT_EQ(text_layout(text), 0);
    EXPECT_EQ(text->children.count, 0u);
    // text_glyph_set follows the font through references to the glyph-set itself.
    text->font = kfx_new_reference("Font", set);   // a chain of references ending at the set
    EXPECT_EQ(text_glyph_set(text), set);
    EXPECT_EQ(text_layout(text), 1);
    EXPECT_EQ(text->children.count, 3u);
    // The reference is released and the plain set restored, so TearDown frees the set exactly
    // once.
    kfx_node_release(text->font);
    text->font = set;
}

TEST_F(Text, ReferenceGlyphsAreBoxedWithTheirCharacter) {
    kfx_node *shape = kfx_node_new(NODE_FILL_RECT);
    kfx_node *ref = kfx_new_reference("Letter-Z", shape);
    // The box made for a reference glyph takes its character from glyph_char, which is checked
    // below.
    ref->glyph_char = 'z';
    vec_set(&set->glyphs, 'z', ref);
    label("az", 0, 100, 20);
    ASSERT_EQ(text->children.count, 2u);
    kfx_node *boxed = vec_at<kfx_node>(&text->children, 1);
    EXPECT_EQ(boxed->kind, NODE_BOX);
    EXPECT_EQ(boxed->glyph_char, static_cast<uint32_t>('z'));
    // In "az", the boxed 'z' is the second centred glyph, at 4.
    EXPECT_FLOAT_EQ(boxed->motion.start_pos.x, 4);
    kfx_node_release(text);
    text = nullptr;
    // The slot is cleared so that the set no longer holds ref when ref and the set are freed.
    vec_set(&set->glyphs, 'z', nullptr);
    kfx_node_free_definition(ref);
    kfx_node_free_definition(shape);
}

}  // namespace

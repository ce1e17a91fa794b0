// The movie script scanner: longest match with the first rule winning ties, keywords that need an
// end character, durations, colours, glyph codes, strings, comments, line counting and the jam.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "kfx_mem.h"
#include "kfx_movie_load.h"
#include "kfx_movie_parse.hpp"


namespace {

std::string token_text(int tok) {
    char buf[64];
    switch (tok) {
    case '{': case '}': case '(': case ')': case ',':
        return std::string(1, static_cast<char>(tok));
    case NUMBER: std::snprintf(buf, sizeof buf, "NUM:%.9g", movie_lval.num); return buf;
    case DURATION_MS: std::snprintf(buf, sizeof buf, "MS:%.9g", movie_lval.num); return buf;
    case DURATION_S: std::snprintf(buf, sizeof buf, "S:%.9g", movie_lval.num); return buf;
    case COLOR: std::snprintf(buf, sizeof buf, "COLOR:%08X", movie_lval.u); return buf;
    case GLYPH_CODE: std::snprintf(buf, sizeof buf, "GLYPH:%u", movie_lval.u); return buf;
    case BOOL: return movie_lval.u ? "BOOL:1" : "BOOL:0";
    case FOREVER: return "FOREVER";
    case HIGHLANDER: return "HIGHLANDER";
    case PARALLEL: return "PARALLEL";
    case SEQUENCE: return "SEQUENCE";
    case DISPLAY: return "DISPLAY";
    case DISPLAY_TEXT: return "DISPLAY_TEXT";
    case RANDOM_IN_CIRCLES: return "RANDOM_IN_CIRCLES";
    case A_F: return "-f";
    case A_FILL: return "-fill";
    case A_DUR: return "-dur";
    case A_VELOCITY: return "-velocity";
    case A_DEFAULTGLYPH: return "-defaultglyph";
    case V2: return "#v2";
    case KW_BLEND_ADDITIVE: return "BLEND_ADDITIVE";
    case KW_BLEND_DODGE: return "BLEND_DODGE";
    case KW_BLEND_MULTIPLY: return "BLEND_MULTIPLY";
    case STRING: case REF: case DASH_WORD: case WORD: case DOC_COMMENT: {
        const char *kind = tok == STRING ? "STR:" : tok == REF ? "REF:" : tok == DASH_WORD ? "DASH:"
                         : tok == WORD ? "WORD:" : "DOC:";
        std::string s = kind + std::string(movie_lval.str);
        mem_free(movie_lval.str);
        return s;
    }
    default: std::snprintf(buf, sizeof buf, "T%d", tok); return buf;
    }
}

// Every token of text, rendered with its value and separated by single spaces.
std::string scan(const std::string &text) {
    movie_scan_begin(text.data(), text.size());
    std::string out;
    for (int tok; (tok = movie_lex()) != 0;) {
        if (!out.empty()) out += ' ';
        out += token_text(tok);
    }
    movie_scan_end();
    return out;
}

struct scan_case {
    const char *text;
    const char *tokens;
};

TEST(MovieScan, TokensAndValues) {
    const scan_case cases[] = {
        // Keywords need an end character, which is scanned again.
        {"parallel{", "PARALLEL {"},
        {"parallel (", "PARALLEL ("},
        {"parallel,", "PARALLEL ,"},
        {"parallel\n", "PARALLEL"},
        {"parallel-x ", "WORD:parallel-x"},
        {"parallel_1 ", "WORD:parallel_1"},
        {"parallel", "WORD:parallel"},
        {"parallelx ", "WORD:parallelx"},
        {"display-text{", "DISPLAY_TEXT {"},
        {"-f-x ", "DASH:-f-x"},
        {"-f;x ", "DASH:-f;x"},
        {"-f; ", "-f WORD:;"},
        {"-fill ", "-fill"},
        {"-v0 -velocity ", "-velocity -velocity"},
        {"-defaultglyph ", "-defaultglyph"},
        {"#v2(", "#v2 ("},
        {"random-in-circles ", "RANDOM_IN_CIRCLES"},
        // Durations and numbers.
        {"10ms ", "MS:10"},
        {"10 ms ", "MS:10"},
        {"10\nms)", "MS:10 )"},
        {"-2.5s,", "S:-2.5 ,"},
        {"1.5s}", "S:1.5 }"},
        {"10msx ", "WORD:10msx"},
        {".5s ", "WORD:.5s"},
        {"10 s ", "S:10"},
        {"10 sx ", "NUM:10 WORD:sx"},
        {"-5 +3.25 0.7", "NUM:-5 NUM:3.25 NUM:0.699999988"},
        {"5. 1e3 0x10 ", "WORD:5. WORD:1e3 WORD:0x10"},
        {"10)", "NUM:10 )"},
        {"10x ", "WORD:10x"},
        // Colours.
        {"#ff0000 ", "COLOR:FF0000FF"},
        {"#FF000080 ", "COLOR:FF000080"},
        {"#red ", "COLOR:FF0000FF"},
        {"#lightgoldenrodyellow)", "COLOR:FAFAD2FF )"},
        {"#grey #gray #aliceblue #yellowgreen ", "COLOR:808080FF COLOR:808080FF COLOR:F0F8FFFF COLOR:9ACD32FF"},
        {"#Red #fff #redx #red_ ", "WORD:#Red WORD:#fff WORD:#redx WORD:#red_"},
        {"#ff0000", "WORD:#ff0000"},
        {"#red;x ", "WORD:#red;x"},
        // Keywords without an end character.
        {"forever forever1 forever", "FOREVER WORD:forever1 FOREVER"},
        {"true false True ", "BOOL:1 BOOL:0 WORD:True"},
        {"-There can be only one!", "HIGHLANDER"},
        {"-there-can-be-only-one!", "HIGHLANDER"},
        {"-There_can\n\tbe-only one!}", "HIGHLANDER }"},
        {"-There can be only one!x ", "HIGHLANDER WORD:x"},
        {"-there-can-be-only-one!x ", "DASH:-there-can-be-only-one!x"},
        {"-There--can be only one! ", "DASH:-There--can WORD:be WORD:only WORD:one!"},
        // Strings.
        {"\"a\\\"b\\tc\"", "STR:a\"b\tc"},
        {"\"\\q\"", "STR:q"},
        {"\"a\\nb\\\\\"", "STR:a\nb\\"},
        {"\"two\nlines\"", "STR:two\nlines"},
        {"\"a b\"x ", "STR:a b WORD:x"},
        {"\"ab\"x ", "WORD:\"ab\"x"},
        {"\"open ", "WORD:\"open"},
        // References, dash words and words.
        {"$ab$cd ", "REF:ab$cd"},
        {"$ab(", "REF:ab ("},
        {"$ ", "WORD:$"},
        {"- ", "WORD:-"},
        {"-bogus ", "DASH:-bogus"},
        {"a/b.c#d\"e ", "WORD:a/b.c#d\"e"},
        // Glyph codes.
        {"-ascii-A ", "GLYPH:65"},
        {"-ascii-0x41 ", "GLYPH:65"},
        {"-ascii-0101 ", "GLYPH:65"},
        {"-ascii-0x90 ", "GLYPH:0"},
        {"-ascii-0377 ", "GLYPH:0"},
        {"-ascii-012 ", "DASH:-ascii-012"},
        {"-ascii-0 ", "GLYPH:48"},
        {"-ascii-( ", "GLYPH:40"},
        {"-ascii-` ", "DASH:-ascii-`"},
        {"-ascii- ", "DASH:-ascii-"},
        {"-unicode-0x017c ", "GLYPH:380"},
        {"-unicode-0x2026 ", "GLYPH:8230"},
        {"-unicode-0x41 ", "GLYPH:65"},
        {"-unicode-0x10000 ", "GLYPH:0"},
        {"-unicode-0x4 ", "DASH:-unicode-0x4"},
        {"-ascii-AB ", "DASH:-ascii-AB"},
        // Blend keywords.
        {"-blend additive -blend\n dodge -blend multiply ", "BLEND_ADDITIVE BLEND_DODGE BLEND_MULTIPLY"},
        {"-f -blend none -f ", "-f -f"},
        {"-blendnone ", "DASH:-blendnone"},
        {"-blend }", "DASH:-blend }"},
        // Comments.
        {"/** note */ sequence {", "DOC:/** note */ SEQUENCE {"},
        {"/**/ ", "WORD:/**/"},
        {"/***/ ", "DOC:/***/"},
        {"/* a **/ b */ x", "WORD:x"},
        {"/* a */ b */ ", "WORD:b WORD:*/"},
        {"/* open", "WORD:/* WORD:open"},
        {"// note\nx", "WORD:x"},
        {"// note", "WORD:// WORD:note"},
        {"/*x*/y ", "WORD:/*x*/y"},
    };
    for (const scan_case &c : cases) EXPECT_EQ(scan(c.text), c.tokens) << "text: " << c.text;
}

TEST(MovieScan, ZeroByteIsAWordCharacter) {
    const char text[] = {'a', '\0', 'b', ' ', '$', 'x', '\0', ' '};
    movie_scan_begin(text, sizeof text);
    ASSERT_EQ(movie_lex(), WORD);
    mem_free(movie_lval.str);
    ASSERT_EQ(movie_lex(), REF);
    mem_free(movie_lval.str);
    EXPECT_EQ(movie_lex(), 0);
    movie_scan_end();
}

TEST(MovieScan, LineCounting) {
    // A line feed given back after a keyword counts once, when it is consumed again.
    const std::string text = "box\n{\n\"a\nb\" 10\nms /* c\n */ // d\n}";
    movie_scan_begin(text.data(), text.size());
    EXPECT_EQ(movie_scan_line(), 1);
    EXPECT_EQ(movie_lex(), BOX);
    EXPECT_EQ(movie_scan_line(), 1);
    EXPECT_EQ(movie_lex(), '{');
    EXPECT_EQ(movie_scan_line(), 2);
    EXPECT_EQ(movie_lex(), STRING);
    mem_free(movie_lval.str);
    EXPECT_EQ(movie_scan_line(), 4);
    EXPECT_EQ(movie_lex(), DURATION_MS);
    EXPECT_EQ(movie_scan_line(), 5);
    EXPECT_EQ(movie_lex(), '}');
    EXPECT_EQ(movie_scan_line(), 7);
    EXPECT_EQ(movie_lex(), 0);
    movie_scan_end();
    // A new script starts again at line 1.
    movie_scan_begin("x\n", 2);
    EXPECT_EQ(movie_scan_line(), 1);
    movie_scan_end();
}

TEST(MovieScanDeathTest, BracketOutsideStringJamsWithStatus2) {
    const std::string text = "display { -f a [ }";
    EXPECT_EXIT(
        {
            movie_scan_begin(text.data(), text.size());
            while (movie_lex() != 0) {}
        },
        testing::ExitedWithCode(2), "^movie scanner: flex scanner jammed in file <memory buffer> near line 1\n$");
    // Brackets inside strings and comments are ordinary characters.
    EXPECT_EQ(scan("\"[x]\" /* [ */ "), "STR:[x]");
}

}  // namespace

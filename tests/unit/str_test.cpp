// String helpers: copies, unsigned comparison, joining, trimming, stripping, title case, replacing.
#include <gtest/gtest.h>

#include <string>

#include "kfx_mem.h"
#include "kfx_str.h"

namespace {

// The result is copied and then freed with mem_free, so no helper's allocation outlives the check.
// A null result becomes "<null>" so it can't be mistaken for an empty string.
std::string take(char *s) {
    std::string out = s ? s : "<null>";
    mem_free(s);
    return out;
}

// The text is duplicated first because the function edits its argument in place and a literal
// can't be written.
std::string in_place(void (*fn)(char *), const char *text) {
    char *s = str_dup(text);
    fn(s);
    return take(s);
}

}  // namespace

TEST(Str, CopiesAndLengths) {
    EXPECT_EQ(str_dup(nullptr), nullptr);
    EXPECT_EQ(take(str_dup("abc")), "abc");
    EXPECT_EQ(take(str_ndup("abcdef", 3)), "abc");
    EXPECT_EQ(take(str_ndup("ab", 5)), "ab");
    EXPECT_EQ(str_ndup(nullptr, 3), nullptr);
    // Each of the three input bytes has its high bit set, and the expected result is plain ASCII:
    // the high bit is dropped.
    EXPECT_EQ(take(str_dup7("\xd4\xe1\xf6", 3)), "Tav");
    EXPECT_EQ(str_len(nullptr), 0u);
    EXPECT_EQ(str_len("four"), 4u);
}

TEST(Str, CompareTreatsNullAsSmallestAndBytesAsUnsigned) {
    struct Case { const char *a, *b; int r; };
    const char *same = "same";
    for (Case c : {Case{nullptr, nullptr, 0}, {same, same, 0}, {nullptr, "", -1}, {"", nullptr, 1},
                   {"a", "\xe9", -1}, {"b", "a", 1}, {"abc", "abc", 0}, {"ab", "abc", -1}}) {
        EXPECT_EQ(str_cmp(c.a, c.b), c.r) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
    }
}

TEST(Str, JoinTrimStripTitle) {
    // Joining no pieces gives an empty string, not null.
    EXPECT_EQ(take(str_join(nullptr)), "");
    EXPECT_EQ(take(str_join("tavro", "-", "home", nullptr)), "tavro-home");
    struct Case { void (*fn)(char *); const char *in, *out; };
    for (Case c : {Case{str_trim, " \t\n key \r\v\f", "key"}, {str_trim_left, "  a b  ", "a b  "},
                   {str_trim_right, "  a b \n", "  a b"}, {str_trim, "   ", ""},
                   {str_title_case, "hello  wORLD\tagain", "Hello  World\tAgain"}, {str_title_case, "", ""}}) {
        EXPECT_EQ(in_place(c.fn, c.in), c.out) << c.in;
    }
    char *s = str_dup(" a\tb c ");
    str_strip_chars(s, " \t");
    EXPECT_EQ(take(s), "abc");
    s = str_dup("truncate");
    str_truncate(s, 5);
    // Truncating past the current length leaves the 5-character string unchanged.
    str_truncate(s, 10);
    EXPECT_EQ(take(s), "trunc");
}

TEST(Str, ReplaceAllScansLeftToRightWithoutOverlap) {
    struct Case { const char *s, *pattern, *text, *out; };
    // In "aaa" the match at 0 takes two bytes and the scan resumes at index 2, so the result is
    // "ba", not "bb". An empty or null pattern returns an unchanged copy.
    for (Case c : {Case{"aaa", "aa", "b", "ba"}, {"a.b.c", ".", "--", "a--b--c"}, {"abc", "x", "y", "abc"},
                   {"abc", "", "y", "abc"}, {"abc", nullptr, "y", "abc"}, {"xx", "x", "", ""},
                   {"%d pts", "%d", "120", "120 pts"}}) {
        EXPECT_EQ(take(str_replace_all(c.s, c.pattern, c.text)), c.out) << c.s;
    }
    EXPECT_EQ(str_replace_all(nullptr, "a", "b"), nullptr);
}

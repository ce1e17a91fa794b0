// URL encoding and query building shared by the score requests and the web-page opener.
#include <gtest/gtest.h>

#include "kfx/kfx.h"
#include "kfx_url.h"

#include <string>

namespace {
// Frees the returned string with mem_free and maps null to "<null>", since building a std::string
// from a null pointer is undefined.
std::string take(char *s) {
    std::string out = s ? s : "<null>";
    mem_free(s);
    return out;
}
}

TEST(UrlEncode, EscapesReservedAndWhiteSpaceOnly) {
    // Reserved and white-space characters become upper-case hex escapes; '%', '#', '~' and bytes
    // above 0x7F pass through unchanged.
    struct { const char *in, *out; } cases[] = {
        {"a b&c", "a%20b%26c"},
        {"x=1?", "x%3D1%3F"},
        {"$&+,/:;=?@", "%24%26%2B%2C%2F%3A%3B%3D%3F%40"},
        {"\t\n\r\v\f", "%09%0A%0D%0B%0C"},
        {"az-_.%#AZ09~", "az-_.%#AZ09~"},
        {"\xE9t\xE9", "\xE9t\xE9"},
        {"", ""},
    };
    for (auto &c : cases) EXPECT_EQ(take(url_encode(c.in)), c.out) << c.in;
    // Null in gives null out, compared directly rather than through take.
    EXPECT_EQ(url_encode(nullptr), nullptr);
}

TEST(UrlDecode, HexPairsOnlyAndPlusStays) {
    // Only % with two hex digits of either case decodes; '+' stays, broken escapes are copied, and
    // one pass turns %2541 into %41, not A.
    struct { const char *in, *out; } cases[] = {
        {"a%41+b", "aA+b"},
        {"%3d%3D", "=="},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%4g", "%zz%4g"},
        {"%2541", "%41"},
    };
    for (auto &c : cases) EXPECT_EQ(take(url_decode_copy(c.in)), c.out) << c.in;
    std::string in = "a%20b";
    // In-place decoding works because the output is never longer than the input.
    url_decode(in.data());
    EXPECT_STREQ(in.c_str(), "a b");
}

TEST(UrlQuery, SeparatorFollowsTheAddress) {
    // '?' is added when the address has none and '&' after an existing query; a trailing '?' takes
    // the pair directly.
    EXPECT_EQ(take(url_add_query("http://h/auto.cgi", "x", "game")), "http://h/auto.cgi?x=game");
    EXPECT_EQ(take(url_add_query("http://h/auto.cgi?x=game", "t", "Y")), "http://h/auto.cgi?x=game&t=Y");
    EXPECT_EQ(take(url_add_query("http://h/a?", "x", "1")), "http://h/a?x=1");
    EXPECT_EQ(take(url_add_query("?", "x", "1")), "?x=1");
    EXPECT_EQ(take(url_add_query("http://h/a", "n m", "a&b")), "http://h/a?n%20m=a%26b");
    // A null name or value returns the address unchanged.
    EXPECT_EQ(take(url_add_query("http://h/a", nullptr, "v")), "http://h/a");
    EXPECT_EQ(take(url_add_query("http://h/a", "n", nullptr)), "http://h/a");
}

TEST(UrlQuery, PairsStopAtTheFirstMissingNameOrValue) {
    // Name-value pairs end at the first null, so "z", "3" after the missing value is dropped.
    EXPECT_EQ(take(url_with_query("http://h/a", "x", "game", "os", "win", nullptr)), "http://h/a?x=game&os=win");
    EXPECT_EQ(take(url_with_query("http://h/a", "x", "1", "y", nullptr, "z", "3", nullptr)), "http://h/a?x=1");
    EXPECT_EQ(take(url_with_query("http://h/a", nullptr)), "http://h/a");
}

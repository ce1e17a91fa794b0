// Tests of the score service's wire format: url encoding, body encoding, base64, form text and
// the multipart body, as the game's client writes and reads them.
#include <gtest/gtest.h>

#include "zwire.h"

namespace {

TEST(Url, EncodesTheReservedCharactersWhiteSpaceAndPercent) {
  EXPECT_EQ(zwire_url_encode("a b&c"), "a%20b%26c");
  EXPECT_EQ(zwire_url_encode("x=1?"), "x%3D1%3F");
  EXPECT_EQ(zwire_url_encode("$+,/:;@"), "%24%2B%2C%2F%3A%3B%40");
  EXPECT_EQ(zwire_url_encode("50%\t\xc3\xa9"), "50%25%09%C3%A9");
  EXPECT_EQ(zwire_url_encode("Az09-_.#"), "Az09-_.#");
}

TEST(Url, DecodingLeavesPlusAndBrokenEscapesAlone) {
  EXPECT_EQ(zwire_url_decode("a%41+b"), "aA+b");
  EXPECT_EQ(zwire_url_decode("100%"), "100%");
  EXPECT_EQ(zwire_url_decode("%4"), "%4");
  EXPECT_EQ(zwire_url_decode("%zz%2c"), "%zz,");
}

TEST(Encoding, SwapsHalvesThenXorsWithTheKeyAndBack) {
  zwire_key key;
  ASSERT_TRUE(zwire_key_from_text("0123456789abcdef", &key));
  std::string bytes = "\x12\xab";
  zwire_encode(bytes, key);
  const std::string expected = {char(0x21 ^ '0'), char(0xba ^ '1')};
  EXPECT_EQ(bytes, expected);
  std::string all;
  for (int i = 0; i < 256 * 3; i++) all += char(i);
  std::string round = all;
  zwire_encode(round, key);
  EXPECT_NE(round, all);
  zwire_decode(round, key);
  EXPECT_EQ(round, all);
}

TEST(Encoding, KeysAreSixteenPrintableCharacters) {
  zwire_key key;
  EXPECT_TRUE(zwire_key_from_text("T4vr0-ZN3t-K3y16\n", &key));
  EXPECT_FALSE(zwire_key_from_text("short", &key));
  EXPECT_FALSE(zwire_key_from_text("seventeen chars!!", &key));
  EXPECT_FALSE(zwire_key_from_text(std::string("fifteen chars..\x01", 16), &key));
}

TEST(Base64, FollowsTheStandardVectorsAndReadsAsTheGameDoes) {
  const char *vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},    {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto &v : vectors) {
    EXPECT_EQ(zwire_base64(v[0]), v[1]);
    EXPECT_EQ(zwire_unbase64(v[1]), v[0]);
  }
  EXPECT_EQ(zwire_unbase64("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(zwire_unbase64("Zg==Zm9v"), "f");
}

TEST(Form, LaterFieldsReplaceEarlierOnesAndPiecesWithoutEqualsAreIgnored) {
  zwire_fields fields;
  zwire_parse_form("C=LR&pn=3%2Ca%2Cb%2Cc&junk&pn=2,x,y&e=&=v&a%3Db=1=2", &fields);
  EXPECT_EQ(fields["C"], "LR");
  EXPECT_EQ(fields["pn"], "2,x,y");
  EXPECT_EQ(fields["e"], "");
  EXPECT_EQ(fields[""], "v");
  EXPECT_EQ(fields["a=b"], "1=2");
  EXPECT_EQ(fields.count("junk"), 0u);
}

TEST(Form, AnswersReadBackThroughTheGamesDecoding) {
  zwire_key key = zwire_default_key();
  zwire_form form = {{"pn", "3,Blue Sky,b,c"}, {"znet_error", "bad name: 1-10 letters"}, {"x", "a&b=c%41"}};
  zwire_fields fields;
  zwire_read_answer(zwire_answer_body(form, key), key, &fields);
  for (auto &[name, value] : form) EXPECT_EQ(fields[name], value);
}

TEST(Lists, ItemsAreReadAfterTheCount) {
  std::string item;
  ASSERT_TRUE(zwire_list_item("2,x,y", 0, &item));
  EXPECT_EQ(item, "x");
  ASSERT_TRUE(zwire_list_item("2,x,y", 1, &item));
  EXPECT_EQ(item, "y");
  EXPECT_FALSE(zwire_list_item("2,x,y", 2, &item));
  EXPECT_FALSE(zwire_list_item("0", 0, &item));
}

std::string encoded(const std::string &text, const zwire_key &key) {
  std::string bytes = text;
  zwire_encode(bytes, key);
  return bytes;
}

TEST(Request, DecodesTheEncodedPartAndThePlainForm) {
  zwire_key key = zwire_default_key();
  zwire_fields fields;
  std::string error;
  std::string body = zwire_multipart_body("xYz", encoded("C=H&pn=Blue%20Sky&pl=Mars", key));
  ASSERT_TRUE(zwire_decode_request(zwire_multipart_type("xYz"), body, key, &fields, &error)) << error;
  EXPECT_EQ(fields["pn"], "Blue Sky");
  fields.clear();
  ASSERT_TRUE(zwire_decode_request("Multipart/Form-Data; boundary=\"xYz\"", body, key, &fields, &error));
  EXPECT_EQ(fields["C"], "H");
  fields.clear();
  ASSERT_TRUE(zwire_decode_request("application/x-www-form-urlencoded; charset=utf-8", "C=B&T=abc", key,
                                   &fields, &error));
  EXPECT_EQ(fields["T"], "abc");
}

TEST(Request, RefusesWhatIsNotAFormWithAReason) {
  zwire_key key = zwire_default_key(), other;
  ASSERT_TRUE(zwire_key_from_text("another-key-0016", &other));
  const std::string type = zwire_multipart_type("b0");
  const std::string good = encoded("C=H&pn=Ann&pl=Mars", key);
  struct refusal {
    const char *what;
    std::string type, body, reason;
  } cases[] = {
      {"no content type", "", "C=H", "missing content type"},
      {"other content type", "text/plain", "C=H", "unsupported content type"},
      {"no boundary", "multipart/form-data", zwire_multipart_body("b0", good), "multipart body without a boundary"},
      {"no closing delimiter", type, "--b0\r\nContent-Disposition: form-data; name=\"x-znet-encoded-00\"\r\n\r\n" + good,
       "malformed multipart body"},
      {"no delimiter at all", type, good, "malformed multipart body"},
      {"part of another name", type,
       "--b0\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nx\r\n--b0--\r\n", "unexpected multipart part"},
      {"part twice", type,
       "--b0\r\nContent-Disposition: form-data; name=\"x-znet-encoded-00\"\r\n\r\n" + good +
           "\r\n--b0\r\nContent-Disposition: form-data; name=\"x-znet-encoded-00\"\r\n\r\n" + good + "\r\n--b0--\r\n",
       "repeated multipart part"},
      {"no part", type, "--b0--\r\n", "multipart body without the encoded part"},
      {"empty part", type, zwire_multipart_body("b0", ""), "empty form"},
      {"another key", type, zwire_multipart_body("b0", encoded("C=H&pn=Ann&pl=Mars", other)),
       "undecodable body (wrong key?)"},
      {"garbage", type, zwire_multipart_body("b0", std::string("\x00\x01\xfe\xff\x10\x20", 6)),
       "undecodable body (wrong key?)"},
      {"empty plain form", "application/x-www-form-urlencoded", "", "empty form"},
  };
  for (const refusal &c : cases) {
    zwire_fields fields;
    std::string error;
    EXPECT_FALSE(zwire_decode_request(c.type, c.body, key, &fields, &error)) << c.what;
    EXPECT_EQ(error, c.reason) << c.what;
  }
}

}  // namespace

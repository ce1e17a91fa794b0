// The score client without a network: the body encoding, base64 and form reading of answers,
// which answers are read into fields, and the request queue with its options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kfx_mem.h"
#include "kfx_strtab.h"
#include "kfx_vec.h"
#include "kfx_game.h"
#include "znet.h"
#include "znet_testkit.h"

using namespace znet_test;

namespace {

std::string decoded(std::string text) {
    text.resize(znet_base64_decode(text.data(), text.size()));
    return text;
}

struct parsed_form {
    strtab fields;
    parsed_form(const std::string &text) {
        strtab_init(&fields, STRTAB_DEFAULT_BUCKETS);
        znet_parse_form(text.data(), text.size(), &fields);
    }
    ~parsed_form() { strtab_clear(&fields, 1); }
    std::string get(const std::string &name) const {
        const char *v = static_cast<const char *>(strtab_get(&fields, name.c_str(), name.size() + 1));
        return v ? v : "<none>";
    }
    size_t count() const {
        vec keys;
        vec_init(&keys);
        strtab_keys(&fields, &keys);
        size_t n = keys.count;
        vec_release(&keys);
        return n;
    }
};

}  // namespace

TEST(BodyEncoding, DecodingGivesBackAnyBody) {
    std::string every_byte;
    for (int i = 0; i < 256; i++) every_byte += static_cast<char>(i);
    std::string long_body;
    for (int i = 0; i < 1000; i++) long_body += static_cast<char>(i * 37 + 11);
    for (const std::string &body : {std::string(), std::string("C=H&pn=Ada"), every_byte, long_body}) {
        std::string bytes = body;
        znet_encode(bytes.data(), bytes.size(), znet_key());
        if (!body.empty()) {
            EXPECT_NE(bytes, body);
        }
        znet_decode(bytes.data(), bytes.size(), znet_key());
        EXPECT_EQ(bytes, body);
    }
}

TEST(BodyEncoding, SwapsHalvesThenUsesTheKeyByteOfEachPosition) {
    // A zero byte swaps to zero, so it encodes to the key byte of its position, key after key.
    std::string bytes(40, '\0');
    znet_encode(bytes.data(), bytes.size(), znet_key());
    for (size_t i = 0; i < bytes.size(); i++) EXPECT_EQ(bytes[i], znet_key()[i % 16]) << i;
    std::string one = "\x12";
    znet_encode(one.data(), 1, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0");
    EXPECT_EQ(one, "\x21");
}

TEST(Base64, DecodesInPlaceSkippingStrangersAndStoppingAtPadding) {
    struct { const char *in, *out; } cases[] = {
        {"QUJD", "ABC"},
        {"QU JD\r\n", "ABC"},
        {"QUI=", "AB"},
        {"QQ==QUJD", "A"},
        {"QUJDRA", "ABCD"},
        {"!!!!", ""},
        {"", ""},
    };
    for (auto &c : cases) EXPECT_EQ(decoded(c.in), c.out) << c.in;
    std::string every_byte;
    for (int i = 0; i < 256; i++) every_byte += static_cast<char>(255 - i);
    EXPECT_EQ(decoded(base64(every_byte)), every_byte);
}

TEST(FormReading, NamesAndValuesAreDecodedAndTheLastOneWins) {
    parsed_form f("a=1&b=x%3Dy&a=2&flag&n%20m=v+w&pn=2,x,y&empty=");
    EXPECT_EQ(f.get("a"), "2");
    EXPECT_EQ(f.get("b"), "x=y");
    EXPECT_EQ(f.get("n m"), "v+w");
    EXPECT_EQ(f.get("pn"), "2,x,y");
    EXPECT_EQ(f.get("empty"), "");
    EXPECT_EQ(f.get("flag"), "<none>");
    EXPECT_EQ(f.count(), 5u);
}

TEST(FormReading, StrayBytesStayInsideTheirPiece) {
    parsed_form f(std::string("a=1\0junk&b=%00x&=v&&c", 21));
    EXPECT_EQ(f.get("a"), "1");
    EXPECT_EQ(f.get("b"), "");
    EXPECT_EQ(f.get(""), "v");
    EXPECT_EQ(f.count(), 3u);
}

// Which answers become fields: the encoded type is decoded first; a form is read when the status
// is not 200 or the request asked for it.
TEST(AnswerReading, ParsedWhenAskedOrWhenTheStatusIsNotOk) {
    const std::string form = "T=tok&pn=2,x,y";
    struct {
        const char *type;
        int status, parse;
        std::string body;
        bool parsed;
    } cases[] = {
        {"application/x-znet-encoded-00", 200, 1, encoded_answer(form), true},
        {"application/x-znet-encoded-00", 200, 0, encoded_answer(form), false},
        {"application/x-znet-encoded-00", 500, 0, encoded_answer(form), true},
        {"application/x-znet-encoded-00", 0, 0, encoded_answer(form), true},
        {"application/x-www-form-urlencoded", 200, 1, form, true},
        {"application/x-www-form-urlencoded", 200, 0, form, false},
        {"text/plain", 500, 1, form, false},
        {"application/x-znet-encoded-00; charset=utf-8", 500, 1, encoded_answer(form), false},
        {nullptr, 200, 1, form, false},
    };
    for (auto &c : cases) {
        response_ptr r(znet_response_new("H", c.parse));
        r->status = c.status;
        znet_bytes_append(&r->body, c.body.data(), c.body.size());
        znet_response_read(r.get(), c.type, znet_key());
        std::string label = std::string(c.type ? c.type : "<no type>") + " " + std::to_string(c.status);
        EXPECT_EQ(field(r.get(), "T"), c.parsed ? "tok" : "<none>") << label;
        std::vector<std::string> pn = c.parsed ? std::vector<std::string>{"x", "y"} : std::vector<std::string>{};
        EXPECT_EQ(items(r.get(), "pn"), pn) << label;
        if (c.type && std::string(c.type) == "application/x-znet-encoded-00") {
            EXPECT_EQ(body(r.get()), form) << label;
        }
    }
}

// ---------------------------------------------------------------------------------------------

namespace {
struct Queue : testing::Test {
    znet_client *client = nullptr;
    void SetUp() override {
        if (!znet_enabled()) {
            ASSERT_EQ(znet_global_init(), 0);
        }
        client = znet_client_new("http://127.0.0.1:9/znet/tavro.cgi");
        ASSERT_NE(client, nullptr);
    }
    void TearDown() override { znet_client_free(client); }
};
}  // namespace

TEST_F(Queue, RequestFormStartsWithTheCommandAndEscapesEveryField) {
    znet_request *r = znet_request_with(client, "LR", 7, "pcs", "10", "n m", "a&b=c", "skipped", nullptr, "x", "y",
                                        nullptr);
    ASSERT_NE(r, nullptr);
    znet_add_int(r, "pts", -42);
    znet_add_field(r, nullptr, "v");
    znet_add_field(r, "v", nullptr);
    EXPECT_EQ(form_of(r), "C=LR&pcs=10&n%20m=a%26b%3Dc&pts=-42");
    EXPECT_EQ(r->command, std::string("LR"));
}

TEST_F(Queue, OptionsAsGivenBecomeTheQueuesBits) {
    struct { unsigned ask, bits; } cases[] = {
        {5, ZNET_REPLACE | ZNET_PARSE | ZNET_ENCODE},
        {7, ZNET_REPLACE | ZNET_PARSE | ZNET_NEEDS_TOKEN | ZNET_ENCODE},
        {2, ZNET_NEEDS_TOKEN | ZNET_ENCODE},
        {0, ZNET_ENCODE},
    };
    for (auto &c : cases) EXPECT_EQ(znet_request_new(client, "X", c.ask)->options, c.bits) << c.ask;
}

TEST_F(Queue, ReplacingKeepsOnlyTheNewestOfItsCommandAtTheTail) {
    znet_request_with(client, "LR", 7, "pcs", "10", nullptr);
    znet_hello(client, "Ada");
    znet_request_new(client, "N", 0);
    znet_request_new(client, "N", 0);
    znet_request *last = znet_request_with(client, "LR", 7, "pcs", "20", nullptr);
    EXPECT_EQ(queued(client), (std::vector<std::string>{"H", "N", "N", "LR"}));
    EXPECT_EQ(form_of(last), "C=LR&pcs=20");
    EXPECT_EQ(znet_pending_count(client), 4);
    EXPECT_TRUE(znet_has_work(client));
    EXPECT_FALSE(znet_is_busy(client));
}

TEST_F(Queue, HelloNeedsANameAndGoodbyeNeedsTheToken) {
    EXPECT_EQ(znet_hello(client, nullptr), nullptr);
    EXPECT_EQ(form_of(znet_hello(client, "Ada Lo")), "C=H&pn=Ada%20Lo");
    znet_request *bye = znet_goodbye(client);
    ASSERT_NE(bye, nullptr);
    EXPECT_EQ(form_of(bye), "C=B");
    EXPECT_EQ(bye->options, ZNET_REPLACE | ZNET_PARSE | ZNET_NEEDS_TOKEN | ZNET_ENCODE);
    // The hello goes first (nothing listens there: it fails); without a token the goodbye is
    // dropped at its turn.
    znet_pump(client);
    EXPECT_TRUE(znet_is_busy(client));
    EXPECT_EQ(client->current->command, std::string("H"));
    EXPECT_EQ(queued(client), (std::vector<std::string>{"B"}));
    std::vector<response_ptr> answers = pump_until_idle(client);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->command, std::string("H"));
    EXPECT_EQ(answers[0]->status, 0);
    EXPECT_FALSE(znet_has_work(client));
}

TEST_F(Queue, NothingHappensWithoutAnActiveClient) {
    EXPECT_EQ(znet_request_new(nullptr, "H", 5), nullptr);
    znet_pump(nullptr);
    EXPECT_EQ(znet_next_response(nullptr), nullptr);
    EXPECT_FALSE(znet_is_active(nullptr));
    EXPECT_FALSE(znet_has_work(nullptr));
    client->active = 0;
    EXPECT_EQ(znet_hello(client, "Ada"), nullptr);
    EXPECT_EQ(znet_goodbye(client), nullptr);
}

TEST_F(Queue, TheLatestClientIsTheOneTheShutdownFinishes) {
    EXPECT_EQ(znet_client_current(), client);
    EXPECT_NE(kfx_score_client, nullptr);
    EXPECT_EQ(znet_client_open(), client);
    znet_client_free(client);
    client = nullptr;
    EXPECT_EQ(znet_client_current(), nullptr);
    EXPECT_EQ(kfx_score_client, nullptr);
}

TEST(ServiceAddress, TheEnvironmentOverridesTheBuildSetting) {
    unsetenv("TAVRO_SCORE_URL");
    std::string built = znet_service_url();
    EXPECT_EQ(built.substr(built.size() - 15), "/znet/tavro.cgi");
    setenv("TAVRO_SCORE_URL", "https://scores.example.org/znet/tavro.cgi", 1);
    EXPECT_STREQ(znet_service_url(), "https://scores.example.org/znet/tavro.cgi");
    setenv("TAVRO_SCORE_URL", "", 1);
    EXPECT_EQ(znet_service_url(), built);
    unsetenv("TAVRO_SCORE_URL");
}

// Tests of the player's language: which catalog the choice and the locale's variables pick (in
// gettext's order, with a language's territory falling back to the language and English or no
// catalog meaning English), texts under a context, plural forms by the catalog's rule, and a
// switch of language at run time. Real catalogs compiled by msgfmt in a scratch folder.
#include "kfx_lang.h"
#include "lang_fixture.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using lang_fixture::compile_catalog;
using lang_fixture::po_header;
using test_files::scratch_dir;

constexpr const char *ONE_FORM = "nplurals=2; plural=(n != 1);";
// Three forms as Polish and Russian have them.
constexpr const char *THREE_FORMS =
    "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);";

// Each fake language says who it is, so a test sees which catalog answered.
std::string catalog(const std::string &language, const char *plural_forms = ONE_FORM) {
    std::string po = po_header(language, plural_forms);
    po += "msgid \"Play\"\nmsgstr \"Play-" + language + "\"\n\n";
    po += "msgctxt \"Menu|%title\"\nmsgid \"Play\"\nmsgstr \"Title-" + language + "\"\n\n";
    return po;
}

class Lang : public testing::Test {
protected:
    void SetUp() override {
        for (const char *language : {"xx", "yy", "zz_QQ"}) {
            test_files::tool_result made = compile_catalog(dir.path(), language, catalog(language));
            ASSERT_EQ(made.status, 0) << made.err;
        }
        env.clear(dir.path());
    }

    scratch_dir dir{"lang"};
    lang_fixture::language_env env;
};

struct pick_case {
    const char *what;
    const char *choice;
    const char *language, *lc_all, *lc_messages, *lang;   // null: unset
    const char *expect;                                   // lang_current()
};

const pick_case PICKS[] = {
    {"LANGUAGE alone, LANG unset", "system", "xx", nullptr, nullptr, nullptr, "xx"},
    {"an empty choice is the system's", "", "xx", nullptr, nullptr, nullptr, "xx"},
    {"LANGUAGE before LC_ALL", "system", "xx", "yy", nullptr, nullptr, "xx"},
    {"LC_ALL before LC_MESSAGES and LANG", "system", nullptr, "yy", "xx", "xx", "yy"},
    {"LC_MESSAGES before LANG", "system", nullptr, nullptr, "yy", "xx", "yy"},
    {"LANG with territory and codeset finds the language", "system", nullptr, nullptr, nullptr, "xx_XX.UTF-8", "xx"},
    {"a territory's own catalog", "system", "zz_QQ", nullptr, nullptr, nullptr, "zz_QQ"},
    {"a modifier is dropped", "system", nullptr, nullptr, nullptr, "zz_QQ.UTF-8@euro", "zz_QQ"},
    {"the list's first language with a catalog", "system", "qq:yy:xx", nullptr, nullptr, nullptr, "yy"},
    {"English first in the list wins", "system", "en_GB:xx", nullptr, nullptr, nullptr, ""},
    {"the C locale is English", "system", nullptr, "C", nullptr, "xx", ""},
    {"nothing set is English", "system", nullptr, nullptr, nullptr, nullptr, ""},
    {"a language without a catalog is English", "system", "qq", nullptr, nullptr, nullptr, ""},
    {"the choice wins over the locale", "yy", "xx", "xx", "xx", "xx", "yy"},
    {"a chosen language without a catalog is English", "qq", "xx", nullptr, nullptr, nullptr, ""},
};

void set_or_unset(const char *name, const char *value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

TEST_F(Lang, TheChoiceAndTheLocalePickTheCatalog) {
    for (const pick_case &c : PICKS) {
        SCOPED_TRACE(c.what);
        set_or_unset("LANGUAGE", c.language);
        set_or_unset("LC_ALL", c.lc_all);
        set_or_unset("LC_MESSAGES", c.lc_messages);
        set_or_unset("LANG", c.lang);
        EXPECT_STREQ(lang_init(c.choice), c.expect);
        EXPECT_STREQ(lang_current(), c.expect);
        std::string shown = *c.expect ? std::string("Play-") + c.expect : "Play";
        EXPECT_EQ(std::string(_("Play")), shown);
    }
}

TEST_F(Lang, TheCatalogsThereAreAreListed) {
    std::filesystem::create_directories(dir.path() / "ww" / "LC_MESSAGES");   // a folder without a catalog
    lang_init("system");
    const char *found[8] = {};
    ASSERT_EQ(lang_catalogs(found, 8), 3u);
    EXPECT_STREQ(found[0], "xx");
    EXPECT_STREQ(found[1], "yy");
    EXPECT_STREQ(found[2], "zz_QQ");
}

TEST_F(Lang, ContextsKeepTextsApart) {
    lang_init("xx");
    EXPECT_STREQ(_("Play"), "Play-xx");
    EXPECT_STREQ(C_("Menu|%title", "Play"), "Title-xx");
    // A context or a text the catalog does not have gives back the very text asked for.
    const char *msgid = "Quit";
    EXPECT_EQ(C_("Menu|%title", msgid), msgid);
    EXPECT_STREQ(C_("Other|%title", "Play"), "Play");
    EXPECT_STREQ(_(""), "");
}

TEST_F(Lang, SwitchingTakesEffectAtOnce) {
    EXPECT_STREQ(lang_init("xx"), "xx");
    EXPECT_STREQ(_("Play"), "Play-xx");
    EXPECT_STREQ(lang_init("yy"), "yy");
    EXPECT_STREQ(_("Play"), "Play-yy");
    EXPECT_STREQ(C_("Menu|%title", "Play"), "Title-yy");
    EXPECT_STREQ(lang_init("system"), "");
    EXPECT_STREQ(_("Play"), "Play");
    // Back in English the environment is the player's again (no LANGUAGE), for the programs the
    // game starts.
    EXPECT_EQ(std::getenv("LANGUAGE"), nullptr);
}

TEST_F(Lang, PluralsFollowTheCatalogsRule) {
    std::string po = po_header("pp", THREE_FORMS);
    po += "msgid \"%d tile\"\nmsgid_plural \"%d tiles\"\n"
          "msgstr[0] \"%d one\"\nmsgstr[1] \"%d few\"\nmsgstr[2] \"%d many\"\n\n";
    po += "msgctxt \"Card\"\nmsgid \"%d row\"\nmsgid_plural \"%d rows\"\n"
          "msgstr[0] \"%d r-one\"\nmsgstr[1] \"%d r-few\"\nmsgstr[2] \"%d r-many\"\n";
    test_files::tool_result made = compile_catalog(dir.path(), "pp", po);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_STREQ(lang_init("pp"), "pp");
    const struct {
        unsigned long n;
        const char *form, *row_form;
    } cases[] = {{1, "%d one", "%d r-one"}, {3, "%d few", "%d r-few"}, {5, "%d many", "%d r-many"},
                 {12, "%d many", "%d r-many"}, {22, "%d few", "%d r-few"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_STREQ(lang_ntext(nullptr, "%d tile", "%d tiles", c.n), c.form);
        EXPECT_STREQ(lang_ntext("Card", "%d row", "%d rows", c.n), c.row_form);
    }
    // English: one and the rest.
    lang_init("en");
    EXPECT_STREQ(lang_ntext(nullptr, "%d tile", "%d tiles", 1), "%d tile");
    EXPECT_STREQ(lang_ntext("Card", "%d row", "%d rows", 0), "%d rows");
}

}  // namespace

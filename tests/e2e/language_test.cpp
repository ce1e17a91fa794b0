// The game in the player's language over the real content: started as start-up starts it (the
// preferences read, then the movies loaded) with the locale asking for one language and the
// options' choice in tvr.cnf naming another, it shows the chosen one's texts on the main menu,
// every text of every movie is looked up under the context the template gives it, and the C++
// texts follow the same choice. The catalogs are the whole template in two made-up languages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "flow_world.h"
#include "kfx_lang.h"
#include "lang_fixture.h"
#include "tavro_files.h"
#include "tavro_stage.h"

namespace {

using namespace flow_world;
namespace fs = std::filesystem;

constexpr const char *CHOSEN = "xx";    // the options' choice
constexpr const char *LOCALE = "yy";    // what the locale asks for

fs::path catalogs;

// The texts of the running display-texts under root.
std::vector<std::string> shown_texts(kfx_node *root) {
    std::vector<kfx_node *> path;
    std::vector<std::vector<kfx_node *>> paths;
    running_paths(root, path, paths);
    std::vector<std::string> texts;
    for (const auto &p : paths)
        if (p.back()->kind == NODE_DISPLAY_TEXT && p.back()->text) texts.push_back(p.back()->text);
    return texts;
}

bool letters_enough(const char *text) {
    int letters = 0;
    for (const char *c = text; *c; c++) letters += std::isalpha(static_cast<unsigned char>(*c)) ? 1 : 0;
    return letters >= 2;
}

// Every display-text under node whose text is for translating, with its movie's name.
void texts_for_translating(const kfx_node *node, const char *movie, std::vector<std::string> &untranslated,
                           const std::string &mark) {
    if (!node || node->kind == NODE_REFERENCE) return;
    if (node->kind == NODE_DISPLAY_TEXT) {
        if (node->text && letters_enough(node->text) && std::string(node->text).rfind(mark, 0) != 0)
            untranslated.push_back(std::string(movie ? movie : "") + ": \"" + node->text + "\"");
        return;
    }
    if (node->kind == NODE_BOX) texts_for_translating(node->child, movie, untranslated, mark);
    if (!kfx_node_has_children(node)) return;
    const vec *children = kfx_node_children(node);
    for (uint32_t i = 0; i < children->count; i++)
        texts_for_translating(vec_at<kfx_node>(children, i), movie, untranslated, mark);
}

void choose_in_options(const char *language) {
    tavro_set_language(language);
    tavro_save_prefs();
}

class Language : public FlowWorld {
protected:
    static void SetUpTestSuite() {
        catalogs = fs::temp_directory_path() / ("language-catalogs-" + std::to_string(getpid()));
        fs::create_directories(catalogs);
        ASSERT_TRUE(lang_fixture::catalog_from_template(catalogs, CHOSEN));
        ASSERT_TRUE(lang_fixture::catalog_from_template(catalogs, LOCALE));
        setenv(LANG_CATALOG_ENV, catalogs.c_str(), 1);
        setenv("LANGUAGE", LOCALE, 1);
        // As the game starts: the preferences (with the options' choice) before the movies.
        choose_in_options(CHOSEN);
        tavro_set_language(nullptr);
        tavro_load_prefs();
        FlowWorld::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        FlowWorld::TearDownTestSuite();
        lang_init("en");
        setenv("LANGUAGE", "C", 1);
        unsetenv(LANG_CATALOG_ENV);
        std::error_code ignored;
        fs::remove_all(catalogs, ignored);
    }
    void SetUp() override {
        FlowWorld::SetUp();
        choose_in_options(CHOSEN);
    }
};

TEST_F(Language, TheOptionsChoiceWinsOverTheLocale) {
    tavro_set_language(nullptr);
    tavro_load_prefs();
    EXPECT_STREQ(tavro_language(), CHOSEN);
    EXPECT_STREQ(lang_current(), CHOSEN);
    EXPECT_EQ(pref_in_file("pref-language"), CHOSEN);
}

TEST_F(Language, TheMainMenuShowsTheChosenLanguage) {
    open_game_screen();
    ASSERT_TRUE(wait_for_panel("MainMenu"));
    std::vector<std::string> texts = shown_texts(tavro_side_panel);
    ASSERT_FALSE(texts.empty()) << "the side panel shows no text with the main menu";
    snap("main-menu");
    const std::string mark = std::string(CHOSEN) + ":";
    bool advice = false;
    for (const std::string &text : texts) {
        EXPECT_EQ(text.rfind(mark, 0), 0u) << "\"" << text << "\" is not in the chosen language";
        advice |= text == mark + "Twist a row or a column to line up three tiles of one colour.";
    }
    EXPECT_TRUE(advice) << "the main menu's line of advice is missing";
    // The game's own texts follow the same choice.
    EXPECT_EQ(std::string(_("The score service did not answer. Try again later.")),
              mark + "The score service did not answer. Try again later.");
}

// The options show the choice and step through System, English and the catalogs there are; OK
// keeps the last in tvr.cnf.
TEST_F(Language, TheOptionsStepThroughTheLanguages) {
    open_game_screen();
    ASSERT_TRUE(wait_for_panel("MainMenu"));
    click_button("options/mainmenu");
    ASSERT_TRUE(wait_for_panel("Options-Dialog"));
    // At rest (the OK button is live), so the clicks do not chase the dropping plate.
    fpoint ok{};
    ASSERT_TRUE(wait_until([&] { return button_centre("accept/options", &ok); }, 2000));
    auto shown = [] {
        kfx_node *label = tavro_shown_node(top_panel_instance(), "%Language-Name");
        return std::string(label && label->text ? label->text : "(no label)");
    };
    EXPECT_EQ(shown(), CHOSEN);
    const std::string mark = std::string(CHOSEN) + ":";
    for (const std::string &next : {std::string(LOCALE), mark + "System", std::string("English"), std::string(CHOSEN),
                                    std::string(LOCALE)}) {
        click_button("language/options");
        ASSERT_TRUE(wait_until([&] { return shown() == next; }, 1000)) << "shows \"" << shown() << "\", not " << next;
    }
    click_button("accept/options");
    ASSERT_TRUE(wait_until([] { return !panel_shows("Options-Dialog"); }, 2000));
    EXPECT_EQ(pref_in_file("pref-language"), LOCALE);
    // The movies stay in the language they were read in until the next start.
    EXPECT_STREQ(lang_current(), CHOSEN);
}

TEST_F(Language, EveryMovieTextIsLookedUpUnderItsContext) {
    std::vector<std::string> untranslated;
    for (uint32_t i = 0; i < movie_registry.count; i++) {
        const kfx_node *movie = vec_at<kfx_node>(&movie_registry, i);
        texts_for_translating(movie, movie ? movie->name : nullptr, untranslated, std::string(CHOSEN) + ":");
    }
    for (const std::string &text : untranslated) ADD_FAILURE() << "not translated: " << text;
}

}  // namespace

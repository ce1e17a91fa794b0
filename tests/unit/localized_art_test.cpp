// Pictures in the player's language: kfx-art draws a recipe's words from a language's catalog,
// only in the pictures that carry words, keeping them legible in their room (smaller, else on two
// lines where the layer allows, else the build stops), and the engine reads a picture's drawing
// in the player's language where the archive has one.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "kfx_assets.h"
#include "kfx_lang.h"
#include "kfx_node.h"
#include "kfx_str.h"
#include "kfx_surface.h"
#include "kfx_wad.h"
#include "lang_fixture.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string KFX_ART = KFX_BINARY_DIR "/tools/kfx-art/kfx-art";
const std::string KFX_WAD = KFX_BINARY_DIR "/tools/kfx-wad/kfx-wad";

void write_text(const fs::path &path, const std::string &text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Where a picture has ink: its rows and columns with any pixel more than faintly opaque.
struct ink {
    int width = 0, height = 0;
    std::vector<bool> rows, columns;

    int first_row() const { return int(std::find(rows.begin(), rows.end(), true) - rows.begin()); }
    int last_row() const { return int(rows.rend() - std::find(rows.rbegin(), rows.rend(), true)) - 1; }
    int first_column() const { return int(std::find(columns.begin(), columns.end(), true) - columns.begin()); }
    int last_column() const { return int(columns.rend() - std::find(columns.rbegin(), columns.rend(), true)) - 1; }
    int tall() const { return last_row() - first_row() + 1; }
    // Runs of inked rows: one for a line of words, two for two lines.
    int bands() const {
        int n = 0;
        for (size_t y = 0; y < rows.size(); ++y)
            if (rows[y] && (y == 0 || !rows[y - 1])) ++n;
        return n;
    }
};

ink ink_of(const fs::path &png) {
    ink result;
    SDL_Surface *loaded = IMG_Load(png.c_str());
    EXPECT_NE(loaded, nullptr) << png << ": " << IMG_GetError();
    if (!loaded) return result;
    SDL_Surface *s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(loaded);
    result.width = s->w;
    result.height = s->h;
    result.rows.assign(s->h, false);
    result.columns.assign(s->w, false);
    for (int y = 0; y < s->h; ++y) {
        const auto *row = reinterpret_cast<const Uint32 *>(static_cast<const char *>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w; ++x)
            if ((row[x] >> 24) > 40) result.rows[y] = result.columns[x] = true;
    }
    SDL_FreeSurface(s);
    return result;
}

// A recipe and a catalog in a scratch folder, drawn by the real kfx-art.
class LocalizedArt : public ::testing::Test {
protected:
    test_files::scratch_dir scratch{"kfx_localized_art"};

    test_files::tool_result art(const std::vector<std::string> &args) {
        return test_files::run_tool(KFX_ART, args, scratch.path());
    }
    // Draws recipe in English into out, or in language from catalog.
    void draw(const std::string &recipe, const std::string &out, const std::string &catalog = "",
              const std::string &language = "") {
        std::vector<std::string> args{recipe, "--out", out};
        if (!catalog.empty()) args.insert(args.end(), {"--catalog", catalog, "--language", language});
        test_files::tool_result r = art(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

// A catalog as translators write it: a header, strings continued over lines, escapes, a fuzzy
// entry, an entry in another recipe's context and one left untranslated.
const char *SIGNS_CATALOG = R"(# German.
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Language: de\n"

#. The button that leaves the game.
#: content/art/signs.art:2
msgctxt "art|signs"
msgid "Quit"
msgstr "Be"
"enden"

msgctxt "art|signs"
msgid "Menu"
msgstr "Men\303\274"

#, fuzzy
msgctxt "art|signs"
msgid "Play"
msgstr "Spielen"

msgctxt "art|other"
msgid "Help"
msgstr "Hilfe"

msgctxt "art|signs"
msgid "Back"
msgstr ""
)";

const char *SIGNS = R"(image img/signs/quit.png width=160 height=40
layer text string=Quit x=80 y=28 align=center font_size=20 fill=#2a1746
image img/signs/menu.png width=160 height=40
layer text string=Menu x=80 y=28 align=center font_size=20 fill=#2a1746
image img/signs/play.png width=160 height=40
layer text string=Play x=80 y=28 align=center font_size=20 fill=#2a1746
image img/signs/help.png width=160 height=40
layer text string=Help x=80 y=28 align=center font_size=20 fill=#2a1746
image img/signs/back.png width=160 height=40
layer text string="Back" x=80 y=28 align=center font_size=20 fill=#2a1746
image img/signs/plate.png width=40 height=40
layer rect x=0 y=0 width=40 height=40 fill=#5b4fa6
image img/signs/seven.png width=40 height=40
layer text string=7 x=20 y=28 align=center font_size=20 fill=#2a1746
image img/signs/close.png width=40 height=40
layer text string=x x=20 y=28 align=center font_size=20 fill=#2a1746
)";

// The same pictures with the German written into the recipe: what the catalog must give.
const char *SIGNS_IN_GERMAN = R"(image img/signs/quit.png width=160 height=40
layer text string=Beenden x=80 y=28 align=center font_size=20 fill=#2a1746
image img/signs/menu.png width=160 height=40
layer text string=Menü x=80 y=28 align=center font_size=20 fill=#2a1746
)";

TEST_F(LocalizedArt, CatalogWordsAreDrawnOnlyInPicturesWithWordsAndTheRestKeepTheEnglish) {
    write_text("art/signs.art", SIGNS);
    write_text("art/german.art", SIGNS_IN_GERMAN);
    write_text("de.po", SIGNS_CATALOG);
    draw("art/signs.art", "en");
    draw("art/german.art", "written");
    draw("art/signs.art", "de", "de.po", "de");

    // Pictures without words (a number, a single letter) are the same in every language and are not
    // drawn again.
    std::set<std::string> drawn;
    for (const auto &e : fs::recursive_directory_iterator("de"))
        if (e.is_regular_file()) drawn.insert(fs::relative(e.path(), "de").generic_string());
    EXPECT_EQ(drawn, (std::set<std::string>{"img/signs/quit.png", "img/signs/menu.png", "img/signs/play.png",
                                            "img/signs/help.png", "img/signs/back.png"}));

    // Translated words, joined over lines and with escapes, in UTF-8.
    for (const char *name : {"img/signs/quit.png", "img/signs/menu.png"})
        EXPECT_EQ(test_files::read_file(fs::path("de") / name), test_files::read_file(fs::path("written") / name))
            << name;
    // Fuzzy, another recipe's and empty translations are not used.
    for (const char *name : {"img/signs/play.png", "img/signs/help.png", "img/signs/back.png"})
        EXPECT_EQ(test_files::read_file(fs::path("de") / name), test_files::read_file(fs::path("en") / name)) << name;

    // --list --words names the pictures a language draws.
    test_files::tool_result listed = art({"art/signs.art", "--list", "--words"});
    EXPECT_EQ(listed.out,
              "img/signs/quit.png\nimg/signs/menu.png\nimg/signs/play.png\nimg/signs/help.png\nimg/signs/back.png\n");
}

TEST_F(LocalizedArt, LongerWordsShrinkToALegibleSizeThenWrapWhereAllowedElseStopTheBuild) {
    // One line of 20 px words in a 200 px picture, and the same in a layer that may take two lines.
    write_text("art/sign.art", R"(image img/sign.png width=200 height=80
layer text string=Sign x=100 y=46 align=center font_size=20 fill=#2a1746
image img/reference.png width=600 height=80
layer text string=Wortwortwortwortwort x=300 y=46 align=center font_size=20 fill=#2a1746
)");
    write_text("art/para.art", R"(image img/para.png width=200 height=80
layer text string=Para x=100 y=46 align=center font_size=20 fill=#2a1746 lines=2 line_height=26
)");
    draw("art/sign.art", "en");
    const int full_height = ink_of("en/img/reference.png").tall();

    struct fit_case {
        const char *words;
        int one_line_percent;  // the most the one-line layer's letters may be of their full height; 0: no fit
        int bands;             // lines of the two-line layer
    };
    const fit_case cases[] = {
        {"Wort", 100, 1},                       // fits as it is
        {"Wortwortwortwortwort", 95, 1},        // a little too wide: smaller
        {"Wortwortwort wortwortwort", 0, 2},    // far too wide: two lines, or no fit
        {"Wortwortwortwortwortwortwort", 0, 0}  // one word far too wide: no fit even on two lines
    };
    for (const fit_case &c : cases) {
        SCOPED_TRACE(c.words);
        fs::remove_all("de");
        write_text("de.po", std::string("msgctxt \"art|sign\"\nmsgid \"Sign\"\nmsgstr \"") + c.words +
                                "\"\n\nmsgctxt \"art|para\"\nmsgid \"Para\"\nmsgstr \"" + c.words + "\"\n");
        test_files::tool_result sign = art({"art/sign.art", "--out", "de", "--catalog", "de.po", "--language", "de"});
        test_files::tool_result para = art({"art/para.art", "--out", "de", "--catalog", "de.po", "--language", "de"});
        if (c.one_line_percent == 0) {
            // The build stops, naming the language, the recipe and the words.
            EXPECT_EQ(sign.status, 1);
            EXPECT_NE(
                sign.err.find("art/sign.art:2: de words of art|sign do not fit: \"" + std::string(c.words) + "\""),
                std::string::npos)
                << sign.err;
        } else {
            ASSERT_EQ(sign.status, 0) << sign.err;
            ink one = ink_of("de/img/sign.png");
            EXPECT_EQ(one.bands(), 1);
            EXPECT_GT(one.first_column(), 0);
            EXPECT_LT(one.last_column(), one.width - 1);
            EXPECT_LE(one.tall() * 100, full_height * c.one_line_percent + 100);
            EXPECT_GE(one.tall() * 100, full_height * 70 - 100);  // never below 70 %
        }
        if (c.bands == 0) {
            EXPECT_EQ(para.status, 1);
            EXPECT_NE(para.err.find("de words of art|para do not fit: \"" + std::string(c.words) +
                                    "\" is wider than its 200 px on 2 lines"),
                      std::string::npos)
                << para.err;
            continue;
        }
        ASSERT_EQ(para.status, 0) << para.err;
        ink two = ink_of("de/img/para.png");
        EXPECT_EQ(two.bands(), c.bands);
        EXPECT_GT(two.first_column(), 0);
        EXPECT_LT(two.last_column(), two.width - 1);
        EXPECT_GT(two.first_row(), 0);
        EXPECT_LT(two.last_row(), two.height - 1);
    }
}

TEST_F(LocalizedArt, AWrappedBlockGrowsAroundItsLineOrDownFromItsTop) {
    const char *recipe = R"(image img/middle.png width=200 height=120
layer text string=Wort x=100 y=60 align=center font_size=20 fill=#2a1746 lines=3 line_height=26
image img/top.png width=200 height=120
layer text string=Wort x=100 y=30 align=center font_size=20 fill=#2a1746 lines=3 line_height=26 valign=top
)";
    write_text("art/block.art", recipe);
    write_text("de.po", "msgctxt \"art|block\"\nmsgid \"Wort\"\nmsgstr \"Wortwortwort wortwortwort wortwortwort\"\n");
    draw("art/block.art", "en");
    draw("art/block.art", "de", "de.po", "de");
    ink middle_en = ink_of("en/img/middle.png"), middle_de = ink_of("de/img/middle.png");
    ink top_en = ink_of("en/img/top.png"), top_de = ink_of("de/img/top.png");
    EXPECT_EQ(middle_de.bands(), 3);
    EXPECT_NEAR(middle_de.first_row() + middle_de.last_row(), middle_en.first_row() + middle_en.last_row(), 3);
    EXPECT_EQ(top_de.bands(), 3);
    EXPECT_EQ(top_de.first_row(), top_en.first_row());
}

TEST_F(LocalizedArt, AParagraphWrapsBeforeItShrinks) {
    // The English takes two lines of the 200 px; a translation that one smaller line could hold
    // is still wrapped at the full size, as the English is.
    write_text("art/para.art", R"(image img/para.png width=200 height=80
layer text string="Wortwortwort wortwortwort" x=100 y=46 align=center font_size=20 fill=#2a1746 lines=2 line_height=26
)");
    write_text("de.po",
               "msgctxt \"art|para\"\nmsgid \"Wortwortwort wortwortwort\"\nmsgstr \"Wortwortwort wortwort\"\n");
    draw("art/para.art", "en");
    draw("art/para.art", "de", "de.po", "de");
    ink english = ink_of("en/img/para.png"), german = ink_of("de/img/para.png");
    EXPECT_EQ(english.bands(), 2);
    EXPECT_EQ(german.bands(), 2);
    EXPECT_EQ(german.first_row(), english.first_row());
    EXPECT_EQ(german.last_row(), english.last_row());
}

TEST_F(LocalizedArt, WordsStayOnTheirPlateOrInTheirGivenWidth) {
    // The words sit on a 100 px plate in a 300 px picture; a layer's width= bounds them alike.
    write_text("art/plate.art", R"(image img/plate.png width=300 height=60
layer rect x=100 y=10 width=100 height=40 fill=#5b4fa6
layer text string=Go x=150 y=38 align=center font_size=24 fill=#fff4dc
image img/given.png width=300 height=60
layer text string=Go x=20 y=38 font_size=24 fill=#2a1746 width=90
)");
    write_text("de.po", "msgctxt \"art|plate\"\nmsgid \"Go\"\nmsgstr \"Loslegen\"\n");
    draw("art/plate.art", "de", "de.po", "de");
    ink plate = ink_of("de/img/plate.png");
    EXPECT_GE(plate.first_column(), 100);  // the plate's own ink spans 100..199
    EXPECT_LE(plate.last_column(), 199);
    ink given = ink_of("de/img/given.png");
    EXPECT_GE(given.first_column(), 20);
    EXPECT_LE(given.last_column(), 20 + 90);
}

TEST_F(LocalizedArt, BadCatalogsNameTheirFileAndLine) {
    write_text("art/signs.art", SIGNS);
    const std::pair<const char *, const char *> cases[] = {
        {"msgid \"Quit\"\nmsgstr \"Be\\qenden\"\n", "bad.po:2: unknown escape \\q"},
        {"msgid \"Quit\"\nmsgstr \"Beenden\n", "bad.po:2: unclosed string"},
        {"msgid \"Quit\"\nmsgtext \"Beenden\"\n", "bad.po:2: unknown keyword 'msgtext'"},
        {"\"Beenden\"\n", "bad.po:1: a string continues nothing"},
        {"msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n",
         "bad.po:1: the catalog must be in UTF-8"},
    };
    for (const auto &[po, message] : cases) {
        SCOPED_TRACE(po);
        write_text("bad.po", po);
        test_files::tool_result r = art({"art/signs.art", "--out", "de", "--catalog", "bad.po", "--language", "de"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists("de"));
}

// An archive packed with a picture and its drawing in a fixture language: the engine reads the
// language's drawing while that language is the player's, and the English one otherwise.
TEST(LocalizedPictures, TheEngineReadsThePlayersLanguagesDrawingWhereTheArchiveHasOne) {
    test_files::scratch_dir scratch("kfx_localized_pictures");
    lang_fixture::language_env env;
    write_text("art/signs.art", SIGNS);
    write_text("xx.po", SIGNS_CATALOG);
    for (std::vector<std::string> args :
         {std::vector<std::string>{"art/signs.art", "--out", "root"},
          {"art/signs.art", "--out", "root/img/l10n/xx", "--catalog", "xx.po", "--language", "xx"}}) {
        test_files::tool_result r = test_files::run_tool(KFX_ART, args, scratch.path());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::vector<std::string> pack{"pack", "data.wad", "--root", "root"};
    for (const auto &e : fs::recursive_directory_iterator("root"))
        if (e.is_regular_file()) pack.push_back(e.path().string());
    test_files::tool_result packed = test_files::run_tool(KFX_WAD, pack, scratch.path());
    ASSERT_EQ(packed.status, 0) << packed.err;
    ASSERT_EQ(
        lang_fixture::compile_catalog("locale", "xx", lang_fixture::po_header("xx", "nplurals=2; plural=(n != 1);"))
            .status,
        0);
    env.clear(scratch.path() / "locale");

    wad_archive *wad = wad_open("data.wad");
    ASSERT_NE(wad, nullptr);
    surface_set_display_format(SDL_PIXELFORMAT_RGB888);
    auto entry_name = [&](const char *name) {
        wad_entry *entry = surface_entry(wad, name);
        return std::string(entry ? entry->name : "(none)");
    };
    auto bytes = [](const kfx_surface *s) {
        std::string out;
        for (int y = 0; y < s->surface->h; ++y)
            out.append(static_cast<const char *>(s->surface->pixels) + y * s->surface->pitch, s->surface->w * 4);
        return out;
    };
    auto pixels = [&](const char *name) {
        kfx_surface *s = ADD_SURFACE(name, 0, 1, 1);
        surface_load(s, wad);
        std::string out = bytes(s);
        surface_registry_clear();
        return out;
    };

    lang_init("en");
    const std::string english = pixels("img/signs/quit.png");
    EXPECT_EQ(entry_name("img/signs/quit.png"), "img/signs/quit.png");

    ASSERT_STREQ(lang_init("xx"), "xx");
    EXPECT_EQ(entry_name("img/signs/quit.png"), "img/l10n/xx/img/signs/quit.png");
    EXPECT_EQ(entry_name("img/signs/seven.png"), "img/signs/seven.png");  // drawn once for all
    EXPECT_EQ(entry_name("img/signs/none.png"), "(none)");
    const std::string translated = pixels("img/signs/quit.png");
    EXPECT_NE(translated, english);

    // A language the archive has no drawings for reads the English ones.
    ASSERT_EQ(
        lang_fixture::compile_catalog("locale", "yy", lang_fixture::po_header("yy", "nplurals=2; plural=(n != 1);"))
            .status,
        0);
    ASSERT_STREQ(lang_init("yy"), "yy");
    EXPECT_EQ(pixels("img/signs/quit.png"), english);
    lang_init("xx");
    EXPECT_EQ(pixels("img/signs/quit.png"), translated);

    // A movie's pictures, loaded by the asset walk, are read the same way.
    kfx_node *shown = kfx_node_new(NODE_DISPLAY);
    shown->file = str_dup("img/signs/quit.png");
    ASSERT_EQ(asset_load_walk(shown, wad), 1);
    EXPECT_EQ(bytes(shown->surface), translated);
    kfx_node_free_definition(shown);
    surface_registry_clear();

    // Switching languages while pictures are loaded: reloading them reads the new language's.
    lang_init("en");
    kfx_surface *kept = ADD_SURFACE("img/signs/quit.png", 0, 1, 1);
    surface_load(kept, wad);
    lang_init("xx");
    surface_reload_all(wad, nullptr, nullptr);
    EXPECT_EQ(bytes(kept), translated);
    surface_registry_clear();
    wad_close(wad);
}

}  // namespace

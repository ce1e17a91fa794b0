// The game started with LANGUAGE=de over the build's data.wad and compiled catalogs, played
// through the real main loop to the main menu, the options, the help page before a game and the
// game-over card: on each screen the text nodes show po/de.po's translations and no English text
// the catalog translates, and every picture with words is drawn from its German drawing
// (img/l10n/de/). The same program run again in English draws the same screens, and each German
// screen differs from the English one, only where a translated text or picture lies. The screens
// are saved as PNG in a scratch folder; with TAVRO_SCREENSHOT=<prefix> they are kept as
// <prefix>-<test>-<language>-<screen>.png for looking at.
//
// The English run is this test in a child process, told by TAVRO_SCREENS_LANGUAGE=en (the
// language it plays in, German without it) and TAVRO_SCREENS_DIR (where it leaves its screens).
#include <gtest/gtest.h>

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "flow_world.h"
#include "kfx_lang.h"
#include "kfx_mouse.h"
#include "kfx_surface.h"
#include "po_catalog.h"
#include "tavro_levels.h"
#include "tavro_stage.h"
#include "test_files.h"

namespace {

using namespace flow_world;
namespace fs = std::filesystem;

constexpr const char *LANGUAGE_ENV = "TAVRO_SCREENS_LANGUAGE";
constexpr const char *DIR_ENV = "TAVRO_SCREENS_DIR";
constexpr const char *GERMAN = "de";
constexpr const char *ENGLISH = "en";
// Room around a translated text or picture within which its pixels may change with the language.
constexpr int MARGIN = 2;

std::string language() {
    const char *chosen = std::getenv(LANGUAGE_ENV);
    return chosen && *chosen ? chosen : GERMAN;
}

// A screen: what must show on it, as English texts (context, text) and pictures by name.
struct screen_wanted {
    const char *name;
    std::vector<po_catalog::key> texts;
    std::vector<const char *> pictures;
};

// What a screen showed: its drawn texts, its pictures with words (drawn from the right language's
// drawing or not), and the rectangles these cover.
struct seen_screen {
    std::vector<std::string> texts;
    std::map<std::string, bool> pictures;   // name -> drawn from the language's own drawing
    std::vector<SDL_Rect> translated;
};

bool for_translating(const char *text) {
    int letters = 0;
    for (const char *c = text; *c; c++) letters += std::isalpha(static_cast<unsigned char>(*c)) ? 1 : 0;
    return letters >= 2;
}

// Every node drawn under node, with the path to it: the running nodes, and of a button the child
// its state shows.
void drawn_paths(kfx_node *node, std::vector<kfx_node *> &path, std::vector<std::vector<kfx_node *>> &out) {
    if (!node || path.size() > 64 || (node->flags & NF_FINISHED)) return;
    path.push_back(node);
    out.push_back(path);
    if (node->kind == NODE_REFERENCE) drawn_paths(node->target, path, out);
    if (node->kind == NODE_BOX) drawn_paths(node->child, path, out);
    const vec *children = kfx_node_children(node);
    if (node->kind == NODE_MOUSE_ACTION) {
        drawn_paths(mouse_current_child(node), path, out);
    } else if (children && node->kind == NODE_SEQUENCE) {
        if (node->current >= 0 && static_cast<uint32_t>(node->current) < children->count)
            drawn_paths(vec_at<kfx_node>(children, node->current), path, out);
    } else if (children && node->kind != NODE_DISPLAY_TEXT) {
        for (uint32_t i = 0; i < children->count; i++) drawn_paths(vec_at<kfx_node>(children, i), path, out);
    }
    path.pop_back();
}

// Every node drawn on screen, with its path: every layer's screen and panels, and the forks.
std::vector<std::vector<kfx_node *>> shown_paths() {
    std::vector<kfx_node *> roots;
    auto add = [&](const kfx_screen *s) {
        for (uint32_t i = 0; s && i < s->instances.count; i++) roots.push_back(vec_at<kfx_node>(&s->instances, i));
    };
    for (uint32_t l = 0; l < layer_stack.count; l++) {
        const kfx_layer *layer = vec_at<kfx_layer>(&layer_stack, l);
        add(layer->base);
        for (uint32_t p = 0; p < layer->panels.count; p++) add(vec_at<kfx_screen>(&layer->panels, p));
    }
    if (std::find(roots.begin(), roots.end(), tavro_side_panel) == roots.end()) roots.push_back(tavro_side_panel);
    for (uint32_t i = 0; i < fork_list.count; i++) roots.push_back(vec_at<kfx_node>(&fork_list, i));
    std::vector<std::vector<kfx_node *>> paths;
    for (kfx_node *root : roots) {
        std::vector<kfx_node *> path;
        drawn_paths(root, path, paths);
    }
    return paths;
}

// Where a running node is drawn on screen: a picture's own rectangle, a text's box.
SDL_Rect screen_rect(const std::vector<kfx_node *> &path) {
    placement_stack.count = 0;
    for (kfx_node *n : path) placement_push_node(n);
    const placement *at = placement_top();
    const kfx_node *node = path.back();
    float w = node->box_size.x, h = node->box_size.y;
    bool topleft = false;
    if (node->kind == NODE_DISPLAY) {
        w = static_cast<float>(node->surface->surface->w);
        h = static_cast<float>(node->surface->surface->h);
        topleft = node->topleft;
    }
    SDL_Rect r{static_cast<int>(at->x - (topleft ? 0 : w / 2)), static_cast<int>(at->y - (topleft ? 0 : h / 2)),
               static_cast<int>(w + 1), static_cast<int>(h + 1)};
    placement_stack.count = 0;
    return r;
}

// A picture's pixels as the engine prepares them from one archive entry.
SDL_Surface *prepared_from(const kfx_surface *record, const std::string &entry_name) {
    wad_entry *entry = wad_find(kfx_game.wad, entry_name.c_str());
    if (!entry || !wad_open_entry(kfx_game.wad, entry)) return nullptr;
    return surface_decode(record, wad_entry_stream(entry));
}

bool same_pixels(SDL_Surface *a, SDL_Surface *b) {
    if (!a || !b || a->w != b->w || a->h != b->h || a->format->format != b->format->format) return false;
    SDL_LockSurface(a);
    SDL_LockSurface(b);
    bool same = true;
    const int row = a->w * a->format->BytesPerPixel;
    for (int y = 0; y < a->h && same; y++)
        same = std::memcmp(static_cast<uint8_t *>(a->pixels) + y * a->pitch, static_cast<uint8_t *>(b->pixels) + y * b->pitch,
                           row) == 0;
    SDL_UnlockSurface(b);
    SDL_UnlockSurface(a);
    return same;
}

// What the screen shows now.
seen_screen look() {
    seen_screen seen;
    const std::string l10n = std::string(SURFACE_L10N_DIR) + GERMAN + "/";
    for (const auto &path : shown_paths()) {
        kfx_node *node = path.back();
        if (node->kind == NODE_DISPLAY_TEXT && node->text && for_translating(node->text)) {
            seen.texts.push_back(node->text);
            seen.translated.push_back(screen_rect(path));
        }
        if (node->kind != NODE_DISPLAY || !node->surface || !node->surface->surface) continue;
        const std::string name = node->surface->name;
        if (!wad_find(kfx_game.wad, (l10n + name).c_str())) continue;   // no words in it
        SDL_Surface *own = prepared_from(node->surface, language() == ENGLISH ? name : l10n + name);
        seen.pictures[name] = same_pixels(node->surface->surface, own);
        SDL_FreeSurface(own);
        seen.translated.push_back(screen_rect(path));
    }
    return seen;
}

fs::path shot(const fs::path &dir, const std::string &lang, const char *screen) {
    return dir / (lang + "-" + screen + ".png");
}

// Pixels that differ between two screens of the same size, outside the rectangles (and their
// margins), and inside them.
struct difference {
    int outside = 0, inside = 0;
    SDL_Rect first_outside{};
};
difference compare(SDL_Surface *a, SDL_Surface *b, const std::vector<SDL_Rect> &allowed) {
    difference d;
    SDL_Surface *x = SDL_ConvertSurfaceFormat(a, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_Surface *y = SDL_ConvertSurfaceFormat(b, SDL_PIXELFORMAT_RGBA32, 0);
    for (int py = 0; py < x->h && py < y->h; py++)
        for (int px = 0; px < x->w && px < y->w; px++) {
            uint32_t p, q;
            std::memcpy(&p, static_cast<uint8_t *>(x->pixels) + py * x->pitch + px * 4, 4);
            std::memcpy(&q, static_cast<uint8_t *>(y->pixels) + py * y->pitch + px * 4, 4);
            if (p == q) continue;
            bool in = false;
            for (const SDL_Rect &r : allowed)
                in |= px >= r.x - MARGIN && px < r.x + r.w + MARGIN && py >= r.y - MARGIN && py < r.y + r.h + MARGIN;
            if (in) {
                d.inside++;
            } else if (d.outside++ == 0) {
                d.first_outside = {px, py, 1, 1};
            }
        }
    SDL_FreeSurface(x);
    SDL_FreeSurface(y);
    return d;
}

class LocalizedScreens : public FlowWorld {
protected:
    static void SetUpTestSuite() {
        setenv(LANG_CATALOG_ENV, KFX_BINARY_DIR "/locale", 1);
        setenv("LANGUAGE", language() == ENGLISH ? "C" : language().c_str(), 1);
        // As the game starts: the preferences (the choice is "System") pick the language, then the
        // movies load in it.
        tavro_set_language(nullptr);
        tavro_load_prefs();
        FlowWorld::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        FlowWorld::TearDownTestSuite();
        lang_init(ENGLISH);
        setenv("LANGUAGE", "C", 1);
        unsetenv(LANG_CATALOG_ENV);
    }

    // The screen as it is now: saved as <dir>/<language>-<name>.png and looked at.
    seen_screen take(const fs::path &dir, const char *name) {
        passes(2);
        EXPECT_EQ(IMG_SavePNG(kfx_game.screen, shot(dir, language(), name).c_str()), 0) << SDL_GetError();
        snap((language() + "-" + name).c_str());
        return look();
    }

    // Holds what the screen showed to the catalog of the language played in.
    void check(const screen_wanted &screen, const seen_screen &seen, const std::map<po_catalog::key, std::string> &catalog) {
        SCOPED_TRACE(std::string(language()) + " " + screen.name);
        const bool english = language() == ENGLISH;
        for (const po_catalog::key &k : screen.texts) {
            auto found = catalog.find(k);
            ASSERT_TRUE(found != catalog.end()) << "po/de.po does not translate \"" << k.second << "\"";
            const std::string &expected = english ? k.second : found->second;
            const bool drawn = std::find(seen.texts.begin(), seen.texts.end(), expected) != seen.texts.end();
            EXPECT_TRUE(drawn) << "\"" << expected << "\" is not drawn; the texts drawn:" << joined(seen.texts);
        }
        // No text the catalog translates is drawn in the other language.
        std::set<std::string> wrong;
        for (const auto &[k, translation] : catalog)
            if (translation != k.second) wrong.insert(english ? translation : k.second);
        for (const auto &[k, translation] : catalog) wrong.erase(english ? k.second : translation);
        for (const std::string &text : seen.texts)
            EXPECT_EQ(wrong.count(text), 0u) << "\"" << text << "\" is drawn in the wrong language";
        for (const char *picture : screen.pictures)
            EXPECT_EQ(seen.pictures.count(picture), 1u) << picture << " is not drawn";
        for (const auto &[picture, own] : seen.pictures)
            EXPECT_TRUE(own) << picture << " is not drawn from its " << (english ? "English" : "German") << " drawing";
    }

    // Plays the four screens, saving each in dir, and checks them against the catalog.
    std::vector<seen_screen> play_screens(const fs::path &dir, const std::vector<screen_wanted> &wanted) {
        const std::map<po_catalog::key, std::string> catalog = po_catalog::translations(GERMAN);
        std::vector<seen_screen> seen;
        std::srand(11);
        open_game_screen();
        EXPECT_TRUE(wait_for_panel("MainMenu"));
        passes(60);
        seen.push_back(take(dir, wanted[0].name));

        click_button("options/mainmenu");
        EXPECT_TRUE(wait_for_panel("Options-Dialog"));
        fpoint ok{};
        EXPECT_TRUE(wait_until([&] { return button_centre("accept/options", &ok); }, 3000)) << "the options at rest";
        passes(20);
        seen.push_back(take(dir, wanted[1].name));

        click_button("accept/options");
        EXPECT_TRUE(wait_until([] { return !panel_shows("Options-Dialog"); }, 3000));
        passes(60);   // the main menu takes clicks again
        click_button("newgame/mainmenu");
        EXPECT_TRUE(wait_for_panel("HelpMain"));
        passes(60);
        seen.push_back(take(dir, wanted[2].name));

        click_button("helpcontinue/help");
        EXPECT_TRUE(wait_for_board());
        EXPECT_TRUE(settle()) << "the entry animation";
        // The deal runs dry (no twist makes a run), so the game is over.
        for (int x = 0; x < TAVRO_BOARD_SIZE; x++)
            for (int y = 0; y < TAVRO_BOARD_SIZE; y++) tavro_set_cell(x, y, (x + 2 * y) % TAVRO_COLOURS + 1, -1);
        tavro_settle();
        EXPECT_TRUE(wait_for_panel("Game-Over-Dialog"));
        passes(60);
        seen.push_back(take(dir, wanted[3].name));

        for (size_t i = 0; i < wanted.size(); i++) check(wanted[i], seen[i], catalog);
        return seen;
    }
};

const std::vector<screen_wanted> SCREENS = {
    {"main-menu",
     {{"Panel_Main|", "Twist a row or a column to line up three tiles of one colour."}},
     {"img/menus/btn-highscores.png", "img/menus/btn-options.png", "img/menus/btn-quit.png"}},
    {"options", {{"Menus-Options-Language|", "Language"}, {"language", "System"}}, {"img/menus/plate-options.png"}},
    {"help", {}, {"img/help/page-1.png"}},
    {"game-over", {}, {"img/gameover/card.png"}},
};

TEST_F(LocalizedScreens, TheMainMenuOptionsHelpAndGameOverShowTheCatalogsWords) {
    const char *given = std::getenv(DIR_ENV);
    test_files::scratch_dir scratch("localized_screens");
    const fs::path dir = given && *given ? fs::path(given) : scratch.path();
    std::vector<seen_screen> seen = play_screens(dir, SCREENS);
    if (language() == ENGLISH) return;   // the English run for the German one

    // The same screens in English, from this test run again in a child process.
    setenv(LANGUAGE_ENV, ENGLISH, 1);
    setenv(DIR_ENV, dir.c_str(), 1);
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    test_files::tool_result english = test_files::run_tool(fs::read_symlink("/proc/self/exe"), {filter}, dir);
    unsetenv(LANGUAGE_ENV);
    unsetenv(DIR_ENV);
    ASSERT_EQ(english.status, 0) << "the English run:\n" << english.out << english.err;

    for (size_t i = 0; i < SCREENS.size(); i++) {
        SCOPED_TRACE(SCREENS[i].name);
        SDL_Surface *de = IMG_Load(shot(dir, GERMAN, SCREENS[i].name).c_str());
        SDL_Surface *en = IMG_Load(shot(dir, ENGLISH, SCREENS[i].name).c_str());
        ASSERT_TRUE(de && en) << IMG_GetError();
        difference d = compare(de, en, seen[i].translated);
        EXPECT_GT(d.inside, 0) << "the German screen looks like the English one";
        EXPECT_EQ(d.outside, 0) << "the screens differ away from every translated text and picture, first at ("
                                << d.first_outside.x << ", " << d.first_outside.y << ")";
        SDL_FreeSurface(de);
        SDL_FreeSurface(en);
    }
}

}  // namespace

// The game's start-up over its real content: the build's data.wad loaded by the engine's own
// load_movies, the splash played through the real main loop with the second preload under it, and
// what the content promises beyond that: names once, endless or finite movies, opaque credit strips.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kfx_diag.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_layers.h"
#include "kfx_movie.h"
#include "kfx_sched.h"
#include "kfx_node.h"
#include "kfx_reports.h"
#include "kfx_snd.h"
#include "kfx_splash_screen.h"
#include "kfx_surface.h"
#include "kfx_tick.h"
#include "kfx_wad.h"

namespace {

constexpr uint32_t STEP_MS = 16;

// What the game's slots saw, with the virtual time of each call.
struct startup_calls {
    std::vector<std::string> names;
    uint32_t preload_at = 0;
    uint32_t finished_at = 0;
};
startup_calls seen;
kfx_game_methods game_node;

uint32_t now() { return kfx_game.real_clock.now; }

void on_preload_after_splash() {
    seen.names.push_back("preload_after_splash");
    seen.preload_at = now();
    kfx_preload_after_splash();
}
void on_after_preload() { seen.names.push_back("after_preload"); }
void on_splash_finished() {
    seen.names.push_back("splash_finished");
    seen.finished_at = now();
}

// Every node of a tree once, following references to their targets, box children, the font and
// cursor of text and the glyphs of a glyph set.
void walk(kfx_node *node, std::set<const kfx_node *> &visited, const std::function<void(kfx_node *)> &visit) {
    if (!node || !visited.insert(node).second) return;
    visit(node);
    if (node->kind == NODE_REFERENCE) walk(node->target, visited, visit);
    if (node->kind == NODE_BOX) walk(node->child, visited, visit);
    if (node->kind == NODE_DISPLAY_TEXT) {
        walk(node->font, visited, visit);
        walk(node->cursor, visited, visit);
    }
    if (const vec *children = kfx_node_children(node))
        for (uint32_t i = 0; i < children->count; i++) walk(vec_at<kfx_node>(children, i), visited, visit);
}

// The pictures, sounds and music a movie names, loaded or not.
struct asset_state {
    std::vector<std::string> loaded, missing;
};
asset_state assets_of(const char *movie) {
    asset_state state;
    std::set<const kfx_node *> visited;
    walk(kfx_methods->find_movie(movie), visited, [&](kfx_node *n) {
        switch (n->kind) {
        case NODE_DISPLAY:
            if (n->file) (n->surface && n->surface->surface ? state.loaded : state.missing).push_back(n->file);
            break;
        case NODE_SOUND: {
            snd_record *s = n->snd_name ? snd_get_by_id(n->snd_name, n->snd_index, n->snd_index_valid) : nullptr;
            (s && s->chunk ? state.loaded : state.missing).push_back(n->file ? n->file : "(sound)");
            break;
        }
        case NODE_MUSIC:
            if (n->file) {
                bool in = strtab_get(&mus_table, n->file, strtab_text_len(n->file)) != nullptr;
                (in ? state.loaded : state.missing).push_back(n->file);
            }
            break;
        default: break;
        }
    });
    return state;
}

std::string joined(const std::vector<std::string> &list) {
    std::string all;
    for (const std::string &s : list) all += (all.empty() ? "" : ", ") + s;
    return all;
}

// The real start-up once for the whole program: the engine's init opens the dummy window and
// audio device, and load_movies loads every script of the build's data.wad, resolves the
// references and preloads "%Preload-Before-Splash"; a failure there ends the program.
class ContentStartup : public testing::Test {
protected:
    static void SetUpTestSuite() {
        kfx_game_methods_reset();
        game_node = kfx_game_methods{};
        game_node.next = kfx_methods;
        game_node.preload_after_splash = on_preload_after_splash;
        game_node.after_preload = on_after_preload;
        game_node.splash_finished = on_splash_finished;
        kfx_methods = &game_node;
        kfx_game_methods_fill(&game_node);

        kfx_game = kfx_game_state{};
        kfx_game.full_screen = 0;
        kfx_tick_use_virtual(1000);
        kfx_game.wad = wad_open(KFX_BINARY_DIR "/data.wad");
        ASSERT_NE(kfx_game.wad, nullptr) << "the build makes data.wad in " KFX_BINARY_DIR;
        kfx_methods->init();
        ASSERT_TRUE(kfx_game.audio_open) << "the sounds are only loaded with the audio device open";
        kfx_methods->load_movies();
        kfx_clocks_set(kfx_ticks());
        layers_install();
    }
    static void TearDownTestSuite() {
        layers_reset();
        reports_clear();
        kfx_shutdown_close(0);
        kfx_tick_use_system();
        kfx_game_methods_reset();
    }

    // One pass of the real main loop STEP_MS after the last.
    static void pass() {
        kfx_tick_advance(STEP_MS);
        kfx_loop_pass();
    }
};

TEST_F(ContentStartup, EveryScriptLoadsWithoutDiagnostics) {
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < diag_list()->count; i++) {
        const diag_record *d = vec_at<diag_record>(diag_list(), i);
        texts.push_back(d->text ? d->text : "(no text)");
    }
    EXPECT_TRUE(texts.empty()) << joined(texts);

    vec *scripts = wad_match(kfx_game.wad, "mvs/.+\\.kmv$");
    ASSERT_NE(scripts, nullptr);
    EXPECT_GE(scripts->count, 10u) << "the fonts' scripts and the hand-written ones";
    vec_destroy(scripts);

    asset_state splash = assets_of("%Preload-Before-Splash");
    EXPECT_TRUE(splash.missing.empty()) << joined(splash.missing);
    EXPECT_GE(splash.loaded.size(), 20u) << "the splash's pictures and its sound";
}

// Names the program looks up must each be defined once (with duplicates the fast table and the
// registry search would disagree), and every name anywhere in the content likewise.
TEST_F(ContentStartup, EveryNameIsDefinedOnce) {
    std::map<std::string, int> defined;
    std::set<const kfx_node *> visited;
    for (uint32_t i = 0; i < movie_registry.count; i++)
        walk(vec_at<kfx_node>(&movie_registry, i), visited, [&](kfx_node *n) {
            if (n->kind != NODE_REFERENCE && n->name) defined[n->name]++;
        });
    std::vector<std::string> twice;
    for (const auto &[name, count] : defined)
        if (count > 1) twice.push_back(name);
    EXPECT_TRUE(twice.empty()) << joined(twice);

    const char *const required[] = {
        "REDADERIRAZO", "REDADERIRAZO-UNLOAD", "%Preload-Before-Splash", "%Preload-After-Splash",
        "Background", "Intro-Main", "Music-Intro", "TB0_1", "TB0_2", "TB0_3", "TB0_4", "TB0_5", "TB0_6",
        "TB0_7", "Tile-Blank", "Tile-Sheen", "Font-Big", "Font-Big-Cursor", "Font-Score",
        "Font-Score-Cursor", "Font-Gold", "Font-Gold-Cursor", "Font-UI", "Font-UI-Cursor", "Font-UI-Dark",
        "Font-UI-Dark-Cursor",
    };
    for (const char *name : required) {
        EXPECT_EQ(defined[name], 1) << name;
        EXPECT_NE(kfx_methods->find_movie(name), nullptr) << name;
    }
}

// Movies the game holds in a slot must never end (a finished node is no longer drawn); movies it
// waits for must end by themselves.
TEST_F(ContentStartup, MoviesEndOrLastAsTheGameNeeds) {
    struct expectation {
        const char *name;
        bool endless;
    };
    const expectation table[] = {
        {"Background", true}, {"TB0_1", true},     {"TB0_2", true},        {"TB0_3", true},
        {"TB0_4", true},      {"TB0_5", true},     {"TB0_6", true},        {"TB0_7", true},
        {"Tile-Blank", true}, {"Tile-Sheen", false}, {"Intro-Main", false}, {"REDADERIRAZO", false},
    };
    for (const expectation &e : table) {
        kfx_node *movie = kfx_methods->find_movie(e.name);
        ASSERT_NE(movie, nullptr) << e.name;
        EXPECT_EQ(node_is_endless(movie), e.endless) << e.name;
    }
    kfx_node *music = kfx_methods->find_movie("Music-Intro");
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->kind, NODE_MUSIC);
    ASSERT_NE(music->file, nullptr);
    EXPECT_NE(wad_find(kfx_game.wad, music->file), nullptr) << music->file;
}

// The engine's splash sequence in the real loop: the movie reports "begin-preload" while it still
// has a good while to run, the second preload loads everything the game names, and at its end the
// splash frees its own pictures and sound and nothing the game needs.
TEST_F(ContentStartup, SplashPreloadsTheGameUnderItAndFreesOnlyItsOwnAssets) {
    seen = startup_calls{};
    uint32_t start = now();
    kfx_methods->start_splash();
    kfx_loop_begin();
    while (seen.finished_at == 0 && now() - start < 15000) pass();

    ASSERT_EQ(seen.names, (std::vector<std::string>{"preload_after_splash", "after_preload", "splash_finished"}));
    EXPECT_FALSE(diag_any());
    uint32_t preload = seen.preload_at - start, end = seen.finished_at - start;
    EXPECT_LE(preload, 2000u) << "the second preload starts early";
    EXPECT_GE(end - preload, 1000u) << "and the splash goes on for a while after it";
    EXPECT_GE(end, 2500u);
    EXPECT_LE(end, 6000u) << "a studio splash lasts a few seconds";

    asset_state game = assets_of("%Preload-After-Splash");
    EXPECT_TRUE(game.missing.empty()) << "freed with the splash or never loaded: " << joined(game.missing);
    // One of each group: scenery, title scene, fonts, tiles, effects, music.
    for (const char *file : {"img/main/background.png", "img/intro/tavro.png", "img/font/ui/41.png",
                             "img/tiles/normal-7.png", "img/tiles/stone-1.png", "snd/closer.wav", "mus/game.ogg",
                             "mus/intro.ogg"})
        EXPECT_NE(std::find(game.loaded.begin(), game.loaded.end(), file), game.loaded.end()) << file;
    asset_state splash = assets_of("REDADERIRAZO-UNLOAD");
    EXPECT_TRUE(splash.loaded.empty()) << "kept after the splash: " << joined(splash.loaded);
    EXPECT_FALSE(splash.missing.empty());
}

// The credits card is shuffled by copying its three name strips (210 x 29 at x 37, y 86, 115 and
// 144) through a surface without alpha, from the variant the second preload made: unturned,
// unscaled and opaque where the strips are.
TEST_F(ContentStartup, CreditsCardFitsItsStripsAndIsOpaqueThere) {
    // The splash's test may not have run first; a second preload loads nothing new.
    kfx_preload_after_splash();
    kfx_surface *card = surface_find("img/main/credits.png", 0, 1, 1);
    ASSERT_NE(card, nullptr) << "the second preload names the credits card";
    ASSERT_NE(card->surface, nullptr);
    SDL_Surface *s = card->surface;
    ASSERT_GE(s->w, 247);
    ASSERT_GE(s->h, 173);
    ASSERT_EQ(s->format->BytesPerPixel, 4);
    ASSERT_EQ(SDL_LockSurface(s), 0);
    auto pixel = [s](int x, int y) {
        uint32_t p;
        std::memcpy(&p, static_cast<const uint8_t *>(s->pixels) + y * s->pitch + x * 4, 4);
        return p;
    };
    int transparent = 0;
    for (int y = 86; y < 86 + 3 * 29; y++)
        for (int x = 37; x < 37 + 210; x++) {
            uint8_t r, g, b, a;
            SDL_GetRGBA(pixel(x, y), s->format, &r, &g, &b, &a);
            if (a != 255) transparent++;
        }
    // Each strip's first and last rows are plain card, so no name runs over into the next strip and
    // no seam shows once they are shuffled.
    std::vector<int> seams;
    for (int y : {86, 114, 115, 143, 144, 172})
        for (int x = 37; x < 37 + 210; x++)
            if (pixel(x, y) != pixel(37, 86)) {
                seams.push_back(y);
                break;
            }
    SDL_UnlockSurface(s);
    EXPECT_EQ(transparent, 0);
    EXPECT_TRUE(seams.empty()) << "rows with more than plain card: " << seams.size();
}

// The title scene played on a screen of its own through the real loop, as the game's intro screen
// plays it: it draws for its whole length and reports "intro-done" as it ends.
std::vector<std::pair<uint32_t, std::string>> intro_reports;
kfx_node *intro;
void intro_update(kfx_frame_context *clock) {
    if (intro) return;
    intro = kfx_start_movie("Intro-Main");
    vec_push(&layer_top()->base->instances, intro);
    (void)clock;
}
void intro_draw(draw_target *) {}
void intro_event(const SDL_Event *) {}
int intro_report(vec *reports) {
    for (uint32_t i = 0; i < reports->count; i++) {
        const auto *r = static_cast<const report_record *>(vec_rec(reports, i, sizeof(report_record)));
        if (r->text) intro_reports.emplace_back(now(), r->text);
    }
    return static_cast<int>(reports->count);
}

TEST_F(ContentStartup, TitleSceneReportsIntroDoneAsItEnds) {
    intro_reports.clear();
    intro = nullptr;
    layer_push(layer_new(screen_new(intro_event, intro_update, intro_draw, intro_report)));
    kfx_loop_begin();
    uint32_t start = now(), drawn = kfx_loop_stats_get().frames_drawn;
    while (intro_reports.empty() && now() - start < 30000) pass();
    ASSERT_EQ(intro_reports.size(), 1u);
    EXPECT_EQ(intro_reports[0].second, "intro-done");
    uint32_t length = intro_reports[0].first - start;
    EXPECT_GE(length, 5000u) << "long enough to be seen";
    EXPECT_LE(length, 20000u) << "short enough not to keep a player from the game";
    EXPECT_TRUE(node_is_finished(intro));
    EXPECT_GE(kfx_loop_stats_get().frames_drawn - drawn, length / STEP_MS - 2) << "a frame drawn every pass";
    layer_pop();
}

}  // namespace

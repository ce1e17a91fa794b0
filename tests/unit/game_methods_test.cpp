// The method table's fill, the defaults it falls back on, the fast movie table, and starting,
// requiring and reaping movies by name.
#include <gtest/gtest.h>

#include "kfx_clone.h"
#include "kfx/kfx.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_movie.h"
#include "kfx_sched.h"
#include "kfx_node.h"
#include "kfx_splash_screen.h"
#include "kfx_wad.h"
#include "kfx_tick.h"
#include "kfx_video.h"

#include <SDL2/SDL.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace {
// A node the test builds in front of the defaults, as a game's install would.
kfx_game_methods test_node;
std::vector<std::string> calls;

// Logs the call, then forwards through next, which fill has linked to the node this one was pushed
// in front of, so the replaced default still runs after the override.
void test_before_init() {
    calls.push_back("game before_init");
    test_node.next->before_init();
}
// A fixed title lets a test tell which node's window_title the head ended up with.
const char *test_title() { return "Test Title"; }
void test_set_paused(int p) {
    calls.push_back("game set_paused " + std::to_string(p));
    test_node.next->set_paused(p);
}

// Each test starts from the default method list, fresh game and display state, an empty call log
// and an all-null test_node, so no override or link from an earlier test carries over; TearDown
// also empties the fast movie table.
struct MethodTable : testing::Test {
    void SetUp() override {
        kfx_game_methods_reset();
        kfx_game = kfx_game_state{};
        kfx_display = kfx_display_state{};
        calls.clear();
        // Zeroing makes every slot null, which is what fill treats as a slot to take from further
        // down the list.
        std::memset(&test_node, 0, sizeof test_node);
    }
    void TearDown() override {
        kfx_game_methods_reset();
        movie_fast_table_clear();
    }
    // Prepends the node, making it the new head of kfx_methods; nodes must be pushed before
    // kfx_game_methods_fill runs.
    void push(kfx_game_methods *node) {
        node->next = kfx_methods;
        kfx_methods = node;
    }
};
}

// With no slot set, fill copies every default into the head node itself, so kfx_methods still
// points at test_node afterwards.
TEST_F(MethodTable, EmptyGameNodeGetsEveryDefault) {
    push(&test_node);
    kfx_game_methods_fill(kfx_methods);
    ASSERT_EQ(kfx_methods, &test_node);
// KFX_METHOD_SLOTS expands this once per slot, and the streamed slot name says which slot failed.
#define EXPECT_DEFAULT(slot) EXPECT_EQ(test_node.slot, kfx_default_methods.slot) << #slot;
    KFX_METHOD_SLOTS(EXPECT_DEFAULT)
#undef EXPECT_DEFAULT
    EXPECT_STREQ(kfx_methods->window_title(), "Ombrel Games - Untitled");
    EXPECT_STREQ(kfx_methods->game_name(), "Untitled");
    EXPECT_STREQ(kfx_methods->game_version(), "1.0");
    EXPECT_STREQ(kfx_methods->page_prefix(), "unknown");
    EXPECT_EQ(kfx_methods->start_splash, kfx_start_splash);
}

// The head takes window_title from itself and game_name from middle, the first non-null slot
// walking from the head; middle is read but never filled, so its empty slots stay null.
TEST_F(MethodTable, FirstNodeFromTheHeadWinsAndOnlyTheHeadChanges) {
    // Static so the list can keep pointing at it for the whole test; the memset clears whatever an
    // earlier run left in it.
    static kfx_game_methods middle;
    std::memset(&middle, 0, sizeof middle);
    // Captureless lambdas convert to plain function pointers, so they fit the slots directly.
    middle.window_title = [] { return "middle"; };
    middle.game_name = [] { return "middle name"; };
    push(&middle);
    test_node.window_title = test_title;
    push(&test_node);
    kfx_game_methods_fill(kfx_methods);

    EXPECT_STREQ(kfx_methods->window_title(), "Test Title");
    EXPECT_STREQ(kfx_methods->game_name(), "middle name");
    EXPECT_STREQ(kfx_methods->game_version(), "1.0");
    EXPECT_EQ(middle.game_version, nullptr);
    EXPECT_EQ(middle.run, nullptr);
}

// set_paused(1) logs and then reaches the default through next, which is what sets
// kfx_game.paused; the log shows both overrides ran, in call order.
TEST_F(MethodTable, OverridesReachTheReplacedDefaultThroughNext) {
    test_node.set_paused = test_set_paused;
    test_node.before_init = test_before_init;
    push(&test_node);
    kfx_game_methods_fill(kfx_methods);
    kfx_methods->set_paused(1);
    EXPECT_EQ(kfx_game.paused, 1);
    kfx_methods->before_init();
    EXPECT_EQ(calls, (std::vector<std::string>{"game set_paused 1", "game before_init"}));
}

// With no game node, the default node itself is returned and kfx_methods keeps the default run.
TEST_F(MethodTable, InheritWithoutAGameKeepsTheDefaultNode) {
    EXPECT_EQ(kfx_game_methods_inherit(nullptr), &kfx_default_methods);
    EXPECT_EQ(kfx_methods->run, kfx_run);
}

// The address is the redirector plus x=game, t=name, v=version, os=win and b=prefix-key; a key
// already starting with the prefix and a dash is not prefixed again, so "tavro-home" and "home"
// both give b=tavro-home.
TEST_F(MethodTable, WebPageAddressCarriesTheGameAndPage) {
    test_node.game_name = [] { return "Tavro"; };
    test_node.game_version = [] { return "1.07"; };
    test_node.page_prefix = [] { return "tavro"; };
    test_node.redirector_url = [] { return "http://r.test/auto.cgi"; };
    push(&test_node);
    kfx_game_methods_fill(kfx_methods);
    const char *expected = "http://r.test/auto.cgi?x=game&t=Tavro&v=1.07&os=win&b=tavro-home";
    for (const char *key : {"tavro-home", "home"}) {
        char *a = kfx_web_page_address(key);
        EXPECT_STREQ(a, expected) << key;
        // The address is allocated for the caller, who frees it with mem_free.
        mem_free(a);
    }
    // Changed after fill, the head's slot is still read by the next call; "&" becomes %26 and
    // spaces %20, in the name and in the page key alike.
    test_node.game_name = [] { return "A&B Games"; };
    char *a = kfx_web_page_address("high scores");
    EXPECT_STREQ(a, "http://r.test/auto.cgi?x=game&t=A%26B%20Games&v=1.07&os=win&b=tavro-high%20scores");
    mem_free(a);
}

// KFX_REDIRECTOR_URL, when set, replaces the built-in address; it is unset again so later tests
// see the default.
TEST_F(MethodTable, RedirectorAddressIsASetting) {
    unsetenv("KFX_REDIRECTOR_URL");
    EXPECT_STREQ(kfx_redirector_url(), KFX_DEFAULT_REDIRECTOR_URL);
    EXPECT_NE(std::strstr(KFX_DEFAULT_REDIRECTOR_URL, "/auto.cgi"), nullptr);
    setenv("KFX_REDIRECTOR_URL", "http://other.test/auto.cgi", 1);
    EXPECT_STREQ(kfx_redirector_url(), "http://other.test/auto.cgi");
    unsetenv("KFX_REDIRECTOR_URL");
}

namespace {
// Reads the whole file as text; a file that cannot be opened yields an empty string.
std::string read_file(const std::filesystem::path &p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}

// open_web_page runs before_exit, drops full screen while keeping the 800-wide mode, and passes
// the address built from the default names to the desktop opener.
TEST_F(MethodTable, OpeningAPageSavesTheGameLeavesFullScreenAndHandsTheAddressOn) {
    // The desktop's opener is replaced by a script that writes down the address it was given.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("opener-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The script writes to a temporary file and then renames it, so the polling loop below never
    // reads a half-written address.
    std::ofstream(dir / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                                       "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened.txt\"\n";
    std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
    // PATH is saved, with a fallback when it is unset, so it can be restored once the page is
    // opened.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // Putting the scratch directory first makes the fake xdg-open the one found.
    setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);

    test_node.before_exit = [] { calls.push_back("before_exit"); };
    test_node.redirector_url = [] { return "http://r.test/auto.cgi"; };
    push(&test_node);
    kfx_game_methods_fill(kfx_methods);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    // The virtual tick is switched back to the system tick with kfx_tick_use_system at the end.
    kfx_tick_use_virtual(50000);
    kfx_clocks_set(50000);
    // Set before the mode is opened so the window starts full screen, which the next lines assert.
    kfx_game.full_screen = 1;
    video_set_mode(800, 600, 0, nullptr);
    ASSERT_TRUE(SDL_GetWindowFlags(kfx_game.window) & SDL_WINDOW_FULLSCREEN);
    kfx_methods->open_web_page("home");
    // before_exit ran exactly once and nothing else was logged.
    EXPECT_EQ(calls, std::vector<std::string>{"before_exit"});
    EXPECT_EQ(kfx_game.full_screen, 0);
    EXPECT_FALSE(SDL_GetWindowFlags(kfx_game.window) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(kfx_game.screen->w, 800);
    video_close();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    kfx_tick_use_system();
    // PATH can be restored here because the opener has already been launched.
    setenv("PATH", old_path.c_str(), 1);

    // The opener runs detached from the game: give it a moment.
    for (int i = 0; i < 500 && !std::filesystem::exists(dir / "opened.txt"); i++) SDL_Delay(10);
    // Only redirector_url and before_exit were overridden, so the defaults supply Untitled, 1.0
    // and the unknown prefix.
    EXPECT_EQ(read_file(dir / "opened.txt"), "http://r.test/auto.cgi?x=game&t=Untitled&v=1.0&os=win&b=unknown-home");
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------------------------

namespace {
// Makes a node of the given kind with a duplicated name, or no name for null.
kfx_node *named(int kind, const char *name) {
    kfx_node *n = kfx_node_new(kind);
    n->name = name ? str_dup(name) : nullptr;
    return n;
}

// Only nodes passed through add go into the registry and are freed in TearDown; children attached
// under them are not listed there.
struct Movies : MethodTable {
    vec registry{};
    void SetUp() override {
        MethodTable::SetUp();
        vec_init(&registry);
    }
    void TearDown() override {
        for (uint32_t i = 0; i < registry.count; i++) kfx_node_free_definition(vec_at<kfx_node>(&registry, i));
        vec_release(&registry);
        MethodTable::TearDown();
    }
    kfx_node *add(kfx_node *n) {
        vec_push(&registry, n);
        return n;
    }
};
}

// Filling walks nested definitions too, so Splash-Logo is found inside Splash, but reference nodes
// are skipped; only names of 2 to 29 bytes become keys, so "A" and the 30-byte name are absent.
TEST_F(Movies, FastTableHoldsEveryNamedDefinitionOfUsableLength) {
    kfx_node *seq = add(named(NODE_SEQUENCE, "Splash"));
    kfx_node *inner = named(NODE_DISPLAY, "Splash-Logo");
    kfx_node_add_child(seq, inner);
    kfx_node_add_child(seq, named(NODE_REFERENCE, "Elsewhere"));
    kfx_node *one = add(named(NODE_DELAY, "A"));
    std::string long_name(30, 'L');
    kfx_node *longest = add(named(NODE_DELAY, long_name.c_str()));
    kfx_node *limit = add(named(NODE_DELAY, std::string(29, 'M').c_str()));
    movie_fast_table_fill(&registry);

    // key is set true on a hit and false on a miss.
    bool key;
    EXPECT_EQ(movie_fast_table_get("Splash", &key), seq);
    EXPECT_EQ(movie_fast_table_get("Splash-Logo", &key), inner);
    EXPECT_TRUE(key);
    EXPECT_EQ(movie_fast_table_get(std::string(29, 'M').c_str(), &key), limit);
    // References are not definitions; names of one or of 30 and more bytes are never keys.
    EXPECT_EQ(movie_fast_table_get("Elsewhere", &key), nullptr);
    EXPECT_FALSE(key);
    EXPECT_EQ(movie_fast_table_get("A", &key), nullptr);
    EXPECT_FALSE(key);
    EXPECT_EQ(movie_fast_table_get(long_name.c_str(), &key), nullptr);
    EXPECT_FALSE(key);
    (void)one;
    (void)longest;

    // kfx_find_movie answers from the same table, and a null name finds nothing.
    EXPECT_EQ(kfx_find_movie("Splash-Logo"), inner);
    EXPECT_EQ(kfx_find_movie(nullptr), nullptr);
}

TEST_F(Movies, LaterDefinitionOfANameInTheWalkWins) {
    // The walk takes nodes from the end of its list: the first top-level tree is stored last.
    kfx_node *first = add(named(NODE_DELAY, "Twice"));
    add(named(NODE_DELAY, "Twice"));
    movie_fast_table_fill(&registry);
    bool key;
    EXPECT_EQ(movie_fast_table_get("Twice", &key), first);
}

// NF_ACTION_CLOCK selects the game clock; without it, and for a null node, the real clock is used.
TEST_F(Movies, ClockForFollowsTheActionClockFlag) {
    kfx_node *n = named(NODE_DELAY, "d");
    EXPECT_EQ(kfx_clock_for(n), &kfx_game.real_clock);
    n->flags |= NF_ACTION_CLOCK;
    EXPECT_EQ(kfx_clock_for(n), &kfx_game.game_clock);
    EXPECT_EQ(kfx_clock_for(nullptr), &kfx_game.real_clock);
    kfx_node_free_definition(n);
}

namespace {
std::vector<std::string> runtime_calls;
}

// Starting makes a separate instance (NF_INSTANCE, same name, not the definition) whose t_start is
// its own clock's now: 5000 on the game clock for Effect, 100 on the real clock for Blink.
TEST_F(Movies, StartMovieStartsAndUpdatesAnInstanceOnItsOwnClock) {
    kfx_node *action = add(named(NODE_DELAY, "Effect"));
    action->flags |= NF_ACTION_CLOCK;
    action->duration = 100;
    add(named(NODE_DELAY, "Blink"));
    movie_fast_table_fill(&registry);
    // The two clocks get different nows so each t_start shows which clock was read.
    kfx_game.real_clock.now = 100;
    kfx_game.game_clock.now = 5000;

    kfx_node *inst = kfx_start_movie("Effect");
    ASSERT_NE(inst, nullptr);
    EXPECT_NE(inst, action);
    EXPECT_TRUE(inst->flags & NF_INSTANCE);
    EXPECT_STREQ(inst->name, "Effect");
    EXPECT_EQ(inst->motion.t_start, 5000u);
    EXPECT_FALSE(node_is_finished(inst));

    kfx_node *blink = kfx_start_movie("Blink");
    EXPECT_EQ(blink->motion.t_start, 100u);
    EXPECT_EQ(kfx_clock_for(blink), &kfx_game.real_clock);
    kfx_node_release(inst);
    kfx_node_release(blink);
}

// EXPECT_EXIT runs each call in a child process, so both the missing name and a null name must end
// it with status 1 and the message.
TEST_F(Movies, RequireMovieFailuresAreFatal) {
    movie_fast_table_fill(&registry);
    EXPECT_EXIT(kfx_require_movie("Nowhere"), testing::ExitedWithCode(1), "Error: Failed to find movie \"Nowhere\"\\.");
    EXPECT_EXIT(kfx_require_movie(nullptr), testing::ExitedWithCode(1), "Error: Failed to find movie");
}

// The keep area is the 800x600 screen grown by 200 and 150 on each side; an instance goes when its
// unit square misses it or touches it only, or when finished; one whose t_start equals now is kept
// wherever it is.
TEST_F(Movies, ReapDropsFinishedAndOffScreenInstancesOnce) {
    kfx_game.real_clock.now = 1000;
    // Builds a 100 ms delay at the given position and start time, with extra flags.
    auto inst = [](float x, float y, uint32_t t_start, uint32_t flags = 0) {
        kfx_node *n = kfx_new_delay(100);
        n->motion.pos = {x, y};
        n->motion.t_start = t_start;
        n->flags |= flags;
        return n;
    };
    // Keep area: -200..1000 by -150..750 (strict overlap with a square of half-side 1).
    kfx_node *on_screen = inst(400, 300, 500);
    kfx_node *margin = inst(-190, 740, 500);
    kfx_node *gone_left = inst(-202, 300, 500);
    kfx_node *edge = inst(1001, 300, 500);            // touches the edge only: gone
    kfx_node *finished = inst(400, 300, 500, NF_FINISHED);
    kfx_node *not_started = inst(5000, 5000, 1000);   // starts at the clock's now: kept
    vec list;
    vec_init(&list);
    // The null entry is removed too but not counted, so 7 entries become 3 while the return is 3
    // (gone_left, edge, finished).
    for (kfx_node *n : {on_screen, gone_left, (kfx_node *)nullptr, margin, edge, finished, not_started})
        vec_push(&list, n);
    EXPECT_EQ(kfx_reap_instances(&list), 3u);   // gone_left, edge and finished, released
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(vec_get(&list, 0), on_screen);
    EXPECT_EQ(vec_get(&list, 1), margin);
    EXPECT_EQ(vec_get(&list, 2), not_started);
    // A second pass over the survivors reaps nothing, so nothing is dropped twice.
    EXPECT_EQ(kfx_reap_instances(&list), 0u);
    kfx_release_all(&list);
    vec_release(&list);
}

// ---------------------------------------------------------------------------------------------
// Loading every movie of the archive at start-up, and the second preload.

namespace {
// Sets the top bit of every byte, the form in which these tests store scripts in the archive.
std::string masked(const std::string &text) {
    std::string out = text;
    for (char &c : out) c = static_cast<char>(c | 0x80);
    return out;
}

// Writes a temporary archive and opens it as kfx_game.wad; TearDown frees the loaded definitions,
// closes the archive, clears diagnostics and deletes the file.
struct StartUpMovies : MethodTable {
    std::string path;
    void SetUp() override {
        MethodTable::SetUp();
        diag_clear();
        path = (std::filesystem::temp_directory_path() / ("movies-" + std::to_string(getpid()) + ".wad")).string();
    }
    void TearDown() override {
        for (uint32_t i = 0; i < movie_registry.count; i++) kfx_node_free_definition(vec_at<kfx_node>(&movie_registry, i));
        vec_release(&movie_registry);
        wad_close(kfx_game.wad);
        kfx_game.wad = nullptr;
        diag_clear();
        std::filesystem::remove(path);
        MethodTable::TearDown();
    }
    // Each pair is an entry name and its bytes; the write and the reopen are both asserted.
    void archive(std::initializer_list<std::pair<const char *, std::string>> entries) {
        std::vector<wad_source> sources;
        for (auto &e : entries) sources.push_back({e.first, e.second.data(), uint32_t(e.second.size())});
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(wad_write(f, sources.data(), sources.size()));
        std::fclose(f);
        kfx_game.wad = wad_open(path.c_str());
        ASSERT_NE(kfx_game.wad, nullptr);
    }
};

// BEFORE holds the splash preload and the Splash-Art it refers to; AFTER holds the second preload
// and its target.
const char *const BEFORE = "parallel %Preload-Before-Splash { $Splash-Art }\nsequence Splash-Art { delay { -dur 10 } }\n";
const char *const AFTER = "parallel %Preload-After-Splash { $Later }\ndelay Later { -dur 5 }\n";
}

// Both scripts under mvs/ are loaded in archive order, giving four top-level definitions, and
// readme.kmv.txt is not; loading resolves the $Splash-Art reference to the Splash-Art definition.
TEST_F(StartUpMovies, EveryScriptIsLoadedIndexedAndResolved) {
    archive({{"mvs/a.kmv", masked(BEFORE)}, {"readme.kmv.txt", "not a movie"}, {"mvs/b.kmv", masked(AFTER)}});
    kfx_load_movies();
    ASSERT_EQ(movie_registry.count, 4u);
    EXPECT_STREQ(vec_at<kfx_node>(&movie_registry, 0)->name, "%Preload-Before-Splash");
    EXPECT_STREQ(vec_at<kfx_node>(&movie_registry, 3)->name, "Later");
    kfx_node *art = kfx_find_movie("Splash-Art");
    ASSERT_NE(art, nullptr);
    kfx_node *before = kfx_find_movie("%Preload-Before-Splash");
    EXPECT_EQ(vec_at<kfx_node>(kfx_node_children(before), 0)->target, art);
    kfx_preload_after_splash();
    EXPECT_FALSE(diag_any());
}

// The first EXPECT_EXIT ran the load in a child, so the parent's registry is still empty here and
// the after-splash movie is missing though b.kmv holds it.
TEST_F(StartUpMovies, MissingPiecesAreFatal) {
    archive({{"mvs/b.kmv", masked(AFTER)}});
    EXPECT_EXIT(kfx_load_movies(), testing::ExitedWithCode(1),
                "Error: splash movie \"%Preload-Before-Splash\" not found\\.");
    EXPECT_EXIT(kfx_preload_after_splash(), testing::ExitedWithCode(1),
                "Error: preload movie \"%Preload-After-Splash\" not found\\.");
}

// An entry named mvs.kmv gives no definitions, so loading stops at the missing splash movie.
TEST_F(StartUpMovies, AnArchiveWithoutScriptsEndsAtTheSplashMovie) {
    archive({{"mvs.kmv", "x"}});
    EXPECT_EXIT(kfx_load_movies(), testing::ExitedWithCode(1), "splash movie \"%Preload-Before-Splash\" not found\\.");
}

// A reference to a name no script defines ends loading with status 1.
TEST_F(StartUpMovies, UnresolvedReferenceIsFatal) {
    archive({{"mvs/a.kmv", masked(std::string(BEFORE) + "sequence Dangling { $Nobody }\n")}});
    EXPECT_EXIT(kfx_load_movies(), testing::ExitedWithCode(1), "Error: could not resolve references");
}

// The broken script is skipped with a diagnostic and the other four definitions still load; the
// second preload then fails its sanity check because a diagnostic was recorded.
TEST_F(StartUpMovies, ParseErrorsFailTheSanityCheckAfterTheSecondPreload) {
    archive({{"mvs/a.kmv", masked(BEFORE)}, {"mvs/b.kmv", masked(AFTER)}, {"mvs/c.kmv", masked("sequence { -bogus 1 }")}});
    kfx_load_movies();   // the broken script is skipped
    EXPECT_EQ(movie_registry.count, 4u);
    EXPECT_TRUE(diag_any());
    EXPECT_EXIT(kfx_preload_after_splash(), testing::ExitedWithCode(1), "Error: Failed sanity check");
}

// Every text the player reads in a movie's text node fits that node in English and in every
// language of po/LINGUAS, with the build's data.wad and its compiled catalogs: the movie texts as
// a script's loading translates them, and the texts the game puts into a node (the device
// prompts, the move tips for the mouse, the keys and the pad with each way to twist in place of
// XXX, the options' language names, the online failure's sentences). Each is laid out by the engine's own text layout in a copy of its
// node. A line too long for its node is drawn past the box (nothing clips it), so each line must
// keep within the node's width, the lines of a node that wraps within its height, and no word
// may be longer than a wrapped line (the layout would split it mid-word).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "content_world.h"
#include "kfx_clone.h"
#include "kfx_lang.h"
#include "kfx_movie_lang.h"
#include "kfx_text.h"
#include "lang_fixture.h"
#include "po_catalog.h"
#include "tavro_language.h"

namespace {

using namespace content_world;

// A text the catalog translates, in the node it is drawn in; XXX marks where the game puts the
// way to drag.
struct node_text {
    kfx_node *node;
    std::string context, english;
};

// The longest reason the score service gives when it refuses a login (the failure dialog quotes it).
constexpr const char *LONGEST_REFUSAL = "bad location: 1-16 letters, digits, spaces, - or .";
// The status the failure dialog quotes when the service gives no reason.
constexpr const char *STATUS = "503";

// Texts the game's code puts into a node of the movies.
struct code_text {
    const char *node, *context, *english;
};
const code_text CODE_TEXTS[] = {
    {"%Intro-Prompt", "prompt", "Click to play"},
    {"%Intro-Prompt", "prompt", "Press any key to play"},
    {"%Intro-Prompt", "prompt", "Press any button to play"},
    {"%Pause-Prompt", "prompt", "Click to go on"},
    {"%Pause-Prompt", "prompt", "Press any key to go on"},
    {"%Pause-Prompt", "prompt", "Press any button to go on"},
    {"%zn_reason", nullptr, "The score service did not answer. Try again later."},
    {"%zn_reason", nullptr, "The score service did not let you in. Try again later."},
    {"%zn_reason", nullptr, "The score service refused (status %d). Try again later."},
    {"%zn_reason", nullptr, "The score service refused: %s."},
    {"%daily_status", nullptr, "The score service did not answer. Try again later."},
    {"%daily_status", nullptr, "The score service refused (status %d). Try again later."},
    {"%daily_status", nullptr, "The score service refused: %s."},
    {"%daily_status", nullptr, "The score service cannot be reached. Try again later, or play a practice deal: it is not ranked."},
    {"%daily_status", nullptr, "Asking the score service for today's deal..."},
    {"%daily_status", nullptr, "You are not logged in to the score service: a practice deal is not ranked."},
    {"%daily_status", nullptr, "Today's challenge needs a newer version of Tavro: update the game to take part."},
    {"%daily_status", nullptr, "The score service's answer made no sense. Try again later."},
    {"%daily_status", nullptr, "This game could not be recorded, so it cannot be sent."},
    {"%daily_status", nullptr, "Sending your game to the score service..."},
    {"%daily_status", nullptr, "Practice deal over: %d points. It is not ranked."},
    {"%daily_status", nullptr,
     "An earlier daily game is still waiting to be sent: it is kept, and sent when the service can take it."},
    {"%daily_status", nullptr, "Your game was replayed by the score service and ranked: %d points."},
    {"%daily_status", nullptr, "Your game had already reached the score service and is in the ranking."},
    {"%daily_status", nullptr, "The score service cannot take your game now: it is kept, and sent again at the next start."},
    {"%daily_status", nullptr, "Fetching the day's best game..."},
    {"%daily_status", nullptr, "The day's best game could not be played back."},
    {"%daily_status", nullptr, "You left the practice deal."},
    {"%daily_status", nullptr, "You left today's game: the attempt is spent and nothing was sent."},
    {"%daily_status", nullptr, "Sending your earlier daily game to the score service..."},
    {"%daily_best", nullptr, "Your best today: %d points, place %d"},
    {"%daily_best", nullptr, "Your best today: %d points"},
    {"%daily_best", nullptr, "No game of yours is ranked today yet."},
    {"%daily_attempts", nullptr, "Attempts left today: %d"},
    {"%daily_next", nullptr, "Next deal in %d:%02d:%02d"},
    {"Replay-Line", "replay", "Replay: P or Space pauses, F plays it 4x, Esc stops"},
    {"Replay-Line", "replay", "Replay at 4x: P or Space pauses, F plays it 1x, Esc stops"},
    {"Pad-Picker-Help", nullptr, "D-pad: letter   X: delete   A: OK   B: back"},
};
// The first level's move tips by the device the player used last, and the ways to twist the game
// puts where they say XXX: the mouse's tips are the tip movies' own texts (tips empty), the keys'
// and the pad's the game's, one for each tip movie's "%CHFM-Text-<n>".
struct move_tips {
    const char *tip_context;
    std::vector<const char *> tips;
    const char *way_context;
    std::vector<const char *> ways;
};
const move_tips MOUSE_TIPS = {nullptr, {}, "drag direction", {"upwards", "downwards", "to the right", "to the left"}};
const move_tips DEVICE_TIPS[] = {
    {"move tip, keys",
     {"Go to the shining tile, pick it up with Space and press XXX. Every tile in its line steps on one colour, and "
      "three alike in a row vanish!",
      "Here is another good one: go to the shining tile, pick it up with Space and press XXX to line up three of a "
      "kind.",
      "Pick up the shining tile with Space and press XXX. After this one, look for good twists on your own!"},
     "key direction",
     {"Up", "Down", "Right", "Left"}},
    {"move tip, pad",
     {"Go to the shining tile, pick it up and push XXX. Every tile in its line steps on one colour, and three alike "
      "in a row vanish!",
      "Here is another good one: go to the shining tile, pick it up and push XXX to line up three of a kind.",
      "Pick up the shining tile and push XXX. After this one, look for good twists on your own!"},
     "pad direction",
     {"up", "down", "right", "left"}},
};

bool for_translating(const char *text) {
    int letters = 0;
    for (const char *c = text; *c; c++) letters += std::isalpha(static_cast<unsigned char>(*c)) ? 1 : 0;
    return letters >= 2;   // as the template's extraction takes them
}

// Every display-text under node whose text is translated as its script loads, as the loading's
// walk finds them (references not followed).
void movie_texts(kfx_node *node, const char *movie, std::vector<node_text> &out) {
    if (!node || node->kind == NODE_REFERENCE) return;
    if (node->kind == NODE_DISPLAY_TEXT) {
        if (node->text && for_translating(node->text))
            out.push_back({node, movie_text_context(movie, node->name), node->text});
        return;
    }
    if (node->kind == NODE_BOX) movie_texts(node->child, movie, out);
    if (!kfx_node_has_children(node)) return;
    const vec *children = kfx_node_children(node);
    for (uint32_t i = 0; i < children->count; i++) movie_texts(vec_at<kfx_node>(children, i), movie, out);
}

std::string replaced(std::string text, const std::string &mark, const std::string &with) {
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), with);
    return text;
}

// What a copy of node shows with text, laid out as the engine lays it out to draw it: the widest
// line and the lines' count, by the glyphs' places (a glyph-set's letters all advance alike).
struct laid_out {
    float widest = 0;
    int lines = 0;
};
laid_out lay_out(kfx_node *node, const std::string &text) {
    kfx_node *copy = kfx_clone(node);
    copy->flags &= ~NF_MONAD;   // a copy of its own, released below, not the shared instance
    text_set(copy, text.c_str());
    text_layout(copy);   // also when the text was the node's own
    const kfx_node *set = text_glyph_set(copy);
    laid_out result;
    const vec *glyphs = &copy->children;
    for (uint32_t first = 0; first < glyphs->count;) {
        float y = vec_at<kfx_node>(glyphs, first)->motion.start_pos.y;
        float lo = vec_at<kfx_node>(glyphs, first)->motion.start_pos.x, hi = lo;
        uint32_t end = first;
        for (; end < glyphs->count && vec_at<kfx_node>(glyphs, end)->motion.start_pos.y == y; end++) {
            lo = std::min(lo, vec_at<kfx_node>(glyphs, end)->motion.start_pos.x);
            hi = std::max(hi, vec_at<kfx_node>(glyphs, end)->motion.start_pos.x);
        }
        result.widest = std::max(result.widest, hi - lo + set->glyph_width);
        result.lines++;
        first = end;
    }
    kfx_node_release(copy);
    return result;
}

// Why text does not fit node, or "" when it does.
std::string misfit(kfx_node *node, const std::string &text) {
    const kfx_node *set = text_glyph_set(node);
    if (!set) return "its node has no glyph-set";
    const float width = node->box_size.x, height = node->box_size.y;
    const float g = set->glyph_width, lh = set->line_height;
    std::ostringstream why;
    laid_out shown = lay_out(node, text);
    if (shown.lines == 0) return "nothing of it is drawn";
    if (shown.widest > width + 0.01f)
        why << " a line " << shown.widest << " px wide in a box " << width << " px wide;";
    if (shown.lines > 1 && shown.lines * lh > height + 0.01f)
        why << " " << shown.lines << " lines of " << lh << " px in a box " << height << " px high;";
    if (node->text_flags & TEXT_WRAP) {
        const int per_line = static_cast<int>(std::floor(width / g));
        std::istringstream words(text);
        for (std::string word; words >> word;)
            if (text_char_count(word.c_str(), static_cast<int32_t>(word.size())) > per_line)
                why << " the word \"" << word << "\" is split (" << per_line << " letters a line);";
    }
    return why.str();
}

// The node of the n-th move tip among the movies' texts.
kfx_node *tip_node(const std::vector<node_text> &texts, size_t n) {
    const std::string name = "%CHFM-Text-" + std::to_string(n);
    for (const node_text &t : texts)
        if (t.node->name && name == t.node->name) return t.node;
    return nullptr;
}

class TextFits : public ContentWorld {
protected:
    static void SetUpTestSuite() {
        // The movies as written; each language's texts are looked up below as the loading would.
        lang_init("en");
        ContentWorld::SetUpTestSuite();
    }
};

TEST_F(TextFits, EveryTextFitsItsNodeInEveryLanguage) {
    lang_fixture::language_env env;
    setenv(LANG_CATALOG_ENV, KFX_BINARY_DIR "/locale", 1);

    std::vector<node_text> texts;
    for (uint32_t i = 0; i < movie_registry.count; i++) {
        kfx_node *movie = vec_at<kfx_node>(&movie_registry, i);
        movie_texts(movie, movie ? movie->name : nullptr, texts);
    }
    ASSERT_GE(texts.size(), 30u) << "the movies' texts for translating";
    for (const code_text &t : CODE_TEXTS) {
        kfx_node *node = movie(t.node);
        ASSERT_TRUE(node && node->kind == NODE_DISPLAY_TEXT) << t.node;
        texts.push_back({node, t.context ? t.context : "", t.english});
    }

    std::vector<std::string> languages = po_catalog::languages();
    ASSERT_GE(languages.size(), 8u);
    languages.insert(languages.begin(), "en");
    int checked = 0;
    for (const std::string &language : languages) {
        ASSERT_EQ(lang_init(language.c_str()), language == "en" ? std::string() : language)
            << "no compiled catalog for " << language << " in " KFX_BINARY_DIR "/locale";
        std::set<std::string> failures;   // a movie may draw the same text in the same box twice
        auto check = [&](kfx_node *node, const std::string &context, const std::string &english,
                         const std::string &shown) {
            checked++;
            std::string why = misfit(node, shown);
            if (why.empty()) return;
            const kfx_node *set = text_glyph_set(node);
            std::ostringstream failure;
            failure << language << ": \"" << shown << "\" (\"" << english << "\", context \"" << context << "\", node "
                    << (node->name ? node->name : "(unnamed)") << ", " << (set && set->name ? set->name : "no glyph-set") << "):" << why;
            if (failures.insert(failure.str()).second) ADD_FAILURE() << failure.str();
        };
        for (const node_text &t : texts) {
            std::string shown = lang_text(t.context.empty() ? nullptr : t.context.c_str(), t.english.c_str());
            shown = replaced(replaced(shown, "%d", STATUS), "%s", LONGEST_REFUSAL);
            if (shown.find("XXX") == std::string::npos) {
                check(t.node, t.context, t.english, shown);
                continue;
            }
            for (const char *way : MOUSE_TIPS.ways)
                check(t.node, t.context, t.english, replaced(shown, "XXX", C_(MOUSE_TIPS.way_context, way)));
        }
        for (const move_tips &device : DEVICE_TIPS)
            for (size_t n = 0; n < device.tips.size(); n++) {
                kfx_node *node = tip_node(texts, n);
                ASSERT_NE(node, nullptr) << "no move tip node %CHFM-Text-" << n;
                const std::string shown = C_(device.tip_context, device.tips[n]);
                for (const char *way : device.ways)
                    check(node, device.tip_context, device.tips[n],
                          replaced(shown, "XXX", C_(device.way_context, way)));
            }
        // The options' language label names every choice, "System" in the language shown.
        kfx_node *label = movie("%Language-Name");
        ASSERT_NE(label, nullptr);
        std::vector<std::string> choices = {"system", "en"};
        choices.insert(choices.end(), languages.begin() + 1, languages.end());
        for (const std::string &choice : choices)
            check(label, "language", choice, tavro_language_name(choice.c_str()));
    }
    EXPECT_GE(checked, 9 * 50);
}

}  // namespace

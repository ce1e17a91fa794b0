// Tests of kfx-po, the template of the texts in movie scripts and art recipes: each text under its
// context, the notes from /** */ comments and "# TRANSLATORS:" lines, texts shown twice merged with
// both places, numbers, signs and single letters left out, quotes and backslashes written as the
// .pot's escapes (msgfmt reads the result), and a script the engine would reject refused.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test_files.h"

namespace {

using test_files::read_file;
using test_files::run_tool;
using test_files::scratch_dir;
using test_files::tool_result;

const std::string KFX_PO = KFX_BINARY_DIR "/tools/kfx-po/kfx-po";

constexpr const char *MOVIES = R"(// A menu with a title, a line the game fills and a sign.
parallel Menu {
  /** The menu's title: short. */
  display-text %title { -text "Play \"now\"" -rect (100, 20) $Font }
  sequence {
    display-text { -text "Go on" -rect (100, 20) $Font }
    display-text { -text "+0" -rect (100, 20) $Font }
    display-text { -text "T" -rect (100, 20) $Font }
  }
  display-text { -text "Go on" -rect (100, 20) $Font }
}
display-text %Score { -text "Back\\slash" -rect (100, 20) $Font }
)";

constexpr const char *RECIPE = R"(# The plate.
image img/plate.png width=10 height=10
# TRANSLATORS: the plate's title, 8 letters at most.
layer text string="New game" x=5 y=5 font_size=8 fill=#000000
layer text string=Quit x=5 y=5 font_size=8 fill=#000000
layer text string="X" x=5 y=5 font_size=8 fill=#000000
)";

// The entry of the template with that context and text: its comment and reference lines.
std::string entry(const std::string &pot, const std::string &context, const std::string &msgid) {
    std::string key = "msgctxt \"" + context + "\"\nmsgid \"" + msgid + "\"\n";
    size_t at = pot.find(key);
    if (at == std::string::npos) return "";
    size_t start = pot.rfind("\n\n", at);
    return pot.substr(start == std::string::npos ? 0 : start + 2, at - start);
}

TEST(KfxPo, WritesEveryTextUnderItsContextWithItsNotes) {
    scratch_dir dir("kfx_po");
    std::ofstream("menu.kmv") << MOVIES;
    std::ofstream("plate.art") << RECIPE;
    tool_result made = run_tool(KFX_PO, {"-o", "out.pot", "menu.kmv", "plate.art"}, dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    std::string pot = read_file(dir.path() / "out.pot");

    EXPECT_NE(entry(pot, "Menu|%title", "Play \\\"now\\\""), "") << pot;
    EXPECT_NE(entry(pot, "Menu|%title", "Play \\\"now\\\"").find("#. The menu's title: short.\n#: menu.kmv:4\n"),
              std::string::npos);
    // Shown twice in one movie without a name: one entry, both places.
    EXPECT_NE(entry(pot, "Menu|", "Go on").find("#: menu.kmv:6\n#: menu.kmv:10\n"), std::string::npos) << pot;
    EXPECT_NE(entry(pot, "%Score|%Score", "Back\\\\slash"), "") << pot;
    EXPECT_NE(entry(pot, "art|plate", "New game").find("#. the plate's title, 8 letters at most.\n#: plate.art:4\n"),
              std::string::npos)
        << pot;
    EXPECT_NE(entry(pot, "art|plate", "Quit").find("#: plate.art:5\n"), std::string::npos) << pot;
    EXPECT_EQ(entry(pot, "art|plate", "Quit").find("#."), std::string::npos) << "a note belongs to its line only";
    for (const char *left_out : {"\"+0\"", "\"T\"", "\"X\""}) EXPECT_EQ(pot.find(left_out), std::string::npos) << left_out;

    // The escapes are well formed: msgfmt reads the template.
    tool_result checked = run_tool("/usr/bin/msgfmt", {"-c", "-o", "/dev/null", "out.pot"}, dir.path());
    EXPECT_EQ(checked.status, 0) << checked.err;
}

TEST(KfxPo, RefusesAScriptTheEngineWouldReject) {
    scratch_dir dir("kfx_po");
    std::ofstream("bad.kmv") << "parallel Bad { display-text { -text \"Hi there\" -nonsense 1 $Font } }\n";
    tool_result made = run_tool(KFX_PO, {"-o", "out.pot", "bad.kmv"}, dir.path());
    EXPECT_EQ(made.status, 1);
    EXPECT_NE(made.err.find("bad.kmv does not load"), std::string::npos) << made.err;
}

}  // namespace

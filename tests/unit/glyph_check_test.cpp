// The build's glyph check: a catalog passes when every character of its messages has a glyph in
// the faces of the text nodes that show them, and fails naming the language, the message and the
// character otherwise; small fixture faces show how a message finds its faces.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using test_files::run_tool;
using test_files::scratch_dir;

const std::string CHECK = KFX_BINARY_DIR "/tools/kfx-glyph-check/kfx-glyph-check";

void write(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// Two faces: A has "a" and "b", B only "a". A dialog shows its title in A and its body in B.
const char *FIXTURE_MOVIES = R"(
glyph-set Face-A { -ascii-a display { -f a.png } -ascii-b display { -f b.png } }
glyph-set Face-B { -ascii-a display { -f a.png } }
parallel Dialog {
  display-text %title { -text "a" $Face-A }
  display-text %body { -text "a" $Face-B }
}
display-text Sign { -text "a" $Face-A }
)";

const char *HEADER = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

test_files::tool_result check(const std::string &po_name, const std::string &entries,
                              const std::vector<std::string> &scripts) {
    write(po_name, std::string(HEADER) + entries);
    std::vector<std::string> args = {"--catalogs", po_name, "--scripts"};
    args.insert(args.end(), scripts.begin(), scripts.end());
    return run_tool(CHECK, args, fs::current_path());
}

}  // namespace

TEST(GlyphCheck, FindsTheFacesOfEachMessageFromItsContext) {
    scratch_dir dir("glyph_check");
    write("fixture.kmv", FIXTURE_MOVIES);
    struct Case {
        const char *what;
        const char *entries;
        std::vector<std::string> missing;   // each "face: character" the check must name; none = passes
    } cases[] = {
        {"the node's own face has it", "msgctxt \"Dialog|%title\"\nmsgid \"a\"\nmsgstr \"b a\"\n", {}},
        {"the node's face lacks it", "msgctxt \"Dialog|%body\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         {"'b' (U+0062) is not in glyph-set Face-B"}},
        {"an unknown node checks every face of its movie", "msgctxt \"Dialog|%gone\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         {"is not in glyph-set Face-B"}},
        {"a message of the code checks every face", "msgid \"c\"\nmsgstr \"a\"\n",
         {"'c' (U+0063) is not in glyph-set Face-A", "'c' (U+0063) is not in glyph-set Face-B"}},
        {"a text node without a name checks every face of its movie",
         "msgctxt \"Dialog|\"\nmsgid \"a\"\nmsgstr \"b\"\n", {"'b' (U+0062) is not in glyph-set Face-B"}},
        {"a top-level text node", "msgctxt \"Sign|Sign\"\nmsgid \"a\"\nmsgstr \"b\"\n", {}},
        {"words in pictures need no glyphs", "msgctxt \"art|menus\"\nmsgid \"Quit\"\nmsgstr \"\xD0\x92\xD1\x8B\"\n", {}},
        {"a fuzzy translation is never drawn", "#, fuzzy\nmsgctxt \"Dialog|%body\"\nmsgid \"a\"\nmsgstr \"b\"\n", {}},
        {"spaces and line breaks need no glyph", "msgctxt \"Dialog|%body\"\nmsgid \"a\"\nmsgstr \"a a\\n\\ta\"\n", {}},
        {"every plural form is checked",
         "msgctxt \"Dialog|%body\"\nmsgid \"a\"\nmsgid_plural \"a\"\nmsgstr[0] \"a\"\nmsgstr[1] \"\"\n\"b\"\n",
         {"'b' (U+0062) is not in glyph-set Face-B"}},
        {"the English text too", "msgctxt \"Dialog|%body\"\nmsgid \"\xE2\x80\xA6\"\nmsgstr \"a\"\n",
         {"(U+2026) is not in glyph-set Face-B"}},
        {"a translation that is not UTF-8", "msgctxt \"Dialog|%title\"\nmsgid \"a\"\nmsgstr \"a\\305\"\n",
         {"is not UTF-8"}},
    };
    for (const Case &c : cases) {
        test_files::tool_result r = check("pl.po", c.entries, {"fixture.kmv"});
        EXPECT_EQ(r.status, c.missing.empty() ? 0 : 1) << c.what << ": " << r.err;
        for (const std::string &m : c.missing) {
            EXPECT_NE(r.err.find(m), std::string::npos) << c.what << ": " << r.err;
            // Each complaint names the catalog's line, its language and the message.
            EXPECT_NE(r.err.find("pl.po:"), std::string::npos) << c.what;
            EXPECT_NE(r.err.find(": pl: message \""), std::string::npos) << c.what << ": " << r.err;
        }
    }
}

TEST(GlyphCheck, RefusesBrokenCatalogsAndScriptsAndPassesNoCatalogs) {
    scratch_dir dir("glyph_check");
    write("fixture.kmv", FIXTURE_MOVIES);
    test_files::tool_result r = check("de.po", "msgid \"a\"\nmsgstr \"a\n", {"fixture.kmv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("de.po:6: unclosed string after msgstr"), std::string::npos) << r.err;

    write("broken.kmv", "display-text Sign { -text \"a\" $Nowhere }\n");
    r = run_tool(CHECK, {"--catalogs", "--scripts", "broken.kmv"}, fs::current_path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("unresolved reference $Nowhere"), std::string::npos) << r.err;

    // The build runs it over po/*.po, which may be none.
    r = run_tool(CHECK, {"--catalogs", "--scripts", "fixture.kmv"}, fs::current_path());
    EXPECT_EQ(r.status, 0) << r.err;
}

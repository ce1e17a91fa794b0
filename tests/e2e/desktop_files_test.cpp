// The desktop entry and the AppStream metainfo in each language: dist/translate.cmake, the step the
// build runs, merges a catalog of a made-up language "xx" (every text of po/tavro.pot, prefixed)
// into both, and the result holds the translated lines beside the English ones and still passes
// desktop-file-validate and appstreamcli; with no language listed both come out as their English
// templates, byte for byte; a listed language without its catalog fails and leaves no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using test_files::read_file;
using test_files::run_tool;
using test_files::scratch_dir;
using test_files::tool_result;

const fs::path DESKTOP_TEMPLATE = fs::path(KFX_SOURCE_DIR) / "dist/tavro.desktop.in";
// The metainfo as the build fills it in (version and date) before it is translated.
const fs::path METAINFO_TEMPLATE = fs::path(KFX_BINARY_DIR) / "dist/english/com.ombrelgames.Tavro.metainfo.xml";

void write(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

tool_result translate(const std::string &kind, const fs::path &tmpl, const fs::path &po_dir, const fs::path &out) {
    return run_tool(CMAKE_COMMAND_PATH, {"-DMSGFMT=/usr/bin/msgfmt", "-DKIND=" + kind, "-DTEMPLATE=" + tmpl.string(),
                                         "-DPO_DIR=" + po_dir.string(), "-DOUT=" + out.string(), "-P",
                                         KFX_SOURCE_DIR "/dist/translate.cmake"},
                    fs::current_path());
}

// A catalog of language xx that puts "XX " before every English text of the committed template.
void write_xx_catalog(const fs::path &po_dir) {
    fs::create_directories(po_dir);
    write(po_dir / "LINGUAS", "xx\n");
    const fs::path english = po_dir / "english.po";
    tool_result made = run_tool("/usr/bin/msgen", {"-o", english.string(), KFX_SOURCE_DIR "/po/tavro.pot"},
                                fs::current_path());
    ASSERT_EQ(made.status, 0) << made.err;
    made = run_tool("/usr/bin/msgfilter", {"--keep-header", "-i", english.string(), "-o", (po_dir / "xx.po").string(),
                                           "sed", "-e", "s/^/XX /"},
                    fs::current_path());
    ASSERT_EQ(made.status, 0) << made.err;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(DesktopFiles, ACatalogsLanguageIsMergedIntoTheEntryAndTheMetainfo) {
    scratch_dir dir("desktop_files");
    ASSERT_NO_FATAL_FAILURE(write_xx_catalog(dir.path() / "po"));

    tool_result entry = translate("desktop", DESKTOP_TEMPLATE, dir.path() / "po", dir.path() / "tavro.desktop.in");
    ASSERT_EQ(entry.status, 0) << entry.err;
    std::string desktop = read_file(dir.path() / "tavro.desktop.in");
    for (const char *line : {"\nName=Tavro\n", "\nName[xx]=XX Tavro\n", "\nGenericName[xx]=XX Puzzle Game\n",
                             "\nComment[xx]=XX Twist rows and columns of coloured tiles to line up three of a kind\n",
                             "\nKeywords[xx]=XX puzzle;tiles;match;twist;casual;\n", "\nExec=@TAVRO_EXEC@\n"})
        EXPECT_TRUE(has(desktop, line)) << line << "\n" << desktop;
    EXPECT_FALSE(has(desktop, "Categories[xx]")) << desktop;
    // Installed, the entry names the program; it is a valid entry in every language.
    std::string installed = desktop;
    installed.replace(installed.find("@TAVRO_EXEC@"), 12, "/usr/games/tavro");
    write(dir.path() / "tavro.desktop", installed);
    tool_result valid = run_tool("/usr/bin/desktop-file-validate", {(dir.path() / "tavro.desktop").string()}, dir.path());
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;

    const fs::path metainfo_path = dir.path() / "com.ombrelgames.Tavro.metainfo.xml";
    tool_result info = translate("metainfo", METAINFO_TEMPLATE, dir.path() / "po", metainfo_path);
    ASSERT_EQ(info.status, 0) << info.err;
    std::string metainfo = read_file(metainfo_path);
    for (const char *element : {"<name>Tavro</name>", "<name xml:lang=\"xx\">XX Tavro</name>",
                                "<summary xml:lang=\"xx\">XX Twist rows and columns",
                                "<p xml:lang=\"xx\">XX Tavro is a casual puzzle game",
                                "<p xml:lang=\"xx\">XX Runs of five", "<p xml:lang=\"xx\">XX Play with the mouse"})
        EXPECT_TRUE(has(metainfo, element)) << element << "\n" << metainfo;
    // The developer's name is a name, the same in every language.
    EXPECT_FALSE(has(metainfo, "XX Ombrel")) << metainfo;
    valid = run_tool("/usr/bin/appstreamcli", {"validate", "--no-net", metainfo_path.string()}, dir.path());
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
}

TEST(DesktopFiles, WithoutCatalogsBothAreTheirEnglishTemplates) {
    scratch_dir dir("desktop_files");
    fs::create_directories(dir.path() / "po");
    write(dir.path() / "po" / "LINGUAS", "# no language yet\n");
    struct { const char *kind; fs::path tmpl; } files[] = {{"desktop", DESKTOP_TEMPLATE}, {"metainfo", METAINFO_TEMPLATE}};
    for (const auto &f : files) {
        const fs::path out = dir.path() / (std::string(f.kind) + ".out");
        tool_result r = translate(f.kind, f.tmpl, dir.path() / "po", out);
        ASSERT_EQ(r.status, 0) << f.kind << ": " << r.err;
        EXPECT_EQ(read_file(out), read_file(f.tmpl)) << f.kind;
    }
}

TEST(DesktopFiles, AListedLanguageWithoutItsCatalogFailsAndLeavesNoFile) {
    scratch_dir dir("desktop_files");
    fs::create_directories(dir.path() / "po");
    write(dir.path() / "po" / "LINGUAS", "xx\n");
    const fs::path out = dir.path() / "tavro.desktop.in";
    tool_result r = translate("desktop", DESKTOP_TEMPLATE, dir.path() / "po", out);
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out.string() + ".part"));
}

}  // namespace

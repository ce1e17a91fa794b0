// The translators' files in po/: the committed template holds exactly the texts the game shows
// (made afresh by scripts/update-po from the movie scripts, the art recipes and the C++ sources,
// and compared both ways with msgcmp), every catalog compiles with msgfmt -c without a word of
// warning, and po/LINGUAS names exactly the catalogs there are.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using test_files::run_tool;
using test_files::scratch_dir;
using test_files::tool_result;

const fs::path PO_DIR = fs::path(KFX_SOURCE_DIR) / "po";

TEST(Catalogs, TheTemplateHoldsEveryShownTextAndNoOther) {
    scratch_dir dir("catalogs");
    const fs::path fresh = dir.path() / "fresh.pot", committed = PO_DIR / "tavro.pot";
    setenv("KFX_PO", KFX_BINARY_DIR "/tools/kfx-po/kfx-po", 1);
    tool_result made = run_tool("/bin/bash", {KFX_SOURCE_DIR "/scripts/update-po", "--template", fresh.string()},
                                dir.path());
    unsetenv("KFX_PO");
    ASSERT_EQ(made.status, 0) << made.err;
    // Each way round: every text of the first must be in the second.
    tool_result missing = run_tool("/usr/bin/msgcmp", {"--use-untranslated", committed.string(), fresh.string()},
                                   dir.path());
    EXPECT_EQ(missing.status, 0) << "texts the game shows are missing from po/tavro.pot (run scripts/update-po):\n"
                                 << missing.err;
    tool_result stale = run_tool("/usr/bin/msgcmp", {"--use-untranslated", fresh.string(), committed.string()},
                                 dir.path());
    EXPECT_EQ(stale.status, 0) << "po/tavro.pot holds texts the game no longer shows (run scripts/update-po):\n"
                               << stale.err;
}

std::set<std::string> linguas() {
    std::set<std::string> languages;
    std::ifstream in(PO_DIR / "LINGUAS");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        for (std::string w; words >> w;) languages.insert(w);
    }
    return languages;
}

TEST(Catalogs, EveryCatalogCompilesCleanAndIsListed) {
    scratch_dir dir("catalogs");
    std::set<std::string> listed = linguas(), found;
    for (const auto &entry : fs::directory_iterator(PO_DIR)) {
        if (entry.path().extension() != ".po") continue;
        std::string language = entry.path().stem().string();
        found.insert(language);
        SCOPED_TRACE(language);
        tool_result compiled =
            run_tool("/usr/bin/msgfmt", {"-c", "-o", (dir.path() / "out.mo").string(), entry.path().string()}, dir.path());
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        EXPECT_EQ(compiled.err, "") << "msgfmt -c has something to say about po/" << language << ".po";
    }
    EXPECT_EQ(found, listed) << "po/LINGUAS and the catalogs in po/ differ";
}

}  // namespace

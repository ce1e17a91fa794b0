// Message catalogs for tests: a small .po written and compiled with msgfmt -c into
// <folder>/<language>/LC_MESSAGES/tavro.mo, and the language environment saved and put back
// around a test, so each test chooses its own locale.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kfx_lang.h"
#include "test_files.h"

namespace lang_fixture {

namespace fs = std::filesystem;

constexpr const char *MSGFMT = "/usr/bin/msgfmt";

// A catalog's header; plural_forms is its Plural-Forms rule.
inline std::string po_header(const std::string &language, const std::string &plural_forms) {
    return "msgid \"\"\nmsgstr \"\"\n"
           "\"Project-Id-Version: tavro\\n\"\n"
           "\"Language: " + language + "\\n\"\n"
           "\"MIME-Version: 1.0\\n\"\n"
           "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
           "\"Content-Transfer-Encoding: 8bit\\n\"\n"
           "\"Plural-Forms: " + plural_forms + "\\n\"\n\n";
}

// Compiles po_text (a whole .po) into folder/<language>/LC_MESSAGES/tavro.mo; msgfmt's report is
// returned when it fails or warns.
inline test_files::tool_result compile_catalog(const fs::path &folder, const std::string &language,
                                               const std::string &po_text) {
    fs::path messages = folder / language / "LC_MESSAGES";
    fs::create_directories(messages);
    fs::path po = folder / (language + ".po");
    std::ofstream(po) << po_text;
    fs::path mo = messages / (std::string(LANG_DOMAIN) + ".mo");
    return test_files::run_tool(MSGFMT, {"-c", "-o", mo.string(), po.string()}, folder);
}

// A catalog of every text of the game's template (po/tavro.pot) in a made-up language, each
// translation the English text with "<language>:" in front, compiled into
// folder/<language>/LC_MESSAGES/tavro.mo; whatever shows a text without the mark did not look it
// up. False (with msgen's, msgfilter's or msgfmt's report as a test failure) when it fails.
inline bool catalog_from_template(const fs::path &folder, const std::string &language) {
    fs::path english = folder / (language + "-en.po"), po = folder / (language + ".po");
    fs::path messages = folder / language / "LC_MESSAGES";
    fs::create_directories(messages);
    const std::string pot = std::string(KFX_SOURCE_DIR) + "/po/tavro.pot";
    const std::vector<std::pair<std::string, std::vector<std::string>>> steps = {
        {"/usr/bin/msgen", {"-o", english.string(), pot}},
        {"/usr/bin/msgfilter", {"--keep-header", "-i", english.string(), "-o", po.string(), "sed", "-e",
                                "s/^/" + language + ":/"}},
        {MSGFMT, {"-o", (messages / (std::string(LANG_DOMAIN) + ".mo")).string(), po.string()}},
    };
    for (const auto &[program, args] : steps) {
        test_files::tool_result done = test_files::run_tool(program, args, folder);
        EXPECT_EQ(done.status, 0) << program << ": " << done.err;
        if (done.status != 0) return false;
    }
    return true;
}

// The variables the language is read from: saved when made, put back (and English chosen again)
// when gone.
class language_env {
public:
    static constexpr const char *NAMES[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", LANG_CATALOG_ENV};

    language_env() {
        for (const char *name : NAMES) {
            const char *value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~language_env() {
        lang_init("en");
        for (const auto &[name, value] : saved_) {
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
    }
    language_env(const language_env &) = delete;
    language_env &operator=(const language_env &) = delete;

    // Clears every language variable; the catalogs are looked for in folder.
    void clear(const fs::path &folder) {
        for (const char *name : NAMES) unsetenv(name);
        setenv(LANG_CATALOG_ENV, folder.c_str(), 1);
    }

private:
    std::vector<std::pair<const char *, std::optional<std::string>>> saved_;
};

}  // namespace lang_fixture

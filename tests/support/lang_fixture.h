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
    return test_files::run_tool(MSGFMT, {"-c", "-o", (messages / (std::string(LANG_DOMAIN) + ".mo")).string(), po.string()},
                                folder);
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

// The translators' catalogs as written in po/: the languages po/LINGUAS names, and one catalog's
// translations read from its .po file (context, English text -> translation), so a test can hold
// what the game shows against what a translator wrote without going through gettext.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace po_catalog {

inline const std::string PO_DIR = std::string(KFX_SOURCE_DIR) + "/po";

// The language codes of po/LINGUAS in their order.
inline std::vector<std::string> languages() {
    std::vector<std::string> codes;
    std::ifstream in(PO_DIR + "/LINGUAS");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        for (std::string w; words >> w;) codes.push_back(w);
    }
    return codes;
}

// A message: its context ("" for none) and its English text.
using key = std::pair<std::string, std::string>;

// The text of one quoted .po string starting at line[at] (the opening quote), its escapes undone.
inline std::string unquote(const std::string &line, size_t at) {
    std::string out;
    for (size_t i = at + 1; i < line.size() && line[i] != '"'; i++) {
        if (line[i] != '\\' || i + 1 >= line.size()) {
            out += line[i];
            continue;
        }
        char c = line[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

// The translated messages of po/<language>.po (the header, untranslated and fuzzy ones left out;
// of a plural, the first form).
inline std::map<key, std::string> translations(const std::string &language) {
    std::map<key, std::string> out;
    std::ifstream in(PO_DIR + "/" + language + ".po");
    EXPECT_TRUE(in.good()) << "no catalog po/" << language << ".po";
    std::string ctx, id, str, *field = nullptr;
    bool fuzzy = false;
    auto finish = [&] {
        if (!id.empty() && !str.empty() && !fuzzy) out[{ctx, id}] = str;
        ctx.clear(), id.clear(), str.clear(), field = nullptr, fuzzy = false;
    };
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            if (field == &str) finish();   // the message ended
            if (line.rfind("#,", 0) == 0 && line.find("fuzzy") != std::string::npos) fuzzy = true;
            continue;
        }
        size_t quote = line.find('"');
        if (quote == std::string::npos) continue;
        if (line.rfind("msgctxt", 0) == 0) {
            if (field == &str) finish();
            field = &ctx;
        } else if (line.rfind("msgid_plural", 0) == 0) {
            field = nullptr;
            continue;
        } else if (line.rfind("msgid", 0) == 0) {
            if (field == &str) finish();
            field = &id;
        } else if (line.rfind("msgstr[0]", 0) == 0 || line.rfind("msgstr ", 0) == 0) {
            field = &str;
        } else if (line.rfind("msgstr", 0) == 0) {
            field = nullptr;   // a further plural form
            continue;
        } else if (line[0] != '"') {
            continue;
        }
        if (field) *field += unquote(line, quote);
    }
    finish();
    return out;
}

}  // namespace po_catalog

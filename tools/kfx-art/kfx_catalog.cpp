// kfx-art: reading a gettext catalog (.po): entries of msgctxt, msgid and msgstr, each a C string
// literal that may continue over the following lines ("..." "..."), with C escapes.
#include "kfx_catalog.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "kfx_recipe.h"

namespace {

struct po_entry {
    std::string context, english, translation;
    bool fuzzy = false, plural = false;
    int line = 0;
};

struct po_reader {
    const std::string &path;
    int number = 0;

    [[noreturn]] void fail(const std::string &message) const {
        recipe_die(path + ":" + std::to_string(number) + ": " + message);
    }

    int hex_digit(char c) const {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Appends the text of the quoted literal that starts at text[at] to out.
    void literal(const std::string &text, size_t at, std::string &out) const {
        if (at >= text.size() || text[at] != '"')
            fail("expected a quoted string");
        size_t i = at + 1;
        for (;;) {
            if (i >= text.size())
                fail("unclosed string");
            char c = text[i++];
            if (c == '"')
                break;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i >= text.size())
                fail("unclosed string");
            char e = text[i++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case '\\': case '"': case '\'': case '?': out += e; break;
            case 'x': {
                int v = 0, n = 0;
                for (int d; i < text.size() && (d = hex_digit(text[i])) >= 0; ++i, ++n)
                    v = v * 16 + d;
                if (n == 0 || v > 255)
                    fail("bad \\x escape");
                out += char(v);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    for (int n = 1; n < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++n)
                        v = v * 8 + (text[i++] - '0');
                    if (v > 255)
                        fail("bad octal escape");
                    out += char(v);
                } else {
                    fail(std::string("unknown escape \\") + e);
                }
            }
        }
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
            ++i;
        if (i < text.size())
            fail("text after the string");
    }
};

std::string trim_left(const std::string &s) {
    size_t i = s.find_first_not_of(" \t\r");
    return i == std::string::npos ? std::string() : s.substr(i);
}

bool starts_with_word(const std::string &s, const char *word, size_t &rest) {
    size_t n = strlen(word);
    if (s.compare(0, n, word) != 0 || s.size() == n || (s[n] != ' ' && s[n] != '\t'))
        return false;
    rest = s.find_first_not_of(" \t", n);
    if (rest == std::string::npos)
        rest = s.size();
    return true;
}

bool utf8_charset(const std::string &header) {
    size_t at = header.find("charset=");
    if (at == std::string::npos)
        return true;
    std::string charset = header.substr(at + 8, header.find_first_of(" \n;", at + 8) - at - 8);
    for (char &c : charset)
        c = char(tolower((unsigned char)c));
    return charset == "utf-8" || charset == "utf8" || charset == "ascii" || charset == "us-ascii" ||
           charset == "charset";  // the template's placeholder
}

}  // namespace

art_catalog catalog_read(const std::string &path) {
    std::ifstream in(path);
    if (!in)
        recipe_die("cannot read " + path + ": " + strerror(errno));
    art_catalog catalog{path, {}};
    po_reader reader{path};
    po_entry entry;
    std::string *target = nullptr;  // the field the next continuation line adds to
    bool in_translation = false, pending_fuzzy = false;

    auto finish = [&] {
        if (!in_translation)
            return;
        if (entry.english.empty()) {
            if (!utf8_charset(entry.translation)) {
                reader.number = entry.line;
                reader.fail("the catalog must be in UTF-8");
            }
        } else if (!entry.fuzzy && !entry.plural && !entry.translation.empty()) {
            catalog.texts[entry.context + '\4' + entry.english] = entry.translation;
        }
        entry = po_entry{};
        target = nullptr;
        in_translation = false;
    };

    std::string raw;
    while (std::getline(in, raw)) {
        ++reader.number;
        std::string line = trim_left(raw);
        size_t rest = 0;
        if (line.empty() || line == "\r") {
            target = nullptr;
            continue;
        }
        if (line[0] == '#') {
            // "#~" keeps an old entry that no longer applies; "#," carries the flags.
            if (line.compare(0, 2, "#,") == 0 && line.find("fuzzy") != std::string::npos) {
                finish();
                pending_fuzzy = true;
            }
            target = nullptr;
            continue;
        }
        if (line[0] == '"') {
            if (!target)
                reader.fail("a string continues nothing");
            reader.literal(line, 0, *target);
        } else if (starts_with_word(line, "msgctxt", rest) || starts_with_word(line, "msgid", rest)) {
            bool context = line[3] == 'c';
            finish();  // a msgctxt or msgid after a msgstr begins the next entry
            if (entry.line == 0) {
                entry.line = reader.number;
                entry.fuzzy = pending_fuzzy;
                pending_fuzzy = false;
            }
            target = context ? &entry.context : &entry.english;
            reader.literal(line, rest, *target);
        } else if (starts_with_word(line, "msgid_plural", rest)) {
            entry.plural = true;
            std::string ignored;
            reader.literal(line, rest, ignored);
            target = nullptr;
        } else if (line.compare(0, 6, "msgstr") == 0) {
            size_t at = line.find_first_of(" \t");
            if (at == std::string::npos)
                reader.fail("msgstr without a string");
            std::string key = line.substr(0, at);
            if (entry.line == 0)
                reader.fail("msgstr without msgid");
            in_translation = true;
            if (key == "msgstr") {
                target = &entry.translation;
            } else if (key.compare(0, 7, "msgstr[") == 0) {
                entry.plural = true;
                target = nullptr;
            } else {
                reader.fail("unknown keyword '" + key + "'");
            }
            std::string plural_form;
            reader.literal(line, line.find_first_not_of(" \t", at), target ? *target : plural_form);
        } else {
            reader.fail("unknown keyword '" + line.substr(0, line.find_first_of(" \t")) + "'");
        }
    }
    finish();
    return catalog;
}

const std::string &catalog_text(const art_catalog &catalog, const std::string &context, const std::string &english) {
    auto it = catalog.texts.find(context + '\4' + english);
    return it == catalog.texts.end() ? english : it->second;
}

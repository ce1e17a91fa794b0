// The content tools' reader of gettext catalogs: a line at a time, each keyword or continuation
// string appended to the field it belongs to.
#include "kfx_po_read.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The escape after a backslash at text[i - 1], added to out; i moves past it. Empty, or why not.
std::string escape(const std::string &text, size_t &i, std::string &out) {
    if (i >= text.size()) return "unclosed string";
    const char e = text[i++];
    switch (e) {
    case 'n': out += '\n'; return "";
    case 't': out += '\t'; return "";
    case 'r': out += '\r'; return "";
    case 'a': out += '\a'; return "";
    case 'b': out += '\b'; return "";
    case 'f': out += '\f'; return "";
    case 'v': out += '\v'; return "";
    case '\\': case '"': case '\'': case '?': out += e; return "";
    case 'x': {
        int v = 0, n = 0;
        for (int d; i < text.size() && (d = hex_digit(text[i])) >= 0; ++i, ++n) v = v * 16 + d;
        if (n == 0 || v > 255) return "bad \\x escape";
        out += static_cast<char>(v);
        return "";
    }
    default:
        if (e < '0' || e > '7') return std::string("unknown escape \\") + e;
        int v = e - '0';
        for (int n = 1; n < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++n) v = v * 8 + (text[i++] - '0');
        if (v > 255) return "bad octal escape";
        out += static_cast<char>(v);
        return "";
    }
}

// Appends the text of the quoted literal that starts at text[at] (and ends the line) to out. Empty,
// or why it is not one.
std::string literal(const std::string &text, size_t at, std::string &out) {
    if (at >= text.size() || text[at] != '"') return "expected a quoted string";
    size_t i = at + 1;
    for (;;) {
        if (i >= text.size()) return "unclosed string";
        const char c = text[i++];
        if (c == '"') break;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (std::string why = escape(text, i, out); !why.empty()) return why;
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
    return i < text.size() ? "text after the string" : "";
}

struct reading {
    std::vector<po_message> *out = nullptr;
    po_message m;
    bool has_id = false, fuzzy_next = false;
    std::string *field = nullptr;   // what a continuation string adds to

    void finish() {
        if (has_id) out->push_back(m);
        m = po_message{};
        has_id = false;
        field = nullptr;
    }

    // One keyword line (its leading blanks gone); empty, or why it is not well formed.
    std::string keyword(const std::string &line, int number) {
        const size_t space = line.find_first_of(" \t");
        const std::string word = line.substr(0, space);
        const size_t quote = space == std::string::npos ? line.size() : line.find_first_not_of(" \t", space);
        std::string value;
        if (std::string why = literal(line, quote == std::string::npos ? line.size() : quote, value); !why.empty())
            return why + " after " + word;
        // A msgctxt, or a msgid after another entry's, begins the next entry.
        if (word == "msgctxt" || (word == "msgid" && has_id)) finish();
        if (word == "msgctxt") {
            begin(number);
            m.has_context = true;
            m.context = value;
            field = &m.context;
        } else if (word == "msgid") {
            begin(number);
            has_id = true;
            m.id = value;
            field = &m.id;
        } else if (word == "msgid_plural" && has_id) {
            m.id_plural = value;
            field = &m.id_plural;
        } else if ((word == "msgstr" || word.compare(0, 7, "msgstr[") == 0) && has_id) {
            m.translations.push_back(value);
            field = &m.translations.back();
        } else {
            return "unknown keyword '" + word + "'";
        }
        return "";
    }

    void begin(int number) {
        if (m.line != 0) return;
        m.line = number;
        m.fuzzy = fuzzy_next;
        fuzzy_next = false;
    }
};

}  // namespace

bool po_read(const std::string &path, std::vector<po_message> *out, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    reading r;
    r.out = out;
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) {
            r.finish();
            continue;
        }
        line.erase(0, start);
        std::string why;
        if (line[0] == '#') {
            // "#~" keeps an old entry that no longer applies; "#," carries the flags.
            if (r.has_id) r.finish();
            if (line.compare(0, 2, "#,") == 0 && line.find("fuzzy") != std::string::npos) r.fuzzy_next = true;
            continue;
        }
        if (line[0] == '"')
            why = r.field ? literal(line, 0, *r.field) : "a string continues nothing";
        else
            why = r.keyword(line, number);
        if (!why.empty()) {
            *error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        }
    }
    r.finish();
    return true;
}

bool po_header_is_utf8(const po_message &header) {
    const std::string &text = header.translations.empty() ? std::string() : header.translations[0];
    const size_t at = text.find("charset=");
    if (at == std::string::npos) return true;
    std::string charset = text.substr(at + 8, text.find_first_of(" \n;", at + 8) - at - 8);
    for (char &c : charset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return charset == "utf-8" || charset == "utf8" || charset == "ascii" || charset == "us-ascii" ||
           charset == "charset";   // the template's placeholder
}

// Recipe files of the content tools: reading, value conversion and safe output writing.
#include "kfx_recipe.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Prints the message to stderr and exits with status 1, so every reading, parsing and writing
// failure in these tools ends the process here rather than returning to the caller.
void recipe_die(const std::string &message) {
    fprintf(stderr, "%s\n", message.c_str());
    exit(1);
}

void recipe_line::fail(const std::string &message) const {
    recipe_die(file + ":" + std::to_string(number) + ": " + message);
}

bool recipe_line::has(std::string_view key) const {
    for (const auto &p : pairs)
        if (p.first == key)
            return true;
    return false;
}

// A key written as "key=" is present with an empty value, so it returns "" rather than the
// fallback.
std::string recipe_line::text(std::string_view key, std::string_view fallback) const {
    // The last occurrence wins, as with attributes written twice in a movie script.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
        if (it->first == key)
            return it->second;
    return std::string(fallback);
}

// The fallback covers only an absent key; a value that is present but unreadable ends the run
// through fail.
double recipe_line::number_of(std::string_view key, double fallback) const {
    if (!has(key))
        return fallback;
    double v;
    if (!recipe_parse_number(text(key), v))
        fail("'" + std::string(key) + "' needs a number, not '" + text(key) + "'");
    return v;
}

// fail never returns, so the fallback 0 passed on below is never the result.
double recipe_line::required_number(std::string_view key) const {
    if (!has(key))
        fail("missing " + std::string(key) + "=");
    return number_of(key, 0);
}

uint32_t recipe_line::color(std::string_view key, uint32_t fallback) const {
    if (!has(key))
        return fallback;
    uint32_t c;
    if (!recipe_parse_color(text(key), c))
        fail("'" + std::string(key) + "' needs a colour #rrggbb or #rrggbbaa, not '" + text(key) + "'");
    return c;
}

// strtod needs a NUL-terminated string, hence the copy; the whole text must be used, so "12px" is
// refused, and errno catches values out of range.
bool recipe_parse_number(std::string_view text, double &out) {
    if (text.empty())
        return false;
    std::string s(text);
    char *end = nullptr;
    errno = 0;
    out = strtod(s.c_str(), &end);
    return errno == 0 && end && *end == '\0';
}

// Each hex digit shifts in four bits: "#ff8000" gives 0xff8000, then 0xFF8000FF with the opaque
// alpha added; nine characters give exactly eight digits, which fill 32 bits.
bool recipe_parse_color(std::string_view text, uint32_t &out) {
    if (text.size() != 7 && text.size() != 9)
        return false;
    if (text[0] != '#')
        return false;
    uint32_t v = 0;
    for (char c : text.substr(1)) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * 16 + d;
    }
    out = text.size() == 7 ? (v << 8) | 0xFF : v;
    return true;
}

namespace {

// Splits a line at blanks; a double-quoted part keeps its blanks (key="two words"), and the
// quotes themselves are dropped.
std::vector<std::string> split_words(const std::string &raw, const recipe_line &line) {
    // A quote only toggles the mode, so a"b c"d is one word "ab cd", and "" alone still makes an
    // empty word because it sets in_word.
    std::vector<std::string> words;
    std::string w;
    bool in_word = false, quoted = false;
    for (char c : raw) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (in_word)
                words.push_back(w);
            w.clear();
            in_word = false;
        } else {
            w += c;
            in_word = true;
        }
    }
    if (quoted)
        line.fail("unclosed quote");
    if (in_word)
        words.push_back(w);
    return words;
}

}  // namespace

std::vector<recipe_line> recipe_read(const std::string &path) {
    std::ifstream in(path);
    if (!in)
        recipe_die("cannot read " + path + ": " + strerror(errno));
    std::vector<recipe_line> lines;
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        // A comment starts at a '#' that begins a word outside quotes; "#rrggbb" values follow '='.
        bool quoted = false;
        // Quotes are tracked the same way as in split_words, so a '#' inside quotes survives as
        // text.
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '"')
                quoted = !quoted;
            else if (raw[i] == '#' && !quoted && (i == 0 || raw[i - 1] == ' ' || raw[i - 1] == '\t')) {
                raw.erase(i);
                break;
            }
        }
        recipe_line line;
        line.file = path;
        line.number = number;
        // A pair needs a keyword before it and a key before the '=': "x=1" as the first word is
        // the keyword, "=5" is a plain word, and "a=b=c" gives key a with value "b=c".
        for (std::string &w : split_words(raw, line)) {
            size_t eq = w.find('=');
            if (eq != std::string::npos && eq > 0 && !line.words.empty())
                line.pairs.emplace_back(w.substr(0, eq), w.substr(eq + 1));
            else
                line.words.push_back(w);
        }
        // Blank and comment-only lines are dropped, but number still counts them, so errors name
        // the real line.
        if (!line.words.empty())
            lines.push_back(std::move(line));
    }
    return lines;
}

// "content/art/a.recipe" gives "content/art"; "a.recipe" gives ".".
std::string recipe_dir(const std::string &path) {
    fs::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

void recipe_make_parent_dirs(const std::string &path) {
    fs::path p(path);
    if (!p.has_parent_path())
        return;
    std::error_code ec;
    // Existing folders are not an error; ec is set only on a real failure.
    fs::create_directories(p.parent_path(), ec);
    if (ec)
        recipe_die("cannot create " + p.parent_path().string() + ": " + ec.message());
}

void recipe_write_file(const std::string &path, const std::string &bytes) {
    recipe_make_parent_dirs(path);
    std::string tmp = path + ".tmp";
    FILE *out = fopen(tmp.c_str(), "wb");
    if (!out)
        recipe_die("cannot write " + tmp + ": " + strerror(errno));
    bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose runs even after a short write, and its result counts too, since buffered bytes may
    // only fail to reach the disk when the file is closed.
    ok = (fclose(out) == 0) && ok;
    // The output name appears only through rename, once every byte is written, and rename replaces
    // an older file of that name.
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0)
        recipe_die("cannot write " + path + ": " + strerror(errno));
}

// Recipe files of the content tools: line-based text where each line is a keyword followed by
// words and key=value pairs. Shared by the art, glyph, sound and music generators so every source
// in content/ reads the same way and every error names its file and line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct recipe_line {
    std::string file;
    int number = 0;
    std::vector<std::string> words;                          // keyword first, then the plain words
    std::vector<std::pair<std::string, std::string>> pairs;  // key=value, in written order

    const std::string &keyword() const { return words[0]; }
    bool has(std::string_view key) const;
    std::string text(std::string_view key, std::string_view fallback = {}) const;
    double number_of(std::string_view key, double fallback) const;
    double required_number(std::string_view key) const;
    uint32_t color(std::string_view key, uint32_t fallback) const;
    [[noreturn]] void fail(const std::string &message) const;
};

// Reads a recipe: '#' starts a comment, blank lines are skipped. Exits with a message on a
// file that cannot be read.
std::vector<recipe_line> recipe_read(const std::string &path);

// "#rrggbb" or "#rrggbbaa" to 0xRRGGBBAA; false when the text is neither.
bool recipe_parse_color(std::string_view text, uint32_t &out);
bool recipe_parse_number(std::string_view text, double &out);

// The folder part of path ("." when it has none), for sources named relative to their recipe.
std::string recipe_dir(const std::string &path);

// Creates the folders leading to path. Exits with a message when that fails.
void recipe_make_parent_dirs(const std::string &path);

// Writes bytes to path through a temporary name, so an interrupted build never leaves a
// half-written output that looks up to date.
void recipe_write_file(const std::string &path, const std::string &bytes);

[[noreturn]] void recipe_die(const std::string &message);

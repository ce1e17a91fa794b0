// kfx-po: writes the translators' template (.pot) of the texts the player reads in movie scripts
// and in the words the art recipes draw into pictures; scripts/update-po merges it with the C++
// texts xgettext finds.
//   kfx-po [-o OUT.pot] FILE...      (FILE: a movie script *.kmv or an art recipe *.art)
// A movie's display-text gives its text under the context "<movie>|<node>", as the engine looks
// it up when it loads the script; a documentation comment (/** ... */) right before the
// display-text is the translators' note. A recipe's text layer gives its string under
// "art|<recipe>"; a comment line "# TRANSLATORS: ..." right above the layer is its note. A text
// with fewer than two letters (a number, a sign, a letter of the logo) is not for translating.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kfx_diag.h"
#include "kfx_mem.h"
#include "kfx_movie_lang.h"
#include "kfx_movie_load.h"
#include "kfx_movie_parse.hpp"

namespace {

struct message {
    std::string context, text;
    std::vector<std::string> places;   // file:line
    std::vector<std::string> notes;
};

std::vector<message> messages;

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "kfx-po: %s\n", what.c_str());
    std::exit(1);
}

bool for_translating(const std::string &text) {
    int letters = 0;
    for (unsigned char c : text)
        if (std::isalpha(c)) letters++;
    return letters >= 2;
}

template <class T> void add_unique(std::vector<T> &list, const T &item) {
    for (const T &have : list)
        if (have == item) return;
    list.push_back(item);
}

void add(const std::string &context, const std::string &text, const std::string &place, const std::string &note) {
    if (!for_translating(text)) return;
    for (message &m : messages) {
        if (m.context == context && m.text == text) {
            add_unique(m.places, place);
            if (!note.empty()) add_unique(m.notes, note);
            return;
        }
    }
    messages.push_back({context, text, {place}, {}});
    if (!note.empty()) messages.back().notes.push_back(note);
}

std::string read_whole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A note's text: the comment without its marks, its lines joined by single blanks.
std::string note_of(std::string comment) {
    if (comment.rfind("/**", 0) == 0) comment = comment.substr(3);
    if (comment.size() >= 2 && comment.compare(comment.size() - 2, 2, "*/") == 0) comment.resize(comment.size() - 2);
    std::string note;
    std::istringstream lines(comment);
    for (std::string line; std::getline(lines, line);) {
        size_t b = line.find_first_not_of(" \t*");
        size_t e = line.find_last_not_of(" \t");
        if (b == std::string::npos || e < b) continue;
        if (!note.empty()) note += ' ';
        note += line.substr(b, e - b + 1);
    }
    const std::string mark = "TRANSLATORS:";
    if (note.rfind(mark, 0) == 0) {
        size_t start = note.find_first_not_of(' ', mark.size());
        note = start == std::string::npos ? "" : note.substr(start);
    }
    return note;
}

// ---------------------------------------------------------------------------------------------
// Movie scripts: the engine's own scanner, so a text is read exactly as the engine reads it.

bool is_element(int token) { return token >= PARALLEL && token <= TWEEN_COLOR; }
bool owns_string(int token) {
    return token == STRING || token == REF || token == DASH_WORD || token == WORD || token == DOC_COMMENT;
}

struct open_element {
    int kind;
    std::string name, note;
};

// The script must load as the engine loads it, else its texts are not what the game shows.
void check_script(const std::string &path, const std::string &bytes) {
    movie_file_name = path.c_str();
    vec *nodes = movie_load_buffer(bytes.data(), bytes.size());
    movie_file_name = nullptr;
    if (nodes) movie_free_list(nodes);
    if (diag_any()) {
        vec *list = diag_list();
        for (uint32_t i = 0; i < list->count; i++)
            if (const char *text = vec_at<diag_record>(list, i)->text) std::fputs(text, stderr);
        fail(path + " does not load");
    }
}

void extract_movie(const std::string &path) {
    std::string bytes = read_whole(path);
    for (char &c : bytes) c = static_cast<char>(c & 0x7F);   // as the loader unmasks the archive's scripts
    bytes.append(2, '\0');
    check_script(path, bytes);

    movie_scan_begin(bytes.data(), bytes.size());
    std::vector<open_element> open;
    int pending = 0;   // an element keyword whose body has not opened yet
    std::string pending_name, pending_note, last_note;
    int text_line = 0;   // the line of a -text waiting for its string
    for (int token; (token = movie_lex()) != 0;) {
        std::string value = owns_string(token) && movie_lval.str ? movie_lval.str : "";
        if (owns_string(token)) mem_free(movie_lval.str);
        if (is_element(token)) {
            pending = token;
            pending_name.clear();
            pending_note = last_note;
            last_note.clear();
        } else if (token == WORD && pending) {
            pending_name = value;
        } else if (token == DOC_COMMENT) {
            last_note = note_of(value);
        } else if (token == '{') {
            open.push_back({pending, pending_name, pending_note});
            pending = 0;
        } else if (token == '}') {
            if (!open.empty()) open.pop_back();
        } else if (token == A_TEXT) {
            text_line = movie_scan_line();
            continue;
        } else if (token == STRING && text_line && !open.empty() && open.back().kind == DISPLAY_TEXT) {
            std::string context = movie_text_context(open.front().name.c_str(), open.back().name.c_str());
            add(context, value, path + ":" + std::to_string(text_line), open.back().note);
        }
        if (token != DOC_COMMENT && !is_element(token)) last_note.clear();
        text_line = 0;
    }
    movie_scan_end();
}

// ---------------------------------------------------------------------------------------------
// Art recipes: lines of blank-separated words, a double-quoted part keeping its blanks; '#' at
// the start of a word outside quotes begins a comment.

std::vector<std::string> words_of(const std::string &line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (char c : line) {
        if (!quoted && c == '#' && !in_word) break;
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

void extract_recipe(const std::string &path) {
    std::istringstream lines(read_whole(path));
    const std::string context = "art|" + std::filesystem::path(path).stem().string();
    std::string note;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        number++;
        size_t b = line.find_first_not_of(" \t");
        if (b != std::string::npos && line.compare(b, 14, "# TRANSLATORS:") == 0) {
            note = note_of(line.substr(b + 2));
            continue;
        }
        std::vector<std::string> words = words_of(line);
        if (words.size() >= 2 && words[0] == "layer" && words[1] == "text") {
            for (const std::string &w : words)
                if (w.rfind("string=", 0) == 0) add(context, w.substr(7), path + ":" + std::to_string(number), note);
        }
        note.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// The template

std::string quoted(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

void write_template(std::FILE *out) {
    std::fputs("# The texts Tavro shows, for translators: made by scripts/update-po, not by hand.\n"
               "#, fuzzy\n"
               "msgid \"\"\n"
               "msgstr \"\"\n"
               "\"Project-Id-Version: tavro\\n\"\n"
               "\"Language: \\n\"\n"
               "\"MIME-Version: 1.0\\n\"\n"
               "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
               "\"Content-Transfer-Encoding: 8bit\\n\"\n",
               out);
    for (const message &m : messages) {
        std::fputc('\n', out);
        for (const std::string &note : m.notes) std::fprintf(out, "#. %s\n", note.c_str());
        for (const std::string &place : m.places) std::fprintf(out, "#: %s\n", place.c_str());
        std::fprintf(out, "msgctxt %s\nmsgid %s\nmsgstr \"\"\n", quoted(m.context).c_str(), quoted(m.text).c_str());
    }
}

bool ends_with(const std::string &s, const char *tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::string output;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "-o" && i + 1 < argc) output = argv[++i];
        else if (arg == "-h" || arg == "--help") {
            std::puts("usage: kfx-po [-o OUT.pot] FILE...   (movie scripts *.kmv, art recipes *.art)");
            return 0;
        } else files.push_back(arg);
    }
    if (files.empty()) fail("no files (usage: kfx-po [-o OUT.pot] FILE...)");
    for (const std::string &file : files) {
        if (ends_with(file, ".kmv")) extract_movie(file);
        else if (ends_with(file, ".art")) extract_recipe(file);
        else fail(file + " is neither a movie script (.kmv) nor an art recipe (.art)");
    }
    std::FILE *out = output.empty() ? stdout : std::fopen(output.c_str(), "w");
    if (!out) fail("cannot write " + output);
    write_template(out);
    if (out != stdout && std::fclose(out) != 0) fail("cannot write " + output);
    return 0;
}

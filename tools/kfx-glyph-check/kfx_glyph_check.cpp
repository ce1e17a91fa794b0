// kfx-glyph-check: every message of every translation catalog can be drawn with the glyph-sets it
// is drawn in. The movie scripts are loaded as the engine loads them; a message's context
// "<movie>|<node>" names the text node that shows it, whose font is the glyph-set to check; a
// context naming no text node of a movie checks every face that movie's texts use, and a message
// of the code (no such context) every face any text uses. Words in pictures ("art|<recipe>") are
// drawn from outline fonts and need no glyphs. Exits 1 naming the language, the message and the
// character for every character a face lacks.
//   kfx-glyph-check --catalogs PO... --scripts KMV...
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kfx_diag.h"
#include "kfx_mem.h"
#include "kfx_movie.h"
#include "kfx_movie_load.h"
#include "kfx_po_read.h"
#include "kfx_text.h"

namespace {

struct problem_list {
    std::vector<std::string> lines;
    void add(const std::string &text) { lines.push_back(text); }
};

bool read_text(const std::string &path, std::string &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

vec *load_script(const std::string &path, problem_list &problems) {
    std::string text;
    if (!read_text(path, text)) {
        problems.add(path + ": cannot read: " + std::strerror(errno));
        return nullptr;
    }
    for (char &c : text) c = static_cast<char>(c & 0x7F);
    text.append(2, '\0');
    movie_file_name = path.c_str();
    vec *nodes = movie_load_buffer(text.data(), text.size());
    movie_file_name = nullptr;
    return nodes;
}

// Whether the face draws the code point; the system font draws ASCII only.
bool face_draws(const kfx_node *set, uint32_t code) {
    if (set->glyph_flags & GLYPH_USEGFX) return code < 128;
    return text_glyph_for(set, static_cast<int>(code)) != nullptr;
}

void add_faces_of_texts(const vec *nodes, std::vector<const kfx_node *> &faces) {
    vec *all = vec_new();
    movie_collect_nodes(nodes, all);
    for (uint32_t i = 0; i < all->count; i++) {
        const kfx_node *n = vec_at<kfx_node>(all, i);
        const kfx_node *set = n->kind == NODE_DISPLAY_TEXT ? text_glyph_set(n) : nullptr;
        if (set && std::find(faces.begin(), faces.end(), set) == faces.end()) faces.push_back(set);
    }
    vec_destroy(all);
}

// The faces a message is drawn with, found from its context; none for words in pictures.
std::vector<const kfx_node *> faces_of(const vec *movies, const po_message &m) {
    std::vector<const kfx_node *> faces;
    if (m.has_context && m.context.compare(0, 4, "art|") == 0) return faces;
    size_t bar = m.has_context ? m.context.find('|') : std::string::npos;
    if (bar != std::string::npos) {
        std::string movie = m.context.substr(0, bar), node = m.context.substr(bar + 1);
        for (uint32_t i = 0; i < movies->count; i++) {
            kfx_node *top = vec_at<kfx_node>(movies, i);
            if (!top->name || movie != top->name) continue;
            kfx_node *text = node.empty() ? nullptr : movie_find_in(top, node.c_str());
            if (text && text->kind == NODE_DISPLAY_TEXT) {
                if (const kfx_node *set = text_glyph_set(text)) faces.push_back(set);
                return faces;
            }
            vec one;
            vec_init(&one);
            vec_push(&one, top);
            add_faces_of_texts(&one, faces);
            vec_release(&one);
            break;
        }
    }
    if (faces.empty()) add_faces_of_texts(movies, faces);
    return faces;
}

std::string code_name(uint32_t code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", code);
    return buf;
}

// Every character of text that some face lacks, each named once per face.
void check_text(const std::string &where, const std::string &text, const std::vector<const kfx_node *> &faces,
                problem_list &problems) {
    std::set<std::pair<uint32_t, const kfx_node *>> told;
    int32_t len = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < len;) {
        int32_t from = at;
        uint32_t code = text_next_char(text.c_str(), len, &at);
        if (code == 0) break;
        if (code == TEXT_BAD_CHAR && !(at - from == 3 && text.compare(from, 3, "\xEF\xBF\xBD") == 0)) {
            problems.add(where + ": byte " + std::to_string(from) + " is not UTF-8");
            continue;
        }
        // Spaces and line breaks only move the pen.
        if (code < 128 && std::isspace(static_cast<int>(code))) continue;
        for (const kfx_node *face : faces) {
            if (face_draws(face, code) || !told.insert({code, face}).second) continue;
            problems.add(where + ": '" + text.substr(from, at - from) + "' (" + code_name(code) +
                         ") is not in glyph-set " + (face->name ? face->name : "(unnamed)"));
        }
    }
}

std::string language_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    return name.substr(0, name.rfind('.'));
}

void check_catalog(const std::string &path, const vec *movies, problem_list &problems) {
    std::vector<po_message> messages;
    std::string error;
    if (!po_read(path, &messages, &error)) {
        problems.add(error);
        return;
    }
    std::string language = language_of(path);
    for (const po_message &m : messages) {
        if (m.is_header()) continue;   // the catalog's own description, never drawn
        std::vector<const kfx_node *> faces = faces_of(movies, m);
        if (faces.empty()) continue;
        std::string where = path + ":" + std::to_string(m.line) + ": " + language + ": message \"" + m.id + "\"" +
                            (m.has_context ? " (context \"" + m.context + "\")" : "");
        check_text(where, m.id, faces, problems);
        check_text(where, m.id_plural, faces, problems);
        // A fuzzy translation is not compiled into the catalog, so it is never drawn.
        if (!m.fuzzy)
            for (const std::string &t : m.translations) check_text(where, t, faces, problems);
    }
}

int usage() {
    std::fputs("usage: kfx-glyph-check --catalogs PO... --scripts KMV...\n"
               "Checks that every character of every message of the catalogs has a glyph in the\n"
               "glyph-sets of the movie scripts it is drawn with; exits 1 naming each one missing.\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> catalogs, scripts;
    std::vector<std::string> *into = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--catalogs") == 0) into = &catalogs;
        else if (std::strcmp(argv[i], "--scripts") == 0) into = &scripts;
        else if (into) into->push_back(argv[i]);
        else return usage();
    }
    if (!into) return usage();

    problem_list problems;
    vec *movies = vec_new();
    for (const std::string &path : scripts) {
        vec *nodes = load_script(path, problems);
        if (!nodes) continue;
        vec_append(nodes, movies);
        vec_destroy(nodes);
    }
    movie_resolve_references(movies, nullptr, nullptr);
    vec *diagnostics = diag_list();
    for (uint32_t i = 0; i < diagnostics->count; i++) {
        const char *text = vec_at<diag_record>(diagnostics, i)->text;
        if (text) problems.add(std::string("kfx-glyph-check: ") + text);
    }
    if (problems.lines.empty())
        for (const std::string &path : catalogs) check_catalog(path, movies, problems);

    for (const std::string &line : problems.lines) {
        std::fputs(line.c_str(), stderr);
        if (line.back() != '\n') std::fputc('\n', stderr);
    }
    movie_free_list(movies);
    diag_clear();
    return problems.lines.empty() ? 0 : 1;
}

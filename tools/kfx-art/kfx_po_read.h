// The content tools' reader of gettext catalogs (.po): every live entry with its context, English
// text, plural and translations, each a C string literal that may go on over the following lines
// ("..." "..."), with its C escapes undone. Obsolete entries ("#~") and translator notes are passed
// over; the "#, fuzzy" flag is kept. kfx-art reads the words of its pictures from it and
// kfx-glyph-check the characters every face must draw.
#pragma once

#include <string>
#include <vector>

struct po_message {
    int line = 0;                            // where its msgctxt or msgid stands
    bool has_context = false, fuzzy = false;
    std::string context, id, id_plural;
    std::vector<std::string> translations;   // msgstr, or msgstr[0], msgstr[1], ...
    bool is_header() const { return !has_context && id.empty(); }
};

// Reads the catalog at path into out (the header entry, the empty msgid, first when it has one);
// false with one line "PATH:LINE: what is wrong" in *error for a file that cannot be read or is
// not a well-formed catalog.
bool po_read(const std::string &path, std::vector<po_message> *out, std::string *error);

// Whether a header entry's Content-Type names UTF-8 (or ASCII, or the template's placeholder).
bool po_header_is_utf8(const po_message &header);

// kfx-art: the translations of a language, read from its gettext catalog (a .po file), for the
// words drawn into pictures. Only what a picture needs is read: the context, the English text and
// its translation; plural forms and translator notes are passed over.
#pragma once

#include <map>
#include <string>

struct art_catalog {
    std::string path;
    std::map<std::string, std::string> texts;  // context '\4' English -> translation
};

// Reads a catalog; exits with a message naming the file and line when it cannot be read or is
// not well formed. Entries marked fuzzy and entries without a translation are left out, as
// msgfmt leaves them out, so their pictures keep the English words.
art_catalog catalog_read(const std::string &path);

// The translation of english in context, or english itself when the catalog has none.
const std::string &catalog_text(const art_catalog &catalog, const std::string &context, const std::string &english);

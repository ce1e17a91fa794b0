// kfx-art: a language's translations for the words of its pictures, from the catalog as the content
// tools read it (kfx_po_read).
#include "kfx_catalog.h"

#include <vector>

#include "kfx_po_read.h"
#include "kfx_recipe.h"

art_catalog catalog_read(const std::string &path) {
    std::vector<po_message> messages;
    std::string error;
    if (!po_read(path, &messages, &error)) recipe_die(error);
    art_catalog catalog{path, {}};
    for (const po_message &m : messages) {
        if (m.is_header()) {
            if (!po_header_is_utf8(m)) recipe_die(path + ":" + std::to_string(m.line) + ": the catalog must be in UTF-8");
            continue;
        }
        // What msgfmt leaves out: fuzzy entries, plurals and texts without a translation.
        if (m.fuzzy || !m.id_plural.empty() || m.translations.size() != 1 || m.translations[0].empty()) continue;
        catalog.texts[m.context + '\4' + m.id] = m.translations[0];
    }
    return catalog;
}

const std::string &catalog_text(const art_catalog &catalog, const std::string &context, const std::string &english) {
    auto it = catalog.texts.find(context + '\4' + english);
    return it == catalog.texts.end() ? english : it->second;
}

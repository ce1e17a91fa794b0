// The options' language choice: the choices in their order, their names, and the label that shows
// the current one.
#include "tavro_language.h"

#include <cstring>

#include "kfx_lang.h"
#include "kfx_text.h"
#include "tavro.h"
#include "tavro_files.h"

namespace {

// Each language under its own name, as players look for it in a list.
struct language_name {
    const char *code, *name;
};
constexpr language_name NAMES[] = {
    {"en", "English"},  {"de", "Deutsch"}, {"fr", "Français"}, {"es", "Español"},   {"it", "Italiano"},
    {"pt_BR", "Português"}, {"pl", "Polski"}, {"ru", "Русский"}, {"nl", "Nederlands"},
};

constexpr const char *SYSTEM = "system";
constexpr const char *ENGLISH = "en";
constexpr size_t MAX_CATALOGS = 64;

kfx_node *shown_label;

// The choices in order: the system's, English, then each language with a catalog.
size_t choices(const char **out, size_t max) {
    size_t n = 0;
    out[n++] = SYSTEM;
    out[n++] = ENGLISH;
    const char *found[MAX_CATALOGS];
    size_t count = lang_catalogs(found, MAX_CATALOGS);
    for (size_t i = 0; i < count && i < MAX_CATALOGS && n < max; i++)
        if (std::strcmp(found[i], ENGLISH) != 0) out[n++] = found[i];
    return n;
}

void show() {
    if (shown_label) text_set(shown_label, tavro_language_name(tavro_language()));
}

}  // namespace

const char *tavro_language_name(const char *choice) {
    // TRANSLATORS: the language choice that follows the desktop's own language; 10 letters at most.
    if (!choice || !*choice || std::strcmp(choice, SYSTEM) == 0) return C_("language", "System");
    for (const language_name &l : NAMES)
        if (std::strcmp(l.code, choice) == 0) return l.name;
    return choice;
}

void tavro_language_show(kfx_node *dialog) {
    shown_label = tavro_shown_node(dialog, "%Language-Name");
    show();
}

void tavro_language_step() {
    const char *list[MAX_CATALOGS + 2];
    size_t n = choices(list, MAX_CATALOGS + 2);
    size_t at = 0;   // a choice no longer offered (its catalog is gone) steps to the first
    for (size_t i = 0; i < n; i++)
        if (std::strcmp(list[i], tavro_language()) == 0) at = i + 1;
    tavro_set_language(list[at % n]);
    show();
}

// The language and its catalog through glibc's gettext. The language in use is handed to gettext
// as LANGUAGE, the one list it always honours, so a choice in the options works whatever locale
// the system has generated; LANGUAGE is only honoured while LC_MESSAGES is not the plain "C"
// locale, so that falls back to C.UTF-8.
#include "kfx_lang.h"

#include <SDL2/SDL_filesystem.h>
#include <SDL2/SDL_stdinc.h>
#include <dirent.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The installed catalog folders the build names: relative to the program's folder (an install
// moved to another prefix) and absolute.
#ifndef KFX_LOCALE_DIR_FROM_EXE
#define KFX_LOCALE_DIR_FROM_EXE ""
#endif
#ifndef KFX_LOCALE_DIR
#define KFX_LOCALE_DIR ""
#endif

namespace {

// The build writes its catalogs to <build>/locale; the game, the tests and the tools run from
// folders one below it.
constexpr const char *BUILD_LOCALE_FROM_EXE = "../locale";

bool initialised = false;
std::string current;       // the catalog's language, "" for English
std::string catalog_dir;   // where the catalogs were looked for
std::vector<std::string> catalogs;   // the languages with a catalog there, sorted
// LANGUAGE as the player's environment had it, and as lang_init last set it: a later "system"
// reads the player's, unless the environment has changed it since.
std::string outside_language;
std::string applied_language;

bool is_dir(const std::string &path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

std::string exe_dir() {
    char *base = SDL_GetBasePath();   // ends with a slash
    std::string dir = base ? base : "";
    SDL_free(base);
    return dir;
}

// The first existing folder of: $KFX_LOCALE, the build's locale/, the installed share/locale.
std::string find_catalog_dir() {
    const char *env = std::getenv(LANG_CATALOG_ENV);
    if (env && *env && is_dir(env)) return env;
    std::string exe = exe_dir();
    if (!exe.empty()) {
        if (is_dir(exe + BUILD_LOCALE_FROM_EXE)) return exe + BUILD_LOCALE_FROM_EXE;
        if (KFX_LOCALE_DIR_FROM_EXE[0] && is_dir(exe + KFX_LOCALE_DIR_FROM_EXE)) return exe + KFX_LOCALE_DIR_FROM_EXE;
    }
    if (is_dir(KFX_LOCALE_DIR)) return KFX_LOCALE_DIR;
    return "";
}

// The languages the player asks for, most wanted first, colon-separated.
std::string wanted_languages(const char *choice) {
    const char *language = std::getenv("LANGUAGE");
    if (!initialised || !language || applied_language != language) outside_language = language ? language : "";
    if (choice && *choice && std::strcmp(choice, "system") != 0) return choice;
    if (!outside_language.empty()) return outside_language;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        if (value && *value) return value;
    }
    return "";
}

bool has_catalog(const std::string &language) {
    if (catalog_dir.empty() || language.empty()) return false;
    return readable(catalog_dir + "/" + language + "/LC_MESSAGES/" + LANG_DOMAIN + ".mo");
}

std::vector<std::string> list_catalogs() {
    std::vector<std::string> found;
    if (catalog_dir.empty()) return found;
    if (DIR *dir = opendir(catalog_dir.c_str())) {
        while (const dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.' && has_catalog(entry->d_name)) found.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool is_english(const std::string &entry) {
    return entry == "C" || entry == "POSIX" || entry == "en" || entry.rfind("en_", 0) == 0 ||
           entry.rfind("en.", 0) == 0 || entry.rfind("en@", 0) == 0 || entry.rfind("C.", 0) == 0;
}

// A language code names a folder: letters, digits and _ . @ - only, starting with a letter, so
// no entry of the environment or the preferences can lead the catalog search elsewhere.
bool plausible_code(const std::string &entry) {
    if (entry.empty() || !std::isalpha(static_cast<unsigned char>(entry[0]))) return false;
    for (unsigned char c : entry)
        if (!std::isalnum(c) && c != '_' && c != '.' && c != '@' && c != '-') return false;
    return entry.find("..") == std::string::npos;
}

// The catalog one entry of the list stands for: language_TERRITORY.codeset@modifier looks for
// language_TERRITORY, then language. "" when English or none.
std::string catalog_for(std::string entry) {
    if (is_english(entry) || !plausible_code(entry)) return "";
    entry = entry.substr(0, entry.find('@'));
    entry = entry.substr(0, entry.find('.'));
    if (has_catalog(entry)) return entry;
    std::string language = entry.substr(0, entry.find('_'));
    if (language != entry && has_catalog(language)) return language;
    return "";
}

// The first entry that names English or has a catalog decides; the rest are not looked at.
std::string pick(const std::string &list) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        if (!entry.empty()) {
            if (is_english(entry)) return "";
            std::string found = catalog_for(entry);
            if (!found.empty()) return found;
        }
        start = end + 1;
    }
    return "";
}

// Messages in a locale gettext honours LANGUAGE in: the environment's unless that is the plain
// C locale or is not installed, else C.UTF-8 (built into glibc).
void messages_locale() {
    const char *set = std::setlocale(LC_MESSAGES, "");
    if (!set || std::strcmp(set, "C") == 0 || std::strcmp(set, "POSIX") == 0) std::setlocale(LC_MESSAGES, "C.UTF-8");
}

// The context and the text as the catalog keys them: "ctx\004msgid".
std::string with_context(const char *ctx, const char *msgid) {
    std::string key = ctx;
    key += '\004';
    key += msgid;
    return key;
}

}  // namespace

const char *lang_init(const char *choice) {
    catalog_dir = find_catalog_dir();
    catalogs = list_catalogs();
    current = pick(wanted_languages(choice));
    messages_locale();
    // In English no text is looked up, and programs the game starts (the browser) keep the
    // player's own LANGUAGE.
    applied_language = current.empty() ? outside_language : current;
    if (applied_language.empty()) unsetenv("LANGUAGE");
    else setenv("LANGUAGE", applied_language.c_str(), 1);
    if (!catalog_dir.empty()) bindtextdomain(LANG_DOMAIN, catalog_dir.c_str());
    bind_textdomain_codeset(LANG_DOMAIN, "UTF-8");
    // Setting the domain again also tells gettext that the language changed (it drops its cache).
    textdomain(LANG_DOMAIN);
    initialised = true;
    return current.c_str();
}

const char *lang_current() { return current.c_str(); }

const char *lang_catalog_dir() { return catalog_dir.c_str(); }

size_t lang_catalogs(const char **out, size_t max) {
    for (size_t i = 0; i < catalogs.size() && i < max; i++) out[i] = catalogs[i].c_str();
    return catalogs.size();
}

const char *lang_text(const char *ctx, const char *msgid) {
    // gettext of "" is the catalog's header, never a text.
    if (!initialised || current.empty() || !msgid || !*msgid) return msgid;
    if (!ctx) return dcgettext(LANG_DOMAIN, msgid, LC_MESSAGES);
    std::string key = with_context(ctx, msgid);
    const char *found = dcgettext(LANG_DOMAIN, key.c_str(), LC_MESSAGES);
    return found == key.c_str() ? msgid : found;
}

const char *lang_ntext(const char *ctx, const char *singular, const char *plural, unsigned long n) {
    const char *english = n == 1 ? singular : plural;
    if (!initialised || current.empty() || !singular || !*singular || !plural) return english;
    if (!ctx) return dcngettext(LANG_DOMAIN, singular, plural, n, LC_MESSAGES);
    std::string key = with_context(ctx, singular);
    const char *found = dcngettext(LANG_DOMAIN, key.c_str(), plural, n, LC_MESSAGES);
    return found == key.c_str() ? singular : found;
}

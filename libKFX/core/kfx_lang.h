// kfx_lang: the player's language. Picks the message catalog (tavro.mo) from the player's choice or
// the locale, and looks texts up in it through the C library's gettext; with no catalog for the
// language every lookup gives back the English text it was asked for.
#pragma once
#include <cstddef>

// The text domain: catalogs are <folder>/<language>/LC_MESSAGES/tavro.mo.
constexpr const char *LANG_DOMAIN = "tavro";
// The environment variable that names a catalog folder to use before the build's and the installed.
constexpr const char *LANG_CATALOG_ENV = "KFX_LOCALE";

// Sets the language. choice null, "" or "system": the locale's, in gettext's order (LANGUAGE, a
// colon-separated list, then the first set of LC_ALL, LC_MESSAGES, LANG); otherwise a language code
// such as "de" or "pt_BR". The first language of the list with a catalog wins ("de_DE.UTF-8" finds
// de_DE, then de); English ("en", "C", "POSIX") or no catalog at all means English. The catalogs
// are looked for in $KFX_LOCALE, beside the build (the build folder's locale/), then in the
// installed share/locale. May be called again to switch. Returns lang_current().
const char *lang_init(const char *choice);

// The language of the catalog in use: "" for English (no catalog), else its folder name ("de",
// "pt_BR").
const char *lang_current();

// The folder the catalogs were looked for in at the last lang_init ("" when none was found).
const char *lang_catalog_dir();

// The languages that have a catalog in that folder, sorted by code: up to max of them into out
// (valid until the next lang_init); returns how many there are.
size_t lang_catalogs(const char **out, size_t max);

// The translation of msgid, under the message context ctx (null for none); msgid itself when the
// catalog has none. The result lives for the whole run.
const char *lang_text(const char *ctx, const char *msgid);

// The translation of the form for n of a text with a singular and a plural, under ctx (null for
// none), by the catalog's plural rule; without one, singular for n == 1 and plural otherwise.
const char *lang_ntext(const char *ctx, const char *singular, const char *plural, unsigned long n);

// The marks the catalog extraction looks for (xgettext -k_ -kC_:1c,2 -kN_ -kngettext:1,2
// -klang_ntext:1c,2,3): _ translates, C_ translates under a context, N_ only marks a text that is
// translated later through _ (a table's entries).
#define _(msgid) lang_text(nullptr, msgid)
#define C_(ctx, msgid) lang_text(ctx, msgid)
#define N_(msgid) msgid

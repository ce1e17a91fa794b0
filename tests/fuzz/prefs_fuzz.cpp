// The game's preferences "tvr.cnf" as the game loads them at start-up, from any bytes: the values
// it takes stay in their ranges, the screen stays 800 x 600, and what the game writes back from
// them reads again as the same table and the same preferences.
#include <cmath>
#include <map>
#include <string>

#include "fuzz_files.h"
#include "kfx_game.h"
#include "kfx_mem.h"
#include "kfx_snd.h"
#include "kfx_strtab.h"
#include "tavro.h"
#include "tavro_files.h"

namespace {

using fuzz_files::check;

struct prefs_seen {
    int depth;
    bool full_screen, ctx_help, help_at_start, audio;
    float music, effects;
    std::string screen_name, location;
};

std::string text_or_empty(const char *s) { return s ? s : ""; }

prefs_seen load() {
    strtab_clear(&tavro_pref_table, 1);
    kfx_game.screen_depth = 0;
    kfx_game.full_screen = 1;
    kfx_game.music_volume = kfx_game.effects_volume = 0.75f;
    kfx_game.screen_w = kfx_game.screen_h = 0;
    tavro_set_help_at_start(true);
    tavro_set_screen_name(nullptr);
    tavro_set_location(nullptr);
    snd_set_enabled(1);
    tavro_load_prefs();
    check(kfx_game.screen_w == 800 && kfx_game.screen_h == 600);
    for (float v : {kfx_game.music_volume, kfx_game.effects_volume}) check(v >= 0 && v <= 1);
    return {kfx_game.screen_depth, kfx_game.full_screen != 0, tavro.ctx_help_on, tavro_help_at_start(),
            snd_enabled() != 0, kfx_game.music_volume, kfx_game.effects_volume,
            text_or_empty(tavro_prefs.screen_name), text_or_empty(tavro_prefs.location)};
}

std::map<std::string, std::string> table() {
    std::map<std::string, std::string> out;
    for (uint32_t b = 0; tavro_pref_table.buckets && b < tavro_pref_table.bucket_count; b++)
        for (strtab_entry *e = tavro_pref_table.buckets[b]; e; e = e->next)
            out.emplace(e->key, static_cast<const char *>(e->value));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static char *path = tavro_file_path("tvr.cnf");
    check(path != nullptr);
    if (!fuzz_files::write_bytes(path, data, size)) return 0;
    prefs_seen first = load();
    tavro_save_prefs();
    std::map<std::string, std::string> written = table();

    prefs_seen again = load();
    check(table() == written);
    check(again.depth == first.depth && again.full_screen == first.full_screen && again.ctx_help == first.ctx_help &&
          again.help_at_start == first.help_at_start && again.audio == first.audio);
    // Volumes are written with three decimals.
    check(std::fabs(again.music - first.music) <= 0.0005f && std::fabs(again.effects - first.effects) <= 0.0005f);
    check(again.screen_name == first.screen_name && again.location == first.location);
    return 0;
}

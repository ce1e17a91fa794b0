// The game's files: preferences, high scores and the saved game, kept in the game's folder under
// the user's data folder. Every file is written under a temporary name and renamed into place, so
// a crash or a full disk never leaves a damaged file; a damaged or foreign file reads as absent.
#include "tavro_files.h"

#include "kfx/kfx.h"
#include "kfx_error.h"
#include "kfx_game.h"
#include "kfx_platform.h"
#include "kfx_snd.h"
#include "kfx_video.h"
#include "tavro.h"
#include "tavro_play.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

tavro_prefs_state tavro_prefs;
strtab tavro_pref_table = {STRTAB_DEFAULT_BUCKETS, nullptr};
vec tavro_high_scores;

namespace {

constexpr const char *PREFS_FILE = "tvr.cnf";
constexpr const char *SCORES_FILE = "highscores.cnf";
constexpr const char *SAVE_FILE = "tvr.save";

// The folder name is kept out of plain sight like the game's other identity texts.
template <size_t N> struct masked_text {
    std::array<char, N - 1> bytes{};
    consteval masked_text(const char (&text)[N]) {
        for (size_t i = 0; i + 1 < N; i++) bytes[i] = static_cast<char>(text[i] | 0x80);
    }
};
constexpr masked_text FOLDER("Tavro");

struct owned_str {
    char *s;
    explicit owned_str(char *p) : s(p) {}
    owned_str(const owned_str &) = delete;
    owned_str &operator=(const owned_str &) = delete;
    ~owned_str() { mem_free(s); }
};

// ---------------------------------------------------------------------------------------------
// Preferences

bool pref_true(const char *value) { return std::strcmp(value, "true") == 0; }

// A volume outside 0 ... 1 (or no number at all) would reach the mixer as garbage.
float pref_volume(const char *value, float fallback) {
    double v = std::strtod(value, nullptr);
    if (std::isnan(v)) return fallback;
    return static_cast<float>(v < 0 ? 0 : v > 1 ? 1 : v);
}

void replace_text(char **slot, const char *text) {
    char *copy = text ? str_dup(text) : nullptr;
    mem_free(*slot);
    *slot = copy;
}

// A remembered window size the desktop could show: whole numbers in a sane range, else ignored.
constexpr long MIN_WINDOW_SIDE = 64, MAX_WINDOW_SIDE = 16384;

void pref_window_side(const char *value, int *side) {
    char *end = nullptr;
    long v = std::strtol(value, &end, 10);
    if (end != value && !*end && v >= MIN_WINDOW_SIDE && v <= MAX_WINDOW_SIDE) *side = static_cast<int>(v);
}

void apply_pref(const char *key, const char *value) {
    if (!std::strcmp(key, "pref-bpp")) {
        kfx_game.screen_depth = static_cast<int>(std::strtol(value, nullptr, 0));
    } else if (!std::strcmp(key, "pref-fullscreen")) {
        kfx_game.full_screen = pref_true(value);
    } else if (!std::strcmp(key, "pref-ctx-help")) {
        tavro.ctx_help_on = pref_true(value);
    } else if (!std::strcmp(key, "pref-help-at-start")) {
        tavro_prefs.help_at_start = pref_true(value);
    } else if (!std::strcmp(key, "pref-reduced-motion")) {
        kfx_game.reduced_motion = pref_true(value);
    } else if (!std::strcmp(key, "pref-audio")) {
        snd_set_enabled(pref_true(value));
    } else if (!std::strcmp(key, "pref-music-volume")) {
        kfx_game.music_volume = pref_volume(value, kfx_game.music_volume);
    } else if (!std::strcmp(key, "pref-effects-volume")) {
        kfx_game.effects_volume = pref_volume(value, kfx_game.effects_volume);
    } else if (!std::strcmp(key, "pref-screen-name")) {
        replace_text(&tavro_prefs.screen_name, value);
    } else if (!std::strcmp(key, "pref-location")) {
        if (value[0]) replace_text(&tavro_prefs.location, value);
    } else if (!std::strcmp(key, "pref-language")) {
        replace_text(&tavro_prefs.language, value);
    } else if (!std::strcmp(key, "pref-window-width")) {
        pref_window_side(value, &kfx_game.window_w);
    } else if (!std::strcmp(key, "pref-window-height")) {
        pref_window_side(value, &kfx_game.window_h);
    }
}

void put_pref(const char *key, char *text) {
    strtab_set(&tavro_pref_table, key, strtab_text_len(key), text);
}

const char *bool_text(bool on) { return on ? "true" : "false"; }

// ---------------------------------------------------------------------------------------------
// High scores

constexpr int32_t DEFAULT_SCORES[TAVRO_SCORE_ROWS] = {3, 7, 31, 127, 8191};
constexpr const char *DEFAULT_NAMES[TAVRO_SCORE_ROWS] = {"Fimble", "Wex", "Quorry", "Yestle", "Ru"};
constexpr const char *NEW_ENTRY_NAME = "!-!";

int by_score_descending(const void *a, const void *b);

// The five names shuffled onto the five scores, best first: the table shows its rows in order, and
// its first row is the best (entering a score looks at every row, so the order decides nothing else).
void build_default_scores() {
    vec names;
    vec_init(&names);
    for (const char *name : DEFAULT_NAMES) vec_push(&names, const_cast<char *>(name));
    vec_shuffle(&names);
    vec_truncate(&tavro_high_scores, 0);
    for (int i = 0; i < TAVRO_SCORE_ROWS; i++) {
        tavro_score_row row{};
        row.score = DEFAULT_SCORES[i];
        std::strncpy(row.name, vec_at<const char>(&names, i), sizeof row.name - 1);
        vec_push_rec(&tavro_high_scores, &row, sizeof row);
    }
    vec_release(&names);
    std::qsort(tavro_high_scores.items, tavro_high_scores.count, sizeof(tavro_score_row), by_score_descending);
}

// Highest score first. Compared rather than subtracted: scores from a foreign file may be far
// enough apart to overflow a difference.
int by_score_descending(const void *a, const void *b) {
    int32_t sa = static_cast<const tavro_score_row *>(a)->score;
    int32_t sb = static_cast<const tavro_score_row *>(b)->score;
    return (sb > sa) - (sb < sa);
}

// ---------------------------------------------------------------------------------------------
// Saved game

// Every file of the game is written whole (tavro_write_whole_file), readable by its owner's group
// and others as the umask allows.
bool write_whole_file(const char *path, const void *bytes, size_t size) { return tavro_write_whole_file(path, bytes, size, 0666); }

bool board_is_empty() {
    for (int x = 0; x < TAVRO_BOARD_SIZE; x++)
        for (int y = 0; y < TAVRO_BOARD_SIZE; y++)
            if (tavro_board[x][y].colour != 0) return false;
    return true;
}

void copy_board_to_record() {
    for (int x = 0; x < TAVRO_BOARD_SIZE; x++) {
        for (int y = 0; y < TAVRO_BOARD_SIZE; y++) {
            const tavro_cell &cell = tavro_board[x][y];
            tavro_saved_cell &saved = tavro_save.cells[x * TAVRO_BOARD_SIZE + y];
            saved.colour = cell.colour;
            saved.number = cell.number;
            uint32_t bits = saved.bits & ~(TAVRO_SAVED_SUPER_TILE | TAVRO_SAVED_GOLDEN);
            if (cell.super_tile) bits |= TAVRO_SAVED_SUPER_TILE;
            if (cell.golden) bits |= TAVRO_SAVED_GOLDEN;
            saved.bits = bits;
        }
    }
}

// A record with the right magic and version may still come from a damaged file; its cells are
// used as colour and look indexes when the game resumes, so they must be in range, and its meter
// must be a number.
bool record_usable(const tavro_save_record &r) {
    if (r.magic != TAVRO_SAVE_MAGIC || r.version != TAVRO_SAVE_VERSION) return false;
    if (r.game_in_progress > 1) return false;
    // The meter is clamped to its bar every frame, but no comparison ever catches a NaN.
    if (std::isnan(r.meter)) return false;
    for (const tavro_saved_cell &c : r.cells) {
        if (c.colour < 0 || c.colour > TAVRO_COLOURS) return false;
        if (c.number < -1 || c.number > 7) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Move logs

constexpr const char *REPLAY_FOLDER = "replays";
constexpr const char *CURRENT_REPLAY = "current.tvr";
constexpr const char *LAST_REPLAY = "last.tvr";
constexpr const char *BEST_REPLAY = "best.tvr";

// The path of a log in the replays folder (mem_free it), or none; writing makes the folder first.
char *replay_path(const char *name, bool make_folder = false) {
    owned_str folder(tavro_file_path(REPLAY_FOLDER));
    if (!folder.s) return nullptr;
    if (make_folder) platform_make_dir(folder.s);
    return platform_path_join(folder.s, name);
}

bool write_replay(const char *name, const rules_log &log) {
    std::vector<uint8_t> bytes;
    if (!rules_log_write(log, &bytes)) return false;
    owned_str path(replay_path(name, true));
    return path.s && write_whole_file(path.s, bytes.data(), bytes.size());
}

// A log read whole; false for a missing, damaged or foreign file.
bool read_replay(const char *name, rules_log *log) {
    owned_str path(replay_path(name));
    if (!path.s) return false;
    FILE *f = std::fopen(path.s, "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes(RULES_LOG_MAX_SIZE + 1);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return n <= RULES_LOG_MAX_SIZE && rules_log_read(bytes.data(), n, log).error == RULES_LOG_OK;
}

void delete_replay(const char *name) {
    owned_str path(replay_path(name));
    if (path.s) platform_delete_file(path.s);
}

// The log of the game in progress goes beside its saved record; an unrecorded game leaves none, so
// no older log is ever taken for it.
void save_current_replay() {
    rules_log log;
    if (!tavro_play_log_now(RULES_LOG_END_SAVED, &log)) {
        delete_replay(CURRENT_REPLAY);
        return;
    }
    if (!write_replay(CURRENT_REPLAY, log)) KFX_WARN("could not write the game's move log");
}

}  // namespace

bool tavro_load_current_replay(rules_log *log) { return read_replay(CURRENT_REPLAY, log); }

void tavro_keep_finished_replay() {
    rules_log log;
    if (!tavro_play_log_now(RULES_LOG_END_GAME_OVER, &log)) return;
    if (!write_replay(LAST_REPLAY, log)) KFX_WARN("could not write the last game's move log");
    rules_log best;
    if (read_replay(BEST_REPLAY, &best) && best.score >= log.score) return;
    if (!write_replay(BEST_REPLAY, log)) KFX_WARN("could not write the best game's move log");
}

char *tavro_file_path(const char *file_name) {
    owned_str folder_name(str_dup7(FOLDER.bytes.data(), FOLDER.bytes.size()));
    owned_str folder(platform_app_data_dir(folder_name.s));
    return folder.s ? platform_path_join(folder.s, file_name) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Preferences

void tavro_load_prefs() {
    tavro.ctx_help_on = true;   // the defaults of the game's own values; the engine's are its own
    kfx_game.reduced_motion = 0;
    replace_text(&tavro_prefs.language, nullptr);
    owned_str path(tavro_file_path(PREFS_FILE));
    if (path.s) platform_settings_read(path.s, SETTINGS_TRIM, &tavro_pref_table);
    for (uint32_t b = 0; tavro_pref_table.buckets && b < tavro_pref_table.bucket_count; b++) {
        for (strtab_entry *e = tavro_pref_table.buckets[b]; e; e = e->next) {
            if (e->key && e->value && std::memchr(e->key, 0, e->key_len))
                apply_pref(e->key, static_cast<const char *>(e->value));
        }
    }
    kfx_game.screen_w = 800;
    kfx_game.screen_h = 600;
    // Before the movies load: their texts are translated as they are read.
    lang_init(tavro_language());
}

void tavro_save_prefs() {
    put_pref("pref-bpp", str_printf("%d", kfx_game.screen_depth));
    put_pref("pref-fullscreen", str_dup(bool_text(kfx_game.full_screen)));
    put_pref("pref-ctx-help", str_dup(bool_text(tavro.ctx_help_on)));
    put_pref("pref-help-at-start", str_dup(bool_text(tavro_prefs.help_at_start)));
    put_pref("pref-reduced-motion", str_dup(bool_text(kfx_game.reduced_motion)));
    put_pref("pref-audio", str_dup(bool_text(snd_enabled())));
    put_pref("pref-music-volume", str_printf("%.3f", kfx_game.music_volume));
    put_pref("pref-effects-volume", str_printf("%.3f", kfx_game.effects_volume));
    if (tavro_prefs.screen_name) put_pref("pref-screen-name", str_dup(tavro_prefs.screen_name));
    if (tavro_prefs.location) put_pref("pref-location", str_dup(tavro_prefs.location));
    put_pref("pref-language", str_dup(tavro_language()));
    int w = 0, h = 0;
    video_windowed_size(&w, &h);
    if (w > 0 && h > 0) {
        kfx_game.window_w = w;
        kfx_game.window_h = h;
    }
    if (kfx_game.window_w > 0 && kfx_game.window_h > 0) {
        put_pref("pref-window-width", str_printf("%d", kfx_game.window_w));
        put_pref("pref-window-height", str_printf("%d", kfx_game.window_h));
    }
    owned_str path(tavro_file_path(PREFS_FILE));
    if (path.s) platform_set_hidden(path.s, 0);
    if (!path.s || !platform_settings_write(path.s, &tavro_pref_table, 1)) KFX_FATAL("Could not write to rc file");
    platform_set_hidden(path.s, 1);
}

bool tavro_help_at_start() { return tavro_prefs.help_at_start; }

void tavro_set_help_at_start(bool on) { tavro_prefs.help_at_start = on; }

const char *tavro_language() {
    return tavro_prefs.language && tavro_prefs.language[0] ? tavro_prefs.language : "system";
}
void tavro_set_language(const char *language) { replace_text(&tavro_prefs.language, language); }
void tavro_set_screen_name(const char *name) { replace_text(&tavro_prefs.screen_name, name); }

void tavro_set_location(const char *location) { replace_text(&tavro_prefs.location, location); }

// ---------------------------------------------------------------------------------------------
// High scores

void tavro_load_scores() {
    vec_truncate(&tavro_high_scores, 0);
    owned_str path(tavro_file_path(SCORES_FILE));
    if (path.s) platform_record_file_read(path.s, &tavro_high_scores);
    if (tavro_high_scores.count == 0) {
        build_default_scores();
        return;
    }
    // A name from the file is used up to its 31st character, terminated or not.
    for (uint32_t i = 0; i < tavro_high_scores.count; i++) tavro_score_at(i)->name[31] = 0;
}

void tavro_save_scores() {
    owned_str path(tavro_file_path(SCORES_FILE));
    if (!path.s) return;
    platform_set_hidden(path.s, 0);
    platform_record_file_write(path.s, &tavro_high_scores);   // a lost table is not worth stopping the game
    platform_set_hidden(path.s, 1);
}

int tavro_enter_score(int32_t score) {
    if (tavro_high_scores.count == 0) return -1;
    for (uint32_t i = 0; i < TAVRO_SCORE_ROWS && i < tavro_high_scores.count; i++) {
        if (tavro_score_at(i)->score >= score) continue;
        tavro_score_row entry{};
        entry.score = score;
        std::strcpy(entry.name, NEW_ENTRY_NAME);
        vec_push_rec(&tavro_high_scores, &entry, sizeof entry);
        std::qsort(tavro_high_scores.items, tavro_high_scores.count, sizeof(tavro_score_row), by_score_descending);
        if (tavro_high_scores.count > TAVRO_SCORE_ROWS) vec_truncate(&tavro_high_scores, TAVRO_SCORE_ROWS);
        for (uint32_t row = 0; row < tavro_high_scores.count; row++) {
            tavro_score_row *r = tavro_score_at(row);
            if (r->score == score && !std::strcmp(r->name, NEW_ENTRY_NAME)) {
                std::memset(r->name, 0, sizeof r->name);
                return static_cast<int>(row);
            }
        }
        return -1;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Saved game

void tavro_reset_save_record() {
    std::memset(&tavro_save, 0, sizeof tavro_save);
    tavro_save.magic = TAVRO_SAVE_MAGIC;
    tavro_save.version = TAVRO_SAVE_VERSION;
}

void tavro_before_exit() {
    int w = 0, h = 0;
    video_windowed_size(&w, &h);
    if (w > 0 && h > 0 && (w != kfx_game.window_w || h != kfx_game.window_h)) tavro_save_prefs();
    // A board with no tile at all is a game not dealt or restored yet (the resume question and
    // what follows it, the animations before a new game): a saved game on disk stays as it is.
    if (!board_is_empty()) tavro_save_game();
}

void tavro_save_game() {
    if (!tavro_save.game_in_progress || !tavro_game_keeps().saved) return;
    copy_board_to_record();
    owned_str path(tavro_file_path(SAVE_FILE));
    if (path.s) platform_set_hidden(path.s, 0);
    if (!path.s || !write_whole_file(path.s, &tavro_save, sizeof tavro_save))
        KFX_FATAL("Could not write to save file.");
    platform_set_hidden(path.s, 1);
    save_current_replay();
}

bool tavro_load_game() {
    tavro_reset_save_record();
    owned_str path(tavro_file_path(SAVE_FILE));
    if (!path.s) return false;
    FILE *f = std::fopen(path.s, "rb");
    if (!f) return false;
    tavro_save_record read{};
    size_t n = std::fread(&read, 1, sizeof read, f);
    std::fclose(f);
    if (n != sizeof read || !record_usable(read)) {
        tavro_reset_save_record();
        return false;
    }
    tavro_save = read;
    return true;
}

void tavro_delete_game() {
    owned_str path(tavro_file_path(SAVE_FILE));
    if (path.s) platform_delete_file(path.s);
    delete_replay(CURRENT_REPLAY);
}

bool tavro_write_whole_file(const char *path, const void *bytes, size_t size, unsigned mode) {
    owned_str temp(str_join(path, ".XXXXXX", nullptr));
    int fd = mkostemp(temp.s, O_CLOEXEC);
    if (fd < 0) return false;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, static_cast<mode_t>(mode) & ~mask);
    FILE *f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(temp.s);
        return false;
    }
    bool ok = std::fwrite(bytes, 1, size, f) == size;
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp.s, path) == 0) return true;
    unlink(temp.s);
    return false;
}

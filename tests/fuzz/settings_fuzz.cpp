// The engine's key=value settings reader over any file, in each of its three modes: every pair it
// keeps has a non-empty key without "=" and a non-empty value, both cleared of the masking bit and
// trimmed or stripped as the mode says, and what it kept is written (masked and plain) and read back
// unchanged.
#include <cstring>
#include <map>
#include <string>

#include "fuzz_files.h"
#include "kfx_mem.h"
#include "kfx_platform.h"
#include "kfx_str.h"
#include "kfx_strtab.h"

namespace {

using fuzz_files::check;
using pairs = std::map<std::string, std::string>;

std::string scratch_path(const char *name) {
    char *folder = platform_app_data_dir("settings-fuzz");
    char *path = platform_path_join(folder, name);
    std::string out = path ? path : "";
    mem_free(path);
    mem_free(folder);
    return out;
}

bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The pairs of a table, each checked against what the mode promises.
pairs read_back(const std::string &path, int mode) {
    strtab table = {STRTAB_DEFAULT_BUCKETS, nullptr};
    platform_settings_read(path.c_str(), mode, &table);
    pairs out;
    for (uint32_t b = 0; table.buckets && b < table.bucket_count; b++)
        for (strtab_entry *e = table.buckets[b]; e; e = e->next) {
            check(e->key && e->value && e->key_len > 0 && e->key[e->key_len - 1] == 0);
            std::string key(e->key), value(static_cast<const char *>(e->value));
            check(!key.empty() && !value.empty() && key.find('=') == std::string::npos);
            // A line break only ends a value, kept as read where the mode trims nothing around it.
            check(key.find('\n') == std::string::npos && value.find('\n') >= value.size() - 1);
            if (mode & SETTINGS_TRIM) check(value.back() != '\n');
            check(key.size() + value.size() < 127);   // one line of the reader's buffer, "=" included
            for (const std::string *s : {&key, &value}) {
                for (char c : *s) check((static_cast<unsigned char>(c) & 0x80) == 0);
                if (mode & SETTINGS_STRIP_BLANKS) check(s->find_first_of(" \t") == std::string::npos);
                else if (mode & SETTINGS_TRIM) check(!space(s->front()) && !space(s->back()));
            }
            check(out.emplace(key, value).second);
        }
    strtab_clear(&table, 1);
    return out;
}

// Values as the game sees them once trimmed: the writer ends every line itself, so a value read
// with its line's end comes back with it, and one read without (the file's last line, or a line
// cut at the reader's buffer) may come back with it too.
pairs without_line_ends(pairs p) {
    for (auto &[key, value] : p)
        if (!value.empty() && value.back() == '\n') value.pop_back();
    return p;
}

void round_trip(const pairs &kept, int mode, int masked, const std::string &path) {
    strtab table = {STRTAB_DEFAULT_BUCKETS, nullptr};
    for (const auto &[key, value] : kept)
        strtab_set(&table, key.c_str(), strtab_text_len(key.c_str()), str_dup(value.c_str()));
    check(platform_settings_write(path.c_str(), &table, masked) == 1);
    strtab_clear(&table, 1);
    check(without_line_ends(read_back(path, mode)) == without_line_ends(kept));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string input = scratch_path("input.cnf"), again = scratch_path("again.cnf");
    if (!fuzz_files::write_bytes(input.c_str(), data, size)) return 0;
    for (int mode : {0, SETTINGS_STRIP_BLANKS, SETTINGS_TRIM}) {
        pairs kept = read_back(input, mode);
        for (int masked : {1, 0}) round_trip(kept, mode, masked, again);
    }
    return 0;
}

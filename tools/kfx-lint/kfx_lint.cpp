// kfx-lint: loads movie scripts exactly as the engine loads archive entries, prints every
// diagnostic the load records and exits 1 when there was any; --dump prints the loaded nodes.
//   kfx-lint [--resolve] [--dump] FILE...
#include <cerrno>
#include <cstdio>
#include <cstring>
#include "kfx_diag.h"
#include "kfx_lint_dump.h"
#include "kfx_mem.h"
#include "kfx_movie.h"
#include "kfx_movie_load.h"


namespace {

void usage(FILE *out) {
    std::fputs("usage: kfx-lint [--resolve] [--dump] FILE...\n"
               "Loads each movie script as the engine loads an archive entry and prints every\n"
               "diagnostic recorded, exiting 1 when there was any.\n"
               "  --dump     print the loaded top-level nodes of all files as one JSON array on\n"
               "             standard output; diagnostics then go to standard error\n"
               "  --resolve  resolve $references across all files as start-up does\n",
               out);
}

// Reads a whole file into a buffer laid out like a loaded archive entry: bit 7 of every byte
// cleared and two zero bytes appended. Returns none when the file cannot be read.
char *read_script(const char *path, size_t *length) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return nullptr;
    size_t cap = 4096, n = 0;
    char *buf = static_cast<char *>(mem_alloc(cap));
    for (;;) {
        if (n + 2 >= cap) buf = static_cast<char *>(mem_grow(buf, cap *= 2, 1));
        size_t got = std::fread(buf + n, 1, cap - n - 2, f);
        n += got;
        if (got == 0) break;
    }
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        mem_free(buf);
        return nullptr;
    }
    for (size_t i = 0; i < n; i++) buf[i] = static_cast<char>(buf[i] & 0x7F);
    buf[n] = buf[n + 1] = '\0';
    *length = n + 2;
    return buf;
}

// Prints the diagnostics recorded since the last call, each text exactly as recorded.
void print_new_diagnostics(FILE *out, uint32_t *printed) {
    vec *list = diag_list();
    for (; *printed < list->count; (*printed)++) {
        const diag_record *d = vec_at<diag_record>(list, *printed);
        if (d->text) std::fputs(d->text, out);
    }
    std::fflush(out);
}

// --resolve: resolves $references across the trees of all files together, as start-up does over
// the registry, but with no fast movie table to ask first. Resolution records only the first
// reference it cannot satisfy; its text carries no line end, so one is added when printing.
void resolve_references(vec *all, FILE *out, uint32_t *printed) {
    movie_resolve_references(all, nullptr, nullptr);
    vec *list = diag_list();
    for (; *printed < list->count; (*printed)++) {
        const char *text = vec_at<diag_record>(list, *printed)->text;
        if (!text) continue;
        size_t n = std::strlen(text);
        std::fputs(text, out);
        if (n == 0 || text[n - 1] != '\n') std::fputc('\n', out);
    }
    std::fflush(out);
}

}  // namespace

int main(int argc, char **argv) {
    bool dump = false, resolve = false;
    int first_file = argc;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--dump") == 0) dump = true;
        else if (std::strcmp(argv[i], "--resolve") == 0) resolve = true;
        else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--") == 0) {
            first_file = i + 1;
            break;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "kfx-lint: unknown option %s\n", argv[i]);
            usage(stderr);
            return 2;
        } else {
            first_file = i;
            break;
        }
    }
    if (first_file >= argc) {
        usage(stderr);
        return 2;
    }

    FILE *diag_out = dump ? stderr : stdout;
    vec *all = vec_new();
    uint32_t printed = 0;
    bool unreadable = false;
    for (int i = first_file; i < argc; i++) {
        size_t length = 0;
        char *buf = read_script(argv[i], &length);
        if (!buf) {
            std::fprintf(stderr, "kfx-lint: cannot read %s: %s\n", argv[i], std::strerror(errno));
            unreadable = true;
            continue;
        }
        movie_file_name = argv[i];
        vec *nodes = movie_load_buffer(buf, length);
        movie_file_name = nullptr;
        mem_free(buf);
        if (nodes) {
            vec_append(nodes, all);
            vec_destroy(nodes);
        }
        print_new_diagnostics(diag_out, &printed);
    }
    if (resolve) {
        resolve_references(all, diag_out, &printed);
    }
    if (dump) lint_dump_nodes(stdout, all);

    bool any = diag_any();
    movie_free_list(all);
    diag_clear();
    return any || unreadable ? 1 : 0;
}

// kfx-wad: builds the resource archive from the content files on every build, and lists what an
// archive holds. Entry names are paths relative to the content root with forward slashes; movie
// scripts (".kmv") are stored masked, bit 7 set on every byte, to keep them out of plain sight.
#include "kfx_wad.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_ERROR = 1;
constexpr int EXIT_USAGE = 2;

int usage() {
    fputs("usage: kfx-wad pack OUT.wad [--root DIR] FILE...\n"
          "       kfx-wad list ARCHIVE\n",
          stderr);
    return EXIT_USAGE;
}

int fail(const std::string &message) {
    fprintf(stderr, "kfx-wad: %s\n", message.c_str());
    return EXIT_ERROR;
}

struct packed_file {
    std::string name;
    std::vector<unsigned char> data;
};

bool is_masked_name(std::string_view name) { return name.ends_with(".kmv"); }

// The archive name of path: its place under root, with forward slashes. Empty when path does
// not lie under root.
std::string entry_name(const fs::path &root, const fs::path &path) {
    std::error_code ec;
    fs::path root_abs = fs::absolute(root, ec).lexically_normal();
    fs::path path_abs = fs::absolute(path, ec).lexically_normal();
    if (ec)
        return {};
    fs::path rel = path_abs.lexically_relative(root_abs);
    if (rel.empty() || rel == "." || *rel.begin() == "..")
        return {};
    return rel.generic_string();
}

bool read_whole_file(const fs::path &path, std::vector<unsigned char> &out, std::string &error) {
    FILE *in = fopen(path.c_str(), "rb");
    if (!in) {
        error = "cannot read " + path.string() + ": " + strerror(errno);
        return false;
    }
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    bool ok = !ferror(in);
    if (!ok)
        error = "cannot read " + path.string() + ": " + strerror(errno);
    fclose(in);
    return ok;
}

// Writes the archive beside its final name and moves it into place, so a failed or interrupted
// build never leaves a half-written archive where the game would open it.
int write_archive(const std::string &out_path, const std::vector<packed_file> &files) {
    std::vector<wad_source> sources;
    for (const packed_file &f : files)
        sources.push_back({f.name.c_str(), f.data.data(), static_cast<uint32_t>(f.data.size())});

    std::string temp = out_path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return fail("cannot write " + out_path + ": " + strerror(errno));
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE *out = fdopen(fd, "wb");
    if (!out) {
        int saved = errno;
        close(fd);
        unlink(temp.c_str());
        return fail("cannot write " + out_path + ": " + strerror(saved));
    }
    bool ok = wad_write(out, sources.data(), sources.size());
    int saved = errno;
    if (fclose(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(temp.c_str(), out_path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        return fail("cannot write " + out_path + ": " + strerror(saved));
    }
    return EXIT_OK;
}

int pack(int argc, char **argv) {
    // argv: OUT.wad [--root DIR] FILE...
    if (argc < 2)
        return usage();
    std::string out_path = argv[0];
    int first = 1;
    fs::path root = ".";
    if (std::string_view(argv[1]) == "--root") {
        if (argc < 4)
            return usage();
        root = argv[2];
        first = 3;
    }

    std::vector<packed_file> files;
    std::set<std::string> names;
    for (int i = first; i < argc; i++) {
        fs::path path = argv[i];
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            return fail(path.string() + " is not a regular file");
        packed_file f;
        f.name = entry_name(root, path);
        if (f.name.empty())
            return fail(path.string() + " is not under " + root.string());
        if (!names.insert(f.name).second)
            return fail("duplicate entry name " + f.name);
        std::string error;
        if (!read_whole_file(path, f.data, error))
            return fail(error);
        if (f.data.size() > UINT32_MAX)
            return fail(path.string() + " is too large for the archive");
        if (is_masked_name(f.name)) {
            for (unsigned char &b : f.data)
                b |= 0x80;
        }
        files.push_back(std::move(f));
    }
    return write_archive(out_path, files);
}

int list(int argc, char **argv) {
    if (argc != 1)
        return usage();
    wad_archive *wad = wad_open(argv[0]);
    if (!wad)
        return fail(std::string("cannot open ") + argv[0] + ": " + strerror(errno));
    for (uint32_t i = 0; i < wad->count; i++)
        printf("%s\t%u\n", wad->entries[i]->name, wad->entries[i]->length);
    wad_close(wad);
    if (fflush(stdout) != 0 || ferror(stdout))
        return fail(std::string("cannot write the listing: ") + strerror(errno));
    return EXIT_OK;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    std::string_view command = argv[1];
    if (command == "pack")
        return pack(argc - 2, argv + 2);
    if (command == "list")
        return list(argc - 2, argv + 2);
    return usage();
}

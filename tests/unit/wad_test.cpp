// The resource archive: the byte layout the packer writes, the table of contents of intact and
// damaged archives, lookup by name and by pattern, the two entry streams, and the kfx-wad tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kfx_vec.h"
#include "kfx_wad.h"
#include "test_files.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

extern char **environ;

namespace {

using entry_list = std::vector<std::pair<std::string, std::string>>;

// The archive bytes the writer makes for the given entries.
std::string packed(const entry_list &entries) {
    // Each source points into the caller's strings through c_str() and data(), so the entries must
    // stay alive until wad_write returns; they do, because the list is held by the caller for the
    // whole call.
    std::vector<wad_source> sources;
    for (const auto &[name, data] : entries)
        sources.push_back({name.c_str(), data.data(), static_cast<uint32_t>(data.size())});
    char *buffer = nullptr;
    size_t size = 0;
    // open_memstream collects everything written into a malloc'd buffer and reports its address
    // and length through buffer and size.
    FILE *out = open_memstream(&buffer, &size);
    EXPECT_TRUE(wad_write(out, sources.data(), sources.size()));
    // buffer and size are only settled once the stream is flushed or closed, so the string is
    // built after fclose and not before.
    fclose(out);
    std::string bytes(buffer, size);
    // The caller owns the memstream buffer, so it is freed once its bytes are copied into the
    // returned string.
    free(buffer);
    return bytes;
}

// Hand-made archive bytes, for fields the writer never produces.
struct raw_archive {
    std::string bytes;
    // Appends v big-endian, high byte first: 0x01020304 pushes the bytes 01 02 03 04.
    raw_archive &word(uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>(v >> shift));
        return *this;
    }
    raw_archive &raw(const std::string &s) {
        bytes += s;
        return *this;
    }
    // Zero-fills up to the next multiple of 8; after a lone 4-byte header word it adds 4 bytes,
    // and on a size already a multiple of 8 it adds nothing.
    raw_archive &pad() {
        while (bytes.size() % 8)
            bytes.push_back('\0');
        return *this;
    }
};

// Names in table order, so comparisons also check that the reader keeps the file's order.
std::vector<std::string> names_of(const wad_archive *wad) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < wad->count; i++)
        names.emplace_back(wad->entries[i]->name);
    return names;
}

// The elements of a match result, each viewed as a wad_entry, in the order the vec holds them.
std::vector<std::string> names_of(const vec *v) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < v->count; i++)
        names.emplace_back(vec_at<wad_entry>(v, i)->name);
    return names;
}

using test_files::read_file;

// Each test gets its own directory from mkdtemp, and at most one archive is open at a time, held
// in wad.
class Wad : public ::testing::Test {
protected:
    fs::path dir;
    wad_archive *wad = nullptr;

    void SetUp() override {
        std::string templ = testing::TempDir() + "wad_test.XXXXXX";
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override {
        // Tests that close the archive themselves set wad to nullptr, so this does not close it a
        // second time.
        wad_close(wad);
        fs::remove_all(dir);
    }

    void write(const fs::path &path, const std::string &bytes) {
        // Parent folders are made first, so nested paths such as img/tiles/red.png can be written
        // straight away.
        fs::create_directories(path.parent_path());
        // The temporary stream is flushed and closed at the end of this statement, before any
        // reader opens the file.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    wad_archive *read_bytes(const std::string &bytes) {
        // Every call reuses the same data.wad path, so the previous archive is closed before its
        // file is overwritten.
        wad_close(wad);
        write(dir / "data.wad", bytes);
        wad = wad_open((dir / "data.wad").c_str());
        return wad;
    }
    // The whole of an entry through its stream, in small reads.
    std::string stream_all(wad_entry *e) {
        SDL_RWops *rw = wad_entry_stream(e);
        std::string out;
        // A 3-byte buffer forces many short reads, so each chunk boundary is exercised: ten bytes
        // arrive as 3, 3, 3 and 1.
        char buf[3];
        size_t n;
        while ((n = SDL_RWread(rw, buf, 1, sizeof buf)) > 0)
            out.append(buf, n);
        SDL_RWclose(rw);
        return out;
    }
};

// --- Layout and reading ----------------------------------------------------------------------

TEST_F(Wad, WriterLaysOutHeaderEntriesAndPaddingExactly) {
    // Each entry is a reserved word, the data length and the name length (which counts the
    // terminating zero), then the name, padding, the data and more padding. "a/b" takes 12 + 4 =
    // 16 bytes before its data, and the data 3 padded to 8. "12345678" takes 12 + 9 = 21, padded
    // to 24, and its empty data adds nothing.
    std::string expected = raw_archive{}
                               .word(0).pad()
                               .word(0).word(3).word(4).raw(std::string("a/b\0", 4)).pad().raw("xyz").pad()
                               .word(0).word(0).word(9).raw(std::string("12345678\0", 9)).pad()
                               .bytes;
    EXPECT_EQ(packed({{"a/b", "xyz"}, {"12345678", ""}}), expected);
    EXPECT_EQ(expected.size(), 8u + 16 + 8 + 24);
}

TEST_F(Wad, ReadsNamesLengthsOffsetsAndData) {
    // i * 7 truncated to a char gives varied bytes, zeros among them, so the data cannot pass as
    // text.
    std::string big(1000, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = static_cast<char>(i * 7);
    ASSERT_NE(read_bytes(packed({{"mvs/a.kmv", "script"}, {"img/tile.png", big}, {"empty", ""}})), nullptr);
    EXPECT_THAT(names_of(wad), ElementsAre("mvs/a.kmv", "img/tile.png", "empty"));
    EXPECT_EQ(wad->entries[0]->length, 6u);
    // Nine characters plus the terminating zero.
    EXPECT_EQ(wad->entries[0]->name_length, 10u);
    EXPECT_EQ(wad->entries[1]->length, 1000u);
    EXPECT_EQ(wad->entries[2]->length, 0u);
    for (uint32_t i = 0; i < wad->count; i++) {
        // The writer pads before each entry's data, so every offset lands on a multiple of 8.
        EXPECT_EQ(wad->entries[i]->offset % 8, 0u);
        // Entries come out of the reader closed; wad_find is what sets open, as the lookup test
        // shows.
        EXPECT_EQ(wad->entries[i]->open, 0);
    }
    EXPECT_EQ(stream_all(wad_find(wad, "img/tile.png")), big);
    EXPECT_EQ(stream_all(wad_find(wad, "mvs/a.kmv")), "script");
    EXPECT_EQ(stream_all(wad_find(wad, "empty")), "");
}

TEST_F(Wad, KeepsHeaderAndReservedWordsAndForcesTheNameTerminator) {
    // The stored name "abcd" has no terminating zero: it reads as "abc".
    std::string bytes = raw_archive{}
                            .word(0xCAFEF00D).pad()
                            .word(0x01020304).word(2).word(4).raw("abcd").pad().raw("hi").pad()
                            .bytes;
    read_bytes(bytes);
    ASSERT_EQ(wad->count, 1u);
    EXPECT_EQ(wad->header, 0xCAFEF00Du);
    EXPECT_EQ(wad->entries[0]->reserved, 0x01020304u);
    // The reader writes the terminator over the name's last stored byte, while name_length keeps
    // the stored 4.
    EXPECT_STREQ(wad->entries[0]->name, "abc");
    EXPECT_EQ(wad->entries[0]->name_length, 4u);
    EXPECT_EQ(stream_all(wad_find(wad, "abc")), "hi");
}

TEST_F(Wad, TableGrowsPastItsFirst32Slots) {
    entry_list entries;
    // Data lengths of i % 9 give every padding amount; "e68" holds 68 % 9 = 5 bytes.
    for (int i = 0; i < 70; i++)
        entries.push_back({"e" + std::to_string(i), std::string(i % 9, 'x')});
    read_bytes(packed(entries));
    ASSERT_EQ(wad->count, 70u);
    // Seventy entries take the table from 32 slots to 64 and then to 96, in steps of 32.
    EXPECT_EQ(wad->capacity, 96u);
    EXPECT_STREQ(wad->entries[69]->name, "e69");
    EXPECT_EQ(stream_all(wad_find(wad, "e68")), std::string(68 % 9, 'x'));
}

// Each damaged archive yields exactly the entries that lie wholly before the damage.
struct damage_case {
    const char *what;
    std::string bytes;
    std::vector<std::string> intact;
};

std::string intact_three() { return packed({{"one", "1111"}, {"two", "22222222"}, {"three", "333"}}); }
// Layout of intact_three(): "one" words at 8, data at 24; "two" words at 32, data at 48;
// "three" words at 56, name at 68, data at 80..83, padded to 88.
std::string with_word(std::string bytes, size_t at, uint32_t v) {
    // Overwrites the big-endian word at byte offset at in a copy, leaving the input untouched.
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
    return bytes;
}

std::vector<damage_case> damage_cases() {
    const std::string full = intact_three();
    // With the layout above: a cut at 46 ends inside "two"'s name (44..48); a cut at 82 ends
    // inside "three"'s data (80..83); a data length of 9 for "three" would run to 89, past 88; a
    // name length of 40 would run from 68 to 108. An 83-byte file keeps "three", because padding
    // after the last data is not needed, while 11 stray bytes are too few for the 12 bytes of an
    // entry's words.
    return {
        {"empty file", "", {}},
        {"truncated header word", full.substr(0, 3), {}},
        {"header only", full.substr(0, 8), {}},
        {"truncated entry words", full.substr(0, 8 + 7), {}},
        {"truncated name", full.substr(0, 32 + 12 + 2), {"one"}},
        {"truncated data", full.substr(0, 80 + 2), {"one", "two"}},
        {"data length past the end", with_word(full, 56 + 4, 9), {"one", "two"}},
        {"absurd data length", with_word(full, 32 + 4, 0xFFFFFFF0u), {"one"}},
        {"absurd name length", with_word(full, 32 + 8, 0xFFFFFFFFu), {"one"}},
        {"name length past the end", with_word(full, 56 + 8, 40), {"one", "two"}},
        {"name length zero", with_word(full, 32 + 8, 0), {"one"}},
        {"last entry without its padding", full.substr(0, 83), {"one", "two", "three"}},
        {"a few stray bytes at the end", full + std::string(11, '\x7f'), {"one", "two", "three"}},
    };
}

TEST_F(Wad, DamagedArchivesKeepWhatIsIntact) {
    for (const damage_case &c : damage_cases()) {
        SCOPED_TRACE(c.what);
        // Even the empty file must give an archive, with no entries, rather than null.
        ASSERT_NE(read_bytes(c.bytes), nullptr);
        EXPECT_EQ(names_of(wad), c.intact);
        // What was read stays usable.
        const char *data[] = {"1111", "22222222", "333"};
        // The intact entries are always a prefix of the three in file order, so data[i] lines up
        // with entry i.
        for (uint32_t i = 0; i < wad->count; i++)
            EXPECT_EQ(stream_all(wad_open_entry(wad, wad->entries[i])), data[i]);
    }
}

TEST_F(Wad, MissingFileGivesNoArchive) {
    // errno is cleared first so the check sees only what this open set.
    errno = 0;
    EXPECT_EQ(wad_open((dir / "nothing.wad").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// --- Lookup ---------------------------------------------------------------------------------

TEST_F(Wad, FindIsExactCaseSensitiveFirstInFileOrderAndOpensTheEntry) {
    // Two entries share a name, and a third differs only in case.
    read_bytes(packed({{"snd/a.ogg", "first"}, {"SND/A.OGG", "upper"}, {"snd/a.ogg", "second"}}));
    wad_entry *e = wad_find(wad, "snd/a.ogg");
    // The first of the duplicates in file order wins.
    ASSERT_EQ(e, wad->entries[0]);
    EXPECT_EQ(e->open, 1);
    EXPECT_EQ(e->file, wad->file);
    // Finding an entry positions the archive's shared handle at the entry's data offset, and the
    // entry reads through that same handle.
    EXPECT_EQ(ftell(wad->file), static_cast<long>(e->offset));
    EXPECT_EQ(stream_all(e), "first");
    EXPECT_EQ(wad_find(wad, "SND/A.OGG"), wad->entries[1]);

    // A prefix, a trailing space, another case and the empty name all miss, and each miss sets
    // errno to ENOENT.
    for (const char *miss : {"snd/a.og", "snd/a.ogg ", "Snd/a.ogg", ""}) {
        errno = 0;
        EXPECT_EQ(wad_find(wad, miss), nullptr) << miss;
        EXPECT_EQ(errno, ENOENT);
    }
}

TEST_F(Wad, OpeningAnEntryRecoversFromEndOfFile) {
    read_bytes(packed({{"a", "abc"}, {"b", "de"}}));
    wad_entry *b = wad_find(wad, "b");
    char buf[64];
    // "b"'s data lies at 48..50, and the file ends at 56, so a read from there yields 2 data bytes
    // and 6 of padding and sets end-of-file on the shared handle.
    EXPECT_EQ(fread(buf, 1, sizeof buf, wad->file), 2u + 6);  // runs into the padding and off the end
    ASSERT_TRUE(feof(wad->file));
    // The finds after that still read their entries, so positioning the shared handle must leave
    // the end-of-file state behind.
    EXPECT_EQ(stream_all(wad_find(wad, "a")), "abc");
    EXPECT_EQ(stream_all(wad_open_entry(wad, b)), "de");
}

struct match_case {
    const char *pattern;
    std::vector<std::string> expected;
};

TEST_F(Wad, MatchListsEveryMatchingEntryInFileOrder) {
    read_bytes(packed({{"mvs/a.kmv", "1"},
                       {"mvs/.kmv", "2"},
                       {"mvs/a.kmv.bak", "3"},
                       {"x/mvs/b.kmv", "4"},
                       {"img/t.png", "5"},
                       {"mvs/sub/c.kmv", "6"},
                       {"MVS/D.KMV", "7"}}));
    // Patterns search anywhere in the name: "x/mvs/b.kmv" matches, "mvs/.kmv" does not because .+
    // needs a character, "mvs/a.kmv.bak" fails the $, and "MVS/D.KMV" fails by case. The empty
    // pattern matches every name, and a pattern with no matches gives an empty vec, not null.
    const match_case cases[] = {
        {"mvs/.+\\.kmv$", {"mvs/a.kmv", "x/mvs/b.kmv", "mvs/sub/c.kmv"}},
        {"^mvs/", {"mvs/a.kmv", "mvs/.kmv", "mvs/a.kmv.bak", "mvs/sub/c.kmv"}},
        {"png", {"img/t.png"}},
        {"", {"mvs/a.kmv", "mvs/.kmv", "mvs/a.kmv.bak", "x/mvs/b.kmv", "img/t.png", "mvs/sub/c.kmv", "MVS/D.KMV"}},
        {"\\.ogg$", {}},
    };
    for (const match_case &c : cases) {
        SCOPED_TRACE(c.pattern);
        vec *found = wad_match(wad, c.pattern);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(names_of(found), c.expected);
        EXPECT_EQ(found->step, 32u);
        vec_destroy(found);
    }
}

TEST_F(Wad, MatchGrowsInStepsOf32) {
    entry_list entries;
    for (int i = 0; i < 40; i++)
        entries.push_back({"mvs/m" + std::to_string(i) + ".kmv", "x"});
    read_bytes(packed(entries));
    vec *found = wad_match(wad, "mvs/.+\\.kmv$");
    // Forty matches take the result to 64 slots, two steps of 32.
    EXPECT_EQ(found->count, 40u);
    EXPECT_EQ(found->capacity, 64u);
    vec_destroy(found);
}

TEST_F(Wad, PatternThatDoesNotCompileEndsTheProcessWithItsMessage) {
    // The threadsafe style runs each death test in a freshly started copy of the test binary
    // instead of a fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    read_bytes(packed({{"mvs/a.kmv", "1"}}));
    // The process exits with status 1, and stderr holds exactly the compiler's message with the
    // offset where compiling failed.
    EXPECT_EXIT(wad_match(wad, "mvs/(a"), ::testing::ExitedWithCode(1),
                ::testing::StrEq("pcre_compile failed for text \"mvs/(a\" at offset 6. "
                                 "error was: \"missing closing parenthesis\"\n"));
    EXPECT_EXIT(wad_match(wad, "[z-a]"), ::testing::ExitedWithCode(1),
                ::testing::StrEq("pcre_compile failed for text \"[z-a]\" at offset 3. "
                                 "error was: \"range out of order in character class\"\n"));
}

// --- The in-place entry stream --------------------------------------------------------------

// Entry "num" holds the ten digits; the next entry's bytes must never show through.
class WadEntryStream : public Wad {
protected:
    SDL_RWops *rw = nullptr;
    void SetUp() override {
        Wad::SetUp();
        // "next" lies right after "num" in the file, so any read past num's ten bytes would show
        // its letters.
        read_bytes(packed({{"num", "0123456789"}, {"next", "NEXTNEXTNEXT"}, {"zero", ""}}));
        rw = wad_entry_stream(wad_find(wad, "num"));
        ASSERT_NE(rw, nullptr);
    }
    void TearDown() override {
        // Tests that close the stream themselves set rw to nullptr.
        if (rw)
            SDL_RWclose(rw);
        Wad::TearDown();
    }
};

struct read_step {
    // SDL_RWread counts whole objects of size bytes; expected is that count, and bytes is what
    // must land in the buffer.
    size_t size, count, expected;
    const char *bytes;
};

TEST_F(WadEntryStream, ReadsStopAtTheEntrysEnd) {
    // Only whole objects are taken, and a trailing partial object is left unread: after 4 x 100
    // gives "01234567", 4 x 1 gives nothing, yet 1 x 5 still reads "89". Likewise, after 3 x 2 the
    // next 3 x 2 gets "678" and leaves "9" for a 1-byte read.
    const std::vector<std::vector<read_step>> cases = {
        {{1, 4096, 10, "0123456789"}, {1, 1, 0, ""}},
        {{4096, 1, 0, ""}, {1, 3, 3, "012"}},
        {{4, 100, 2, "01234567"}, {4, 1, 0, ""}, {1, 5, 2, "89"}},
        {{3, 2, 2, "012345"}, {3, 2, 1, "678"}, {2, 1, 0, ""}, {1, 1, 1, "9"}},
        {{10, 1, 1, "0123456789"}, {1, 1, 0, ""}},
        {{0, 5, 0, ""}, {1, 1, 1, "0"}},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(i);
        // Each case begins from the entry's first byte.
        ASSERT_EQ(SDL_RWseek(rw, 0, RW_SEEK_SET), 0);
        for (const read_step &s : cases[i]) {
            char buf[8192];
            // The '#' fill shows that nothing is written past the expected bytes.
            memset(buf, '#', sizeof buf);
            EXPECT_EQ(SDL_RWread(rw, buf, s.size, s.count), s.expected);
            size_t n = strlen(s.bytes);
            EXPECT_EQ(std::string(buf, n), s.bytes);
            EXPECT_EQ(buf[n], '#');
        }
    }
}

struct seek_case {
    const char *what;
    Sint64 start;        // position set first
    Sint64 offset;
    int whence;
    Sint64 expected;     // return value
    Sint64 after;        // position afterwards
};

TEST_F(WadEntryStream, SeeksRelativeToTheEntry) {
    // Positions count from the entry's first byte, and RW_SEEK_END is its length of 10. A seek
    // past the end succeeds but the reads there give nothing; a seek before the start, an unknown
    // whence or an overflowing sum returns -1 and leaves the position where it was.
    const seek_case cases[] = {
        {"set", 0, 4, RW_SEEK_SET, 4, 4},
        {"set to end", 3, 10, RW_SEEK_SET, 10, 10},
        {"set past the end", 0, 25, RW_SEEK_SET, 25, 25},
        {"cur forward", 2, 3, RW_SEEK_CUR, 5, 5},
        {"cur back", 8, -6, RW_SEEK_CUR, 2, 2},
        {"cur zero tells", 7, 0, RW_SEEK_CUR, 7, 7},
        {"end", 1, 0, RW_SEEK_END, 10, 10},
        {"end back", 1, -3, RW_SEEK_END, 7, 7},
        {"end to start", 5, -10, RW_SEEK_END, 0, 0},
        {"set before the start", 5, -1, RW_SEEK_SET, -1, 5},
        {"cur before the start", 5, -6, RW_SEEK_CUR, -1, 5},
        {"end before the start", 5, -11, RW_SEEK_END, -1, 5},
        {"unknown whence", 5, 0, 7, -1, 5},
        {"cur overflowing", 5, INT64_MAX, RW_SEEK_CUR, -1, 5},
        {"end overflowing", 5, INT64_MAX, RW_SEEK_END, -1, 5},
        {"set to the lowest offset", 5, INT64_MIN, RW_SEEK_SET, -1, 5},
    };
    for (const seek_case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SDL_RWseek(rw, c.start, RW_SEEK_SET), c.start);
        EXPECT_EQ(SDL_RWseek(rw, c.offset, c.whence), c.expected);
        EXPECT_EQ(SDL_RWtell(rw), c.after);
        char b = '#';
        size_t n = SDL_RWread(rw, &b, 1, 1);
        // The entry holds the digits, so the byte at position p is '0' + p.
        if (c.after < 10) {
            EXPECT_EQ(n, 1u);
            EXPECT_EQ(b, static_cast<char>('0' + c.after));
        } else {
            EXPECT_EQ(n, 0u);
        }
    }
    // A bad whence also sets SDL's error text.
    EXPECT_EQ(SDL_RWseek(rw, 0, 7), -1);
    EXPECT_STREQ(SDL_GetError(), "Unknown value for 'whence'");
}

TEST_F(WadEntryStream, IsReadOnlyKnowsItsSizeAndLeavesTheArchiveOpenWhenClosed) {
    EXPECT_EQ(rw->type, 43u);
    // The size is the entry's length, not the archive's.
    EXPECT_EQ(SDL_RWsize(rw), 10);
    // Writes are refused, and the call reports 0 objects written.
    EXPECT_EQ(SDL_RWwrite(rw, "xx", 1, 2), 0u);
    EXPECT_EQ(SDL_RWclose(rw), 0);
    rw = nullptr;
    // Closing the stream leaves the shared handle usable: the next entry still finds and reads.
    EXPECT_EQ(stream_all(wad_find(wad, "next")), "NEXTNEXTNEXT");
}

TEST_F(WadEntryStream, EmptyEntryReadsNothing) {
    SDL_RWops *zero = wad_entry_stream(wad_find(wad, "zero"));
    char b;
    EXPECT_EQ(SDL_RWsize(zero), 0);
    EXPECT_EQ(SDL_RWread(zero, &b, 1, 1), 0u);
    // For an empty entry, the end and the start are both 0.
    EXPECT_EQ(SDL_RWseek(zero, 0, RW_SEEK_END), 0);
    EXPECT_EQ(SDL_RWread(zero, &b, 1, 1), 0u);
    SDL_RWclose(zero);
}

// --- The memory stream ----------------------------------------------------------------------

TEST_F(Wad, MemoryStreamIsAnIndependentCopyThatOutlivesTheArchive) {
    read_bytes(packed({{"mus/a.ogg", "0123456789"}, {"next", "NEXT"}}));
    SDL_RWops *rw = wad_entry_memory_stream(wad_find(wad, "mus/a.ogg"));
    ASSERT_NE(rw, nullptr);
    // The archive is closed before the first read, so the stream must hold its own copy of the
    // bytes.
    wad_close(wad);
    wad = nullptr;

    EXPECT_EQ(SDL_RWsize(rw), 10);
    // Unlike the in-place stream, this one clamps seeks into 0..10: 25 lands on 10, and 5 - 9
    // lands on 0.
    const seek_case cases[] = {
        {"set", 0, 4, RW_SEEK_SET, 4, 4},
        {"cur", 2, 3, RW_SEEK_CUR, 5, 5},
        {"end", 0, -3, RW_SEEK_END, 7, 7},
        {"end exactly", 0, 0, RW_SEEK_END, 10, 10},
        {"past the end stops at the end", 0, 25, RW_SEEK_SET, 10, 10},
        {"before the start stops at the start", 5, -9, RW_SEEK_CUR, 0, 0},
    };
    for (const seek_case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SDL_RWseek(rw, c.start, RW_SEEK_SET), c.start);
        EXPECT_EQ(SDL_RWseek(rw, c.offset, c.whence), c.expected);
        char b = '#';
        EXPECT_EQ(SDL_RWread(rw, &b, 1, 1), c.after < 10 ? 1u : 0u);
        if (c.after < 10) {
            EXPECT_EQ(b, static_cast<char>('0' + c.after));
        }
    }
    char buf[64];
    SDL_RWseek(rw, 0, RW_SEEK_SET);
    EXPECT_EQ(SDL_RWread(rw, buf, 1, sizeof buf), 10u);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(SDL_RWclose(rw), 0);   // frees the copy (the leak checker of the sanitizer build watches)
}

TEST_F(Wad, MemoryStreamOfAnEmptyEntryIsEmpty) {
    read_bytes(packed({{"empty", ""}, {"next", "NEXT"}}));
    SDL_RWops *rw = wad_entry_memory_stream(wad_find(wad, "empty"));
    // An empty entry still gives a stream, not null.
    ASSERT_NE(rw, nullptr);
    char b;
    EXPECT_EQ(SDL_RWsize(rw), 0);
    EXPECT_EQ(SDL_RWread(rw, &b, 1, 1), 0u);
    EXPECT_EQ(SDL_RWclose(rw), 0);
}

// --- The stream with a handle of its own ---------------------------------------------------

// It reads its entry whatever the shared handle does meanwhile (other entries found and read) and
// after the archive is closed, never past the entry's end, with seeks relative to the entry.
TEST_F(Wad, OwnStreamReadsItsEntryWhateverTheSharedHandleDoes) {
    read_bytes(packed({{"first", "AAAA"}, {"mus/a.ogg", "0123456789"}, {"next", "NEXT"}}));
    // The stream reads through a handle of its own, starting at the entry's first byte.
    SDL_RWops *rw = wad_entry_own_stream(wad, wad_find(wad, "mus/a.ogg"));
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(SDL_RWsize(rw), 10);
    char buf[64] = {};
    ASSERT_EQ(SDL_RWread(rw, buf, 1, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "012");

    wad_entry *next = wad_find(wad, "next");
    // Reading "next" moves the shared handle, yet the own stream carries on from 3.
    ASSERT_EQ(fread(buf, 1, 4, next->file), 4u);
    EXPECT_EQ(std::string(buf, 4), "NEXT");
    ASSERT_EQ(SDL_RWread(rw, buf, 1, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "345") << "the shared handle's reads do not move it";

    wad_close(wad);
    wad = nullptr;
    // Seeks stay relative to the entry: 10 - 2 = 8.
    EXPECT_EQ(SDL_RWseek(rw, -2, RW_SEEK_END), 8);
    EXPECT_EQ(SDL_RWread(rw, buf, 1, sizeof buf), 2u) << "the archive is closed, the stream reads on";
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(SDL_RWseek(rw, 0, RW_SEEK_SET), 0);
    EXPECT_EQ(SDL_RWread(rw, buf, 1, sizeof buf), 10u);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(SDL_RWclose(rw), 0);   // closes its handle (the sanitizer build watches the record)
}

// --- The kfx-wad tool -----------------------------------------------------------------------

using test_files::tool_result;

class WadTool : public Wad {
protected:
    // The tool runs with the test's directory as its working directory.
    tool_result run(std::vector<std::string> args) {
        return test_files::run_tool(KFX_BINARY_DIR "/tools/kfx-wad/kfx-wad", std::move(args), dir);
    }
};

TEST_F(WadTool, PacksPathsUnderTheRootAndMasksScripts) {
    fs::path root = dir / "content";
    write(root / "mvs/intro.kmv", "Intro { }\n");
    write(root / "img/tiles/red.png", std::string("\x89PNG\0\x01\x7f\x80", 8));
    write(root / "empty.ogg", "");
    // The root carries a trailing slash, and one path holds a "./"; both are dropped from the
    // stored names.
    tool_result r = run({"pack", (dir / "out.wad").string(), "--root", root.string() + "/",
                         (root / "mvs/intro.kmv").string(), (root / "img/./tiles/red.png").string(),
                         (root / "empty.ogg").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    std::string masked = "Intro { }\n";
    // The same transform the tool applies to .kmv scripts: the high bit of every byte is set,
    // while other files are stored unchanged.
    for (char &c : masked)
        c = static_cast<char>(c | 0x80);
    // The tool's archive must equal, byte for byte, the writer's output for the same entries in
    // argument order.
    EXPECT_EQ(read_file(dir / "out.wad"), packed({{"mvs/intro.kmv", masked},
                                                  {"img/tiles/red.png", std::string("\x89PNG\0\x01\x7f\x80", 8)},
                                                  {"empty.ogg", ""}}));

    r = run({"list", (dir / "out.wad").string()});
    EXPECT_EQ(r.status, 0);
    // Each line is the name, a tab and the stored length; the masked script keeps its 10 bytes.
    EXPECT_EQ(r.out, "mvs/intro.kmv\t10\nimg/tiles/red.png\t8\nempty.ogg\t0\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(WadTool, NamesAreRelativeToTheWorkingDirectoryWithoutARoot) {
    write(dir / "mvs/a.kmv", "a");
    fs::path here = fs::current_path();
    fs::current_path(dir);
    tool_result r = run({"pack", "out.wad", "mvs/a.kmv"});
    // The working directory is restored before any assertion can end the test early.
    fs::current_path(here);
    ASSERT_EQ(r.status, 0) << r.err;
    read_bytes(read_file(dir / "out.wad"));
    EXPECT_THAT(names_of(wad), ElementsAre("mvs/a.kmv"));
}

TEST_F(WadTool, ExitStatusesAndMessages) {
    write(dir / "c/a.png", "a");
    write(dir / "outside.png", "b");
    write(dir / "bad.wad", "");
    const std::string out = (dir / "out.wad").string(), c = (dir / "c").string();
    struct status_case {
        std::vector<std::string> args;
        int status;
    };
    // Status 2 marks a usage error: no command, an unknown one, missing files, or the wrong number
    // of archives. Status 1 marks a failure while working: a missing archive, a file outside the
    // root, a missing file, a folder, the same file named twice through "../c", or an output
    // folder that does not exist.
    const status_case cases[] = {
        {{}, 2},
        {{"unpack", "x"}, 2},
        {{"pack"}, 2},
        {{"pack", out}, 2},
        {{"pack", out, "--root", c}, 2},
        {{"list"}, 2},
        {{"list", "a", "b"}, 2},
        {{"list", (dir / "missing.wad").string()}, 1},
        {{"pack", out, "--root", c, (dir / "outside.png").string()}, 1},
        {{"pack", out, "--root", c, c + "/missing.png"}, 1},
        {{"pack", out, "--root", c, c}, 1},
        {{"pack", out, "--root", c, c + "/a.png", c + "/../c/a.png"}, 1},
        {{"pack", (dir / "no/such/dir/out.wad").string(), "--root", c, c + "/a.png"}, 1},
    };
    for (const status_case &sc : cases) {
        std::string line;
        for (const std::string &a : sc.args)
            line += a + " ";
        SCOPED_TRACE(line);
        tool_result r = run(sc.args);
        EXPECT_EQ(r.status, sc.status);
        EXPECT_EQ(r.out, "");
        if (sc.status == 1) {
            EXPECT_THAT(r.err, ::testing::MatchesRegex("kfx-wad: [^\n]+\n"));
        } else {
            EXPECT_THAT(r.err, ::testing::StartsWith("usage: kfx-wad pack"));
        }
        // No case, not even one that fails after reading its arguments, leaves an output archive
        // behind.
        EXPECT_FALSE(fs::exists(out));
    }
    // An archive with nothing readable lists as empty.
    tool_result r = run({"list", (dir / "bad.wad").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

}  // namespace

// Copies made on other threads read exactly their entries, and the shared handle reads on from
// where it was; an empty entry gives an empty stream.
TEST_F(Wad, CopyStreamsReadTheirEntriesFromAnyThreadLeavingTheSharedHandleAlone) {
    read_bytes(packed({{"a", "AAAAAAAA"}, {"num", "0123456789"}, {"zero", ""}, {"next", "NEXT"}}));
    wad_entry *num = wad_find(wad, "num"), *zero = wad_find(wad, "zero"), *next = wad_find(wad, "next");
    char shared[2] = {};
    // Two bytes, "NE", are read through the shared handle before the threads start, so its
    // position can be checked afterwards.
    ASSERT_EQ(fread(shared, 1, 2, next->file), 2u);

    std::string got[2];
    // Each call makes and closes its own copy stream; a null stream becomes a visible marker
    // rather than a crash.
    auto read_all = [](wad_entry *e) {
        SDL_RWops *rw = wad_entry_copy_stream(e);
        if (!rw) return std::string("(no stream)");
        char buf[64];
        size_t n = SDL_RWread(rw, buf, 1, sizeof buf);
        SDL_RWclose(rw);
        return std::string(buf, n);
    };
    // Both copies are made at the same time, on two threads.
    std::thread one([&] { got[0] = read_all(num); }), two([&] { got[1] = read_all(zero); });
    one.join(), two.join();
    EXPECT_EQ(got[0], "0123456789");
    EXPECT_EQ(got[1], "");
    // The shared handle reads on from just after "NE".
    ASSERT_EQ(fread(shared, 1, 2, next->file), 2u);
    EXPECT_EQ(std::string(shared, 2), "XT") << "the shared handle's position did not move";
}

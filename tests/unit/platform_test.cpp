// Tests of the engine's Linux services against real files, folders, sockets and processes in a
// temporary folder: paths, the settings and record formats, the user name, the clipboard, the
// window icon and the single running copy.
#include "kfx/kfx.h"
#include "kfx_platform.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Copies a string returned by the engine into a std::string and hands the original to mem_free. A
// null result becomes "<null>", so the tables below can expect a null as a plain string.
std::string take(char *s) {
    std::string out = s ? s : "<null>";
    mem_free(s);
    return out;
}

void write_file(const fs::path &p, const std::string &bytes) {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

// Reads the whole file as raw bytes. The default-constructed iterator marks end of stream.
std::string read_file(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Looks a key up with the length strtab_text_len gives for it, the same way put() stores keys, so
// lookups match stored entries.
const char *lookup(const strtab &t, const char *key) {
    return static_cast<const char *>(strtab_get(&t, key, strtab_text_len(key)));
}

// Counts entries by walking every bucket's chain. A table whose bucket array is still null counts
// as 0.
size_t entry_count(const strtab &t) {
    size_t n = 0;
    for (uint32_t b = 0; t.buckets && b < t.bucket_count; b++)
        for (strtab_entry *e = t.buckets[b]; e; e = e->next) n++;
    return n;
}

// Encodes v as four little-endian bytes: 5 gives 05 00 00 00, and 0x01020304 gives 04 03 02 01.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// Fills one whole record with a single letter per tag ('A' for 0, 'B' for 1), so a misplaced or
// cut record shows up in a byte compare.
std::string record_bytes(int tag) { return std::string(RECORD_FILE_RECORD_SIZE, static_cast<char>('A' + tag)); }

// Each test gets its own mkdtemp folder, and the data and runtime variables point inside it, so no
// test touches the user's real folders or another test's files.
class Platform : public ::testing::Test {
protected:
    fs::path dir;
    strtab table{};

    void SetUp() override {
        char tmpl[] = "/tmp/kfx_platform_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::create_directory(dir / "run");
        // Gives the runtime folder owner-only access, the mode a runtime folder is expected to
        // have.
        chmod((dir / "run").c_str(), 0700);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        // Starts every test with an empty table, which put() fills and TearDown clears.
        strtab_init(&table, 0);
    }

    void TearDown() override {
        // Drops the single-copy lock and the window before the folder is removed, so the next test
        // starts as a fresh process would.
        platform_release_instance();
        platform_set_window(nullptr);
        strtab_clear(&table, 1);
        fs::remove_all(dir);
    }

    std::string p(const char *name) const { return (dir / name).string(); }

    // Sorted, so comparisons do not depend on the order the directory listing returns.
    std::vector<std::string> files_in(const fs::path &d) const {
        std::vector<std::string> names;
        for (auto &e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The value is a str_dup copy that the table holds until strtab_clear.
    void put(const char *key, const char *value) { strtab_set(&table, key, strtab_text_len(key), str_dup(value)); }
};

// ---------------------------------------------------------------------------------------------
// Paths and folders

TEST_F(Platform, PathJoinAndDirnameFollowTheirRules) {
    std::string long_dir(200, 'd');
    std::string name58(58, 'n');   // 200 + "/" + 58 + NUL = 260: the longest that fits
    std::string name59 = name58 + "x";
    // A null want stands for the 260-byte joined path, which cannot be written as a literal.
    struct join_case {
        const char *dir, *name, *want;
    } joins[] = {
        {"a", "b", "a/b"},          {"a/", "b", "a/b"},       {"a//", "/b", "a/b"},
        {"/", "b", "/b"},           {"/x/y", "z.cnf", "/x/y/z.cnf"},
        {nullptr, "b", "b"},        {"a", nullptr, "a"},      {nullptr, nullptr, "<null>"},
        {"", "b", "b"},             {"a", "", "a"},
        {long_dir.c_str(), name58.c_str(), nullptr},
        {long_dir.c_str(), name59.c_str(), "<null>"},
    };
    for (auto &c : joins) {
        // For the long case the expected value is 200 'd', then "/", then 58 'n'. The 59-byte name
        // overflows the limit and gives null.
        std::string want = c.want ? c.want : long_dir + "/" + name58;
        EXPECT_EQ(take(platform_path_join(c.dir, c.name)), want)
            << (c.dir ? c.dir : "null") << " + " << (c.name ? c.name : "null");
    }

    struct dirname_case {
        const char *path, *want;
    } dirnames[] = {
        {"a/b\\c", "a/b"}, {"a\\b/c", "a\\b"}, {"/x/y/", "/x/y"}, {"/x", ""},
        {"plain", "<null>"}, {nullptr, "<null>"},
    };
    for (auto &c : dirnames)
        EXPECT_EQ(take(platform_path_dirname(c.path)), c.want) << (c.path ? c.path : "null");
}

TEST_F(Platform, MakeDirsCreatesEveryLevelAndReportsAnExistingFolderAsZero) {
    std::string deep = p("one/two");
    // Returns 1 only when it creates the folder. A second call on the same path gives 0 even
    // though the folder exists.
    EXPECT_EQ(platform_make_dirs(deep.c_str()), 1);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(platform_make_dirs(deep.c_str()), 0);
    EXPECT_EQ(platform_make_dir(deep.c_str()), 0);
    EXPECT_EQ(platform_make_dir(p("three").c_str()), 1);
    // make_dir creates one level only, so a missing parent gives 0, unlike make_dirs.
    EXPECT_EQ(platform_make_dir(p("four/five").c_str()), 0);
    EXPECT_EQ(platform_make_dirs(nullptr), 0);

    write_file(dir / "gone.txt", "x");
    EXPECT_EQ(platform_delete_file(p("gone.txt").c_str()), 1);
    EXPECT_FALSE(fs::exists(dir / "gone.txt"));
    // Deleting a file that is no longer there reports 0.
    EXPECT_EQ(platform_delete_file(p("gone.txt").c_str()), 0);
}

TEST_F(Platform, DataFolderComesFromXdgThenHome) {
    const char *old_home = getenv("HOME");
    std::string saved_home = old_home ? old_home : "";
    // SetUp pointed XDG_DATA_HOME at dir/data. The call both returns and creates the per-program
    // folder beneath it.
    std::string folder = take(platform_app_data_dir("Tavro Game"));
    EXPECT_EQ(folder, p("data/Tavro Game"));
    EXPECT_TRUE(fs::is_directory(folder));

    // A relative XDG_DATA_HOME is no folder at all; HOME decides.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    setenv("HOME", p("home").c_str(), 1);
    // With a relative XDG_DATA_HOME, the user data folder falls back to HOME plus .local/share.
    EXPECT_EQ(take(platform_user_data_folder()), p("home/.local/share"));
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(take(platform_app_data_dir("G")), p("home/.local/share/G"));
    EXPECT_TRUE(fs::is_directory(dir / "home/.local/share/G"));

    // Without HOME the password database names the home folder.
    unsetenv("HOME");
    passwd *pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(take(platform_user_data_folder()), std::string(pw->pw_dir) + "/.local/share");
    // Restores HOME only if it was set before; otherwise it stays unset for later tests in this
    // process.
    if (old_home) setenv("HOME", saved_home.c_str(), 1);
}

// ---------------------------------------------------------------------------------------------
// Settings files

TEST_F(Platform, SettingsModesStripOrTrimBlanks) {
    write_file(dir / "s.cnf", "name = x y\n");
    // TRIM strips blanks around key and value: "name " becomes "name" and " x y\n" becomes "x y",
    // keeping the inner space.
    ASSERT_EQ(platform_settings_read(p("s.cnf").c_str(), SETTINGS_TRIM, &table), 1);
    EXPECT_STREQ(lookup(table, "name"), "x y");
    strtab_clear(&table, 1);

    ASSERT_EQ(platform_settings_read(p("s.cnf").c_str(), SETTINGS_STRIP_BLANKS, &table), 1);
    // STRIP_BLANKS removes every space but keeps the newline, so the key is "name" and the value
    // is "xy\n".
    EXPECT_STREQ(lookup(table, "name"), "xy\n");
    EXPECT_EQ(lookup(table, "name "), nullptr);
    strtab_clear(&table, 1);

    ASSERT_EQ(platform_settings_read(p("s.cnf").c_str(), 0, &table), 1);
    // With mode 0 nothing is removed: the key keeps its trailing space and the value keeps its
    // leading space and newline.
    EXPECT_STREQ(lookup(table, "name "), " x y\n");
}

TEST_F(Platform, SettingsReadSkipsBadLinesKeepsLastDuplicateAndReadsAnUnfinishedLastLine) {
    write_file(dir / "s.cnf",
               "=novalue\n"
               "no equals sign\n"
               "empty=\n"
               " \t=blank key\n"
               "a=1\n"
               "b=x=y\n"
               "a=2\n"
               "last=final");
    // Of the eight lines, four are skipped: an empty key, no '=', an empty value, and a key that
    // trims to nothing. "a" then keeps its later value, 2, leaving three entries.
    ASSERT_EQ(platform_settings_read(p("s.cnf").c_str(), SETTINGS_TRIM, &table), 1);
    EXPECT_STREQ(lookup(table, "a"), "2");
    // Only the first '=' splits the line; later ones stay in the value.
    EXPECT_STREQ(lookup(table, "b"), "x=y");
    EXPECT_STREQ(lookup(table, "last"), "final");
    EXPECT_EQ(entry_count(table), 3u);
    // A missing file reports 0.
    EXPECT_EQ(platform_settings_read(p("missing.cnf").c_str(), SETTINGS_TRIM, &table), 0);
}

TEST_F(Platform, SettingsLongLinesArriveIn127ByteChunks) {
    std::string tail = "k2=v2\n";
    // "k1=" takes 3 of the 127-byte chunk, leaving 124 bytes of value. The remaining 76 'v' bytes
    // and the newline form a chunk with no '=', so they are dropped.
    std::string line1 = "k1=" + std::string(200, 'v') + "\n";      // value cut at 124 bytes
    std::string line2 = std::string(127, 'x') + tail;               // second chunk is a line of its own
    write_file(dir / "s.cnf", line1 + line2);
    ASSERT_EQ(platform_settings_read(p("s.cnf").c_str(), SETTINGS_TRIM, &table), 1);
    // Shows that the cut value is exactly the first chunk's share.
    EXPECT_EQ(std::string(lookup(table, "k1")), std::string(124, 'v'));
    EXPECT_STREQ(lookup(table, "k2"), "v2");
    EXPECT_EQ(entry_count(table), 2u);
}

TEST_F(Platform, SettingsSurviveBinaryGarbage) {
    std::mt19937 gen(1234);
    std::string junk;
    // The fixed seed makes the 20000 random bytes the same on every run.
    for (int i = 0; i < 20000; i++) junk.push_back(static_cast<char>(gen()));
    junk += "\n\xE8\xE5\xF9=\xF6\xE1\xEC\n";   // a masked line "hey=val" at the end still reads
    write_file(dir / "junk.cnf", junk);
    ASSERT_EQ(platform_settings_read(p("junk.cnf").c_str(), SETTINGS_TRIM, &table), 1);
    EXPECT_STREQ(lookup(table, "hey"), "val");
    for (uint32_t b = 0; b < table.bucket_count; b++)
        for (strtab_entry *e = table.buckets[b]; e; e = e->next) {
            EXPECT_EQ(e->key_len, strlen(e->key) + 1);
            // Every key is shorter than a 127-byte chunk, and its stored length counts the
            // terminating NUL (see the line above).
            EXPECT_LT(e->key_len, 128u);
            // A key never holds '=', because the split is at the first one.
            EXPECT_EQ(strchr(e->key, '='), nullptr);
            // Values read back have no high bit set in any byte.
            for (const char *c = static_cast<const char *>(e->value); *c; c++) EXPECT_EQ(*c & 0x80, 0);
        }
}

// A byte that unmasks to a newline (0x8A) never comes from the writer, which leaves newlines
// unmasked: it ends a line as a newline does, so no key or value holds a line break that would
// split it when the table is written back.
TEST_F(Platform, SettingsMaskedNewlineEndsALine) {
    // Three lines separated by 0x8A. The middle one, "second-key", has no '=', so it is dropped in
    // every mode.
    write_file(dir / "s.cnf", std::string("first-key=one\x8Asecond-key\x8A=two\x8Athird=3\n"));
    for (int mode : {0, SETTINGS_STRIP_BLANKS, SETTINGS_TRIM}) {
        SCOPED_TRACE(mode);
        strtab_clear(&table, 1);
        ASSERT_EQ(platform_settings_read(p("s.cnf").c_str(), mode, &table), 1);
        EXPECT_EQ(entry_count(table), 2u) << "the key cut from its value is no key";
        // Only TRIM removes the line break: modes 0 and STRIP_BLANKS keep the "\n" that ends the
        // value.
        EXPECT_STREQ(lookup(table, "first-key"), mode & SETTINGS_TRIM ? "one" : "one\n");
        EXPECT_STREQ(lookup(table, "third"), mode & SETTINGS_TRIM ? "3" : "3\n");
    }
    // Writes the table left by the last pass, the TRIM one, masked, then reads it back to show the
    // dropped line did not return.
    ASSERT_EQ(platform_settings_write(p("back.cnf").c_str(), &table, 1), 1);
    strtab back;
    strtab_init(&back, 0);
    ASSERT_EQ(platform_settings_read(p("back.cnf").c_str(), SETTINGS_TRIM, &back), 1);
    EXPECT_EQ(entry_count(back), 2u);
    EXPECT_STREQ(lookup(back, "first-key"), "one");
    EXPECT_STREQ(lookup(back, "third"), "3");
    strtab_clear(&back, 1);
}

// Ten keys plus one with an empty value. The writer leaves empty values out, so ten lines are
// expected.
TEST_F(Platform, SettingsWrittenMaskedOrPlainReadBackInBucketOrder) {
    const char *keys[] = {"pref-bpp", "pref-music-volume", "pref-sound-volume", "pref-screen-name",
                          "pref-location", "zeta", "alpha", "HelpAtStart", "x", "yy"};
    int i = 0;
    for (const char *k : keys) put(k, (std::string("value ") + std::to_string(i++)).c_str());
    put("skipped", "");

    vec order;
    vec_init(&order);
    // The expected text is built in the table's own key order, the bucket order the writer
    // follows.
    strtab_keys(&table, &order);
    std::string expected;
    for (uint32_t k = 0; k < order.count; k++) {
        const char *key = vec_at<char>(&order, k);
        // An empty value is skipped here, just as the writer skips it.
        if (!lookup(table, key)[0]) continue;
        expected += std::string(key) + "=" + lookup(table, key) + "\n";
    }
    vec_release(&order);

    ASSERT_EQ(platform_settings_write(p("plain.cnf").c_str(), &table, 0), 1);
    EXPECT_EQ(read_file(dir / "plain.cnf"), expected);

    ASSERT_EQ(platform_settings_write(p("masked.cnf").c_str(), &table, 1), 1);
    std::string masked = read_file(dir / "masked.cnf");
    // Masking changes bytes but never adds any, so both files have the same length.
    ASSERT_EQ(masked.size(), expected.size());
    for (size_t b = 0; b < masked.size(); b++) {
        unsigned char want = static_cast<unsigned char>(expected[b]);
        // Every byte except the newline gets its high bit set.
        EXPECT_EQ(static_cast<unsigned char>(masked[b]), want == '\n' ? want : (want | 0x80)) << b;
    }
    // Only the two target files remain, so the writer leaves no working file behind.
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"masked.cnf", "plain.cnf", "run"}));

    for (const char *file : {"plain.cnf", "masked.cnf"}) {
        strtab back;
        strtab_init(&back, 0);
        ASSERT_EQ(platform_settings_read(p(file).c_str(), SETTINGS_TRIM, &back), 1);
        // Ten entries come back: the empty "skipped" value was never written.
        EXPECT_EQ(entry_count(back), std::size(keys)) << file;
        for (const char *k : keys) EXPECT_STREQ(lookup(back, k), lookup(table, k)) << file << " " << k;
        strtab_clear(&back, 1);
    }
}

// A writer that fails must leave the earlier masked file byte for byte as it was.
TEST_F(Platform, SettingsWriteFailureLeavesTheOldFileWhole) {
    put("kept", "old");
    ASSERT_EQ(platform_settings_write(p("s.cnf").c_str(), &table, 1), 1);
    std::string before = read_file(dir / "s.cnf");

    // A missing folder fails before anything is written.
    EXPECT_EQ(platform_settings_write(p("no/such/folder/s.cnf").c_str(), &table, 1), 0);

    // A disk that fills up halfway: the writer reports 0 and the old file stays as it was.
    for (int i = 0; i < 200; i++) put(("key" + std::to_string(i)).c_str(), "a long enough value");
    // Runs in a child because of the file-size limit. Ignoring SIGXFSZ makes an oversized write
    // fail with an error instead of killing the process. At 64 bytes, 200 long entries cannot fit.
    // The child exits 0 only if the writer reported 0.
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim;
            lim.rlim_cur = lim.rlim_max = 64;
            setrlimit(RLIMIT_FSIZE, &lim);
            _exit(platform_settings_write(p("s.cnf").c_str(), &table, 1) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // After the failed attempt, the old content is intact and no extra file remains in the folder.
    EXPECT_EQ(read_file(dir / "s.cnf"), before);
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"run", "s.cnf"}));
}

// ---------------------------------------------------------------------------------------------
// Record files

TEST_F(Platform, RecordFilesRoundTripLittleEndian) {
    vec records;
    vec_init(&records);
    // Five records filled with 'A' to 'E'.
    for (int i = 0; i < 5; i++) vec_push_rec(&records, record_bytes(i).data(), RECORD_FILE_RECORD_SIZE);
    ASSERT_EQ(platform_record_file_write(p("hs.cnf").c_str(), &records), 1);
    std::string bytes = read_file(dir / "hs.cnf");
    // The file is a four-byte little-endian count (05 00 00 00) followed by the records as stored.
    std::string expected = le32(5);
    for (int i = 0; i < 5; i++) expected += record_bytes(i);
    EXPECT_EQ(bytes, expected);

    vec back;
    vec_init(&back);
    // Holds one record before the read; the count of 5, not 6, shows the read empties the vector
    // first.
    vec_push_rec(&back, record_bytes(9).data(), RECORD_FILE_RECORD_SIZE);   // emptied first
    ASSERT_EQ(platform_record_file_read(p("hs.cnf").c_str(), &back), 1);
    ASSERT_EQ(back.count, 5u);
    EXPECT_EQ(memcmp(back.items, records.items, 5 * RECORD_FILE_RECORD_SIZE), 0);

    // A missing file and a missing folder both give 0.
    EXPECT_EQ(platform_record_file_read(p("missing").c_str(), &back), 0);
    EXPECT_EQ(platform_record_file_write(p("no/folder/hs.cnf").c_str(), &records), 0);
    vec_release(&records);
    vec_release(&back);
}

// The header count is never trusted beyond the file. Each case reads only as many whole records as
// the bytes hold: a count of 7 with two records gives 2, and a trailing "short" fragment is
// dropped.
TEST_F(Platform, RecordFileCountIsBoundByTheBytesPresent) {
    struct count_case {
        const char *what;
        std::string bytes;
        uint32_t want;
    } cases[] = {
        {"zero count", le32(0) + record_bytes(0), 0},
        {"no count at all", "\x01\x00", 0},
        {"count beyond the file", le32(7) + record_bytes(0) + record_bytes(1), 2},
        {"truncated last record", le32(3) + record_bytes(0) + record_bytes(1) + "short", 2},
        {"huge count, no records", le32(0xFFFFFFFFu) + "tiny", 0},
        {"huge count, one record", le32(0xFFFFFFFFu) + record_bytes(0), 1},
    };
    // Every case reports success, 1; only the number of records varies.
    for (auto &c : cases) {
        write_file(dir / "hs.cnf", c.bytes);
        vec records;
        vec_init(&records);
        EXPECT_EQ(platform_record_file_read(p("hs.cnf").c_str(), &records), 1) << c.what;
        EXPECT_EQ(records.count, c.want) << c.what;
        // A count of 0xFFFFFFFF must not size the vector, so the capacity stays small.
        EXPECT_LE(records.capacity, 16u) << c.what;   // room only for what the file holds
        // Each record that was read must be the i-th one written, in order and unchanged.
        for (uint32_t i = 0; i < records.count; i++)
            EXPECT_EQ(memcmp(vec_rec(&records, i, RECORD_FILE_RECORD_SIZE), record_bytes(i).data(),
                             RECORD_FILE_RECORD_SIZE), 0) << c.what;
        vec_release(&records);
    }
}

// ---------------------------------------------------------------------------------------------
// System

TEST_F(Platform, UserNameComesFromThePasswordDatabaseThenTheEnvironment) {
    passwd *pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    // USER is set to another name to show that the password database entry wins.
    setenv("USER", "someone-else", 1);
    EXPECT_EQ(take(platform_user_name()), pw->pw_name);

    // An account without a database entry falls back to USER, then USERNAME, then nothing.
    if (getuid() != 0) GTEST_SKIP() << "needs root to become an unknown user";
    constexpr uid_t unknown = 54321;
    ASSERT_EQ(getpwuid(unknown), nullptr);
    // Runs in a child because setuid cannot be undone. Each exit code from 10 to 14 names the step
    // that failed. An empty USER counts as absent, so USERNAME decides.
    EXPECT_EXIT(
        {
            if (setuid(unknown) != 0) _exit(10);
            setenv("USER", "from-user", 1);
            setenv("USERNAME", "from-username", 1);
            if (take(platform_user_name()) != "from-user") _exit(11);
            setenv("USER", "", 1);
            if (take(platform_user_name()) != "from-username") _exit(12);
            unsetenv("USER");
            if (take(platform_user_name()) != "from-username") _exit(13);
            unsetenv("USERNAME");
            _exit(platform_user_name() == nullptr ? 0 : 14);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Platform, SetEnvAddsTheVariable) {
    EXPECT_EQ(platform_set_env("KFX_PLATFORM_TEST", "on"), 1);
    EXPECT_STREQ(getenv("KFX_PLATFORM_TEST"), "on");
    EXPECT_EQ(platform_set_env("KFX_PLATFORM_TEST", "off"), 1);
    EXPECT_STREQ(getenv("KFX_PLATFORM_TEST"), "off");
    // An empty variable name is refused with 0.
    EXPECT_EQ(platform_set_env("", "x"), 0);
    // Opening nothing, null or empty, reports 0.
    EXPECT_EQ(platform_shell_open(nullptr), 0);
    EXPECT_EQ(platform_shell_open(""), 0);
}

// Only a session without a bus is told it has none: an address in the environment or the user's
// bus socket is left for SDL to use; a plain file named "bus" is no bus.
TEST_F(Platform, ASessionWithoutABusIsToldSoAndOneWithABusIsLeftAlone) {
    // The caller's bus address is saved so it can be restored after the cases change it.
    const char *saved = getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string before = saved ? saved : "";
    const bool had = saved != nullptr;
    const fs::path bus = dir / "run" / "bus";
    auto make_socket = [&] {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address was zero-filled and the copy leaves the last byte alone, so the path stays
        // terminated.
        std::strncpy(addr.sun_path, bus.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        return fd;
    };
    struct case_ { const char *what, *address; int bus_kind; const char *expected; };   // bus: 0 none, 1 file, 2 socket
    const case_ cases[] = {
        {"no address, no bus", nullptr, 0, "disabled:"},
        {"an empty address", "", 0, "disabled:"},
        {"a file where the socket would be", nullptr, 1, "disabled:"},
        {"the user's bus socket", nullptr, 2, nullptr},
        {"an address", "unix:path=/run/user/1000/bus", 0, "unix:path=/run/user/1000/bus"},
    };
    for (const case_ &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears whatever the previous case left at the bus path.
        fs::remove(bus);
        int fd = -1;
        if (c.bus_kind == 1) std::ofstream(bus) << "not a socket";
        if (c.bus_kind == 2) fd = make_socket();
        if (c.address) setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
        else unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Each case checks the variable right after the call: "disabled:" is set, or the given
        // address or absence is left as it was.
        platform_no_bus_autolaunch();
        const char *now = getenv("DBUS_SESSION_BUS_ADDRESS");
        if (c.expected) {
            EXPECT_STREQ(now, c.expected);
        } else {
            EXPECT_EQ(now, nullptr);
        }
        // The socket is closed after the check, before the next case removes its file.
        if (fd >= 0) close(fd);
    }
    if (had) setenv("DBUS_SESSION_BUS_ADDRESS", before.c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(Platform, ClipboardTextIsACopyOrNull) {
    // Before video is started, the clipboard gives null.
    EXPECT_EQ(platform_clipboard_text(), nullptr);   // no video yet
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_SetClipboardText("Tavro player");
    char *text = platform_clipboard_text();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Tavro player");
    EXPECT_GT(mem_block_size(text), 0u);   // a pool block, freed with mem_free
    mem_free(text);
    // An empty clipboard also gives null, not an empty string.
    SDL_SetClipboardText("");
    EXPECT_EQ(platform_clipboard_text(), nullptr);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(Platform, WindowIconFromFileOrRegisteredImage) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // The return value is 0 before any window is set, and the call writes nothing to stderr.
    EXPECT_EQ(platform_set_window_icon(nullptr, 102), 0);   // no window: nothing to do, no message
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window *w = SDL_CreateWindow("t", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(w, nullptr);
    platform_set_window(w);
    EXPECT_EQ(platform_window(), w);

    SDL_Surface *img = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(img, nullptr, SDL_MapRGBA(img->format, 200, 40, 40, 255));
    ASSERT_EQ(IMG_SavePNG(img, p("icon.png").c_str()), 0);
    // With a file path and id 0, the icon is loaded from the file.
    EXPECT_EQ(platform_set_window_icon(p("icon.png").c_str(), 0), 1);

    // The registry keeps its own reference: the caller may free its surface at once.
    platform_set_icon_surface(102, img);
    SDL_FreeSurface(img);
    // id 102 uses the registered surface, even though the caller's copy is already freed.
    EXPECT_EQ(platform_set_window_icon(nullptr, 102), 1);
    // Registering an image path under the same id replaces the surface.
    platform_set_icon_image(102, p("icon.png").c_str());
    EXPECT_EQ(platform_set_window_icon(nullptr, 102), 1);

    // Stderr is captured to check the message each failed load prints.
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform_set_window_icon(p("missing.png").c_str(), 0), 0);
    // id 7 was never registered, so the message shows a null path with the same error 2.
    EXPECT_EQ(platform_set_window_icon(nullptr, 7), 0);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Could not load winblows icon file '" + p("missing.png") + "': error 2: "),
              std::string::npos) << said;
    EXPECT_NE(said.find("Could not load winblows icon file '(null)': error 2: "), std::string::npos) << said;

    // The window is unset before it is destroyed, so the platform keeps no pointer to a freed
    // window.
    platform_set_window(nullptr);
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// ---------------------------------------------------------------------------------------------
// Single running copy

// Runs platform_activate_existing in a child process and returns its result (or -1).
int activate_in_child(const char *title, const char *cls) {
    // A fork gives the child its own process, so it meets this process's lock as a second start
    // would. Its result travels back as the exit status.
    pid_t pid = fork();
    if (pid == 0) _exit(platform_activate_existing(title, cls));
    int status = 0;
    // Returns -1 if the fork fails, the wait fails, or the child did not exit normally.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(Platform, SecondStartRaisesTheRunningCopy) {
    // Nothing is polled before this process holds the lock.
    EXPECT_EQ(platform_poll_raise_request(), 0);   // not the running copy yet
    EXPECT_EQ(platform_activate_existing("Tavro", "OmbrelGames_app"), 0);
    // Calling again from the owning process still gives 0.
    EXPECT_EQ(platform_activate_existing("Tavro", "OmbrelGames_app"), 0);   // already ours
    EXPECT_EQ(platform_poll_raise_request(), 0);

    // A second copy finds the running one, returns 1, and sends one raise request. It is consumed
    // by exactly one poll.
    EXPECT_EQ(activate_in_child("Tavro", "OmbrelGames_app"), 1);
    EXPECT_EQ(platform_poll_raise_request(), 1);
    EXPECT_EQ(platform_poll_raise_request(), 0);

    // A child forked by the running copy (the browser opener) does not take its socket away.
    pid_t pid = fork();
    if (pid == 0) {
        platform_release_instance();
        _exit(0);
    }
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    EXPECT_EQ(activate_in_child("Tavro", "OmbrelGames_app"), 1);
    EXPECT_EQ(platform_poll_raise_request(), 1);

    // A different program of the same maker is not this copy.
    EXPECT_EQ(activate_in_child("Other", "OmbrelGames_app"), 0);

    // A caller that connects before it speaks is heard on a later pass.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The socket is named class-title.sock inside the runtime folder.
    std::string sock = (dir / "run" / "OmbrelGames_app-Tavro.sock").string();
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    strcpy(addr.sun_path, sock.c_str());
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // A connection with nothing sent yet gives no raise, but it stays pending for a later poll.
    EXPECT_EQ(platform_poll_raise_request(), 0);
    ASSERT_EQ(send(s, "raise\n", 6, 0), 6);
    EXPECT_EQ(platform_poll_raise_request(), 1);
    close(s);

    // Nonsense is dropped without a raise.
    s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(send(s, "hello", 5, 0), 5);
    close(s);
    // Any message other than the raise line is read and discarded.
    EXPECT_EQ(platform_poll_raise_request(), 0);

    platform_release_instance();
    // Release removes the socket, so a later start finds no running copy and takes over.
    EXPECT_FALSE(fs::exists(sock));
    EXPECT_EQ(activate_in_child("Tavro", "OmbrelGames_app"), 0);
}

// The child exits through _exit without releasing. The parent must still take the lock despite the
// files left behind.
TEST_F(Platform, StaleLockOfADeadCopyDoesNotBlockAStart) {
    // The child takes the lock and dies without cleaning up: lock and socket files stay.
    EXPECT_EQ(activate_in_child("Tavro", "OmbrelGames_app"), 0);
    EXPECT_EQ(files_in(dir / "run"),
              (std::vector<std::string>{"OmbrelGames_app-Tavro.lock", "OmbrelGames_app-Tavro.sock"}));
    EXPECT_EQ(platform_activate_existing("Tavro", "OmbrelGames_app"), 0);
    EXPECT_EQ(activate_in_child("Tavro", "OmbrelGames_app"), 1);
    EXPECT_EQ(platform_poll_raise_request(), 1);
}

TEST_F(Platform, InstanceNamesStayInsideTheRuntimeFolder) {
    // Dots, slashes and spaces become '_': "../../T x" turns into "______T_x" and "../evil/class"
    // into "___evil_class", so no file is made outside the runtime folder.
    EXPECT_EQ(platform_activate_existing("../../T x", "../evil/class"), 0);
    EXPECT_EQ(files_in(dir / "run"),
              (std::vector<std::string>{"___evil_class-______T_x.lock", "___evil_class-______T_x.sock"}));
    EXPECT_EQ(activate_in_child("../../T x", "../evil/class"), 1);
    EXPECT_EQ(platform_poll_raise_request(), 1);
}

TEST_F(Platform, WithoutRuntimeFolderThePrivateTmpFolderIsUsed) {
    unsetenv("XDG_RUNTIME_DIR");
    // The process id makes the class unique, because this fallback folder is shared and lies
    // outside the test's temp folder.
    std::string cls = "KfxPlatformTest" + std::to_string(getpid());
    EXPECT_EQ(platform_activate_existing("T", cls.c_str()), 0);
    fs::path tmp_dir = "/tmp/libKFX-" + std::to_string(getuid());
    struct stat st;
    ASSERT_EQ(lstat(tmp_dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The fallback folder must be a real directory, not a link, with owner-only access.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(tmp_dir / (cls + "-T.lock")));
    EXPECT_EQ(activate_in_child("T", cls.c_str()), 1);
    EXPECT_EQ(platform_poll_raise_request(), 1);
    platform_release_instance();
    // TearDown removes only the temp folder, so the lock file here is deleted by hand.
    fs::remove(tmp_dir / (cls + "-T.lock"));
}

}  // namespace

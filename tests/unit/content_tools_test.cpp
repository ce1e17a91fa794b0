// Content tools: the generators make the same bytes from the same sources, and what they make is
// what the engine's loaders take: PNG images of their authored sizes, WAV effects and looping
// Ogg Vorbis music that SDL_mixer opens, glyph-set scripts naming every glyph image, and a
// data.wad that holds it all.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_mixer.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kfx_wad.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

const std::string CONTENT = KFX_SOURCE_DIR "/content";

#define DEJAVU_MONO "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"

std::string tool_path(const std::string &tool) { return KFX_BINARY_DIR "/tools/" + tool + "/" + tool; }

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct tool_result {
    int status;
    std::string err;
};

class ContentTools : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        char tmpl[] = "/tmp/kfx-content-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    tool_result run(const std::string &tool, std::vector<std::string> args) {
        std::string path = tool_path(tool);
        args.insert(args.begin(), path);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        fs::path err = dir / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid;
        int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0) << "cannot run " << path;
        if (rc != 0)
            return {-1, ""};
        int status = 0;
        waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(err)};
    }

    // Runs a tool and expects it to succeed.
    void make(const std::string &tool, const std::vector<std::string> &args) {
        tool_result r = run(tool, args);
        ASSERT_EQ(r.status, 0) << tool << ": " << r.err;
    }

    // Every regular file under root, by path relative to it.
    static std::map<std::string, std::string> tree(const fs::path &root) {
        std::map<std::string, std::string> files;
        for (const auto &e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file())
                files[fs::relative(e.path(), root).generic_string()] = read_file(e.path());
        return files;
    }
};

// A two-second loop (120 beats a minute, 16 sixteenths): silent first step, and a last note
// whose release rings past the end and must come back at the start.
const char *LOOP_SONG = R"(
tempo bpm=120 steps_per_beat=4
instrument bell
layer fm ratio=3.5 index=1.5 attack=0.002 decay=0.3 release=0.2
instrument drum
layer sine freq=150 to=50 glide=0.08 attack=0.001 decay=0.1 release=0.05
pattern A
track bell | . . C5 . E5 . G5 . C6 . G5 . E5 . C5 - |
track drum | . . . . x . . . |
song A
)";

struct wav_info {
    int channels = 0, rate = 0, bits = 0;
    std::vector<int16_t> samples;
};

bool parse_wav(const std::string &b, wav_info &w) {
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 ||
        b.compare(36, 4, "data") != 0)
        return false;
    auto u16 = [&](size_t at) { return (int)(unsigned char)b[at] | ((int)(unsigned char)b[at + 1] << 8); };
    w.channels = u16(22);
    w.rate = u16(24) | (u16(26) << 16);
    w.bits = u16(34);
    size_t n = (b.size() - 44) / 2;
    w.samples.resize(n);
    memcpy(w.samples.data(), b.data() + 44, n * 2);
    return true;
}

// Granule position of the last Ogg page: the exact number of frames the stream decodes to.
int64_t last_granule(const std::string &ogg) {
    size_t at = ogg.rfind("OggS");
    if (at == std::string::npos || at + 14 > ogg.size())
        return -1;
    int64_t g = 0;
    for (int i = 7; i >= 0; --i)
        g = (g << 8) | (unsigned char)ogg[at + 6 + i];
    return g;
}

class Mixer : public ContentTools {
protected:
    void SetUp() override {
        ContentTools::SetUp();
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        Mix_Init(MIX_INIT_OGG);
        ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
    }
    void TearDown() override {
        Mix_CloseAudio();
        Mix_Quit();
        SDL_Quit();
        ContentTools::TearDown();
    }
};

}  // namespace

TEST_F(ContentTools, EveryToolMakesTheSameBytesFromTheSameSources) {
    write_file(dir / "loop.song", LOOP_SONG);
    for (const char *run_name : {"a", "b"}) {
        fs::path out = dir / run_name;
        make("kfx-art", {CONTENT + "/art/tiles.art", "--out", out.string()});
        make("kfx-art", {CONTENT + "/art/main.art", "--out", out.string()});
        make("kfx-glyphs", {CONTENT + "/fonts/ui.font", "--out", out.string(), "--images", "img/font/ui",
                            "--script", "mvs/font-ui.kmv"});
        make("kfx-sfx", {CONTENT + "/sfx/sprinkle.sfx", (out / "snd/sprinkle.wav").string()});
        make("kfx-music", {(dir / "loop.song").string(), (out / "mus/loop.ogg").string()});
    }
    auto a = tree(dir / "a"), b = tree(dir / "b");
    ASSERT_GT(a.size(), 100u);
    ASSERT_EQ(a.size(), b.size());
    for (const auto &[name, bytes] : a) {
        ASSERT_TRUE(b.count(name)) << name;
        EXPECT_TRUE(bytes == b[name]) << name << " differs between two runs";
    }
    // No PNG carries the time it was made.
    for (const auto &[name, bytes] : a) {
        if (name.ends_with(".png")) {
            EXPECT_EQ(bytes.find("tIME"), std::string::npos) << name;
        }
    }
}

TEST_F(ContentTools, ImagesHaveTheirAuthoredSizesAndShapes) {
    make("kfx-art", {CONTENT + "/art/tiles.art", "--out", dir.string()});
    make("kfx-art", {CONTENT + "/art/main.art", "--out", dir.string()});
    struct expect {
        const char *name;
        int w, h;
        bool alpha;  // shaped images keep an alpha channel; fully opaque ones may drop it
    };
    const expect sizes[] = {
        {"img/tiles/normal-1.png", 52, 52, true},    {"img/tiles/normal-7.png", 52, 52, true},
        {"img/tiles/blank.png", 52, 52, true},       {"img/tiles/sheen-1.png", 52, 52, true},
        {"img/tiles/sheen-8.png", 52, 52, true},     {"img/main/background.png", 800, 600, false},
        {"img/main/board-top.png", 472, 120, false}, {"img/main/credits.png", 284, 200, true},
    };
    for (const expect &e : sizes) {
        SDL_Surface *s = IMG_Load((dir / e.name).c_str());
        ASSERT_NE(s, nullptr) << e.name << ": " << IMG_GetError();
        EXPECT_EQ(s->w, e.w) << e.name;
        EXPECT_EQ(s->h, e.h) << e.name;
        if (e.alpha) {
            EXPECT_EQ(s->format->BytesPerPixel, 4) << e.name << " should keep its alpha channel";
        }
        SDL_FreeSurface(s);
    }

    auto alpha_at = [](SDL_Surface *s, int x, int y) {
        Uint32 p = ((Uint32 *)((Uint8 *)s->pixels + y * s->pitch))[x];
        Uint8 r, g, b, a;
        SDL_GetRGBA(p, s->format, &r, &g, &b, &a);
        return a;
    };
    // The credits strips are copied through a surface without alpha: every pixel of the three
    // 210 x 29 strips at x 37, y 86 must be opaque.
    SDL_Surface *credits = IMG_Load((dir / "img/main/credits.png").c_str());
    ASSERT_NE(credits, nullptr);
    int clear = 0;
    for (int y = 86; y < 86 + 3 * 29; ++y)
        for (int x = 37; x < 37 + 210; ++x)
            clear += alpha_at(credits, x, y) != 255;
    EXPECT_EQ(clear, 0) << "translucent pixels in the credits strips";
    SDL_FreeSurface(credits);

    // Tiles and sheens share the rounded shape: clear corners, solid middle.
    for (const char *name : {"img/tiles/normal-3.png", "img/tiles/blank.png"}) {
        SDL_Surface *s = IMG_Load((dir / name).c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(alpha_at(s, 0, 0), 0) << name;
        EXPECT_EQ(alpha_at(s, 51, 0), 0) << name;
        EXPECT_EQ(alpha_at(s, 26, 26), 255) << name;
        SDL_FreeSurface(s);
    }
    SDL_Surface *sheen = IMG_Load((dir / "img/tiles/sheen-4.png").c_str());
    ASSERT_NE(sheen, nullptr);
    EXPECT_EQ(alpha_at(sheen, 0, 0), 0);
    EXPECT_GT(alpha_at(sheen, 26, 26), 0) << "the middle frame of the sheen crosses the tile's centre";
    SDL_FreeSurface(sheen);
}

TEST_F(ContentTools, GlyphScriptNamesAnImageForEveryCharacterOfTheTranslations) {
    make("kfx-glyphs", {CONTENT + "/fonts/big.font", "--out", dir.string(), "--images", "img/font/big", "--script",
                        "mvs/font-big.kmv"});
    std::string script = read_file(dir / "mvs/font-big.kmv");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(script, m, std::regex(R"(glyph-set Font-Big \{\s*-glyphwidth (\d+) -lineheight (\d+))")));
    int advance = std::stoi(m[1]), line_height = std::stoi(m[2]);
    // Even cells keep centred text and centred lines on whole pixels.
    EXPECT_EQ(advance % 2, 0);
    EXPECT_EQ(line_height % 2, 0);

    std::regex glyph(R"(-(ascii|unicode)-0x([0-9a-f]{2,4}) display \{ -f (\S+) -pos \((-?[0-9.]+), (-?[0-9.]+)\) \})");
    std::set<int> codes;
    for (auto it = std::sregex_iterator(script.begin(), script.end(), glyph); it != std::sregex_iterator(); ++it) {
        int code = std::stoi((*it)[2].str(), nullptr, 16);
        EXPECT_EQ((*it)[1].str(), code < 128 ? "ascii" : "unicode") << "glyph " << code;
        EXPECT_TRUE(codes.insert(code).second) << "glyph " << code << " named twice";
        SDL_Surface *s = IMG_Load((dir / (*it)[3].str()).c_str());
        ASSERT_NE(s, nullptr) << (*it)[3].str();
        // The display is centred on its position, so the image's left and top edges fall on
        // whole pixels exactly when pos - size / 2 is whole.
        double left = std::stod((*it)[4].str()) - s->w / 2.0, top = std::stod((*it)[5].str()) - s->h / 2.0;
        EXPECT_EQ(left, std::floor(left)) << "glyph " << code;
        EXPECT_EQ(top, std::floor(top)) << "glyph " << code;
        EXPECT_LE(s->h, line_height + 12) << "glyph " << code << " is far taller than a line";
        SDL_FreeSurface(s);
    }
    // Printable ASCII, Latin-1 and Latin Extended-A, Cyrillic, and the typographic quotes, dashes
    // and ellipsis of the translations.
    std::set<int> repertoire;
    for (auto [first, last] : {std::pair{0x21, 0x7E}, {0xA0, 0x17F}, {0x400, 0x45F}, {0x2013, 0x2014},
                               {0x2018, 0x2019}, {0x201C, 0x201E}, {0x2026, 0x2026}})
        for (int c = first; c <= last; ++c)
            repertoire.insert(c);
    EXPECT_EQ(codes, repertoire);
    EXPECT_NE(script.find("sequence Font-Big-Cursor {"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "img/font/big/cursor.png"));
    // Plain 7-bit text without brackets, which the script scanner refuses outside strings.
    for (char c : script) {
        EXPECT_FALSE(c == '[' || c == ']');
        EXPECT_LT((unsigned char)c, 128);
    }
}

TEST_F(Mixer, SoundEffectsLoadAndStartAndEndInSilence) {
    for (const char *name : {"closer", "button", "bad-twist", "cascade-8", "splash"}) {
        fs::path wav = dir / (std::string(name) + ".wav");
        make("kfx-sfx", {CONTENT + "/sfx/" + name + ".sfx", wav.string()});
        wav_info w;
        ASSERT_TRUE(parse_wav(read_file(wav), w)) << name;
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.rate, 44100);
        EXPECT_EQ(w.bits, 16);
        ASSERT_GT(w.samples.size(), 1000u) << name;
        // Fading both edges: no click when the sound starts or is cut at its end.
        EXPECT_LT(std::abs(w.samples.front()), 64) << name;
        EXPECT_LT(std::abs(w.samples.back()), 64) << name;
        int peak = 0;
        for (int16_t s : w.samples)
            peak = std::max(peak, std::abs((int)s));
        EXPECT_GT(peak, 16000) << name << " is normalised to its gain";
        Mix_Chunk *chunk = Mix_LoadWAV(wav.c_str());
        ASSERT_NE(chunk, nullptr) << name << ": " << Mix_GetError();
        EXPECT_GT(chunk->alen, 0u);
        Mix_FreeChunk(chunk);
    }
}

TEST_F(Mixer, MusicIsOggVorbisThatLoopsWithoutAGap) {
    write_file(dir / "loop.song", LOOP_SONG);
    make("kfx-music", {(dir / "loop.song").string(), (dir / "loop.ogg").string()});
    make("kfx-music", {(dir / "loop.song").string(), (dir / "loop.wav").string(), "--wav"});
    std::string ogg = read_file(dir / "loop.ogg");
    ASSERT_EQ(ogg.compare(0, 4, "OggS"), 0);
    // Exactly two seconds of frames: no padding of silence at the end of the loop.
    EXPECT_EQ(last_granule(ogg), 2 * 44100);

    wav_info w;
    ASSERT_TRUE(parse_wav(read_file(dir / "loop.wav"), w));
    ASSERT_EQ(w.channels, 2);
    ASSERT_EQ(w.samples.size(), 2u * 2 * 44100);
    // The first step is a rest, yet the last note's release rings on into it from the end.
    int start_energy = 0;
    for (size_t i = 0; i < 2 * 441; ++i)
        start_energy = std::max(start_energy, std::abs((int)w.samples[i]));
    EXPECT_GT(start_energy, 300) << "the tail of the loop does not come back at its start";
    // And the seam itself is smooth: the last frame leads into the first.
    EXPECT_LT(std::abs(w.samples[w.samples.size() - 2] - w.samples[0]), 3000);

    Mix_Music *music = Mix_LoadMUS((dir / "loop.ogg").c_str());
    ASSERT_NE(music, nullptr) << Mix_GetError();
    EXPECT_EQ(Mix_GetMusicType(music), MUS_OGG);
    Mix_FreeMusic(music);
}

// The strength of one frequency in a mono 16-bit signal (Goertzel), relative to full scale.
double tone_level(const std::vector<int16_t> &samples, int rate, double freq) {
    const double w = 2 * M_PI * freq / rate, coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int16_t x : samples) {
        double s0 = x / 32768.0 + coeff * s1 - s2;
        s2 = s1, s1 = s0;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) * 2 / samples.size();
}

// At the mixer's rate, an effect keeps what lies below the new Nyquist frequency and loses what
// lies above, instead of folding it back as a false tone; a song still loops without a gap.
TEST_F(Mixer, AtTheMixersRateEffectsKeepTheirSoundWithoutAliasesAndSongsStillLoop) {
    write_file(dir / "two.sfx", "length seconds=0.5\nfade in=0.01 out=0.01\n"
                                "voice sine freq=1000 attack=0.001 hold=1 sustain=1 amp=0.5\n"
                                "voice sine freq=15000 attack=0.001 hold=1 sustain=1 amp=0.5\n");
    make("kfx-sfx", {(dir / "two.sfx").string(), (dir / "full.wav").string()});
    make("kfx-sfx", {(dir / "two.sfx").string(), (dir / "half.wav").string(), "--rate", "22050"});
    wav_info full, half;
    ASSERT_TRUE(parse_wav(read_file(dir / "full.wav"), full));
    ASSERT_TRUE(parse_wav(read_file(dir / "half.wav"), half));
    EXPECT_EQ(full.rate, 44100);
    EXPECT_EQ(half.rate, 22050);
    EXPECT_NEAR((double)half.samples.size(), full.samples.size() / 2.0, 1.0);
    const double kept = tone_level(half.samples, 22050, 1000);
    // 15 kHz would fold back to 22050 - 15000 = 7050 Hz.
    const double alias = tone_level(half.samples, 22050, 7050);
    EXPECT_GT(kept, 0.3);
    EXPECT_LT(alias, kept / 300) << "the high voice folded back into the effect";
    EXPECT_NEAR(tone_level(full.samples, 44100, 15000), tone_level(full.samples, 44100, 1000), 0.1)
        << "both voices are there at the full rate";
    EXPECT_LT(std::abs(half.samples.front()), 64);
    EXPECT_LT(std::abs(half.samples.back()), 64);

    write_file(dir / "loop.song", LOOP_SONG);
    make("kfx-music", {(dir / "loop.song").string(), (dir / "loop.ogg").string(), "--rate", "22050"});
    make("kfx-music", {(dir / "loop.song").string(), (dir / "loop.wav").string(), "--wav", "--rate", "22050"});
    EXPECT_EQ(last_granule(read_file(dir / "loop.ogg")), 2 * 22050);
    wav_info loop;
    ASSERT_TRUE(parse_wav(read_file(dir / "loop.wav"), loop));
    EXPECT_EQ(loop.rate, 22050);
    ASSERT_EQ(loop.samples.size(), 2u * 2 * 22050);
    EXPECT_LT(std::abs(loop.samples[loop.samples.size() - 2] - loop.samples[0]), 3000) << "the seam";

    // A rate that is neither the rendering rate nor half of it is refused.
    EXPECT_NE(run("kfx-sfx", {(dir / "two.sfx").string(), (dir / "x.wav").string(), "--rate", "16000"}).status, 0);
    EXPECT_NE(run("kfx-music", {(dir / "loop.song").string(), (dir / "x.ogg").string(), "--rate", "16000"}).status, 0);
    EXPECT_FALSE(fs::exists(dir / "x.wav") || fs::exists(dir / "x.ogg"));
}

TEST_F(ContentTools, RecipeErrorsNameTheFileAndLineAndWriteNothing) {
    struct bad {
        const char *tool, *recipe, *message;
    };
    const bad cases[] = {
        {"kfx-art", "image img/a.png width=8 height=8\nlayer blob\n", "bad.recipe:2: unknown layer kind 'blob'"},
        {"kfx-art", "layer tile color=#ff0000\n", "bad.recipe:1: layer before any image"},
        {"kfx-art", "image img/a.png width=8 height=8\nlayer tile color=red\n", "bad.recipe:2: 'color' needs a colour"},
        {"kfx-sfx", "voice sine freq=high\n", "bad.recipe:1: 'freq' needs a number"},
        {"kfx-sfx", "voice organ\n", "bad.recipe:1: unknown wave 'organ'"},
        {"kfx-music", "tempo bpm=120\ninstrument a\nlayer sine\npattern P\ntrack a | C4 . . |\ntrack b | C4 |\n",
         "bad.recipe:6: track needs the name of an instrument"},
        {"kfx-music", "instrument a\nlayer sine\npattern P\ntrack a | H4 |\nsong P\n", "'H4' is not a note"},
        {"kfx-glyphs", "glyph-set F\nfont file=/nonexistent/font.ttf size=12\ncell lineheight=14\n",
         "cannot open font /nonexistent/font.ttf"},
        {"kfx-glyphs", "glyph-set F\nfont file=" DEJAVU_MONO " size=12\ncell lineheight=14\nchars U+0041-U+0030\n",
         "bad.recipe:4: 'U+0041-U+0030' is not a code point"},
        {"kfx-glyphs", "glyph-set F\nfont file=" DEJAVU_MONO " size=12\ncell lineheight=14\nchars U+0041 latin\n",
         "bad.recipe:4: 'latin' is not a code point"},
        // A CJK ideograph: DejaVu has none, and its "missing" box must not pass for a glyph.
        {"kfx-glyphs", "glyph-set F\nfont file=" DEJAVU_MONO " size=12\ncell lineheight=14\nchars U+0041 U+4E00\n",
         "has no glyph for U+4e00"},
    };
    for (const bad &c : cases) {
        fs::path recipe = dir / "bad.recipe", out = dir / "out";
        write_file(recipe, c.recipe);
        std::vector<std::string> args;
        std::string tool = c.tool;
        if (tool == "kfx-art")
            args = {recipe.string(), "--out", out.string()};
        else if (tool == "kfx-glyphs")
            args = {recipe.string(), "--out", out.string(), "--images", "img/f", "--script", "mvs/f.kmv"};
        else
            args = {recipe.string(), (out / "x").string()};
        tool_result r = run(tool, args);
        EXPECT_EQ(r.status, 1) << c.tool << " " << c.recipe;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.tool << " said: " << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.tool << " wrote output for a broken recipe";
    }
}

TEST_F(Mixer, BuiltArchiveHoldsTheContentTheEngineLoads) {
    wad_archive *wad = wad_open(KFX_BINARY_DIR "/data.wad");
    ASSERT_NE(wad, nullptr) << "data.wad is not in the build folder";
    for (const char *name : {"img/tiles/normal-1.png", "img/tiles/normal-7.png", "img/tiles/blank.png",
                             "img/tiles/golden-3.png", "img/tiles/stone-5.png", "img/tiles/sheen-1.png", "img/main/background.png", "img/main/board-top.png",
                             "img/font/big/41.png", "img/font/ui/7e.png", "img/tavro/at-ease.png",
                             "img/splash/wordmark.png", "img/splash/flare.png"}) {
        wad_entry *e = wad_find(wad, name);
        ASSERT_NE(e, nullptr) << name;
        SDL_Surface *s = IMG_Load_RW(wad_entry_stream(e), 1);
        EXPECT_NE(s, nullptr) << name << ": " << IMG_GetError();
        SDL_FreeSurface(s);
    }
    wad_entry *credits = wad_find(wad, "img/main/credits.png");
    ASSERT_NE(credits, nullptr);
    SDL_Surface *s = IMG_Load_RW(wad_entry_stream(credits), 1);
    ASSERT_NE(s, nullptr);
    EXPECT_GE(s->w, 247);
    EXPECT_GE(s->h, 173);
    SDL_FreeSurface(s);

    for (const char *name : {"snd/closer.wav", "snd/splash.wav", "snd/cascade-1.wav"}) {
        wad_entry *e = wad_find(wad, name);
        ASSERT_NE(e, nullptr) << name;
        Mix_Chunk *chunk = Mix_LoadWAV_RW(wad_entry_stream(e), 1);
        EXPECT_NE(chunk, nullptr) << name << ": " << Mix_GetError();
        Mix_FreeChunk(chunk);
    }
    wad_entry *intro = wad_find(wad, "mus/intro.ogg");
    ASSERT_NE(intro, nullptr);
    Mix_Music *music = Mix_LoadMUS_RW(wad_entry_memory_stream(intro), 1);
    EXPECT_NE(music, nullptr) << Mix_GetError();
    Mix_FreeMusic(music);

    for (const char *face : {"big", "score", "gold", "ui", "ui-dark"}) {
        std::string name = std::string("mvs/font-") + face + ".kmv";
        EXPECT_NE(wad_find(wad, name.c_str()), nullptr) << name;
    }
    wad_close(wad);
}

namespace {

// Recipes draw parts of a drawing by id (layer svg ... id=NAME): an id given twice in one drawing
// draws whichever element the renderer finds first, and a part silently goes missing.
TEST(ContentSources, EveryIdIsUniqueInItsDrawing) {
    const std::regex id_attribute("\\bid=\"([^\"]+)\"");
    int drawings = 0;
    for (const auto &entry : std::filesystem::directory_iterator(CONTENT + "/art")) {
        if (entry.path().extension() != ".svg") continue;
        drawings++;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        std::string svg = text.str();
        std::map<std::string, int> seen;
        for (std::sregex_iterator it(svg.begin(), svg.end(), id_attribute), end; it != end; ++it) seen[(*it)[1]]++;
        for (const auto &[id, count] : seen) EXPECT_EQ(count, 1) << entry.path().filename() << " id \"" << id << "\"";
    }
    EXPECT_GT(drawings, 10);
}

}  // namespace

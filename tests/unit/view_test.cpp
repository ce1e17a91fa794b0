// The movie viewer: a small archive (two scripts, one referring to the other, and a generated PNG)
// played headless; the frames it writes at the times asked for, the reports with the times of the
// passes that delivered them, a smaller screen, and its refusals.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <csignal>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kfx_wad.h"
#include "test_files.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

using test_files::read_file;
using test_files::tool_result;

std::string masked(std::string text) {
    for (char &c : text) c = static_cast<char>(c | 0x80);
    return text;
}

// A red square of 20 x 20 pixels as PNG bytes.
std::string red_png(const fs::path &dir) {
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 20, 20, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 0, 0, 255));
    fs::path path = dir / "red.png";
    EXPECT_EQ(IMG_SavePNG(s, path.c_str()), 0);
    SDL_FreeSurface(s);
    return read_file(path);
}

// The red square centred on (100, 100) for 100 ms; then a blue 20 x 20 fill sliding from (300, 300)
// to (400, 300) over 100 ms, reached through a reference to another script. Beside it a button,
// green while the pointer is away; it never ends by itself and so does not hold the movie up.
const char *const SHOW =
    "parallel Show {\n"
    "  mouse-action { -pos (600, 100) fill-rect { -color #00ff00 -rect (40, 40) }\n"
    "    fill-rect { -color #ffffff -rect (40, 40) } }\n"
    "  sequence {\n"
    "  display { -f img/red.png -pos (100, 100) -dur 100 }\n"
    "  report { -cmd half-way }\n"
    "  report { -cmd ignore }\n"
    "  $Slide\n"
    "  report { -cmd done }\n"
    "} }\n";
const char *const SLIDE =
    "tween-linear Slide { -from (300, 300) -to (400, 300) -dur 100\n"
    "  fill-rect { -color #0000ff -rect (20, 20) } }\n";

class View : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("kfx-view-test-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "frames");
        std::string png = red_png(dir);
        std::string show = masked(SHOW), slide = masked(SLIDE);
        wad_source entries[] = {
            {"mvs/show.kmv", show.data(), static_cast<uint32_t>(show.size())},
            {"img/red.png", png.data(), static_cast<uint32_t>(png.size())},
            {"mvs/slide.kmv", slide.data(), static_cast<uint32_t>(slide.size())},
        };
        FILE *out = std::fopen((dir / "test.wad").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(wad_write(out, entries, 3));
        std::fclose(out);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool; with stop_after_ms it is asked to close (SIGTERM, which SDL turns into the
    // window's close request) after that long.
    tool_result run(std::vector<std::string> args, int stop_after_ms = 0) {
        return test_files::run_tool(KFX_BINARY_DIR "/tools/kfx-view/kfx-view", std::move(args), dir, stop_after_ms);
    }

    // The frame's pixel as 0xRRGGBB.
    uint32_t pixel(const std::string &frame, int x, int y) {
        SDL_Surface *loaded = IMG_Load((dir / "frames" / frame).c_str());
        EXPECT_NE(loaded, nullptr) << frame;
        if (!loaded) return 0xDEAD;
        SDL_Surface *s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB888, 0);
        SDL_FreeSurface(loaded);
        uint32_t v = static_cast<uint32_t *>(s->pixels)[y * (s->pitch / 4) + x] & 0xFFFFFF;
        SDL_FreeSurface(s);
        return v;
    }
    std::pair<int, int> frame_size(const std::string &frame) {
        SDL_Surface *s = IMG_Load((dir / "frames" / frame).c_str());
        if (!s) return {0, 0};
        std::pair<int, int> size = {s->w, s->h};
        SDL_FreeSurface(s);
        return size;
    }
};

constexpr uint32_t RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, BLACK = 0;

TEST_F(View, FramesAndReportsAtTheEnginesTimes) {
    tool_result r = run({(dir / "test.wad").string(), "Show", "--at", "150,0,50,199,200", "--out",
                         (dir / "frames").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "100 half-way\n200 done\n");

    EXPECT_EQ(frame_size("frame-0.png"), (std::pair<int, int>{800, 600}));
    EXPECT_EQ(pixel("frame-0.png", 100, 100), RED);
    EXPECT_EQ(pixel("frame-0.png", 90, 90), RED);
    EXPECT_EQ(pixel("frame-0.png", 111, 100), BLACK);
    EXPECT_EQ(pixel("frame-50.png", 100, 100), RED);
    // Halfway along the slide the fill is centred on (350, 300); the square is gone.
    EXPECT_EQ(pixel("frame-150.png", 100, 100), BLACK);
    EXPECT_EQ(pixel("frame-150.png", 350, 300), BLUE);
    EXPECT_EQ(pixel("frame-150.png", 335, 300), BLACK);
    EXPECT_EQ(pixel("frame-199.png", 398, 300), BLUE);
    EXPECT_EQ(pixel("frame-200.png", 398, 300), BLACK);
    EXPECT_FALSE(fs::exists(dir / "frames" / "frame-100.png"));
    EXPECT_EQ(pixel("frame-0.png", 600, 100), GREEN);
    EXPECT_EQ(pixel("frame-150.png", 615, 115), GREEN);
    EXPECT_EQ(pixel("frame-200.png", 615, 115), BLACK);   // the whole movie has ended
}

TEST_F(View, SmallerScreenScalesTheView) {
    tool_result r = run({(dir / "test.wad").string(), "Show", "--size", "400x300", "--at", "10", "--out",
                         (dir / "frames").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(frame_size("frame-10.png"), (std::pair<int, int>{400, 300}));
    EXPECT_EQ(pixel("frame-10.png", 50, 50), RED);
    EXPECT_EQ(pixel("frame-10.png", 56, 50), BLACK);
}

TEST_F(View, WithoutTimesItPlaysTheMovieToItsEnd) {
    tool_result r = run({(dir / "test.wad").string(), "Show"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "100 half-way\n200 done\n");
}

TEST_F(View, WindowPlaysInRealTimeUntilClosed) {
    tool_result r = run({(dir / "test.wad").string(), "Show", "--window", "--at", "0,50", "--out",
                         (dir / "frames").string()},
                        1500);
    ASSERT_EQ(r.status, 0) << r.err;
    // The report comes when the real clock has run past the first display's 100 ms.
    EXPECT_GE(std::atoi(r.out.c_str()), 100) << r.out;
    EXPECT_NE(r.out.find(" half-way\n"), std::string::npos) << r.out;
    EXPECT_EQ(pixel("frame-0.png", 100, 100), RED);
    EXPECT_TRUE(fs::exists(dir / "frames" / "frame-50.png"));
}

// In a language of the build's catalogs a movie's texts and its pictures' words are that language's:
// the new-game question of the build's data.wad, drawn in German, is not the English one.
TEST_F(View, ALanguageOfTheBuildsCatalogsShowsItsWords) {
    std::string frames[2];
    const char *languages[] = {"en", "de"};
    for (int i = 0; i < 2; i++) {
        const fs::path out = dir / languages[i];
        fs::create_directories(out);
        tool_result r = run({KFX_BINARY_DIR "/data.wad", "NewGameDialog", "--at", "1500", "--out", out.string(), "--language",
                             languages[i]});
        ASSERT_EQ(r.status, 0) << r.err;
        frames[i] = read_file(out / "frame-1500.png");
        ASSERT_FALSE(frames[i].empty()) << languages[i];
    }
    EXPECT_NE(frames[0], frames[1]);
}

TEST_F(View, Refusals) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *err;
    } cases[] = {
        {{"ARCHIVE", "Nope"}, 1, "no movie named \"Nope\""},
        {{(dir / "missing.wad").string(), "Show"}, 1, "cannot open"},
        {{"ARCHIVE"}, 2, "usage: kfx-view"},
        {{"ARCHIVE", "Show", "--at", "10,x"}, 2, "--at takes"},
        {{"ARCHIVE", "Show", "--size", "800"}, 2, "--size takes"},
        {{"ARCHIVE", "Show", "--at", "10", "--out", (dir / "nowhere").string()}, 1, "is not a folder"},
        {{"ARCHIVE", "Show", "--language", "xx"}, 1, "no catalog for xx"},
    };
    for (Case &c : cases) {
        if (c.args[0] == "ARCHIVE") c.args[0] = (dir / "test.wad").string();
        tool_result r = run(c.args);
        SCOPED_TRACE(c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

}  // namespace

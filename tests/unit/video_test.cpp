// The window and its surface on SDL's dummy driver: mode sizes, depth, scale, the guard time
// against focus events, changes during play, and start-up of SDL and audio.
#include <gtest/gtest.h>

#include "kfx_drects.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_tick.h"
#include "kfx_snd.h"
#include "kfx_surface.h"
#include "kfx_video.h"
#include "kfx_wad.h"
#include "kfx_xsdl.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<int> grid() {
    if (!drect_state.cells) return {};
    return {int(drect_state.cols), int(drect_state.rows), int(drect_state.cells[0].rect.w * drect_state.cols),
            int(drect_state.cells[0].rect.h * drect_state.rows)};
}

struct Video : testing::Test {
    void SetUp() override {
        kfx_game_methods_reset();
        kfx_game = kfx_game_state{};
        kfx_display = kfx_display_state{};
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
        kfx_tick_use_virtual(3000);
        kfx_clocks_set(3000);
    }
    void TearDown() override {
        surface_registry_clear();
        drect_release();
        wad_close(kfx_game.wad);
        kfx_game.wad = nullptr;
        video_close();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        kfx_tick_use_system();
    }
    // An archive holding one 10 x 10 image, and that image loaded at the current screen scale.
    kfx_surface *load_image() {
        std::filesystem::path dir = std::filesystem::temp_directory_path();
        std::string bmp = (dir / ("video-test-" + std::to_string(getpid()) + ".bmp")).string();
        std::string wad = (dir / ("video-test-" + std::to_string(getpid()) + ".wad")).string();
        SDL_Surface *img = SDL_CreateRGBSurfaceWithFormat(0, 10, 10, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillRect(img, nullptr, 0xFF336699);
        SDL_SaveBMP(img, bmp.c_str());
        SDL_FreeSurface(img);
        std::ifstream in(bmp, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        wad_source src = {"img.bmp", bytes.data(), uint32_t(bytes.size())};
        FILE *out = std::fopen(wad.c_str(), "wb");
        EXPECT_TRUE(wad_write(out, &src, 1));
        std::fclose(out);
        kfx_game.wad = wad_open(wad.c_str());
        std::filesystem::remove(bmp);
        std::filesystem::remove(wad);   // the open file stays readable
        kfx_surface *record = surface_add("img.bmp", 0, 1, 1);
        surface_load(record, kfx_game.wad);
        return record;
    }
};
}

TEST_F(Video, WindowModeSizeScaleDepthAndReport) {
    kfx_game.full_screen = 0;
    kfx_mode_report r{};
    video_set_mode(1024, 768, 32, &r);
    EXPECT_EQ(kfx_game.screen->w, 1024);
    EXPECT_EQ(kfx_game.screen->h, 768);
    EXPECT_EQ(r.width, 1024);
    EXPECT_EQ(r.height, 768);
    EXPECT_EQ(r.bits_per_pixel, kfx_game.screen->format->BitsPerPixel);
    EXPECT_FALSE(r.flags & SDL_WINDOW_FULLSCREEN);
    EXPECT_FLOAT_EQ(kfx_display.screen_scale_x, 1.28f);
    EXPECT_FLOAT_EQ(kfx_display.screen_scale_y, 1.28f);
    EXPECT_EQ(video_desktop_depth(), 32);   // the dummy desktop is 32-bit
    EXPECT_EQ(kfx_game.mode_depth, 32);
    EXPECT_EQ(kfx_game.focus_ignore_until, 3000u + 10000u);
    EXPECT_EQ(SDL_GetWindowTitle(kfx_game.window), std::string("Ombrel Games - Untitled"));
}

TEST_F(Video, FullScreenAsksForSixteenBits) {
    kfx_game.full_screen = 1;
    kfx_mode_report r{};
    video_set_mode(800, 600, 0, &r);
    EXPECT_TRUE(r.flags & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(kfx_game.mode_depth, 16);
    // The dummy display has a single full-screen mode; the scale follows what SDL gave.
    EXPECT_FLOAT_EQ(kfx_display.screen_scale_x, kfx_game.screen->w / 800.0f);
    EXPECT_FLOAT_EQ(kfx_display.screen_scale_y, kfx_game.screen->h / 600.0f);
}

TEST_F(Video, MissingSizesAreFilledIn) {
    kfx_game.full_screen = 0;
    struct { int w, h, ew, eh; } rows[] = {
        {0, 768, 1024, 768}, {640, 0, 640, 600}, {0, 0, 800, 600}, {0, 480, 800, 480}, {1024, 0, 1024, 768},
    };
    for (auto &r : rows) {
        video_set_mode(r.w, r.h, 0, nullptr);
        EXPECT_EQ(kfx_game.screen->w, r.ew) << r.w << "x" << r.h;
        EXPECT_EQ(kfx_game.screen->h, r.eh) << r.w << "x" << r.h;
    }
}

TEST_F(Video, ChangeToTheCurrentModeDoesNothing) {
    kfx_game.full_screen = 0;
    video_set_mode(800, 600, 0, nullptr);
    kfx_surface *image = load_image();
    SDL_Surface *pixels = image->surface;
    SDL_Surface *before = kfx_game.screen;
    kfx_clocks_set(9000);
    video_change_mode(800, 600, 0, 0);
    EXPECT_EQ(image->surface, pixels);   // not reloaded
    EXPECT_EQ(kfx_game.screen, before);
    EXPECT_EQ(kfx_game.focus_ignore_until, 13000u);
    EXPECT_TRUE(grid().empty());
}

// Full screen is the desktop's and shows the same view scaled: the images prepared for the view stay
// as they are both ways, and the way back is the window the game had.
TEST_F(Video, ToggleTwiceReturnsToTheFirstModeKeepingTheViewAndItsImages) {
    kfx_game.full_screen = 0;
    video_set_mode(800, 600, 0, nullptr);
    kfx_surface *image = load_image();
    ASSERT_NE(image->surface, nullptr);
    SDL_Surface *pixels = image->surface;
    EXPECT_EQ(image->surface->w, 10);
    kfx_clocks_set(20000);

    video_change_mode(800, 600, 0, 1);
    EXPECT_TRUE(SDL_GetWindowFlags(kfx_game.window) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(kfx_game.full_screen, 1);
    EXPECT_EQ(kfx_game.focus_ignore_until, 30000u);
    EXPECT_EQ(grid(), (std::vector<int>{8, 8, 800, 600}));
    EXPECT_EQ(kfx_game.screen->w, 800);
    EXPECT_EQ(image->surface, pixels) << "not reloaded: the view keeps its scale";
    EXPECT_FLOAT_EQ(kfx_display.screen_scale_x, 1.0f);
    // The drawing context follows the screen, which is alive.
    EXPECT_EQ(kfx_screen_context.video_surface, kfx_game.screen);
    EXPECT_NE(kfx_screen_context.gfx, nullptr);

    video_change_mode(800, 600, 0, 0);
    EXPECT_FALSE(SDL_GetWindowFlags(kfx_game.window) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(kfx_game.screen->w, 800);
    EXPECT_EQ(kfx_game.screen->h, 600);
    EXPECT_EQ(grid(), (std::vector<int>{8, 8, 800, 600}));
    EXPECT_EQ(image->surface, pixels);
    EXPECT_EQ(kfx_screen_context.video_surface, kfx_game.screen);
    EXPECT_NE(kfx_screen_context.gfx, nullptr);
    EXPECT_EQ(SDL_UpdateWindowSurface(kfx_game.window), 0);
}

// A new view size is a new scale: every image is loaded again for it.
TEST_F(Video, ANewViewSizeReloadsTheImagesAtItsScale) {
    kfx_game.full_screen = 0;
    video_set_mode(800, 600, 0, nullptr);
    kfx_surface *image = load_image();
    ASSERT_NE(image->surface, nullptr);
    video_change_mode(1024, 768, 0, 0);
    EXPECT_EQ(kfx_game.screen->w, 1024);
    EXPECT_EQ(grid(), (std::vector<int>{8, 8, 1024, 768}));
    ASSERT_NE(image->surface, nullptr);
    EXPECT_NEAR(image->surface->w, 10 * 1.28, 0.5);
    int w, h;
    SDL_GetWindowSize(kfx_game.window, &w, &h);
    EXPECT_EQ(w, 1024) << "the window shows the new view pixel for pixel";
    EXPECT_EQ(SDL_UpdateWindowSurface(kfx_game.window), 0);
}

TEST_F(Video, WithoutDirtyRectanglesNoGridIsBuilt) {
    kfx_game.full_screen = 0;
    kfx_game.drect_mode = 0;
    video_apply_mode(0, 640, 480, 0);
    EXPECT_TRUE(grid().empty());
    kfx_game.drect_mode = 1;
    kfx_game.drect_cols = 16;
    kfx_game.drect_rows = 4;
    video_apply_mode(0, 640, 480, 0);
    EXPECT_EQ(grid(), (std::vector<int>{16, 4, 640, 480}));
}

// ---------------------------------------------------------------------------------------------
// Start-up of SDL, audio and the first mode.

namespace {
struct Init : testing::Test {
    void SetUp() override {
        kfx_game_methods_reset();
        kfx_game = kfx_game_state{};
        kfx_display = kfx_display_state{};
        snd_set_enabled(1);
        kfx_game.full_screen = 0;
        kfx_game.icon_resource_id = 102;
        setenv("KFX_NO_MESSAGE_BOX", "1", 1);
    }
    void TearDown() override {
        kfx_shutdown_close(0);
        drect_release();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }
};
}

TEST_F(Init, StartsVideoAudioAndTheFirstMode) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    kfx_game.music_volume = 0.5f;
    kfx_init();
    EXPECT_EQ(kfx_game.no_audio, 0);
    EXPECT_EQ(kfx_game.audio_open, 1);
    EXPECT_EQ(Mix_VolumeMusic(-1), 64);
    int freq = 0, channels = 0;
    uint16_t format = 0;
    ASSERT_EQ(Mix_QuerySpec(&freq, &format, &channels), 1);
    EXPECT_EQ(freq, 22050);
    EXPECT_EQ(format, AUDIO_S16LSB);
    EXPECT_EQ(channels, 2);
    ASSERT_NE(kfx_game.screen, nullptr);
    EXPECT_EQ(kfx_game.screen->w, 800);
    EXPECT_EQ(grid(), (std::vector<int>{8, 8, 800, 600}));
    EXPECT_FALSE(SDL_IsTextInputActive());
    kfx_shutdown_close(0);
    EXPECT_EQ(kfx_game.audio_open, 0);
    EXPECT_EQ(kfx_game.window, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(Init, WithoutAnAudioDeviceTheGameRunsSilent) {
    setenv("SDL_AUDIODRIVER", "bogus", 1);
    kfx_init();
    EXPECT_EQ(kfx_game.no_audio, 1);
    EXPECT_EQ(kfx_game.audio_open, 0);
    EXPECT_EQ(snd_enabled(), 0);
    EXPECT_NE(kfx_game.screen, nullptr);
}

TEST_F(Init, NoAudioSettingSkipsTheMixer) {
    setenv("SDL_AUDIODRIVER", "bogus", 1);   // would fail if audio were started
    kfx_game.no_audio = 1;
    kfx_init();
    EXPECT_EQ(kfx_game.audio_open, 0);
    EXPECT_EQ(snd_enabled(), 1);   // the command line already told the sound registry
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(Init, MixerThatCannotOpenLeavesTheGameSilent) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/nonexistent/folder/x.raw", 1);
    kfx_init();
    EXPECT_EQ(kfx_game.no_audio, 1);
    EXPECT_EQ(kfx_game.audio_open, 0);
    EXPECT_EQ(snd_enabled(), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_NE(kfx_game.screen, nullptr);
}

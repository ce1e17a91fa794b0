// Fatal errors and warnings: the exact message layout, the buffer limits, the exit status, and a
// warning channel that stays silent unless asked.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "kfx_error.h"
#include "kfx_game.h"

class Error : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        unsetenv("KFX_WARN");
    }
};

TEST_F(Error, FatalMessageCarriesTheLocationAndTheSystemErrorAndExitsOne) {
    EXPECT_EXIT(
        {
            errno = 0;
            kfx_fatal("kfx_wad.cpp", 57, "Could not open wad file. ");
        },
        ::testing::ExitedWithCode(1),
        "^Error: Could not open wad file\\.  \\(in function \\? in kfx_wad\\.cpp:57\\)\\.\n\n"
        "System error \\[0\\]: Success\n$");
}

TEST_F(Error, FatalAfterSdlStartedStillShutsDownWithStatusOne) {
    EXPECT_EXIT(
        {
            SDL_Init(SDL_INIT_VIDEO);
            kfx_game.sdl_started = 1;
            errno = ENOENT;
            KFX_FATAL("Failed to find movie \"%s\".", "Intro");
        },
        ::testing::ExitedWithCode(1), "Failed to find movie \"Intro\"\\. \\(in function \\? in .*error_test\\.cpp:[0-9]+\\)\\.\n\n"
                                      "System error \\[2\\]: No such file or directory\n");
}

TEST_F(Error, FatalMessageIsCutAt512Bytes) {
    std::string longer(600, 'x');
    // "Error: " plus 504 of the x's fill the 511 characters; the location suffix is lost.
    std::string kept(504, 'x');
    EXPECT_EXIT(kfx_fatal("f.cpp", 1, "%s", longer.c_str()), ::testing::ExitedWithCode(1),
                "^Error: " + kept + "\nSystem error");
}

TEST_F(Error, ErrorBoxLayout) {
    struct Case { const char *text; int with_system; int err; std::string out; };
    const Case cases[] = {
        {"plain", 0, ENOENT, "plain"},
        {nullptr, 0, 0, ""},
        {"with", 1, ENOENT, "with\nSystem error [2]: No such file or directory\n"},
        {nullptr, 1, 0, "\nSystem error [0]: Success\n"},
    };
    for (const Case &c : cases) {
        ::testing::internal::CaptureStderr();
        errno = c.err;
        kfx_error_box(c.text, c.with_system);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.out);
    }
}

int formatted_calls = 0;
const char *counted() {
    formatted_calls++;
    return "value";
}

TEST_F(Error, WarningsAreSilentUnlessAskedFor) {
    ::testing::internal::CaptureStderr();
    kfx_warn("kfx_game.cpp", 10, "bogus argument \"%s\"", "-zz");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(kfx_warn_enabled());

    setenv("KFX_WARN", "1", 1);
    ::testing::internal::CaptureStderr();
    kfx_warn("kfx_game.cpp", 10, "bogus argument \"%s\"", counted());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: bogus argument \"value\" (in kfx_game.cpp:10)\n");
    setenv("KFX_WARN", "0", 1);
    EXPECT_FALSE(kfx_warn_enabled());
    unsetenv("KFX_WARN");
}

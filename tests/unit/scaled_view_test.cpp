// The view in a window of any size on SDL's dummy driver: the switch between the window surface and
// the scaled view as the window is resized, the pixels the scaled present shows (whole flips and
// dirty rectangles, sharp and smooth, black bars), pointer mapping, full screen and back, --scale.
#include <gtest/gtest.h>

#include "kfx_drects.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_mouse.h"
#include "kfx_present.h"
#include "kfx_surface.h"
#include "kfx_tick.h"
#include "kfx_video.h"
#include "kfx_xsdl.h"

#include <SDL2/SDL.h>

#include <string>
#include <vector>

namespace {

struct rgb {
    int r, g, b;
    bool operator==(const rgb &) const = default;
};

std::ostream &operator<<(std::ostream &o, const rgb &c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

struct ScaledView : testing::Test {
    void SetUp() override {
        kfx_game_methods_reset();
        kfx_game = kfx_game_state{};
        kfx_display = kfx_display_state{};
        kfx_game.full_screen = 0;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
        kfx_tick_use_virtual(3000);
        kfx_clocks_set(3000);
        kfx_present_reset();
    }
    void TearDown() override {
        surface_registry_clear();
        drect_release();
        video_close();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        kfx_tick_use_system();
    }

    // What the player resizing the window does: a new size, and the events SDL sends for it.
    static void resize(int w, int h) {
        SDL_SetWindowSize(kfx_game.window, w, h);
        drain_events();
    }
    static void drain_events() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) kfx_handle_event(&e);
    }

    // Four flat quarters and a white square in the middle: colours a scaled copy must keep.
    static void paint_view() {
        SDL_Surface *s = kfx_game.screen;
        const uint32_t colours[4] = {SDL_MapRGB(s->format, 200, 30, 30), SDL_MapRGB(s->format, 30, 200, 30),
                                     SDL_MapRGB(s->format, 30, 30, 200), SDL_MapRGB(s->format, 200, 200, 30)};
        for (int i = 0; i < 4; i++) {
            SDL_Rect r = {(i % 2) * s->w / 2, (i / 2) * s->h / 2, s->w / 2, s->h / 2};
            SDL_FillRect(s, &r, colours[i]);
        }
        SDL_Rect mid = {s->w / 2 - 50, s->h / 2 - 50, 100, 100};
        SDL_FillRect(s, &mid, SDL_MapRGB(s->format, 255, 255, 255));
    }

    static rgb view_pixel(int x, int y) {
        SDL_Surface *s = kfx_game.screen;
        uint32_t p = static_cast<uint32_t *>(s->pixels)[y * s->pitch / 4 + x];
        uint8_t r, g, b;
        SDL_GetRGB(p, s->format, &r, &g, &b);
        return {r, g, b};
    }

    // What the window shows at window pixel (x, y): the window surface, read back.
    static rgb window_pixel(int x, int y) {
        SDL_Surface *s = SDL_GetWindowSurface(kfx_game.window);
        if (video_scaled.renderer) {
            uint32_t p = 0;
            SDL_Rect r = {x, y, 1, 1};
            SDL_RenderReadPixels(video_scaled.renderer, &r, SDL_PIXELFORMAT_RGB888, &p, 4);
            return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
        }
        uint32_t p = static_cast<uint32_t *>(s->pixels)[y * s->pitch / 4 + x];
        uint8_t r, g, b;
        SDL_GetRGB(p, s->format, &r, &g, &b);
        return {r, g, b};
    }

    static void present_whole() {
        kfx_game.full_redraw = 1;
        kfx_present(nullptr, 0);
    }
};

// The view's size on every path, the screen it draws into and the place the view takes in windows
// of several shapes: sharp at whole multiples, smooth otherwise, centred between black bars.
TEST_F(ScaledView, TheScreenFollowsTheWindowBetweenDirectAndScaled) {
    video_set_mode(800, 600, 0, nullptr);
    ASSERT_EQ(video_scaled.renderer, nullptr) << "a window of the view's size shows the window surface";
    EXPECT_EQ(kfx_game.screen, SDL_GetWindowSurface(kfx_game.window));
    uint32_t format = kfx_game.screen->format->format;

    struct row {
        int w, h;
        SDL_Rect dest;
        int smooth;
    } rows[] = {
        {1600, 1200, {0, 0, 1600, 1200}, 0},   // 2x, sharp
        {1920, 1080, {240, 0, 1440, 1080}, 1}, // bars left and right
        {1000, 1000, {0, 125, 1000, 750}, 1},  // bars above and below
        {2400, 1800, {0, 0, 2400, 1800}, 0},   // 3x
        {801, 600, {0, 0, 800, 600}, 0},       // a pixel too wide: 1:1 beside a one-pixel bar
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        resize(r.w, r.h);
        ASSERT_NE(video_scaled.renderer, nullptr);
        EXPECT_EQ(kfx_game.screen, video_scaled.view);
        EXPECT_EQ(kfx_game.screen->w, 800);
        EXPECT_EQ(kfx_game.screen->h, 600);
        EXPECT_EQ(kfx_game.screen->format->format, format) << "images prepared for the screen stay right";
        EXPECT_EQ(kfx_screen_context.video_surface, kfx_game.screen);
        EXPECT_EQ(video_scaled.out_w, r.w);
        EXPECT_EQ(video_scaled.out_h, r.h);
        EXPECT_TRUE(SDL_RectEquals(&video_scaled.dest, &r.dest))
            << video_scaled.dest.x << "," << video_scaled.dest.y << " " << video_scaled.dest.w << "x" << video_scaled.dest.h;
        EXPECT_EQ(video_scaled.smooth, r.smooth);
        EXPECT_EQ(kfx_display.screen_scale_x, 1.0f) << "the view's scale does not change";
        EXPECT_EQ(kfx_game.full_redraw, 1);
        kfx_game.full_redraw = 0;
    }
    resize(800, 600);
    EXPECT_EQ(video_scaled.renderer, nullptr);
    EXPECT_EQ(video_scaled.view, nullptr);
    EXPECT_EQ(kfx_game.screen, SDL_GetWindowSurface(kfx_game.window));
    EXPECT_EQ(kfx_screen_context.video_surface, kfx_game.screen);
    EXPECT_NE(kfx_screen_context.gfx, nullptr);
}

// The scaled window shows the view's pixels where they land (sharp and smooth), black bars, and a
// frame that sends only its dirty rectangles changes those and nothing else.
TEST_F(ScaledView, TheScaledPresentShowsTheViewsPixels) {
    video_set_mode(800, 600, 0, nullptr);
    paint_view();
    present_whole();
    // Points in the middle of flat areas: a smooth scale blends only near the edges.
    const std::vector<std::pair<int, int>> points = {{100, 100}, {700, 100}, {100, 500}, {700, 500}, {400, 300}};
    std::vector<rgb> unscaled;
    for (auto [x, y] : points) unscaled.push_back(window_pixel(x, y));
    EXPECT_EQ(unscaled.back(), (rgb{255, 255, 255}));

    struct row {
        int w, h;
        SDL_Rect dest;
    } rows[] = {{1600, 1200, {0, 0, 1600, 1200}}, {1920, 1080, {240, 0, 1440, 1080}}, {1000, 1000, {0, 125, 1000, 750}}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        resize(r.w, r.h);
        // The picture went over into the view: nothing needs drawing again to show it.
        for (size_t i = 0; i < points.size(); i++) EXPECT_EQ(view_pixel(points[i].first, points[i].second), unscaled[i]);
        kfx_present(nullptr, 0);   // the switch asked for a whole frame
        EXPECT_EQ(kfx_game.full_redraw, 0);
        for (size_t i = 0; i < points.size(); i++) {
            int wx = r.dest.x + points[i].first * r.dest.w / 800, wy = r.dest.y + points[i].second * r.dest.h / 600;
            EXPECT_EQ(window_pixel(wx, wy), unscaled[i]) << "view point " << points[i].first << "," << points[i].second;
        }
        if (r.dest.x > 0) {
            EXPECT_EQ(window_pixel(r.dest.x / 2, r.h / 2), (rgb{0, 0, 0}));
            EXPECT_EQ(window_pixel(r.w - 1, 0), (rgb{0, 0, 0}));
        }
        if (r.dest.y > 0) {
            EXPECT_EQ(window_pixel(r.w / 2, r.dest.y / 2), (rgb{0, 0, 0}));
            EXPECT_EQ(window_pixel(0, r.h - 1), (rgb{0, 0, 0}));
        }

        // One dirty rectangle: its scaled place changes, the rest of the window keeps its picture.
        SDL_Rect dirty = {100, 75, 100, 75};
        SDL_FillRect(kfx_game.screen, &dirty, SDL_MapRGB(kfx_game.screen->format, 0, 0, 0));
        SDL_FillRect(kfx_game.screen, nullptr, SDL_MapRGB(kfx_game.screen->format, 90, 90, 90));
        SDL_FillRect(kfx_game.screen, &dirty, SDL_MapRGB(kfx_game.screen->format, 10, 250, 250));
        kfx_present_stats before = kfx_present_stats_get();
        kfx_present(&dirty, 1);
        EXPECT_EQ(kfx_present_stats_get().rect_updates, before.rect_updates + 1);
        EXPECT_EQ(window_pixel(r.dest.x + 150 * r.dest.w / 800, r.dest.y + 112 * r.dest.h / 600), (rgb{10, 250, 250}));
        EXPECT_EQ(window_pixel(r.dest.x + 700 * r.dest.w / 800, r.dest.y + 500 * r.dest.h / 600), unscaled[3])
            << "outside the rectangle the window is not sent anew";
        uint64_t sent = kfx_present_stats_get().pixels - before.pixels;
        EXPECT_GE(sent, uint64_t(100 * r.dest.w / 800) * uint64_t(75 * r.dest.h / 600));
        EXPECT_LT(sent, uint64_t(r.w) * uint64_t(r.h) / 4) << "a small change sends a small part of the window";
        // Back to the painted picture for the next size.
        paint_view();
        present_whole();
    }
    // And back to the window surface with the picture the view held.
    resize(800, 600);
    EXPECT_EQ(video_scaled.renderer, nullptr);
    kfx_present(nullptr, 0);
    for (size_t i = 0; i < points.size(); i++) EXPECT_EQ(window_pixel(points[i].first, points[i].second), unscaled[i]);
}

// Window positions to the screen's pixels: 1:1 on the direct path (clamped to the window), scaled
// and offset by the bars otherwise; a point in a bar lands outside the view.
TEST_F(ScaledView, PointerPositionsMapBackToTheView) {
    video_set_mode(800, 600, 0, nullptr);
    struct row {
        int w, h;
        int x, y;
        float sx, sy;
    } rows[] = {
        {800, 600, 10, 20, 10, 20},       {800, 600, -5, 700, 0, 599},   {1600, 1200, 201, 401, 100, 200},
        {1600, 1200, 1599, 1199, 799, 599}, {1920, 1080, 240, 0, 0, 0},    {1920, 1080, 960, 540, 400, 300},
        {1920, 1080, 100, 540, -78, 300}, {1920, 1080, 1800, 540, 866, 300}, {1000, 1000, 500, 60, 400, -52},
        {1000, 1000, 500, 940, 400, 652}, {1000, 1000, 0, 125, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + " at " + std::to_string(r.x) + "," + std::to_string(r.y));
        resize(r.w, r.h);
        fpoint p = mouse_window_to_screen(r.x, r.y);
        EXPECT_FLOAT_EQ(p.x, r.sx);
        EXPECT_FLOAT_EQ(p.y, r.sy);
        // The loop's own intake puts the same point in both clocks, in view units.
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = r.x;
        e.motion.y = r.y;
        kfx_handle_event(&e);
        EXPECT_FLOAT_EQ(kfx_game.real_clock.mouse_x, r.sx);
        EXPECT_FLOAT_EQ(kfx_game.game_clock.view_y, r.sy);
    }
}

// On a HiDPI desktop the window's size is in its own units and its drawable has more pixels (the
// dummy driver has none such, so the renderer's output is set as such a desktop gives it): pointer
// positions go through the drawable's pixels, so a 200 % desktop at the view's size maps 1:1.
TEST_F(ScaledView, HighDensityWindowsMapThroughTheDrawable) {
    video_set_mode(800, 600, 0, nullptr);
    resize(1000, 750);
    ASSERT_NE(video_scaled.renderer, nullptr);
    struct row {
        int win_w, win_h, out_w, out_h;
        SDL_Rect dest;
        int x, y;
        float sx, sy;
    } rows[] = {
        {1000, 750, 2000, 1500, {0, 0, 2000, 1500}, 500, 375, 400, 300},
        {1000, 750, 2000, 1500, {0, 0, 2000, 1500}, 1, 1, 1, 1},
        {1000, 750, 3000, 1500, {500, 0, 2000, 1500}, 100, 375, -80, 300},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.out_w) + "x" + std::to_string(r.out_h) + " at " + std::to_string(r.x));
        video_scaled.out_w = r.out_w;
        video_scaled.out_h = r.out_h;
        video_scaled.dest = r.dest;
        fpoint p = mouse_window_to_screen(r.x, r.y);
        EXPECT_FLOAT_EQ(p.x, r.sx);
        EXPECT_FLOAT_EQ(p.y, r.sy);
    }
}

// Full screen is the desktop's: the view keeps its size and images, the window covers the display
// and shows the view scaled; leaving gives the window back the size it had, resized or not.
TEST_F(ScaledView, FullScreenRoundTripRestoresTheWindow) {
    video_apply_mode(0, 800, 600, 0);
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    for (auto [w, h] : {std::pair{800, 600}, std::pair{1000, 750}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        resize(w, h);
        kfx_clocks_set(kfx_game.real_clock.now + 1000);
        video_change_mode(800, 600, 0, 1);
        drain_events();
        EXPECT_EQ(SDL_GetWindowFlags(kfx_game.window) & SDL_WINDOW_FULLSCREEN_DESKTOP, uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP));
        EXPECT_EQ(kfx_game.full_screen, 1);
        EXPECT_EQ(kfx_game.focus_ignore_until, kfx_game.real_clock.now + KFX_FOCUS_IGNORE_MS);
        int fw, fh;
        SDL_GetWindowSize(kfx_game.window, &fw, &fh);
        EXPECT_EQ(fw, desktop.w);
        EXPECT_EQ(fh, desktop.h);
        ASSERT_NE(video_scaled.renderer, nullptr);
        EXPECT_EQ(kfx_game.screen->w, 800);
        EXPECT_EQ(kfx_game.screen->h, 600);
        EXPECT_EQ(drect_state.cells[0].rect.w, 100.0f) << "the grid stays the view's";

        video_change_mode(800, 600, 0, 0);
        drain_events();
        EXPECT_FALSE(SDL_GetWindowFlags(kfx_game.window) & SDL_WINDOW_FULLSCREEN);
        int ww, wh;
        SDL_GetWindowSize(kfx_game.window, &ww, &wh);
        EXPECT_EQ(ww, w);
        EXPECT_EQ(wh, h);
        int sw, sh;
        video_windowed_size(&sw, &sh);
        EXPECT_EQ(sw, w);
        EXPECT_EQ(sh, h);
        EXPECT_EQ(video_scaled.renderer != nullptr, w != 800);
        EXPECT_EQ(kfx_game.screen->w, 800);
        kfx_present(nullptr, 0);
    }
}

// The first window's size: --scale, else the remembered size, else the view; HiDPI-aware and
// resizable either way.
TEST_F(ScaledView, TheFirstWindowTakesScaleOrTheRememberedSize) {
    struct row {
        std::vector<std::string> args;
        int remembered_w, remembered_h;
        int w, h;
        bool warned;
    } rows[] = {
        {{}, 0, 0, 800, 600, false},
        {{"--scale", "2"}, 0, 0, 1600, 1200, false},
        {{"--scale", "3"}, 1000, 700, 2400, 1800, false},
        {{}, 1000, 700, 1000, 700, false},
        {{"--scale", "0"}, 0, 0, 800, 600, true},
        {{"--scale", "2x"}, 1000, 700, 1000, 700, true},
        {{"--scale", "9"}, 0, 0, 800, 600, true},
        {{"--scale"}, 0, 0, 800, 600, true},
    };
    for (const row &r : rows) {
        std::string what;
        for (const std::string &a : r.args) what += a + " ";
        SCOPED_TRACE(what);
        video_close();
        kfx_game = kfx_game_state{};
        kfx_game.full_screen = 0;
        std::vector<std::string> args = {"tavro"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        testing::internal::CaptureStderr();
        kfx_parse_args(static_cast<int>(argv.size()), argv.data());
        std::string err = testing::internal::GetCapturedStderr();
        (void)err;   // the warning channel may be silent; the setting tells
        kfx_game.window_w = r.remembered_w;
        kfx_game.window_h = r.remembered_h;
        video_set_mode(800, 600, 0, nullptr);
        int w, h;
        SDL_GetWindowSize(kfx_game.window, &w, &h);
        EXPECT_EQ(w, r.w);
        EXPECT_EQ(h, r.h);
        EXPECT_EQ(kfx_game.window_scale == 0, r.warned || r.args.empty());
        uint32_t flags = SDL_GetWindowFlags(kfx_game.window);
        EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
        EXPECT_TRUE(flags & SDL_WINDOW_ALLOW_HIGHDPI);
        EXPECT_EQ(video_scaled.renderer != nullptr, w != 800 || h != 600);
        EXPECT_EQ(kfx_game.screen->w, 800);
    }
}

// Without --scale or a remembered size the first window takes the desktop's scale: GDK_SCALE when it
// is a whole number, else the display's density, never larger than the usable desktop.
TEST(DesktopScale, FromTheDesktopsScaleAndDensityWithinTheDesktop) {
    struct row {
        const char *gdk_scale;
        float dpi;
        int usable_w, usable_h;
        int scale;
    } rows[] = {
        {nullptr, 0, 0, 0, 1},          // nothing known
        {nullptr, 96, 1920, 1080, 1},   // an ordinary desktop
        {nullptr, 144, 2880, 1620, 1},  // 150 %: below a whole multiple, the window stays at the view
        {nullptr, 192, 3840, 2160, 2},  // 200 %
        {nullptr, 288, 3840, 2160, 3},
        {nullptr, 288, 1920, 1080, 1},  // dense but small: 1600 x 1200 would not fit
        {"2", 96, 3840, 2160, 2},       // the desktop's own setting wins over a reported 96 dpi
        {"2", 192, 1920, 1080, 1},
        {"3", 0, 0, 0, 3},              // desktop size unknown: taken as asked
        {"12", 0, 0, 0, 8},
        {"2x", 96, 3840, 2160, 1},      // not a whole number: the density decides
        {"0", 192, 3840, 2160, 2},
        {"", 96, 3840, 2160, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << (r.gdk_scale ? r.gdk_scale : "-") << " " << r.dpi << " " << r.usable_w);
        EXPECT_EQ(video_desktop_scale(r.gdk_scale, r.dpi, 800, 600, r.usable_w, r.usable_h), r.scale);
    }
}

}  // namespace

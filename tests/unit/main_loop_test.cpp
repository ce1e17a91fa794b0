// The real main loop driven pass by pass on the virtual clock, with events pushed into SDL's
// queue (dummy video driver): what each update sees, what reaches the screens, how frames are
// presented and measured.
#include <gtest/gtest.h>

#include "kfx_draw.h"
#include "kfx_drects.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_reports.h"
#include "kfx_tick.h"
#include "kfx_video.h"
#include "kfx_xsdl.h"

#include <SDL2/SDL.h>
#include <string>
#include <vector>

namespace {
// What the loop handed on, in order.
struct observed {
    std::vector<uint8_t> update_buttons;
    std::vector<uint32_t> update_elapsed;
    std::vector<uint32_t> event_types;
    std::vector<uint8_t> window_events;
    int draws = 0;
    int reports = 0;
    uint32_t reported = 0;   // reports the report pass found in the list
    int stack_change_on_update = 0;   // the next update reports a layer-stack change
    int moving = 1;                   // the drawn box moves every frame, so its cells change
};
observed seen;

struct Loop : testing::Test {
    void SetUp() override {
        unsetenv("KFX_FPS_CAP");
        kfx_game_methods_reset();
        kfx_game = kfx_game_state{};
        kfx_display = kfx_display_state{};
        seen = observed{};
        kfx_frame_passes = kfx_frame_hooks{};
        kfx_frame_passes.reports_clear = reports_clear;
        kfx_frame_passes.update_pass = [](kfx_frame_context *c) {
            seen.update_buttons.push_back(c->button);
            seen.update_elapsed.push_back(c->elapsed);
            if (seen.stack_change_on_update) {
                seen.stack_change_on_update = 0;
                return 1;
            }
            return 0;
        };
        kfx_frame_passes.report_pass = [] {
            seen.reports++;
            seen.reported += report_list.count;
            return 0;
        };
        kfx_frame_passes.draw_pass = [] {
            seen.draws++;
            float x = seen.moving ? float(seen.draws % 50) * 10 : 300;
            draw_fill(x, 100, 40, 40, &kfx_screen_context, 0xCC3344FF, 0, 1, 0, 0);
        };
        kfx_frame_passes.event_pass = [](const SDL_Event *e) {
            seen.event_types.push_back(e->type);
            // Only the focus events the tests push; SDL adds size and move events of its own.
            if (e->type == SDL_WINDOWEVENT && e->window.event >= SDL_WINDOWEVENT_MINIMIZED)
                seen.window_events.push_back(e->window.event);
        };
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
        kfx_tick_use_virtual(100000);
        kfx_clocks_set(kfx_ticks());
        video_apply_mode(0, 800, 600, 0);
        kfx_tick_advance(KFX_FOCUS_IGNORE_MS);   // past the mode change's guard time
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        kfx_loop_begin();
    }
    void TearDown() override {
        drect_release();
        draw_lists_clear();
        video_close();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        kfx_frame_passes = kfx_frame_hooks{};
        kfx_tick_use_system();
    }
    // One pass after ms milliseconds.
    void pass(uint32_t ms = 1) {
        kfx_tick_advance(ms);
        kfx_loop_pass();
    }
    static void push_button(uint32_t type, uint8_t button) {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        SDL_PushEvent(&e);
    }
    static void push_key(uint32_t type, SDL_Keycode sym, uint16_t mod = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    static void push_window(uint8_t what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        e.window.windowID = SDL_GetWindowID(kfx_game.window);
        SDL_PushEvent(&e);
    }
    static void push_motion(int x, int y, int dx, int dy) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x, e.motion.y = y, e.motion.xrel = dx, e.motion.yrel = dy;
        SDL_PushEvent(&e);
    }
};
}

TEST_F(Loop, PressAndReleaseQueuedTogetherReachTwoUpdates) {
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    pass();
    EXPECT_EQ(seen.event_types, std::vector<uint32_t>{SDL_MOUSEBUTTONDOWN});
    pass();
    pass();
    EXPECT_EQ(seen.update_buttons, (std::vector<uint8_t>{0, SDL_BUTTON_LEFT, 0}));
    EXPECT_EQ(seen.event_types, (std::vector<uint32_t>{SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}));
    EXPECT_EQ(kfx_game.game_clock.button, 0);
}

TEST_F(Loop, OtherEventsAreDrainedInOneBatch) {
    push_key(SDL_KEYDOWN, SDLK_a);
    push_motion(5, 6, 1, 1);
    push_key(SDL_KEYUP, SDLK_a);
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
    push_key(SDL_KEYDOWN, SDLK_b);
    pass();
    EXPECT_EQ(seen.event_types.size(), 4u);
    EXPECT_EQ(kfx_game.real_clock.button, SDL_BUTTON_RIGHT);
    pass();
    EXPECT_EQ(seen.event_types.size(), 5u);
}

TEST_F(Loop, ModifierBitsFollowEachKeyInBothClocks) {
    struct { SDL_Keycode key; uint32_t bit; } keys[] = {
        {SDLK_LSHIFT, KFX_MOD_SHIFT}, {SDLK_RSHIFT, KFX_MOD_SHIFT}, {SDLK_LCTRL, KFX_MOD_CTRL},
        {SDLK_RCTRL, KFX_MOD_CTRL},   {SDLK_LALT, KFX_MOD_ALT},     {SDLK_RALT, KFX_MOD_ALT},
        {SDLK_LGUI, 0},               {SDLK_CAPSLOCK, 0},           {SDLK_a, 0},
    };
    for (auto &k : keys) {
        push_key(SDL_KEYDOWN, k.key, KMOD_LSHIFT | KMOD_NUM);
        pass();
        EXPECT_EQ(kfx_game.real_clock.modifiers, k.bit) << SDL_GetKeyName(k.key);
        EXPECT_EQ(kfx_game.game_clock.modifiers, k.bit) << SDL_GetKeyName(k.key);
        push_key(SDL_KEYUP, k.key);
        pass();
        EXPECT_EQ(kfx_game.real_clock.modifiers, 0u) << SDL_GetKeyName(k.key);
    }
    // The bit belongs to the pair: releasing either key clears it.
    push_key(SDL_KEYDOWN, SDLK_LSHIFT);
    push_key(SDL_KEYDOWN, SDLK_LCTRL);
    push_key(SDL_KEYDOWN, SDLK_RSHIFT);
    push_key(SDL_KEYUP, SDLK_RSHIFT);
    pass();
    EXPECT_EQ(kfx_game.game_clock.modifiers, KFX_MOD_CTRL);
}

TEST_F(Loop, MotionIsMappedIntoTheViewAndKeptOnTheScreen) {
    video_set_mode(1024, 768, 0, nullptr);
    push_motion(512, 384, -3, 7);
    pass();
    for (kfx_frame_context *c : {&kfx_game.real_clock, &kfx_game.game_clock}) {
        EXPECT_FLOAT_EQ(c->mouse_x, 512);
        EXPECT_FLOAT_EQ(c->view_x, 400);
        EXPECT_FLOAT_EQ(c->view_y, 300);
        EXPECT_FLOAT_EQ(c->motion_x, -3);
        EXPECT_FLOAT_EQ(c->motion_y, 7);
    }
    // A captured pointer dragged out of the window stays on the screen's edge.
    push_motion(-40, 5000, -40, 10);
    pass();
    EXPECT_FLOAT_EQ(kfx_game.real_clock.mouse_x, 0);
    EXPECT_FLOAT_EQ(kfx_game.real_clock.mouse_y, 767);
    EXPECT_FLOAT_EQ(kfx_game.real_clock.motion_x, -40);
}

TEST_F(Loop, FocusLossPausesAndLeavesFullScreenAndTheRegainNeverReachesTheScreens) {
    kfx_game.full_screen = 1;
    video_set_mode(800, 600, 0, nullptr);
    kfx_tick_advance(KFX_FOCUS_IGNORE_MS);
    push_window(SDL_WINDOWEVENT_FOCUS_LOST);
    pass();
    EXPECT_EQ(kfx_game.paused, 1);
    EXPECT_EQ(kfx_game.full_screen, 0);
    EXPECT_FALSE(SDL_GetWindowFlags(kfx_game.window) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(seen.window_events, std::vector<uint8_t>{SDL_WINDOWEVENT_FOCUS_LOST});

    // Leaving full screen is a mode change: the regain must come after its guard time.
    kfx_tick_advance(KFX_FOCUS_IGNORE_MS);
    kfx_game.full_redraw = 0;
    push_window(SDL_WINDOWEVENT_FOCUS_GAINED);
    push_key(SDL_KEYDOWN, SDLK_a);
    pass();   // blocks until the regain arrives (it is already queued), then drains
    EXPECT_EQ(kfx_game.paused, 0);
    EXPECT_EQ(seen.window_events, std::vector<uint8_t>{SDL_WINDOWEVENT_FOCUS_LOST});
    EXPECT_EQ(seen.event_types.back(), static_cast<uint32_t>(SDL_KEYDOWN));
    EXPECT_EQ(kfx_game.full_redraw, 1);   // the next frame goes out whole
}

TEST_F(Loop, MinimiseAndRestoreCountAsFocusLossAndRegain) {
    // Once paused, the loop waits for the next event before it goes on.
    push_window(SDL_WINDOWEVENT_MINIMIZED);
    push_key(SDL_KEYDOWN, SDLK_a);
    pass();
    EXPECT_EQ(kfx_game.paused, 1);
    push_window(SDL_WINDOWEVENT_RESTORED);
    pass();
    EXPECT_EQ(kfx_game.paused, 0);
    EXPECT_EQ(kfx_game.full_redraw, 1);
    EXPECT_EQ(seen.window_events, std::vector<uint8_t>{SDL_WINDOWEVENT_MINIMIZED});
}

TEST_F(Loop, FocusChangesWithinTenSecondsOfAModeChangeAreIgnored) {
    kfx_game.full_screen = 1;
    video_set_mode(800, 600, 0, nullptr);
    kfx_tick_advance(KFX_FOCUS_IGNORE_MS - 3);
    push_window(SDL_WINDOWEVENT_FOCUS_LOST);
    pass();
    EXPECT_EQ(kfx_game.paused, 0);
    EXPECT_EQ(kfx_game.full_screen, 1);
    kfx_game.paused = 1;   // as if the game paused itself
    push_window(SDL_WINDOWEVENT_FOCUS_GAINED);
    pass();   // the guard time ends one millisecond after this pass
    EXPECT_EQ(kfx_game.paused, 1);
    EXPECT_EQ(seen.window_events, (std::vector<uint8_t>{SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}));
}

TEST_F(Loop, EveryPassBlocksOnceWhilePaused) {
    kfx_methods->set_paused(1);
    push_key(SDL_KEYDOWN, SDLK_a);
    push_key(SDL_KEYDOWN, SDLK_b);
    pass();
    EXPECT_EQ(seen.event_types.size(), 2u);   // waited for the first, polled the rest
    push_key(SDL_KEYDOWN, SDLK_c);
    pass();
    EXPECT_EQ(seen.event_types.size(), 3u);
    EXPECT_EQ(seen.update_buttons.size(), 2u);
}

TEST_F(Loop, APausedPassWaitsForTheNextEvent) {
    kfx_methods->set_paused(1);
    push_key(SDL_KEYDOWN, SDLK_a);
    pass();   // takes the queued event and finds the queue empty after it
    // The next event comes later, from SDL's timer thread, after several wake-ups of the wait.
    SDL_TimerID timer = SDL_AddTimer(
        600,
        [](uint32_t, void *) -> uint32_t {
            SDL_Event e{};
            e.type = SDL_KEYDOWN;
            e.key.keysym.sym = SDLK_x;
            SDL_PushEvent(&e);
            return 0;
        },
        nullptr);
    ASSERT_NE(timer, 0);
    uint32_t t0 = SDL_GetTicks();
    pass();
    EXPECT_GE(SDL_GetTicks() - t0, 500u);
    ASSERT_FALSE(seen.event_types.empty());
    EXPECT_EQ(seen.event_types.back(), static_cast<uint32_t>(SDL_KEYDOWN));
}

TEST_F(Loop, ExposeAsksForAFullRedraw) {
    pass();
    kfx_game.full_redraw = 0;
    push_window(SDL_WINDOWEVENT_EXPOSED);
    pass();
    EXPECT_EQ(kfx_game.full_redraw, 1);
    uint32_t flips = kfx_loop_stats_get().full_flips;
    pass();
    EXPECT_EQ(kfx_loop_stats_get().full_flips, flips + 1);
}

TEST_F(Loop, EverySixteenthDrawnFrameIsAFullFlip) {
    for (int i = 0; i < 40; i++) pass();
    kfx_loop_stats s = kfx_loop_stats_get();
    EXPECT_EQ(s.frames_drawn, 40u);
    EXPECT_EQ(s.full_flips, 3u);         // frames 1, 17 and 33
    EXPECT_EQ(s.rect_updates, 37u);
    // Once the picture stands still only its last move and the full flip go out.
    seen.moving = 0;
    for (int i = 0; i < 16; i++) pass();
    s = kfx_loop_stats_get();
    EXPECT_EQ(s.full_flips, 4u);          // frame 49
    EXPECT_EQ(s.rect_updates, 38u);       // frame 41, where the box moved back
    EXPECT_EQ(draw_main_list.count, 1u);
}

TEST_F(Loop, WithoutDirtyRectanglesTheFlipSettingDecides) {
    kfx_game.drect_mode = 0;
    for (int i = 0; i < 5; i++) pass();
    EXPECT_EQ(kfx_loop_stats_get().full_flips, 5u);
    kfx_game.flip_without_drects = 0;
    for (int i = 0; i < 20; i++) pass();
    EXPECT_EQ(kfx_loop_stats_get().full_flips, 6u);   // only the 16th frame since the last
    EXPECT_EQ(kfx_loop_stats_get().rect_updates, 0u);
}

TEST_F(Loop, APassWithoutTimeOrUpdateDrawsNothing) {
    reports_append("from an earlier frame", nullptr, 0, 0, 0);
    pass();
    EXPECT_EQ(seen.draws, 1);
    pass(0);
    EXPECT_EQ(seen.draws, 1);
    EXPECT_EQ(seen.update_buttons.size(), 1u);
    // The report pass runs on every pass, and the list is emptied after it.
    EXPECT_EQ(seen.reports, 2);
    EXPECT_EQ(seen.reported, 1u);
    EXPECT_EQ(report_list.count, 0u);
}

TEST_F(Loop, AStackChangeEndsThePassAndTheFrameFollowsLater) {
    seen.stack_change_on_update = 1;
    push_key(SDL_KEYDOWN, SDLK_a);
    pass();
    EXPECT_EQ(seen.draws, 0);
    EXPECT_EQ(seen.reports, 0);
    EXPECT_TRUE(seen.event_types.empty());
    pass(0);   // no time passed, but an update ran since the last frame
    EXPECT_EQ(seen.draws, 1);
    EXPECT_EQ(seen.event_types.size(), 1u);
}

TEST_F(Loop, BothClocksAdvanceByTheSameElapsedTime) {
    kfx_game.game_clock.now = 7;
    uint32_t real = kfx_game.real_clock.now;
    pass(25);
    EXPECT_EQ(seen.update_elapsed, std::vector<uint32_t>{25});
    EXPECT_EQ(kfx_game.real_clock.now, real + 25);
    EXPECT_EQ(kfx_game.game_clock.now, 7u + 25);
}

TEST_F(Loop, FirstRateMeasurementComesAfterFiveSeconds) {
    for (int i = 0; i < 99; i++) pass(50);   // 4950 ms, 99 frames
    EXPECT_FLOAT_EQ(kfx_game.frame_rate, 14.0f);
    pass(50);
    EXPECT_FLOAT_EQ(kfx_game.frame_rate, 20.0f);   // 100 frames in 5000 ms
    EXPECT_EQ(kfx_loop_stats_get().frames_in_window, 0u);
}

TEST_F(Loop, FastWindowsMeasureEveryHundredMilliseconds) {
    kfx_game.fast_windows = 2;
    for (int i = 0; i < 10; i++) pass(10);
    EXPECT_FLOAT_EQ(kfx_game.frame_rate, 100.0f);
    EXPECT_EQ(kfx_game.fast_windows, 1);
    for (int i = 0; i < 4; i++) pass(25);
    EXPECT_FLOAT_EQ(kfx_game.frame_rate, 40.0f);
    EXPECT_EQ(kfx_game.fast_windows, 0);
    for (int i = 0; i < 10; i++) pass(10);
    EXPECT_FLOAT_EQ(kfx_game.frame_rate, 40.0f);   // back to five-second windows
}

TEST_F(Loop, PresentedFrameYieldsTheRestOfTheFramePeriod) {
    EXPECT_EQ(kfx_loop_fps_cap(), 60);
    pass(1);
    // 1 ms went by since the loop began: the rest of the 16.667 ms period is given back, and
    // the 0.667 ms a whole-millisecond sleep leaves out is carried to the next frame.
    EXPECT_EQ(kfx_tick_slept(), 15u);
    pass(0);
    EXPECT_EQ(kfx_tick_slept(), 15u);   // nothing drawn, nothing slept
    pass(10);
    EXPECT_EQ(kfx_tick_slept(), 15u + 7u);
    pass(40);   // a slow frame: no sleep at all, and nothing carried
    EXPECT_EQ(kfx_tick_slept(), 22u);
    pass(16);
    EXPECT_EQ(kfx_tick_slept(), 22u);
    // Over many idle frames the sleeps add up to 60 frames a second.
    uint64_t before = kfx_tick_slept();
    for (int i = 0; i < 60; i++) pass(1);
    EXPECT_EQ(kfx_tick_slept() - before + 60, 1000u);
}

TEST_F(Loop, FrameCapComesFromTheEnvironment) {
    setenv("KFX_FPS_CAP", "0", 1);
    kfx_loop_begin();
    for (int i = 0; i < 5; i++) pass();
    EXPECT_EQ(kfx_tick_slept(), 0u);
    setenv("KFX_FPS_CAP", "25", 1);
    kfx_loop_begin();
    EXPECT_EQ(kfx_loop_fps_cap(), 25);
    pass(1);
    EXPECT_EQ(kfx_tick_slept(), 39u);
    setenv("KFX_FPS_CAP", "fast", 1);
    kfx_loop_begin();
    EXPECT_EQ(kfx_loop_fps_cap(), 60);
    unsetenv("KFX_FPS_CAP");
}

// ---------------------------------------------------------------------------------------------

namespace {
SDL_Event key_event(uint32_t type, SDL_Keycode sym, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}
}

TEST(EventHelpers, QuitEscapeAndQ) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_Event esc = key_event(SDL_KEYDOWN, SDLK_ESCAPE), esc_up = key_event(SDL_KEYUP, SDLK_ESCAPE);
    SDL_Event q = key_event(SDL_KEYDOWN, SDLK_q), a = key_event(SDL_KEYDOWN, SDLK_a);
    struct { const SDL_Event *e; int quit, escape, qkey, close, quit_or_escape; } rows[] = {
        {&quit, 1, 0, 0, 1, 1}, {&esc, 0, 1, 0, 1, 1}, {&esc_up, 0, 0, 0, 0, 0},
        {&q, 0, 0, 1, 1, 0},    {&a, 0, 0, 0, 0, 0},   {nullptr, 0, 0, 0, 0, 0},
    };
    for (auto &r : rows) {
        EXPECT_EQ(kfx_is_quit_event(r.e), r.quit);
        EXPECT_EQ(kfx_is_escape_key(r.e), r.escape);
        EXPECT_EQ(kfx_is_q_key(r.e), r.qkey);
        EXPECT_EQ(kfx_is_close_request(r.e), r.close);
        EXPECT_EQ(kfx_is_quit_or_escape(r.e), r.quit_or_escape);
    }
}

TEST(EventHelpers, PasteNeedsAModifierFromLeftControlUp) {
    struct { SDL_Keycode sym; uint16_t mod; int paste; } rows[] = {
        {SDLK_v, KMOD_LCTRL, 1}, {SDLK_v, KMOD_RCTRL, 1}, {SDLK_v, KMOD_LALT, 1}, {SDLK_v, KMOD_NUM, 1},
        {SDLK_v, KMOD_GUI, 1},   {SDLK_v, KMOD_LSHIFT, 0}, {SDLK_v, 0, 0},       {SDLK_c, KMOD_LCTRL, 0},
    };
    for (auto &r : rows) {
        SDL_Event e = key_event(SDL_KEYDOWN, r.sym, r.mod);
        EXPECT_EQ(kfx_is_paste_key(&e), r.paste) << r.sym << " " << r.mod;
    }
    EXPECT_EQ(kfx_is_paste_key(nullptr), 0);
}

TEST(EventHelpers, KeyCodesTextAndCharacters) {
    struct { SDL_Keycode sym; int code, text, ch; } rows[] = {
        {SDLK_0, 48, 1, '0'},      {SDLK_9, 57, 1, '9'},       {SDLK_a, 97, 1, 'a'},   {SDLK_z, 122, 1, 'z'},
        {SDLK_KP_0, 256, 1, '0'},  {SDLK_KP_1, 257, 1, '1'},   {SDLK_KP_9, 265, 1, '9'},
        {SDLK_SPACE, 32, 0, ' '},  {SDLK_BACKSPACE, 8, 0, 8},  {SDLK_DELETE, 127, 0, 127},
        {SDLK_RETURN, 13, 0, 13},  {SDLK_ESCAPE, 27, 0, 27},
        {SDLK_KP_ENTER, int(SDLK_KP_ENTER), 0, int((SDLK_KP_ENTER & ~0xFF) | 32)},
        {SDLK_LSHIFT, int(SDLK_LSHIFT), 0, int((SDLK_LSHIFT & ~0xFF) | 32)},
    };
    for (auto &r : rows) {
        SDL_Event e = key_event(SDL_KEYDOWN, r.sym);
        int code = kfx_key_code(&e);
        EXPECT_EQ(code, r.code) << r.sym;
        EXPECT_EQ(kfx_key_is_text(code), r.text) << r.sym;
        EXPECT_EQ(kfx_key_to_char(code), r.ch) << r.sym;
    }
    EXPECT_EQ(kfx_key_is_text(255), 0);
    EXPECT_EQ(kfx_key_is_text(266), 0);
    EXPECT_EQ(kfx_key_to_char(300), 288);   // keeps the bits above the low byte, low byte 32
}

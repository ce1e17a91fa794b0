// Rendering only the dirty rectangles: a run of frames drawn clipped to each frame's rectangles
// shows exactly the pixels of the same frames drawn whole, inside the rectangles on every frame and
// everywhere on the frames that go out whole, for moving shapes, images, characters and blends.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kfx_draw.h"
#include "kfx_drects.h"
#include "kfx_game.h"
#include "kfx_node.h"
#include "kfx_surface.h"
#include "kfx_xsdl.h"

namespace {

struct surface_deleter {
    void operator()(SDL_Surface *s) const { SDL_FreeSurface(s); }
};
using surface_ptr = std::unique_ptr<SDL_Surface, surface_deleter>;

constexpr int W = 160, H = 120;
constexpr int FRAMES = 70;
// The loop sends the whole screen every 16th frame and draws it whole only every 64th.
constexpr int SENT_WHOLE_EVERY = 16;
constexpr int DRAWN_WHOLE_EVERY = 64;

surface_ptr make_surface(int w, int h, uint32_t format) {
    return surface_ptr(SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(format), format));
}

// A background of many colours, so that a pixel drawn from the wrong place shows.
surface_ptr noise(int w, int h) {
    surface_ptr s = make_surface(w, h, SDL_PIXELFORMAT_RGB888);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            xsdl_put_pixel(s.get(), x, y, uint8_t(x * 7 + y * 3), uint8_t(x * 5 ^ y * 11), uint8_t(x * y), 255);
    return s;
}

// A sprite whose alpha falls off from its centre.
surface_ptr soft_sprite(int size) {
    surface_ptr s = make_surface(size, size, SDL_PIXELFORMAT_ARGB8888);
    SDL_SetSurfaceBlendMode(s.get(), SDL_BLENDMODE_BLEND);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double d = std::hypot(x - size / 2.0, y - size / 2.0) / (size / 2.0);
            xsdl_put_pixel(s.get(), x, y, uint8_t(200 - x * 3), uint8_t(60 + y * 4), 180, uint8_t(d >= 1 ? 0 : 255 * (1 - d)));
        }
    return s;
}

kfx_surface record_of(SDL_Surface *s, bool surface_alpha) {
    kfx_surface r{};
    r.per_pixel_alpha = surface_alpha ? 0 : 1;
    r.surface_alpha = surface_alpha ? 1 : 0;
    r.alpha = 255;
    r.scale_x = r.scale_y = 1.0f;
    r.surface = s;
    return r;
}

struct images {
    surface_ptr back_pixels = noise(W, H), sprite_pixels = soft_sprite(24), block_pixels = noise(18, 14);
    kfx_surface back = record_of(back_pixels.get(), false);
    kfx_surface sprite = record_of(sprite_pixels.get(), false);
    kfx_surface block = record_of(block_pixels.get(), true);
};

// One scene: what frame f draws into a target, over the background drawn by the test.
using scene = std::function<void(images &, draw_target *, int f)>;

struct scene_case {
    const char *name;
    scene draw;
};

const scene_case SCENES[] = {
    {"an opaque box moving over the background",
     [](images &, draw_target *t, int f) { draw_fill(10 + f * 3.0f, 20 + f * 1.5f, 17, 13, t, 0xE03020FF, 5, 1, 0, 0); }},
    {"a translucent box, an outline and characters moving",
     [](images &, draw_target *t, int f) {
         draw_box(120 - f * 2.5f, 10 + f * 2.0f, 30, 22, t, 0x30C0F080, 5, 0.7f, 0);
         draw_outline(5 + f * 1.7f, 90 - f * 1.1f, 25, 12, t, 0xFFFF00FF, 4, 1, 0);
         draw_char('K', 30 + f * 2.0f, 60, t, 0xFFFFFFFF, 3, 1);
         draw_char('7', 140 - f * 1.3f, 100 - f * 0.5f, t, 0x00FF00C0, -30001, 0.8f);
     }},
    {"images with alpha and blends moving over each other",
     [](images &im, draw_target *t, int f) {
         draw_image(&im.sprite, t, 8 + f * 3.0f, 50 - f * 0.7f, 6, 1, 0, 0);
         draw_image(&im.block, t, 130 - f * 2.2f, 40 + f * 0.9f, 5, 0.6f, 0, 0);
         draw_image(&im.sprite, t, 60 + f * 1.2f, 10 + f * 2.1f, 4, 1, 0, BLEND_ADDITIVE);
         draw_fill(20 + f * 2.6f, 70, 26, 18, t, 0x8090A0FF, 3, 1, 0, BLEND_MULTIPLY);
         draw_fill(100 - f * 1.9f, 80, 14, 20, t, 0x406080FF, 2, 1, 0, BLEND_DODGE);
     }},
    {"turned images and fills moving, their corners outside their bounds",
     [](images &im, draw_target *t, int f) {
         draw_image_centred(&im.block, t, 30 + f * 2.4f, 60, 6, 1, 0.6f, 0);
         draw_image_centred(&im.sprite, t, 120 - f * 1.8f, 40 + f * 1.2f, 5, 1, -0.9f, 0);
         draw_fill_centred(80, 20 + f * 2.2f, 30, 8, t, 0xF0A000FF, 4, 1, 0.8f, 0);
     }},
};

class DrawClip : public ::testing::Test {
protected:
    images im;
    surface_ptr whole = make_surface(W, H, SDL_PIXELFORMAT_RGB888), clipped = make_surface(W, H, SDL_PIXELFORMAT_RGB888);
    draw_target whole_target = {nullptr, nullptr}, clipped_target = {nullptr, nullptr};

    void SetUp() override {
        draw_lists_clear();
        kfx_display.grayscale = 0;
        draw_target_set_video_surface(&whole_target, whole.get());
        draw_target_set_video_surface(&clipped_target, clipped.get());
        drect_init(8, 8, W, H);
    }
    void TearDown() override {
        drect_release();
        draw_lists_clear();
        draw_target_set_video_surface(&whole_target, nullptr);
        draw_target_set_video_surface(&clipped_target, nullptr);
    }

    void fill_lists(const scene &draw, draw_target *t, int f) {
        draw_lists_clear();
        draw_image(&im.back, t, 0, 0, 100, 1, 0, 0);
        // The things move out for 40 frames and back, so they stay on the screen however long the run.
        draw(im, t, f % 80 < 40 ? f % 80 : 80 - f % 80);
        draw_list_sort(&draw_main_list);
    }

    // The whole frame into one screen, as without dirty rectangles.
    void render_whole(const scene &draw, int f) {
        fill_lists(draw, &whole_target, f);
        draw_list_render(&draw_main_list);
        draw_list_render(&draw_overlay_list);
    }

    // The frame as the main loop draws it in dirty-rectangle mode: its rectangles found, then whole
    // on the frames that go out whole and clipped to the rectangles on the others.
    std::vector<SDL_Rect> render_dirty(const scene &draw, int f, bool whole_frame) {
        fill_lists(draw, &clipped_target, f);
        drect_begin();
        drect_mark(&draw_main_list);
        drect_mark(&draw_overlay_list);
        vec out = {0, 0, 16, nullptr};
        drect_collect(&out);
        const SDL_Rect *first = static_cast<const SDL_Rect *>(out.items);
        std::vector<SDL_Rect> rects(first, first + out.count);
        vec_release(&out);
        if (whole_frame) {
            draw_list_render(&draw_main_list);
            draw_list_render(&draw_overlay_list);
        } else {
            draw_list_render_clipped(&draw_main_list, rects.data(), int(rects.size()));
            draw_list_render_clipped(&draw_overlay_list, rects.data(), int(rects.size()));
        }
        return rects;
    }

    // The first pixel inside r where the two screens differ, as text; empty when none does.
    std::string first_difference(const SDL_Rect &r) {
        for (int y = r.y; y < r.y + r.h; y++)
            for (int x = r.x; x < r.x + r.w; x++) {
                xsdl_rgba a = xsdl_get_pixel(whole.get(), x, y), b = xsdl_get_pixel(clipped.get(), x, y);
                if (a.r != b.r || a.g != b.g || a.b != b.b)
                    return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
            }
        return "";
    }
};

}  // namespace

TEST_F(DrawClip, FramesDrawnInsideTheirDirtyRectanglesShowThePixelsOfFramesDrawnWhole) {
    for (const scene_case &c : SCENES) {
        SCOPED_TRACE(c.name);
        int clipped_frames = 0;
        for (int f = 0; f < FRAMES; f++) {
            render_whole(c.draw, f);
            std::vector<SDL_Rect> rects = render_dirty(c.draw, f, f % DRAWN_WHOLE_EVERY == 0);
            if (f % SENT_WHOLE_EVERY == 0) {
                // What goes out whole must be right everywhere, drawn whole or not.
                ASSERT_EQ(first_difference({0, 0, W, H}), "") << "whole frame " << f;
                continue;
            }
            ASSERT_FALSE(rects.empty()) << "frame " << f << ": the moving things dirty some cells";
            int area = 0;
            for (const SDL_Rect &r : rects) {
                area += r.w * r.h;
                ASSERT_EQ(first_difference(r), "") << "frame " << f;
            }
            if (area * 2 <= W * H) clipped_frames++;
        }
        EXPECT_GT(clipped_frames, FRAMES / 2) << "most frames leave most of the screen alone";
    }
}

// A frame without dirty rectangles touches no pixel, and the clip is let go afterwards: a whole
// render after a clipped one reaches every pixel again.
TEST_F(DrawClip, NoRectanglesDrawNothingAndTheClipIsLetGo) {
    SDL_FillRect(clipped.get(), nullptr, SDL_MapRGB(clipped->format, 1, 2, 3));
    fill_lists(SCENES[0].draw, &clipped_target, 0);
    draw_list_render_clipped(&draw_main_list, nullptr, 0);
    xsdl_rgba p = xsdl_get_pixel(clipped.get(), 80, 60);
    EXPECT_EQ(p.r + p.g + p.b, 6) << "nothing drawn";

    SDL_Rect one = {0, 0, 20, 15};
    draw_list_render_clipped(&draw_main_list, &one, 1);
    draw_list_render_clipped(&draw_overlay_list, &one, 1);
    EXPECT_EQ(clipped->clip_rect.w, W);
    EXPECT_EQ(clipped->clip_rect.h, H);
    fill_lists(SCENES[1].draw, &clipped_target, 3);
    draw_list_render(&draw_main_list);
    draw_list_render(&draw_overlay_list);
    render_whole(SCENES[1].draw, 3);
    EXPECT_EQ(first_difference({0, 0, W, H}), "");
}

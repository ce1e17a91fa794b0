// The surface registry and image loading: variant sharing, loading from the archive and from loose
// files, the drawing formats, zoom to the screen, quarter turns, gray images, reloading after a
// mode change, and the fatal paths for missing, damaged and absurdly large images.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kfx_game.h"
#include "kfx_surface.h"
#include "kfx_wad.h"
#include "test_files.h"

// The huge-image case asks the allocator for tens of gigabytes: under AddressSanitizer that must be
// an ordinary failed allocation, as it is for the C library, not a report that ends the process.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=4096"; }

namespace fs = std::filesystem;

namespace {

using pixel_fn = std::function<SDL_Color(int x, int y)>;

// An RGBA image as a PNG decoder hands it over.
SDL_Surface *make_image(int w, int h, const pixel_fn &colour) {
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            SDL_Color c = colour(x, y);
            auto *row = static_cast<Uint32 *>(s->pixels) + y * s->pitch / 4;
            row[x] = SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a);
        }
    }
    return s;
}

enum class image_format { png, bmp, jpeg };

std::string encode(SDL_Surface *s, image_format format) {
    std::vector<char> buffer(1 << 20);
    SDL_RWops *rw = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
    int rc = -1;
    switch (format) {
    case image_format::png: rc = IMG_SavePNG_RW(s, rw, 0); break;
    case image_format::bmp: rc = SDL_SaveBMP_RW(s, rw, 0); break;
    case image_format::jpeg: rc = IMG_SaveJPG_RW(s, rw, 0, 90); break;
    }
    EXPECT_EQ(rc, 0) << SDL_GetError();
    std::string bytes(buffer.data(), static_cast<size_t>(SDL_RWtell(rw)));
    SDL_RWclose(rw);
    return bytes;
}

std::string png_of(int w, int h, const pixel_fn &colour) {
    SDL_Surface *s = make_image(w, h, colour);
    std::string bytes = encode(s, image_format::png);
    SDL_FreeSurface(s);
    return bytes;
}

uint32_t crc32_of(const std::string &bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG that is valid up to its header but claims any size, followed by one stored (uncompressed)
// deflate block of a few zero bytes as its only image data.
std::string png_claiming(uint32_t w, uint32_t h) {
    std::string png = "\x89PNG\r\n\x1a\n";
    auto word = [](std::string &out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
    };
    auto chunk = [&](const char *type, const std::string &data) {
        word(png, static_cast<uint32_t>(data.size()));
        std::string body = std::string(type, 4) + data;
        png += body;
        word(png, crc32_of(body));
    };
    std::string ihdr;
    word(ihdr, w);
    word(ihdr, h);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);   // 8-bit RGBA, no interlace
    chunk("IHDR", ihdr);
    const std::string raw(16, '\0');
    std::string idat = std::string("\x78\x01\x01\x10\x00\xef\xff", 7) + raw;
    word(idat, 16);   // Adler-32 of sixteen zero bytes: a = 1, b = 16
    chunk("IDAT", idat);
    chunk("IEND", "");
    return png;
}

void put_le(std::string &out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<char>(v >> (8 * i)));
}

// A 32-bit BMP header claiming any size, with sixteen bytes of pixels.
std::string bmp_claiming(int32_t w, int32_t h) {
    std::string b = "BM";
    put_le(b, 54 + 16, 4);
    put_le(b, 0, 4);
    put_le(b, 54, 4);
    put_le(b, 40, 4);
    put_le(b, static_cast<uint32_t>(w), 4);
    put_le(b, static_cast<uint32_t>(h), 4);
    put_le(b, 1, 2);
    put_le(b, 32, 2);
    put_le(b, 0, 4);
    put_le(b, 16, 4);
    put_le(b, 2835, 4);
    put_le(b, 2835, 4);
    put_le(b, 0, 4);
    put_le(b, 0, 4);
    return b + std::string(16, '\x7f');
}

// A JPEG whose frame header, after an application segment, claims any size; no scan follows.
std::string jpeg_claiming(uint16_t w, uint16_t h) {
    std::string j = std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    j += std::string("\xff\xc0\x00\x11\x08", 5);
    j.push_back(static_cast<char>(h >> 8));
    j.push_back(static_cast<char>(h));
    j.push_back(static_cast<char>(w >> 8));
    j.push_back(static_cast<char>(w));
    j += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xff\xd9", 12);
    return j;
}

// The fatal-message pattern for a name: dots match only dots.
std::string image_data_message(std::string name) {
    for (size_t at = name.find('.'); at != std::string::npos; at = name.find('.', at + 2)) name.insert(at, "\\");
    return "Failed to read image data for \"" + name + "\"\\. ";
}

SDL_Color rgba_at(const SDL_Surface *s, int x, int y) {
    Uint32 v = static_cast<const Uint32 *>(s->pixels)[y * s->pitch / 4 + x];
    SDL_Color c;
    SDL_GetRGBA(v, s->format, &c.r, &c.g, &c.b, &c.a);
    return c;
}

constexpr SDL_Color RED = {255, 0, 0, 255};
constexpr SDL_Color BLUE = {0, 0, 255, 255};

// Every test gets an empty registry, scale 1, colour, and a fresh temporary working directory.
class SurfaceTest : public ::testing::Test {
protected:
    std::optional<test_files::scratch_dir> scratch;
    wad_archive *wad = nullptr;

    void SetUp() override {
        setenv("KFX_NO_MESSAGE_BOX", "1", 1);
        surface_registry_clear();
        kfx_display.screen_scale_x = kfx_display.screen_scale_y = 1.0f;
        kfx_display.grayscale = 0;
        surface_set_display_format(SDL_PIXELFORMAT_RGB888);
        scratch.emplace("kfx_surface");
    }

    void TearDown() override {
        if (wad) wad_close(wad);
        surface_registry_clear();
        kfx_display.screen_scale_x = kfx_display.screen_scale_y = 1.0f;
        kfx_display.grayscale = 0;
        scratch.reset();
        unsetenv("KFX_WARN");
    }

    void pack(const test_files::entry_list &entries) { wad = test_files::pack_wad(entries); }

    static void write_file(const fs::path &path, const std::string &bytes) {
        fs::create_directories(path.parent_path().empty() ? "." : path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    kfx_surface *loaded(const char *name, float angle = 0, float sx = 1, float sy = 1) {
        kfx_surface *s = ADD_SURFACE(name, angle, sx, sy);
        surface_load(s, wad);
        return s;
    }
};

TEST_F(SurfaceTest, VariantsWithinToleranceShareOneRecord) {
    kfx_surface *a = ADD_SURFACE("img/a.png", 10.0f, 1.0f, 1.0f);
    EXPECT_STREQ(a->name, "img/a.png");
    EXPECT_EQ(a->alpha, 255);
    EXPECT_EQ(a->per_pixel_alpha + a->surface_alpha, 1);
    EXPECT_EQ(a->surface, nullptr);

    struct probe { const char *name; float angle, sx, sy; bool same; };
    const probe probes[] = {
        {"img/a.png", 10.0f, 1.0f, 1.0f, true},
        {"img/a.png", 10.0004f, 1.0f, 1.0f, true},
        {"img/a.png", 9.9996f, 1.0009f, 0.9991f, true},
        {"img/a.png", 10.002f, 1.0f, 1.0f, false},
        {"img/a.png", 10.0f, 1.002f, 1.0f, false},
        {"img/a.png", 10.0f, 1.0f, 0.998f, false},
        {"img/A.png", 10.0f, 1.0f, 1.0f, false},
        {"img/a.png", 0.0f, 1.0f, 1.0f, false},
    };
    for (const probe &p : probes) {
        SCOPED_TRACE(std::string(p.name) + " " + std::to_string(p.angle) + " " + std::to_string(p.sx));
        EXPECT_EQ(surface_find(p.name, p.angle, p.sx, p.sy), p.same ? a : nullptr);
    }
    // The tolerant match remembered its own key, so the next lookup is a single probe.
    const char key[] = "img/a.png&10.0004&1.0000&1.0000";
    EXPECT_EQ(strtab_get(&surface_registry.keys, key, sizeof key), a);

    kfx_surface *turned = ADD_SURFACE("img/a.png", 90.0f, 1.0f, 1.0f);
    EXPECT_NE(turned, a);
    EXPECT_EQ(surface_find("img/a.png", 90.0f, 1.0f, 1.0f), turned);
    ASSERT_EQ(surface_registry.records.count, 2u);
    EXPECT_EQ(vec_get(&surface_registry.records, 0), a);
}

TEST_F(SurfaceTest, AddingAnExistingVariantIsFatal) {
    ADD_SURFACE("img/a.png", 10.0f, 1.0f, 1.0f);
    EXPECT_EXIT(ADD_SURFACE("img/a.png", 10.0f, 1.0f, 1.0f), ::testing::ExitedWithCode(1),
                "ADD_SURFACE name \"img/a\\.png\" already added\\.");
    EXPECT_EXIT(ADD_SURFACE("img/a.png", 10.0004f, 1.0f, 1.0f), ::testing::ExitedWithCode(1),
                "ADD_SURFACE name \"img/a\\.png\" already added\\.");
}

TEST_F(SurfaceTest, EachImageFormatLoadsInTheDrawingFormat) {
    const auto colour = [](int x, int y) { return SDL_Color{Uint8(x * 40), Uint8(y * 60), 90, 255}; };
    SDL_Surface *source = make_image(5, 3, colour);
    pack({{"pics/a.png", encode(source, image_format::png)},
          {"pics/a.bmp", encode(source, image_format::bmp)},
          {"pics/a.jpg", encode(source, image_format::jpeg)}});
    SDL_FreeSurface(source);
    for (const char *name : {"pics/a.png", "pics/a.bmp", "pics/a.jpg"}) {
        SCOPED_TRACE(name);
        kfx_surface *s = loaded(name);
        ASSERT_NE(s->surface, nullptr);
        EXPECT_EQ(s->surface->w, 5);
        EXPECT_EQ(s->surface->h, 3);
        EXPECT_EQ(s->surface->format->format, SDL_PIXELFORMAT_ARGB8888);
    }
    // Lossless formats keep every pixel.
    for (const char *name : {"pics/a.png", "pics/a.bmp"}) {
        const SDL_Surface *px = surface_find(name, 0, 1, 1)->surface;
        SDL_Color c = rgba_at(px, 4, 2);
        EXPECT_EQ(c.r, 160);
        EXPECT_EQ(c.g, 120);
        EXPECT_EQ(c.b, 90);
    }
}

// An RGBA picture drawn with its alpha is reordered in the decoder's own pixels: every pixel,
// translucent and clear ones included, ends up as SDL's own conversion makes it, blended as SDL
// blends a converted picture; freeing it and loading it again works as before.
TEST_F(SurfaceTest, RgbaPicturesArePreparedInPlaceExactlyAsAConversion) {
    const auto colour = [](int x, int y) {
        return SDL_Color{Uint8(x * 23 + 1), Uint8(y * 41 + 2), Uint8((x * y * 7) & 255), Uint8((x * 37 + y * 11) & 255)};
    };
    SDL_Surface *source = make_image(11, 7, colour);
    const std::string png = encode(source, image_format::png);
    SDL_FreeSurface(source);
    pack({{"pics/rgba.png", png}});

    SDL_Surface *decoded = IMG_Load_RW(SDL_RWFromConstMem(png.data(), static_cast<int>(png.size())), 1);
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->format->format, SDL_PIXELFORMAT_ABGR8888) << "the case the in-place path is for";
    SDL_Surface *expected = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(decoded);

    kfx_surface *s = loaded("pics/rgba.png");
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "first load" : "loaded again");
        if (round > 0) surface_load(s, wad);
        ASSERT_NE(s->surface, nullptr);
        EXPECT_EQ(s->surface->format->format, SDL_PIXELFORMAT_ARGB8888);
        SDL_BlendMode mode;
        SDL_GetSurfaceBlendMode(s->surface, &mode);
        EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
        for (int y = 0; y < 7; y++) {
            const auto *got = reinterpret_cast<const Uint32 *>(static_cast<const Uint8 *>(s->surface->pixels) + y * s->surface->pitch);
            const auto *want = reinterpret_cast<const Uint32 *>(static_cast<const Uint8 *>(expected->pixels) + y * expected->pitch);
            for (int x = 0; x < 11; x++) ASSERT_EQ(got[x], want[x]) << "pixel " << x << ", " << y;
        }
        surface_free_pixels(s);
    }
    SDL_FreeSurface(expected);
}

TEST_F(SurfaceTest, AlphaHandlingFollowsTheRecordFlags) {
    pack({{"a.png", png_of(4, 3, [](int x, int) { return SDL_Color{200, 100, 50, Uint8(x * 80)}; })}});

    kfx_surface *per_pixel = loaded("a.png");
    ASSERT_NE(per_pixel->surface, nullptr);
    EXPECT_EQ(per_pixel->surface->format->format, SDL_PIXELFORMAT_ARGB8888);
    EXPECT_EQ(rgba_at(per_pixel->surface, 3, 1).a, 240);
    EXPECT_EQ(rgba_at(per_pixel->surface, 1, 1).a, 80);

    // Whole-surface alpha: no alpha channel, the display's format, blending by the record's value.
    surface_set_display_format(SDL_PIXELFORMAT_RGB565);
    kfx_surface *whole = ADD_SURFACE("a.png", 0.0f, 2.0f, 2.0f);
    whole->per_pixel_alpha = 0;
    whole->surface_alpha = 1;
    whole->alpha = 200;
    surface_load(whole, wad);
    ASSERT_NE(whole->surface, nullptr);
    EXPECT_EQ(whole->surface->format->format, SDL_PIXELFORMAT_RGB565);
    EXPECT_EQ(whole->surface->w, 8);
    Uint8 mod = 0;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_GetSurfaceAlphaMod(whole->surface, &mod);
    SDL_GetSurfaceBlendMode(whole->surface, &blend);
    EXPECT_EQ(mod, 200);
    EXPECT_EQ(blend, SDL_BLENDMODE_BLEND);

    // Turned, an image without alpha channel gets black corners, which must not show: black is
    // its transparent colour, and the whole-surface alpha survives the second conversion.
    for (uint32_t format : {uint32_t{SDL_PIXELFORMAT_RGB565}, uint32_t{SDL_PIXELFORMAT_RGB888}}) {
        SCOPED_TRACE(SDL_GetPixelFormatName(format));
        surface_set_display_format(format);
        kfx_surface *turned = ADD_SURFACE("a.png", 45.0f, 4.0f, format == SDL_PIXELFORMAT_RGB565 ? 4.0f : 5.0f);
        turned->per_pixel_alpha = 0;
        turned->surface_alpha = 1;
        turned->alpha = 200;
        surface_load(turned, wad);
        SDL_Surface *white = SDL_CreateRGBSurfaceWithFormat(0, turned->surface->w, turned->surface->h, 32,
                                                            SDL_PIXELFORMAT_RGB888);
        SDL_FillRect(white, nullptr, SDL_MapRGB(white->format, 255, 255, 255));
        SDL_GetSurfaceAlphaMod(turned->surface, &mod);
        EXPECT_EQ(mod, 200);
        SDL_SetSurfaceAlphaMod(turned->surface, 255);
        SDL_BlitSurface(turned->surface, nullptr, white, nullptr);
        SDL_Color corner = rgba_at(white, 0, 0);
        SDL_Color centre = rgba_at(white, white->w / 2, white->h / 2);
        EXPECT_EQ((std::vector<int>{corner.r, corner.g, corner.b}), (std::vector<int>{255, 255, 255}));
        EXPECT_NEAR(centre.r, 200, 8);
        EXPECT_NEAR(centre.g, 100, 4);
        EXPECT_NEAR(centre.b, 50, 8);
        SDL_FreeSurface(white);
    }
}

// Images are drawn for 800 x 600; at 1024 x 768 every one is zoomed by 1.28, smoothly, even
// unrotated; the node's own scale multiplies in.
TEST_F(SurfaceTest, ScreenScaleZoomsEveryImageWithSmoothing) {
    pack({{"half.png", png_of(20, 10, [](int x, int) { return x < 10 ? RED : BLUE; })}});
    kfx_display.screen_scale_x = 1024 * 0.00125f;
    kfx_display.screen_scale_y = 768 * 0.0016666667f;

    kfx_surface *s = loaded("half.png");
    ASSERT_NE(s->surface, nullptr);
    EXPECT_EQ(s->surface->w, 26);
    EXPECT_EQ(s->surface->h, 13);
    bool mixed = false;
    for (int x = 0; x < s->surface->w; x++) {
        SDL_Color c = rgba_at(s->surface, x, 6);
        mixed |= c.r > 0 && c.b > 0;
    }
    EXPECT_TRUE(mixed) << "the red-blue edge should be filtered";

    kfx_surface *smaller = loaded("half.png", 0.0f, 0.5f, 2.0f);
    EXPECT_EQ(smaller->surface->w, 13);
    EXPECT_EQ(smaller->surface->h, 26);
}

TEST_F(SurfaceTest, QuarterTurnsAtNaturalSizeCopyPixelsExactly) {
    // Every source pixel has its own colour, so any filtering shows up as a colour not in the set.
    const auto colour = [](int x, int y) { return SDL_Color{Uint8(10 + x * 12), Uint8(10 + y * 24), 77, 255}; };
    pack({{"grid.png", png_of(20, 10, colour)}});
    std::set<Uint32> source;
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 20; x++) {
            SDL_Color c = colour(x, y);
            source.insert(c.r << 16 | c.g << 8 | c.b);
        }

    struct turn { float angle; float screen_scale; bool exact; };
    for (const turn t : {turn{90.0f, 1.0f, true}, turn{-180.0f, 1.0f, true}, turn{45.0f, 1.0f, false},
                         turn{90.0f, 1.28f, false}}) {
        SCOPED_TRACE("angle " + std::to_string(t.angle) + " scale " + std::to_string(t.screen_scale));
        kfx_display.screen_scale_x = kfx_display.screen_scale_y = t.screen_scale;
        surface_registry_clear();
        kfx_surface *s = loaded("grid.png", t.angle);
        ASSERT_NE(s->surface, nullptr);
        int foreign = 0, opaque = 0;
        for (int y = 0; y < s->surface->h; y++)
            for (int x = 0; x < s->surface->w; x++) {
                SDL_Color c = rgba_at(s->surface, x, y);
                if (c.a == 0) continue;
                opaque++;
                foreign += !source.count(c.r << 16 | c.g << 8 | c.b);
            }
        EXPECT_GT(opaque, 0);
        if (t.exact) {
            EXPECT_EQ(foreign, 0);
        } else {
            EXPECT_GT(foreign, 0);
        }
        if (t.angle == 90.0f && t.exact) {
            // Counter-clockwise: the image stands upright, its east edge on top.
            EXPECT_GE(s->surface->h, 20);
            EXPECT_LT(s->surface->w, 20);
            // rotozoom pads the result by a row and column of transparent pixels.
            int top = 0;
            while (top < s->surface->h && rgba_at(s->surface, s->surface->w / 2, top).a == 0) top++;
            ASSERT_LT(top, s->surface->h);
            EXPECT_EQ(rgba_at(s->surface, s->surface->w / 2, top).r, 10 + 19 * 12);
        }
        surface_free_pixels(s);
    }
}

TEST_F(SurfaceTest, GrayscaleTurnsImagesGrayAndKeepsAlpha) {
    const auto colour = [](int x, int) { return x == 0 ? SDL_Color{200, 100, 50, 128} : SDL_Color{255, 0, 0, 255}; };
    pack({{"c.png", png_of(2, 1, colour)}, {"red.png", png_of(4, 4, [](int, int) { return RED; })}});
    kfx_display.grayscale = 1;

    kfx_surface *s = loaded("c.png");
    SDL_Color soft = rgba_at(s->surface, 0, 0);
    SDL_Color red = rgba_at(s->surface, 1, 0);
    EXPECT_EQ((std::vector<int>{soft.r, soft.g, soft.b, soft.a}), (std::vector<int>{124, 124, 124, 128}));
    EXPECT_EQ((std::vector<int>{red.r, red.g, red.b, red.a}), (std::vector<int>{76, 76, 76, 255}));

    kfx_surface *whole = ADD_SURFACE("red.png", 0.0f, 1.0f, 1.0f);
    whole->per_pixel_alpha = 0;
    whole->surface_alpha = 1;
    surface_load(whole, wad);
    SDL_Color g = rgba_at(whole->surface, 2, 2);
    EXPECT_EQ((std::vector<int>{g.r, g.g, g.b}), (std::vector<int>{76, 76, 76}));
}

TEST_F(SurfaceTest, LooseFileIsTheFallbackAfterAWarning) {
    pack({{"other.png", png_of(1, 1, [](int, int) { return RED; })}});
    write_file("loose/b.png", png_of(3, 2, [](int, int) { return BLUE; }));
    setenv("KFX_WARN", "1", 1);

    ::testing::internal::CaptureStderr();
    kfx_surface *s = loaded("loose/b.png");
    std::string warned = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(s->surface, nullptr);
    EXPECT_EQ(s->surface->w, 3);
    EXPECT_NE(warned.find("Surface file \"loose/b.png\" not in wad."), std::string::npos) << warned;

    // Without an archive the file system is the only place, and nothing is missing from the archive.
    ::testing::internal::CaptureStderr();
    kfx_surface *direct = ADD_SURFACE("loose/b.png", 0.0f, 2.0f, 1.0f);
    surface_load(direct, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(direct->surface->w, 6);
}

TEST_F(SurfaceTest, LoadingLoadedPixelsDoesNothingAndFreeingKeepsTheRecord) {
    pack({{"a.png", png_of(2, 2, [](int, int) { return RED; })}});
    kfx_surface *s = loaded("a.png");
    SDL_Surface *pixels = s->surface;
    ASSERT_NE(pixels, nullptr);
    fs::remove("data.wad");
    // Nothing is read: there is no archive and no loose file, so any attempt would be fatal.
    EXPECT_EQ(surface_load(s, nullptr), 1);
    EXPECT_EQ(s->surface, pixels);

    surface_free_pixels(s);
    EXPECT_EQ(s->surface, nullptr);
    surface_free_pixels(s);
    EXPECT_EQ(surface_find("a.png", 0, 1, 1), s);
    surface_load(s, wad);   // the archive handle still reads the unlinked file
    EXPECT_NE(s->surface, nullptr);
}

TEST_F(SurfaceTest, ModeChangeReloadsEveryLoadedImageAtTheNewScale) {
    pack({{"a.png", png_of(20, 10, [](int, int) { return RED; })},
          {"b.png", png_of(10, 10, [](int, int) { return BLUE; })},
          {"c.png", png_of(5, 5, [](int, int) { return BLUE; })}});
    kfx_surface *a = loaded("a.png");
    kfx_surface *b = loaded("b.png", 0.0f, 2.0f, 1.0f);
    kfx_surface *c = ADD_SURFACE("c.png", 0.0f, 1.0f, 1.0f);

    struct mode_change { int calls = 0; int with_pixels = 0; } change;
    surface_reload_all(
        wad,
        [](void *context) {
            auto *m = static_cast<mode_change *>(context);
            m->calls++;
            for (uint32_t i = 0; i < surface_registry.records.count; i++)
                m->with_pixels += vec_at<kfx_surface>(&surface_registry.records, i)->surface != nullptr;
            kfx_display.screen_scale_x = 1.28f;
            kfx_display.screen_scale_y = 1.28f;
        },
        &change);
    EXPECT_EQ(change.calls, 1);
    EXPECT_EQ(change.with_pixels, 0);
    ASSERT_NE(a->surface, nullptr);
    EXPECT_EQ(a->surface->w, 26);
    EXPECT_EQ(a->surface->h, 13);
    ASSERT_NE(b->surface, nullptr);
    EXPECT_EQ(b->surface->w, 26);
    EXPECT_EQ(b->surface->h, 13);
    EXPECT_EQ(c->surface, nullptr) << "an image that was not loaded stays unloaded";
}

TEST_F(SurfaceTest, ImageInNeitherPlaceIsFatal) {
    pack({{"other.png", png_of(1, 1, [](int, int) { return RED; })}});
    kfx_surface *s = ADD_SURFACE("nothere.png", 0, 1, 1);
    EXPECT_EXIT(surface_load(s, wad), ::testing::ExitedWithCode(1),
                "Surface file \"nothere\\.png\" not found on file system either! Aborting\\.");
    EXPECT_EXIT(surface_load(s, nullptr), ::testing::ExitedWithCode(1),
                "Surface file \"nothere\\.png\" not found on file system either! Aborting\\.");
}

// Whatever the machine, the dying child may not take more memory than this.
void load_with_memory_cap(kfx_surface *s, wad_archive *wad) {
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit cap{size_t{6} << 30, size_t{6} << 30};
    setrlimit(RLIMIT_AS, &cap);
#endif
    surface_load(s, wad);
}

// Damaged image data stops the program with the loader's message, never a crash. A header that
// claims an absurd size is refused before SDL allocates anything for it.
TEST_F(SurfaceTest, UndecodableImageDataIsFatal) {
    const std::string real = png_of(4, 4, [](int, int) { return RED; });
    pack({{"garbage.png", "this is not an image at all"},
          {"empty.png", ""},
          {"cut.png", real.substr(0, 40)},
          {"wide.png", png_claiming(1000001, 1)},
          {"huge.png", png_claiming(100000, 100000)},
          {"big.png", png_claiming(30000, 30000)},
          {"big.bmp", bmp_claiming(20000, -20000)},
          {"big.jpg", jpeg_claiming(65000, 65000)}});
    const std::pair<const char *, const char *> cases[] = {
        {"garbage.png", ""},
        {"empty.png", ""},
        {"cut.png", ""},
        {"wide.png", "Image of 1000001 x 1 pixels"},
        {"huge.png", "Image of 100000 x 100000 pixels"},
        {"big.png", "Image of 30000 x 30000 pixels"},
        {"big.bmp", "Image of 20000 x 20000 pixels"},
        {"big.jpg", "Image of 65000 x 65000 pixels"},
    };
    for (const auto &[name, detail] : cases) {
        SCOPED_TRACE(name);
        kfx_surface *s = ADD_SURFACE(name, 0, 1, 1);
        EXPECT_EXIT(load_with_memory_cap(s, wad), ::testing::ExitedWithCode(1), image_data_message(name) + detail);
    }
}

}  // namespace

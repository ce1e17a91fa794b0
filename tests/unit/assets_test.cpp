// The asset walks over real node trees and a real archive: everything a movie names loads once,
// through references, boxes, fonts and cursors; unloading frees it and keeps the records; audio off
// reads nothing; bezier joints are made continuous as the path's flags ask.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_mixer.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kfx_assets.h"
#include "kfx_game.h"
#include "kfx_node.h"
#include "kfx_snd.h"
#include "kfx_str.h"
#include "kfx_surface.h"
#include "kfx_wad.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

std::string png_of(int w, int h) {
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 50, 50, 255));
    std::vector<char> buffer(1 << 16);
    SDL_RWops *rw = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_EQ(IMG_SavePNG_RW(s, rw, 0), 0);
    std::string bytes(buffer.data(), static_cast<size_t>(SDL_RWtell(rw)));
    SDL_RWclose(rw);
    SDL_FreeSurface(s);
    return bytes;
}

// A short mono 16-bit WAV at the mixer's rate.
std::string wav_of(int frames) {
    std::string out;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) out.push_back(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; i++) out.push_back(static_cast<char>(v >> (8 * i))); };
    out += "RIFF";
    u32(36 + frames * 2);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(22050);
    u32(44100);
    u16(2);
    u16(16);
    out += "data";
    u32(frames * 2);
    for (int i = 0; i < frames; i++) u16(1000);
    return out;
}

kfx_node *display(const char *file, float angle = 0.0f, fpoint scale = {1.0f, 1.0f}, int salpha = 0) {
    kfx_node *n = kfx_node_new(NODE_DISPLAY);
    n->file = str_dup(file);
    n->prerotate = angle;
    n->prescale = scale;
    n->salpha = salpha;
    return n;
}

kfx_node *with_file(int32_t kind, const char *file) {
    kfx_node *n = kfx_node_new(kind);
    n->file = str_dup(file);
    return n;
}

kfx_node *reference(kfx_node *target) {
    kfx_node *n = kfx_node_new(NODE_REFERENCE);
    n->target = target;
    return n;
}

kfx_node *group(int32_t kind, std::initializer_list<kfx_node *> children) {
    kfx_node *n = kfx_node_new(kind);
    for (kfx_node *c : children) kfx_node_add_child(n, c);
    return n;
}

kfx_node *bezier(std::initializer_list<kfx_bezier_segment> segments) {
    kfx_node *n = kfx_node_new(NODE_TWEEN_BEZIER);
    for (const kfx_bezier_segment &s : segments) vec_push_rec(&n->segments, &s, sizeof s);
    return n;
}

kfx_bezier_segment segment_at(kfx_node *n, uint32_t i) {
    return *static_cast<kfx_bezier_segment *>(vec_rec(&n->segments, i, sizeof(kfx_bezier_segment)));
}

class AssetsTest : public ::testing::Test {
protected:
    std::optional<test_files::scratch_dir> scratch;
    wad_archive *wad = nullptr;
    std::vector<kfx_node *> roots;   // every tree the test built, freed at the end

    static inline bool mixer_open = false;

    static void SetUpTestSuite() {
        setenv("KFX_NO_MESSAGE_BOX", "1", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        mixer_open = SDL_Init(SDL_INIT_AUDIO) == 0 && Mix_OpenAudioDevice(22050, AUDIO_S16LSB, 2, 1024, nullptr, 0) == 0;
    }
    static void TearDownTestSuite() {
        Mix_CloseAudio();
        SDL_Quit();
    }

    void SetUp() override {
        ASSERT_TRUE(mixer_open) << SDL_GetError();
        surface_registry_clear();
        snd_registry_clear();
        snd_set_enabled(1);
        kfx_display.screen_scale_x = kfx_display.screen_scale_y = 1.0f;
        scratch.emplace("kfx_assets");
    }

    void TearDown() override {
        for (kfx_node *n : roots) kfx_node_free_definition(n);
        surface_registry_clear();
        snd_registry_clear();
        snd_set_enabled(1);
        if (wad) wad_close(wad);
        scratch.reset();
        unsetenv("KFX_WARN");
    }

    kfx_node *keep(kfx_node *n) {
        roots.push_back(n);
        return n;
    }

    void pack(const test_files::entry_list &entries) { wad = test_files::pack_wad(entries); }
};

// What a movie's assets look like in memory: every image's pixels, the chunk and the music.
struct loaded_state {
    std::vector<SDL_Surface *> pixels;
    Mix_Chunk *chunk;
    Mix_Music *music;
    uint32_t surface_records, sound_records;
    bool operator==(const loaded_state &) const = default;
};

loaded_state snapshot() {
    loaded_state s{};
    for (uint32_t i = 0; i < surface_registry.records.count; i++)
        s.pixels.push_back(vec_at<kfx_surface>(&surface_registry.records, i)->surface);
    snd_record *r = snd_find("sfx/s.wav");
    s.chunk = r ? r->chunk : nullptr;
    s.music = mus_find("mus/m.wav");
    s.surface_records = surface_registry.records.count;
    s.sound_records = snd_table.count;
    return s;
}

TEST_F(AssetsTest, WalkLoadsEverythingOnceAndUnloadFreesItKeepingTheRecords) {
    pack({{"a.png", png_of(4, 4)},
          {"b.png", png_of(3, 3)},
          {"c.png", png_of(2, 2)},
          {"glyph.png", png_of(8, 14)},
          {"cursor.png", png_of(2, 14)},
          {"sfx/s.wav", wav_of(200)},
          {"mus/m.wav", wav_of(200)}});
    // A movie: a sequence holding a display, a chain of two references to a display, a box, a text
    // whose font is a reference to a glyph set, a sound and a music.
    kfx_node *b = keep(display("b.png"));
    kfx_node *font = keep(kfx_node_new(NODE_GLYPH_SET));
    vec_set(&font->glyphs, 'A', display("glyph.png"));
    kfx_node *box = kfx_node_new(NODE_BOX);
    box->child = display("c.png", 0.0f, {1.0f, 1.0f}, 1);
    kfx_node *text = kfx_node_new(NODE_DISPLAY_TEXT);
    text->font = reference(font);
    text->cursor = display("cursor.png");
    kfx_node *sound = with_file(NODE_SOUND, "sfx/s.wav");
    kfx_node *movie = keep(group(NODE_SEQUENCE, {display("a.png"), reference(keep(reference(b))), box, text, sound,
                                                 with_file(NODE_MUSIC, "mus/m.wav")}));

    ASSERT_EQ(asset_load_walk(movie, wad), 1);
    loaded_state first = snapshot();
    ASSERT_EQ(first.surface_records, 5u);
    for (SDL_Surface *p : first.pixels) EXPECT_NE(p, nullptr);
    EXPECT_NE(first.chunk, nullptr);
    EXPECT_NE(first.music, nullptr);
    EXPECT_EQ(b->surface, surface_find("b.png", 0, 1, 1));
    EXPECT_EQ(box->child->surface->surface_alpha, 1);
    EXPECT_EQ(box->child->surface->per_pixel_alpha, 0);
    EXPECT_STREQ(sound->snd_name, "sfx/s.wav");
    EXPECT_EQ(sound->snd_index, 0);
    EXPECT_EQ(sound->snd_index_valid, 0);

    // A loaded tree loads nothing more.
    ASSERT_EQ(asset_load_walk(movie, wad), 1);
    EXPECT_EQ(snapshot(), first);

    size_t with_pixels = 0;
    for (SDL_Surface *p : first.pixels) with_pixels += p ? 1 : 0;
    EXPECT_EQ(asset_unload_walk(movie), with_pixels) << "the pictures it freed";
    loaded_state freed = snapshot();
    EXPECT_EQ(freed.surface_records, 5u);
    EXPECT_EQ(freed.sound_records, 1u);
    for (SDL_Surface *p : freed.pixels) EXPECT_EQ(p, nullptr);
    EXPECT_EQ(freed.chunk, nullptr);
    EXPECT_EQ(freed.music, nullptr);
    EXPECT_EQ(asset_unload_walk(movie), 0u) << "nothing left to free";

    // The same records are filled again by the next load walk.
    ASSERT_EQ(asset_load_walk(movie, wad), 1);
    loaded_state again = snapshot();
    EXPECT_EQ(again.surface_records, 5u);
    for (SDL_Surface *p : again.pixels) EXPECT_NE(p, nullptr);
    EXPECT_NE(again.chunk, nullptr);
    EXPECT_NE(again.music, nullptr);
}

TEST_F(AssetsTest, NodesNamingTheSameVariantOrSoundShareOneRecord) {
    pack({{"a.png", png_of(4, 4)}, {"sfx/s.wav", wav_of(100)}});
    kfx_node *one = keep(group(NODE_PARALLEL, {display("a.png", 10.0f), with_file(NODE_SOUND, "sfx/s.wav")}));
    kfx_node *two = keep(group(NODE_PARALLEL, {display("a.png", 10.0004f), with_file(NODE_SOUND, "sfx/s.wav"),
                                                display("a.png", 90.0f)}));
    ASSERT_EQ(asset_load_walk(one, wad), 1);
    ASSERT_EQ(asset_load_walk(two, wad), 1);
    EXPECT_EQ(surface_registry.records.count, 2u);
    EXPECT_EQ(vec_at<kfx_node>(&one->children, 0)->surface, vec_at<kfx_node>(&two->children, 0)->surface);
    EXPECT_NE(vec_at<kfx_node>(&two->children, 2)->surface, vec_at<kfx_node>(&two->children, 0)->surface);
    EXPECT_EQ(snd_table.count, 1u);
}

// A list of pictures that was never walked itself still frees the variants it names when another
// movie loaded them, and only those: a variant it does not name, or one never registered, is left.
TEST_F(AssetsTest, UnloadOfAnUnwalkedListFreesTheVariantsItNames) {
    pack({{"a.png", png_of(4, 4)}, {"b.png", png_of(3, 3)}});
    kfx_node *scenery = keep(group(NODE_PARALLEL, {display("a.png", 10.0f), display("b.png")}));
    ASSERT_EQ(asset_load_walk(scenery, wad), 1);
    kfx_node *list = keep(group(NODE_PARALLEL, {display("a.png", 10.0004f), display("b.png", 90.0f),
                                                 display("never.png")}));
    asset_unload_walk(list);
    EXPECT_EQ(surface_find("a.png", 10.0f, 1, 1)->surface, nullptr);
    EXPECT_NE(surface_find("b.png", 0, 1, 1)->surface, nullptr) << "a variant the list does not name";
    EXPECT_EQ(surface_registry.records.count, 2u) << "unloading registers nothing";

    // The scenery's own walk loads the freed variant again into the same record.
    ASSERT_EQ(asset_load_walk(scenery, wad), 1);
    EXPECT_NE(vec_at<kfx_node>(&scenery->children, 0)->surface->surface, nullptr);
}

// With audio off, sound and music nodes are registered but nothing is read: decoding these entries
// would be fatal and looking for the missing ones would warn.
TEST_F(AssetsTest, AudioOffWalkSucceedsWithoutReadingSoundOrMusic) {
    pack({{"a.png", png_of(2, 2)}, {"sfx/bad.wav", "not a wave"}, {"mus/bad.ogg", "not music"}});
    snd_set_enabled(0);
    setenv("KFX_WARN", "1", 1);
    kfx_node *movie = keep(group(NODE_SEQUENCE, {with_file(NODE_SOUND, "sfx/bad.wav"), with_file(NODE_SOUND, "sfx/gone.wav"),
                                                 with_file(NODE_MUSIC, "mus/bad.ogg"), with_file(NODE_MUSIC, "mus/gone.ogg"),
                                                 display("a.png")}));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(asset_load_walk(movie, wad), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    kfx_node *sound = vec_at<kfx_node>(&movie->children, 0);
    EXPECT_STREQ(sound->snd_name, "sfx/bad.wav");
    EXPECT_EQ(snd_find("sfx/bad.wav")->chunk, nullptr);
    EXPECT_EQ(mus_find("mus/bad.ogg"), nullptr);
    EXPECT_NE(vec_at<kfx_node>(&movie->children, 4)->surface->surface, nullptr);
    asset_unload_walk(movie);
}

// One walk over many pictures and sounds decodes them together on several threads: every record
// gets exactly what a load of its own gives, whatever thread decoded it.
TEST_F(AssetsTest, AWalkOverManyAssetsGivesEachTheDataOfASingleLoad) {
    test_files::entry_list entries;
    std::vector<kfx_node *> items;
    for (int i = 0; i < 40; i++) {
        std::string name = "img/p" + std::to_string(i) + ".png";
        entries.push_back({name, png_of(1 + i, 40 - i)});
        items.push_back(display(name.c_str(), i % 3 == 0 ? 90.0f : 0.0f, {1.0f, 1.0f}, i % 2));
    }
    for (int i = 0; i < 4; i++) {
        std::string name = "sfx/s" + std::to_string(i) + ".wav";
        entries.push_back({name, wav_of(500 * (i + 1))});
        items.push_back(with_file(NODE_SOUND, name.c_str()));
    }
    pack(entries);
    kfx_node *movie = keep(kfx_node_new(NODE_PARALLEL));
    for (kfx_node *n : items) kfx_node_add_child(movie, n);
    ASSERT_EQ(asset_load_walk(movie, wad), 1);

    for (int i = 0; i < 40; i++) {
        SCOPED_TRACE("picture " + std::to_string(i));
        kfx_surface *record = items[i]->surface;
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->surface, nullptr);
        SDL_Surface *alone = surface_decode(record, wad_entry_stream(wad_find(wad, items[i]->file)));
        ASSERT_NE(alone, nullptr);
        EXPECT_EQ(record->surface->w, alone->w);
        EXPECT_EQ(record->surface->h, alone->h);
        EXPECT_EQ(record->surface->format->format, alone->format->format);
        EXPECT_EQ(std::memcmp(record->surface->pixels, alone->pixels, size_t(alone->pitch) * alone->h), 0);
        SDL_FreeSurface(alone);
    }
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE("sound " + std::to_string(i));
        snd_record *record = snd_find(items[40 + i]->file);
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->chunk, nullptr);
        Mix_Chunk *alone = snd_decode(wad_entry_stream(wad_find(wad, items[40 + i]->file)));
        ASSERT_NE(alone, nullptr);
        ASSERT_EQ(record->chunk->alen, alone->alen);
        EXPECT_EQ(std::memcmp(record->chunk->abuf, alone->abuf, alone->alen), 0);
        Mix_FreeChunk(alone);
    }
    asset_unload_walk(movie);
}

// When several items of one walk cannot be read, the program ends with the message of the first
// in walk order, as it would loading them one by one.
TEST_F(AssetsTest, TheFirstUnreadableItemInWalkOrderEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pack({{"good.png", png_of(5, 5)}, {"bad.png", "\x89PNG\r\n\x1a\nnot really"}, {"sfx/bad.wav", "RIFF not a wave"},
          {"late.png", png_of(3, 3)}});
    kfx_node *picture_first = keep(group(NODE_SEQUENCE, {display("good.png"), display("bad.png"),
                                                          with_file(NODE_SOUND, "sfx/bad.wav"), display("gone.png")}));
    EXPECT_EXIT(asset_load_walk(picture_first, wad), ::testing::ExitedWithCode(1),
                "Failed to read image data for \"bad\\.png\"");
    kfx_node *sound_first = keep(group(NODE_SEQUENCE, {display("late.png"), with_file(NODE_SOUND, "sfx/bad.wav"),
                                                        display("bad.png")}));
    EXPECT_EXIT(asset_load_walk(sound_first, wad), ::testing::ExitedWithCode(1),
                "Failed to read sound data for \"sfx/bad\\.wav\"");
    kfx_node *missing_first = keep(group(NODE_SEQUENCE, {display("gone.png"), display("bad.png")}));
    EXPECT_EXIT(asset_load_walk(missing_first, wad), ::testing::ExitedWithCode(1),
                "Surface file \"gone\\.png\" not found on file system either! Aborting\\.");
}

TEST_F(AssetsTest, NullsAndDanglingReferencesAreHarmless) {
    EXPECT_EQ(asset_load_walk(nullptr, wad), 1);
    asset_unload_walk(nullptr);
    kfx_node *dangling = keep(reference(nullptr));
    EXPECT_EQ(asset_load_walk(dangling, wad), 1);
    asset_unload_walk(dangling);
    kfx_node *sound = keep(kfx_node_new(NODE_SOUND));   // never preloaded: no name, no id
    asset_unload_walk(sound);
    kfx_node *fade = keep(kfx_node_new(NODE_MUSIC));    // no file: the node fades music out
    EXPECT_EQ(asset_load_walk(fade, wad), 1);
    asset_unload_walk(fade);
}

TEST_F(AssetsTest, BezierJointsFollowTheContinuityFlags) {
    const kfx_bezier_segment first = {{0, 0}, {10, 0}, {20, 0}};
    const kfx_bezier_segment second = {{0, 5}, {1, 1}, {2, 2}};
    struct case_ { int c1, g1; fpoint expected; };
    for (const case_ c : {case_{1, 1, {10, 0}}, case_{1, 0, {10, 0}}, case_{0, 1, {5, 0}}, case_{2, 1, {5, 0}},
                          case_{0, 0, {0, 5}}}) {
        SCOPED_TRACE("c1 " + std::to_string(c.c1) + " g1 " + std::to_string(c.g1));
        kfx_node *path = keep(bezier({first, second, second}));
        path->c1_continuous = c.c1;
        path->g1_continuous = c.g1;
        asset_bezier_prepare(path);
        kfx_bezier_segment s = segment_at(path, 1);
        EXPECT_FLOAT_EQ(s.c1.x, c.expected.x);
        EXPECT_FLOAT_EQ(s.c1.y, c.expected.y);
        EXPECT_FLOAT_EQ(segment_at(path, 0).c1.x, 0.0f) << "the first segment has no joint";
        // The third joins the second, whose c2 and end the preparation never changes.
        kfx_bezier_segment third = segment_at(path, 2);
        if (c.c1 & 1) {
            EXPECT_FLOAT_EQ(third.c1.x, 1.0f);
            EXPECT_FLOAT_EQ(third.c1.y, 1.0f);
        }
        // Preparing again (every load walk does) changes nothing; the walk prepares it too.
        asset_bezier_prepare(path);
        EXPECT_EQ(asset_load_walk(path, wad), 1);
        EXPECT_FLOAT_EQ(segment_at(path, 1).c1.x, s.c1.x);
        EXPECT_FLOAT_EQ(segment_at(path, 1).c1.y, s.c1.y);
    }
    // A previous tangent shorter than 0.001 gives no direction to keep.
    kfx_node *flat = keep(bezier({{{0, 0}, {5, 5}, {5, 5.0005f}}, second}));
    flat->c1_continuous = 0;
    asset_bezier_prepare(flat);
    EXPECT_FLOAT_EQ(segment_at(flat, 1).c1.x, 0.0f);
    EXPECT_FLOAT_EQ(segment_at(flat, 1).c1.y, 0.0f);
}

}  // namespace

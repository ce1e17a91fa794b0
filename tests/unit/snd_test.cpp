// The sound and music registries on the real mixer (dummy audio driver): records and references,
// loading from the archive and loose files, volume, playback and its warning, music that keeps
// playing from its own copy, loops and start positions heard through the mixer's output, audio off.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kfx_snd.h"
#include "kfx_wad.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int RATE = 22050;

// A mono 16-bit PCM WAV of the given samples, at the mixer's rate unless told.
std::string wav_of(const std::vector<int16_t> &samples, uint32_t rate = RATE) {
    std::string out;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) out.push_back(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; i++) out.push_back(static_cast<char>(v >> (8 * i))); };
    const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
    out += "RIFF";
    u32(36 + data_bytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);            // PCM
    u16(1);            // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(data_bytes);
    for (int16_t s : samples) u16(static_cast<uint16_t>(s));
    return out;
}

std::string wav_constant(int frames, int16_t value) { return wav_of(std::vector<int16_t>(frames, value)); }
std::string wav_constant_at(int frames, int16_t value, uint32_t rate) {
    return wav_of(std::vector<int16_t>(frames, value), rate);
}

// What the mixer sends to the device: frames with sound, and the first such frame's value.
struct heard {
    std::atomic<int> frames{0};
    std::atomic<int> first{-1};
};
heard output;

void SDLCALL listen(void *, Uint8 *stream, int len) {
    const auto *s = reinterpret_cast<const int16_t *>(stream);
    for (int i = 0; i + 1 < len / 2; i += 2) {
        if (s[i] == 0) continue;
        if (output.first.load() < 0) output.first = s[i];
        output.frames++;
    }
}

void reset_output() {
    output.frames = 0;
    output.first = -1;
}

bool wait_until(const std::function<bool()> &done, int limit_ms = 5000) {
    for (int waited = 0; waited < limit_ms; waited += 5) {
        if (done()) return true;
        SDL_Delay(5);
    }
    return done();
}

class SndTest : public ::testing::Test {
protected:
    std::optional<test_files::scratch_dir> scratch;
    wad_archive *wad = nullptr;

    static inline bool mixer_open = false;

    static void SetUpTestSuite() {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        setenv("KFX_NO_MESSAGE_BOX", "1", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        mixer_open = SDL_Init(SDL_INIT_AUDIO) == 0 && Mix_OpenAudioDevice(RATE, AUDIO_S16LSB, 2, 1024, nullptr, 0) == 0;
    }
    static void TearDownTestSuite() {
        Mix_CloseAudio();
        SDL_Quit();
    }

    void SetUp() override {
        ASSERT_TRUE(mixer_open) << "the mixer did not open: " << SDL_GetError();
        snd_registry_clear();
        snd_set_enabled(1);
        scratch.emplace("kfx_snd");
    }

    void TearDown() override {
        Mix_SetPostMix(nullptr, nullptr);
        Mix_HaltMusic();
        Mix_HaltChannel(-1);
        snd_registry_clear();
        snd_set_enabled(1);
        if (wad) wad_close(wad);
        scratch.reset();
        unsetenv("KFX_WARN");
    }

    void pack(const test_files::entry_list &entries) { wad = test_files::pack_wad(entries); }

    snd_record *added(const char *name) {
        snd_ref ref = ADD_SOUND(name, name);
        return snd_get_by_id(ref.name, ref.id, ref.by_id);
    }
};

TEST_F(SndTest, RecordsAreFoundByNameOrById) {
    snd_ref a = ADD_SOUND("click", "sfx/click.wav");
    snd_ref b = ADD_SOUND("pop", "sfx/pop.wav");
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(b.id, 1);
    EXPECT_EQ(b.by_id, 0);
    EXPECT_STREQ(b.name, "pop");

    snd_record *pop = snd_find("pop");
    ASSERT_NE(pop, nullptr);
    EXPECT_STREQ(pop->path, "sfx/pop.wav");
    EXPECT_EQ(pop->chunk, nullptr);
    EXPECT_EQ(pop->last_played, 0u);

    snd_ref missing = snd_lookup("boom");
    EXPECT_EQ(missing.name, nullptr);
    EXPECT_EQ(missing.id, SND_NO_ID);
    EXPECT_EQ(missing.by_id, 0);
    EXPECT_EQ(snd_get_by_id(missing.name, missing.id, missing.by_id), nullptr);
    EXPECT_EQ(snd_find("boom"), nullptr);

    // Without by-id the name decides, whatever id the reference carries; with it, the id does.
    EXPECT_STREQ(snd_get_by_id("pop", 0, 0)->name, "pop");
    EXPECT_STREQ(snd_get_by_id("pop", 0, 1)->name, "click");
    EXPECT_STREQ(snd_get_by_id("boom", 1, 0)->name, "pop");
    EXPECT_EQ(snd_get_by_id("boom", 2, 1), nullptr);

    EXPECT_EXIT(ADD_SOUND("pop", "other.wav"), ::testing::ExitedWithCode(1), "ADD_SOUND name \"pop\" already added\\.");
}

TEST_F(SndTest, ChunkLoadsOncePlaysAndTakesItsVolume) {
    pack({{"sfx/a.wav", wav_constant(441, 1000)}});
    snd_record *r = added("sfx/a.wav");
    EXPECT_EQ(snd_play(r), 0) << "nothing to play before loading";
    EXPECT_EQ(snd_load(r, wad), 1);
    Mix_Chunk *chunk = r->chunk;
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(snd_load(r, wad), 1);
    EXPECT_EQ(r->chunk, chunk);

    for (auto [volume, expected] : {std::pair{0.5f, 64}, {0.999f, 127}, {1.0f, 128}, {0.0f, 0}}) {
        snd_set_volume(r, volume);
        EXPECT_EQ(Mix_VolumeChunk(chunk, -1), expected) << volume;
    }
    snd_set_volume(r, 1.0f);
    EXPECT_GE(snd_play(r), 0);

    snd_unload(r);
    EXPECT_EQ(r->chunk, nullptr);
    snd_unload(r);
    snd_unload(nullptr);
}

// A sound is kept as the mixer plays it (22050 Hz stereo) and no larger, whatever its file's rate:
// the conversion's working buffer is not what stays in memory.
TEST_F(SndTest, ChunkKeepsOnlyItsSamplesAtTheMixersRate) {
    struct {
        uint32_t rate;
        int frames;
    } files[] = {{RATE, 2205}, {2 * RATE, 44100}, {4 * RATE, 8820}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.rate);
        pack({{"sfx/a.wav", wav_constant_at(f.frames, 1000, f.rate)}});
        snd_record *r = added("sfx/a.wav");
        ASSERT_EQ(snd_load(r, wad), 1);
        // The file's length at 22050 Hz, two channels of 16 bits, give or take the resampler's edge.
        const uint32_t expected = static_cast<uint32_t>(static_cast<uint64_t>(f.frames) * RATE / f.rate) * 4;
        EXPECT_NEAR(r->chunk->alen, expected, 64);
        // A block of its own is kept in whole pages.
        EXPECT_LE(malloc_usable_size(r->chunk->abuf), r->chunk->alen + 4096);

        reset_output();
        Mix_SetPostMix(listen, nullptr);
        ASSERT_GE(snd_play(r), 0);
        // Nearly every frame of the sound is heard: the samples survive the fitting.
        const int heard_frames = static_cast<int>(expected / 4) * 9 / 10;
        EXPECT_TRUE(wait_until([&] { return output.frames.load() >= heard_frames; })) << output.frames.load();
        Mix_SetPostMix(nullptr, nullptr);
        Mix_HaltChannel(-1);
        snd_registry_clear();
        wad_close(wad);
        wad = nullptr;
    }
}

TEST_F(SndTest, NoFreeChannelIsOnlyAWarning) {
    pack({{"sfx/a.wav", wav_constant(441, 1000)}});
    snd_record *r = added("sfx/a.wav");
    snd_load(r, wad);
    setenv("KFX_WARN", "1", 1);
    Mix_AllocateChannels(0);
    ::testing::internal::CaptureStderr();
    int channel = snd_play(r);
    std::string warned = ::testing::internal::GetCapturedStderr();
    Mix_AllocateChannels(MIX_CHANNELS);
    EXPECT_EQ(channel, -1);
    EXPECT_NE(warned.find("Error while playing sound \"sfx/a.wav\": "), std::string::npos) << warned;
}

TEST_F(SndTest, LooseFilesAreTheFallbackAfterAWarning) {
    pack({{"other", "x"}});
    std::ofstream("loose.wav", std::ios::binary) << wav_constant(100, 500);
    std::ofstream("tune.wav", std::ios::binary) << wav_constant(100, 500);
    setenv("KFX_WARN", "1", 1);

    ::testing::internal::CaptureStderr();
    snd_record *r = added("loose.wav");
    snd_load(r, wad);
    mus_load("tune.wav", wad);
    std::string warned = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(r->chunk, nullptr);
    EXPECT_NE(mus_find("tune.wav"), nullptr);
    EXPECT_NE(warned.find("Sound file \"loose.wav\" not in wad."), std::string::npos) << warned;
    EXPECT_NE(warned.find("Music file \"tune.wav\" not in wad."), std::string::npos) << warned;
}

TEST_F(SndTest, MissingOrUndecodableAudioIsFatal) {
    pack({{"bad.wav", "RIFF but not really a wave file"}, {"empty.wav", ""}});
    for (const char *name : {"bad.wav", "empty.wav", "nowhere.wav"}) {
        SCOPED_TRACE(name);
        std::string pattern = std::string(name);
        pattern.insert(pattern.find('.'), "\\");
        snd_record *r = added(name);
        EXPECT_EXIT(snd_load(r, wad), ::testing::ExitedWithCode(1),
                    "Failed to read sound data for \"" + pattern + "\"\\. ");
        EXPECT_EXIT(mus_load(name, wad), ::testing::ExitedWithCode(1),
                    "Failed to read music data for \"" + pattern + "\"\\. ");
    }
}

// With audio off nothing is read: the entries here would be fatal to decode, and the missing ones
// would warn.
TEST_F(SndTest, AudioOffLoadsNothingAndSucceeds) {
    pack({{"bad.wav", "not a wave"}});
    snd_set_enabled(0);
    EXPECT_EQ(snd_enabled(), 0);
    setenv("KFX_WARN", "1", 1);
    ::testing::internal::CaptureStderr();
    snd_record *bad = added("bad.wav");
    snd_record *gone = snd_find("bad.wav");
    EXPECT_EQ(snd_load(bad, wad), 1);
    EXPECT_EQ(snd_load(added("missing.wav"), wad), 1);
    EXPECT_EQ(mus_load("bad.wav", wad), 1);
    EXPECT_EQ(mus_load("missing.ogg", wad), 1);
    gone = snd_find("bad.wav");
    snd_set_volume(gone, 0.5f);
    EXPECT_EQ(snd_play(gone), 0);
    EXPECT_EQ(mus_play(mus_find("bad.wav"), 1, 0, 0), 0);
    mus_fade_out(100);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(gone->chunk, nullptr);
    EXPECT_EQ(mus_find("bad.wav"), nullptr);
    EXPECT_FALSE(Mix_PlayingMusic());
}

// Audio switched on while no device is open (a machine without sound): the game stays silent.
TEST_F(SndTest, WithoutAnOpenMixerNothingLoadsEvenWithAudioOn) {
    pack({{"bad.wav", "not a wave"}});
    Mix_CloseAudio();
    snd_record *bad = added("bad.wav");
    EXPECT_EQ(snd_load(bad, wad), 1);
    EXPECT_EQ(mus_load("bad.wav", wad), 1);
    EXPECT_EQ(bad->chunk, nullptr);
    EXPECT_EQ(snd_play(bad), 0);
    ASSERT_EQ(Mix_OpenAudioDevice(RATE, AUDIO_S16LSB, 2, 1024, nullptr, 0), 0) << SDL_GetError();
}

TEST_F(SndTest, MusicPlaysFromItsOwnCopyAfterTheArchiveIsClosed) {
    pack({{"mus/theme.wav", wav_constant(RATE, 3000)}});
    ASSERT_EQ(mus_load("mus/theme.wav", wad), 1);
    Mix_Music *music = mus_find("mus/theme.wav");
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(mus_load("mus/theme.wav", wad), 1);
    EXPECT_EQ(mus_find("mus/theme.wav"), music);

    wad_close(wad);
    wad = nullptr;
    reset_output();
    Mix_SetPostMix(listen, nullptr);
    EXPECT_EQ(mus_play(music, 1, 0, 0), 0);
    EXPECT_TRUE(wait_until([] { return output.frames > 2048; }));
    EXPECT_EQ(output.first, 3000);

    mus_unload("mus/theme.wav");
    EXPECT_EQ(mus_find("mus/theme.wav"), nullptr);
    EXPECT_FALSE(Mix_PlayingMusic());
    mus_unload("mus/theme.wav");
    mus_unload("never/loaded.ogg");
    mus_unload("");
    mus_unload(nullptr);
}

// How often the music plays, counted in frames of sound that reach the device.
TEST_F(SndTest, MusicLoopsCountPlaysAndZeroOrLessRepeatsForever) {
    constexpr int FRAMES = RATE / 20;
    pack({{"mus/beep.wav", wav_constant(FRAMES, 2000)}});
    mus_load("mus/beep.wav", wad);
    Mix_Music *music = mus_find("mus/beep.wav");
    Mix_SetPostMix(listen, nullptr);

    struct case_ { int loops; int plays; };
    for (const case_ c : {case_{1, 1}, case_{2, 2}, case_{65538, 2}, case_{0, -1}, case_{-1, -1}, case_{-5, -1}}) {
        SCOPED_TRACE("loops " + std::to_string(c.loops));
        reset_output();
        ASSERT_EQ(mus_play(music, c.loops, 0, 0), 0);
        if (c.plays > 0) {
            ASSERT_TRUE(wait_until([] { return !Mix_PlayingMusic(); }));
            SDL_Delay(60);   // the last buffer still reaches the device
            EXPECT_NEAR(output.frames.load(), c.plays * FRAMES, FRAMES / 4);
        } else {
            ASSERT_TRUE(wait_until([] { return output.frames > 4 * FRAMES; }));
            EXPECT_TRUE(Mix_PlayingMusic());
            Mix_HaltMusic();
        }
    }
}

TEST_F(SndTest, MusicStartsAtItsPositionWithOrWithoutFade) {
    // A rising ramp: the first value heard tells where playback began.
    std::vector<int16_t> ramp(2 * RATE);
    for (size_t i = 0; i < ramp.size(); i++) ramp[i] = static_cast<int16_t>(i / 2 + 1);
    pack({{"mus/ramp.wav", wav_of(ramp)}});
    mus_load("mus/ramp.wav", wad);
    Mix_Music *music = mus_find("mus/ramp.wav");
    Mix_SetPostMix(listen, nullptr);

    // The mixer's WAV music seeks to whole seconds only (Ogg music seeks exactly), so the position
    // here is a whole second.
    reset_output();
    mus_play(music, 1, 0, 1000);
    ASSERT_TRUE(wait_until([] { return output.first >= 0; }));
    EXPECT_NEAR(output.first.load(), RATE / 2, RATE / 20) << "starts 1 s in at full level";
    Mix_HaltMusic();

    reset_output();
    mus_play(music, 1, 500, 1000);
    ASSERT_TRUE(wait_until([] { return output.first >= 0; }));
    EXPECT_LT(output.first.load(), RATE / 10) << "a fade starts quietly";
    Mix_HaltMusic();

    reset_output();
    mus_play(music, 1, 0, 0);
    ASSERT_TRUE(wait_until([] { return output.first >= 0; }));
    EXPECT_LT(output.first.load(), 50) << "from the start";
    mus_fade_out(50);
    EXPECT_TRUE(wait_until([] { return !Mix_PlayingMusic(); }, 2000));
}

}  // namespace

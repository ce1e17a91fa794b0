// The synthesiser shared by the sound-effect and music generators: one voice is an oscillator
// (or noise) with a pitch glide, vibrato, FM, filters and an envelope, described by a recipe line
// such as "voice sine freq=880 to=440 attack=0.002 decay=0.2".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kfx_recipe.h"

enum class synth_wave { sine, triangle, square, saw, noise, fm };

struct synth_voice {
    synth_wave wave = synth_wave::sine;
    double start = 0;          // seconds after the note (or effect) begins
    double freq = 440, to = 0; // Hz; to > 0 glides towards it
    double glide = 0;          // seconds of the glide (0: the whole gate)
    double semitones = 0;      // transposition, for layers of an instrument
    double attack = 0.005, hold = 0, decay = 0.3, sustain = 0, release = 0.05;
    double amp = 0.5;
    double ratio = 2, index = 0, index_decay = 0;  // FM: modulator frequency ratio and depth
    double vibrato_rate = 0, vibrato_cents = 0;
    double lowpass = 0, highpass = 0;  // Hz, 0: off
    double lowpass_to = 0;             // Hz; > 0 sweeps the low-pass cutoff along the glide
    double duty = 0.5;
    double detune_cents = 0;  // a second copy detuned by this much, for width
    double pan = 0;           // -1 left .. 1 right
    uint32_t seed = 1;
};

// Reads "voice KIND key=value..." (the keyword itself is not checked).
synth_voice synth_read_voice(const recipe_line &line);

// Adds the voice into interleaved frames (channels 1 or 2) starting at frame `at`, playing for
// `gate` seconds plus its release; freq_scale transposes it (a note's frequency / the voice's).
// Frames past the end of out wrap around to its start when wrap is set, so a loop's tails ring
// into its beginning; otherwise they are dropped.
void synth_render(const synth_voice &voice, double gate, double freq_scale, double velocity, int rate,
                  int channels, std::vector<float> &out, int64_t at, bool wrap);

// Seconds the voice sounds for a gate of the given length, release included.
double synth_length(const synth_voice &voice, double gate);

// A feedback echo over interleaved frames; in a loop the echoes wrap around.
void synth_echo(std::vector<float> &frames, int channels, int rate, double delay, double feedback, double mix,
                bool wrap);

// Scales so the loudest sample is `peak`; fades the first and last frames so the sound starts
// and stops without a click.
void synth_normalise(std::vector<float> &frames, double peak);
void synth_fade_edges(std::vector<float> &frames, int channels, int rate, double fade_in, double fade_out);

// The frames at half their rate: low-passed below the new rate's Nyquist frequency (so nothing
// above it folds back as an alias), then every second frame kept. The game's mixer plays at
// 22050 Hz; content rendered at 44100 Hz and stored at the mixer's rate plays the same and costs
// nothing to convert when it loads or plays. In a loop the filter wraps around the seam, which
// stays smooth; otherwise the frames are silent beyond both ends. An odd frame count loses its last.
std::vector<float> synth_halve_rate(const std::vector<float> &frames, int channels, bool wrap);

// 16-bit PCM RIFF WAVE bytes of the frames, clipped to -1..1.
std::string synth_wav_bytes(const std::vector<float> &frames, int channels, int rate);

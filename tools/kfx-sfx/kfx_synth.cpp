// The synthesiser shared by the sound-effect and music generators. Everything is computed in
// double precision from the recipe alone, with a fixed noise seed, so the same recipe always
// gives the same samples.
#include "kfx_synth.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double PI = 3.14159265358979323846;

synth_wave wave_of(const recipe_line &line) {
    if (line.words.size() < 2)
        line.fail("voice needs a wave: sine, triangle, square, saw, noise or fm");
    const std::string &w = line.words[1];
    if (w == "sine") return synth_wave::sine;
    if (w == "triangle") return synth_wave::triangle;
    if (w == "square") return synth_wave::square;
    if (w == "saw") return synth_wave::saw;
    if (w == "noise") return synth_wave::noise;
    if (w == "fm") return synth_wave::fm;
    line.fail("unknown wave '" + w + "'");
}

// Band-limited enough for our pitches: PolyBLEP smooths the jumps of square and saw.
double poly_blep(double t, double dt) {
    // t is the phase in [0, 1) and dt the phase step of one sample. Within one step after the wrap
    // the correction rises from -1 to 0; within one step before the wrap it rises from 0 to 1 as
    // (t+1)². For example, dt 0.01 and p 0.995 give t -0.5 and a correction of 0.25.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

// a is the share of the distance to the input that z moves each sample. A cutoff of 0 or less
// gives a = 1, so low returns its input unchanged. For example, 1000 Hz at 44100 Hz gives a ≈
// 0.133.
struct one_pole {
    double a = 0, z = 0;
    void set(double cutoff, int rate) { a = cutoff > 0 ? 1 - std::exp(-2 * PI * cutoff / rate) : 1; }
    double low(double x) { return z += a * (x - z); }
};

// The attack is a linear ramp to 1, then comes the hold at 1, then an exponential fall toward
// sustain with time constant decay. After the gate, the release starts from the level reached at
// the gate. With sustain 0 and decay 0.3, the level 0.3 s after the hold is e⁻¹ ≈ 0.37.
double envelope(const synth_voice &v, double t, double gate) {
    auto held = [&](double u) {
        if (u < v.attack)
            return u / v.attack;
        u -= v.attack;
        if (u < v.hold)
            return 1.0;
        u -= v.hold;
        double fall = v.decay > 0 ? std::exp(-u / v.decay) : 0.0;
        return v.sustain + (1 - v.sustain) * fall;
    };
    if (t < gate)
        return held(t);
    double level = held(gate);
    double r = t - gate;
    if (v.release <= 0 || r >= v.release)
        return 0;
    // A release shaped like a quarter cosine reaches zero smoothly, without a click.
    return level * std::cos(0.5 * PI * r / v.release);
}

}  // namespace

synth_voice synth_read_voice(const recipe_line &line) {
    synth_voice v;
    v.wave = wave_of(line);
    v.start = line.number_of("start", 0);
    v.freq = line.number_of("freq", 440);
    v.to = line.number_of("to", 0);
    v.glide = line.number_of("glide", 0);
    v.semitones = line.number_of("semitones", 0);
    // The floor keeps u / v.attack in envelope from dividing by zero.
    v.attack = std::max(0.0005, line.number_of("attack", 0.005));
    v.hold = line.number_of("hold", 0);
    v.decay = line.number_of("decay", 0.3);
    v.sustain = line.number_of("sustain", 0);
    v.release = line.number_of("release", 0.05);
    v.amp = line.number_of("amp", 0.5);
    v.ratio = line.number_of("ratio", 2);
    v.index = line.number_of("index", 0);
    v.index_decay = line.number_of("index_decay", 0);
    v.vibrato_rate = line.number_of("vibrato_rate", 0);
    v.vibrato_cents = line.number_of("vibrato_cents", 0);
    v.lowpass = line.number_of("lowpass", 0);
    v.highpass = line.number_of("highpass", 0);
    v.lowpass_to = line.number_of("lowpass_to", 0);
    if (v.lowpass_to > 0 && v.lowpass <= 0)
        line.fail("lowpass_to needs lowpass");
    v.duty = line.number_of("duty", 0.5);
    v.detune_cents = line.number_of("detune", 0);
    v.pan = std::clamp(line.number_of("pan", 0), -1.0, 1.0);
    v.seed = (uint32_t)line.number_of("seed", 1);
    if (v.seed == 0)
        v.seed = 1;
    return v;
}

// A voice ends at start plus gate plus release, because the envelope is zero from gate plus
// release onward. For example, with the defaults attack 0.005, hold 0, decay 0.3 and release 0.05,
// a gate of 0.905 gives 0.955 s.
double synth_length(const synth_voice &voice, double gate) { return voice.start + gate + voice.release; }

// The voice is added into out, not written over it, starting at frame at plus the voice's start.
// It renders gate plus release seconds of frames. Frames outside the buffer are dropped, unless
// wrap folds them around for a loop.
void synth_render(const synth_voice &v, double gate, double freq_scale, double velocity, int rate, int channels,
                  std::vector<float> &out, int64_t at, bool wrap) {
    const int64_t frames_total = (int64_t)out.size() / channels;
    if (frames_total == 0)
        return;
    const int64_t first = at + (int64_t)std::llround(v.start * rate);
    const int64_t count = (int64_t)std::ceil((gate + v.release) * rate);
    // Semitones transpose both ends of the glide, and freq_scale scales both.
    const double base = v.freq * freq_scale * std::pow(2.0, v.semitones / 12.0);
    const double target = v.to > 0 ? v.to * freq_scale * std::pow(2.0, v.semitones / 12.0) : base;
    // With no glide time, the sweep to target spans the whole gate.
    const double glide = v.glide > 0 ? v.glide : std::max(gate, 1e-3);
    const int copies = v.detune_cents != 0 ? 2 : 1;
    // Equal-power pan.
    const double angle = (v.pan + 1) * PI / 4;
    // The √2 keeps a centred voice at unity gain: pan 0 gives an angle of π/4, and cos·√2 = sin·√2
    // = 1. Pan -1 gives gains of √2 on the left and 0 on the right.
    const double gain_l = channels == 2 ? std::cos(angle) * std::sqrt(2.0) : 1.0;
    const double gain_r = channels == 2 ? std::sin(angle) * std::sqrt(2.0) : 1.0;

    // The detuned copy starts a quarter cycle after the first, so at t = 0 the two copies are not
    // in step.
    double phase[2] = {0, 0.25}, mod_phase[2] = {0, 0};
    uint32_t noise = v.seed * 2654435761u + 1;
    one_pole lp, hp;
    lp.set(v.lowpass, rate);
    hp.set(v.highpass, rate);
    for (int64_t i = 0; i < count; ++i) {
        double t = (double)i / rate;
        double env = envelope(v, t, gate);
        // g is the glide's progress from 0 to 1. It also drives the low-pass sweep below.
        double g = std::min(1.0, t / glide);
        // The sweep is exponential. For example, 220 to 440 Hz at g = 0.5 gives 311.1 Hz.
        double f = target != base ? base * std::pow(target / base, g) : base;  // even steps in pitch
        if (v.vibrato_cents > 0)
            f *= std::pow(2.0, v.vibrato_cents / 1200.0 * std::sin(2 * PI * v.vibrato_rate * t));
        double s = 0;
        for (int c = 0; c < copies; ++c) {
            // The second copy is raised by detune cents. For example, 10 cents multiplies the
            // frequency by about 1.0058.
            double fc = f * (c ? std::pow(2.0, v.detune_cents / 1200.0) : 1.0);
            double dt = fc / rate;
            double p = phase[c];
            switch (v.wave) {
            case synth_wave::sine: s += std::sin(2 * PI * p); break;
            // The triangle is -1 at phase 0 and +1 at phase 0.5.
            case synth_wave::triangle: s += 1 - 4 * std::fabs(p - 0.5); break;
            case synth_wave::saw: s += 2 * p - 1 - poly_blep(p, dt); break;
            case synth_wave::square: {
                // The square rises at phase 0 and falls at phase duty. The second correction
                // shifts the phase so that the fall at duty meets the correction's wrap point.
                double q = p < v.duty ? 1 : -1;
                q += poly_blep(p, dt);
                q -= poly_blep(std::fmod(p + 1 - v.duty, 1.0), dt);
                s += q;
                break;
            }
            case synth_wave::noise:
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // This maps the 32-bit state onto the range -1 to 1.
                s += (noise / 4294967295.0) * 2 - 1;
                break;
            case synth_wave::fm: {
                // The modulation index falls exponentially when index_decay is set. The modulator
                // runs at ratio times the carrier frequency.
                double index = v.index * (v.index_decay > 0 ? std::exp(-t / v.index_decay) : 1.0);
                s += std::sin(2 * PI * p + index * std::sin(2 * PI * mod_phase[c]));
                mod_phase[c] += dt * v.ratio;
                mod_phase[c] -= std::floor(mod_phase[c]);
                break;
            }
            }
            phase[c] += dt;
            phase[c] -= std::floor(phase[c]);
        }
        // Averaging the copies keeps a detuned voice at the level of a single copy.
        s /= copies;
        if (v.lowpass > 0) {
            // The cutoff is recomputed only every 16 samples. It follows the same exponential
            // progress g from lowpass to lowpass_to.
            if (v.lowpass_to > 0 && (i & 15) == 0)
                lp.set(v.lowpass * std::pow(v.lowpass_to / v.lowpass, g), rate);
            s = lp.low(s);
        }
        if (v.highpass > 0)
            s -= hp.low(s);
        s *= env * v.amp * velocity;
        int64_t frame = first + i;
        if (frame < 0 || frame >= frames_total) {
            if (!wrap)
                continue;
            // The double modulo makes negative frames wrap to the end. For example, frame -3 in
            // 100 frames becomes 97.
            frame = ((frame % frames_total) + frames_total) % frames_total;
        }
        if (channels == 2) {
            out[frame * 2] += (float)(s * gain_l);
            out[frame * 2 + 1] += (float)(s * gain_r);
        } else {
            out[frame] += (float)s;
        }
    }
}

// Each wet sample is the input from d frames earlier plus feedback times the wet sample from d
// frames earlier, so each echo feeds the next. The wet signal, scaled by mix, is then added onto
// the dry signal.
void synth_echo(std::vector<float> &frames, int channels, int rate, double delay, double feedback, double mix,
                bool wrap) {
    int64_t n = (int64_t)frames.size() / channels;
    // Rounding can make the delay 0 frames, so it is held at 1 or more. A wet frame then reads
    // only earlier frames.
    int64_t d = std::max<int64_t>(1, (int64_t)std::llround(delay * rate));
    if (n == 0)
        return;
    // The wet signal is built in its own buffer: for a loop it runs around twice so the echoes
    // of the end reach the beginning.
    std::vector<float> wet(frames.size(), 0.0f);
    int passes = wrap ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int64_t i = 0; i < n; ++i) {
            int64_t j = i - d;
            if (j < 0 && !wrap)
                continue;
            j = ((j % n) + n) % n;
            for (int c = 0; c < channels; ++c) {
                // Stereo echoes cross over, for width.
                int src = channels == 2 ? 1 - c : c;
                wet[i * channels + c] = (float)(frames[j * channels + src] + feedback * wet[j * channels + src]);
            }
        }
    for (size_t k = 0; k < frames.size(); ++k)
        frames[k] += (float)(mix * wet[k]);
}

namespace {
// A windowed-sinc low-pass for halving the rate: cut-off at 0.45 of the source rate's half, so at
// 9.9 kHz from 44.1 kHz, well clear of the new Nyquist frequency of 11.025 kHz. Blackman window,
// unity gain at 0 Hz.
std::vector<double> halving_filter() {
    // An odd tap count puts the centre tap at m = 0. Because the filter is symmetric about that
    // tap, and synth_halve_rate centres it on each source frame, the output is not shifted in
    // time.
    constexpr int TAPS = 127;
    constexpr double CUTOFF = 0.45 * 0.5;   // in cycles per source frame
    std::vector<double> h(TAPS);
    double sum = 0;
    for (int i = 0; i < TAPS; i++) {
        double m = i - (TAPS - 1) / 2.0;
        // At m = 0 the sinc takes its limit value, 2·CUTOFF.
        double sinc = m == 0 ? 2 * CUTOFF : std::sin(2 * M_PI * CUTOFF * m) / (M_PI * m);
        double window = 0.42 - 0.5 * std::cos(2 * M_PI * i / (TAPS - 1)) + 0.08 * std::cos(4 * M_PI * i / (TAPS - 1));
        h[i] = sinc * window;
        sum += h[i];
    }
    // Dividing by the sum of the taps gives exactly unity gain at 0 Hz.
    for (double &v : h)
        v /= sum;
    return h;
}
}  // namespace

// Output frame o is the filtered value centred on input frame 2o. An odd last frame is dropped
// because n/2 rounds down. Taps past either end are skipped, or wrapped when wrap is set.
std::vector<float> synth_halve_rate(const std::vector<float> &frames, int channels, bool wrap) {
    // The taps are built on the first call and kept for later calls.
    static const std::vector<double> h = halving_filter();
    const int64_t n = (int64_t)frames.size() / channels, half = (int64_t)h.size() / 2;
    std::vector<float> out((size_t)(n / 2) * channels, 0.0f);
    for (int64_t o = 0; o < n / 2; o++) {
        for (int c = 0; c < channels; c++) {
            double acc = 0;
            for (int64_t k = 0; k < (int64_t)h.size(); k++) {
                int64_t i = 2 * o + k - half;
                if (i < 0 || i >= n) {
                    if (!wrap)
                        continue;
                    i = ((i % n) + n) % n;
                }
                acc += h[(size_t)k] * frames[(size_t)(i * channels + c)];
            }
            out[(size_t)(o * channels + c)] = (float)acc;
        }
    }
    return out;
}

// This scales the samples so that the largest magnitude equals peak; for example, a top of 0.4 and
// a peak of 0.8 double every sample. An all-zero buffer is left as it is.
void synth_normalise(std::vector<float> &frames, double peak) {
    double top = 0;
    for (float s : frames)
        top = std::max(top, (double)std::fabs(s));
    if (top <= 0)
        return;
    double k = peak / top;
    for (float &s : frames)
        s = (float)(s * k);
}

void synth_fade_edges(std::vector<float> &frames, int channels, int rate, double fade_in, double fade_out) {
    int64_t n = (int64_t)frames.size() / channels;
    // Fade lengths are truncated to whole frames and capped at the buffer length. For example,
    // 0.002 s at 44100 Hz gives 88 frames. Both fades follow a quarter sine, and the first and the
    // last frame both get gain 0.
    int64_t in = std::min<int64_t>(n, (int64_t)(fade_in * rate));
    int64_t out = std::min<int64_t>(n, (int64_t)(fade_out * rate));
    for (int64_t i = 0; i < in; ++i)
        for (int c = 0; c < channels; ++c)
            frames[i * channels + c] *= (float)std::sin(0.5 * PI * i / in);
    for (int64_t i = 0; i < out; ++i)
        for (int c = 0; c < channels; ++c)
            frames[(n - 1 - i) * channels + c] *= (float)std::sin(0.5 * PI * i / out);
}

// This writes a 44-byte header for little-endian 16-bit PCM (format 1), followed by the samples.
// The RIFF size counts everything after its own 8 bytes, which is 36 plus the data.
std::string synth_wav_bytes(const std::vector<float> &frames, int channels, int rate) {
    std::string b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b += (char)((v >> (8 * i)) & 255);
    };
    auto u16 = [&](uint16_t v) {
        b += (char)(v & 255);
        b += (char)(v >> 8);
    };
    uint32_t data = (uint32_t)frames.size() * 2;
    b += "RIFF";
    u32(36 + data);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16((uint16_t)channels);
    u32((uint32_t)rate);
    // The byte rate is rate × channels × 2 bytes, and the block is channels × 2 bytes.
    u32((uint32_t)(rate * channels * 2));
    u16((uint16_t)(channels * 2));
    u16(16);
    b += "data";
    u32(data);
    for (float s : frames) {
        // Clamping keeps the scaled value within 16 bits, so -1 maps to -32767 and never wraps
        // around.
        double v = std::clamp((double)s, -1.0, 1.0);
        // Plain rounding without dither noise, so the output depends on the recipe alone.
        u16((uint16_t)(int16_t)std::lround(v * 32767));
    }
    return b;
}

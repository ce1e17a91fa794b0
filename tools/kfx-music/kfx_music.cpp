// kfx-music: renders a piece of music from note data into a looping Ogg Vorbis file.
// A song names its tempo, its instruments (stacks of synthesiser layers), its patterns (one
// step grid per instrument) and the order of the patterns. The whole song is one loop: notes
// and echoes that ring past the end are folded into the beginning, so the music repeats
// without a gap or a click.
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kfx_recipe.h"
#include "kfx_synth.h"

namespace {

struct instrument {
    std::vector<synth_voice> layers;
    double gain = 1.0;
};

struct note_event {
    double freq;      // Hz, or 0 for an unpitched hit that plays the layers as written
    double velocity;
    int step, length; // in steps
};

struct track {
    std::string instrument;
    double velocity = 1.0;
    std::vector<std::string> cells;  // one per step
};

struct pattern {
    std::vector<track> tracks;
};

struct song {
    double bpm = 120;
    int steps_per_beat = 4;
    double swing = 0;  // delay of every second step, as a fraction of a step
    double gain = 0.85, quality = 0.4;
    bool echo = false;
    double echo_delay = 0.2, echo_feedback = 0.3, echo_mix = 0.2;
    std::map<std::string, instrument> instruments;
    std::map<std::string, pattern> patterns;
    std::vector<std::string> order;
};

// "C4", "F#3", "Bb5" to Hz (A4 = 440); 0 when the text is not a note.
double note_hz(const std::string &text) {
    static const int offsets[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
    if (text.size() < 2 || text[0] < 'A' || text[0] > 'G')
        return 0;
    int semis = offsets[text[0] - 'A'];
    size_t i = 1;
    if (text[i] == '#')
        ++semis, ++i;
    else if (text[i] == 'b')
        --semis, ++i;
    if (i + 1 != text.size() || text[i] < '0' || text[i] > '8')
        return 0;
    int octave = text[i] - '0';
    int midi = 12 * (octave + 1) + semis;
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

song read_song(const std::string &path) {
    song s;
    instrument *current_instrument = nullptr;
    pattern *current_pattern = nullptr;
    for (const recipe_line &line : recipe_read(path)) {
        const std::string &k = line.keyword();
        if (k == "tempo") {
            s.bpm = line.required_number("bpm");
            s.steps_per_beat = (int)line.number_of("steps_per_beat", 4);
            s.swing = std::clamp(line.number_of("swing", 0), 0.0, 0.5);
            if (s.bpm < 20 || s.bpm > 400 || s.steps_per_beat < 1 || s.steps_per_beat > 16)
                line.fail("tempo out of range");
        } else if (k == "output") {
            s.gain = std::clamp(line.number_of("peak", s.gain), 0.1, 1.0);
            s.quality = std::clamp(line.number_of("quality", s.quality), -0.1, 1.0);
        } else if (k == "echo") {
            s.echo = true;
            s.echo_delay = line.number_of("delay", s.echo_delay);
            s.echo_feedback = std::clamp(line.number_of("feedback", s.echo_feedback), 0.0, 0.9);
            s.echo_mix = line.number_of("mix", s.echo_mix);
        } else if (k == "instrument") {
            if (line.words.size() != 2)
                line.fail("instrument needs one name");
            current_instrument = &s.instruments[line.words[1]];
            current_instrument->gain = line.number_of("gain", 1.0);
        } else if (k == "layer") {
            if (!current_instrument)
                line.fail("layer before any instrument");
            current_instrument->layers.push_back(synth_read_voice(line));
        } else if (k == "pattern") {
            if (line.words.size() != 2)
                line.fail("pattern needs one name");
            current_pattern = &s.patterns[line.words[1]];
        } else if (k == "track") {
            if (!current_pattern)
                line.fail("track before any pattern");
            if (line.words.size() < 2 || !s.instruments.count(line.words[1]))
                line.fail("track needs the name of an instrument defined above");
            // Lines of the same instrument in one pattern continue each other.
            track *t = nullptr;
            for (track &existing : current_pattern->tracks)
                if (existing.instrument == line.words[1])
                    t = &existing;
            if (!t) {
                current_pattern->tracks.push_back({line.words[1], 1.0, {}});
                t = &current_pattern->tracks.back();
            }
            t->velocity = line.number_of("vel", t->velocity);
            for (size_t i = 2; i < line.words.size(); ++i) {
                const std::string &cell = line.words[i];
                if (cell == "|")
                    continue;
                t->cells.push_back(cell);
            }
        } else if (k == "song") {
            for (size_t i = 1; i < line.words.size(); ++i) {
                if (!s.patterns.count(line.words[i]))
                    line.fail("unknown pattern '" + line.words[i] + "'");
                s.order.push_back(line.words[i]);
            }
        } else {
            line.fail("unknown line '" + k + "'");
        }
    }
    if (s.order.empty())
        recipe_die(path + ": no song line");
    return s;
}

// Steps of a pattern: its longest track. Shorter tracks repeat to fill it and must divide it.
int pattern_steps(const pattern &p, const std::string &name) {
    size_t steps = 0;
    for (const track &t : p.tracks)
        steps = std::max(steps, t.cells.size());
    for (const track &t : p.tracks)
        if (t.cells.empty() || steps % t.cells.size() != 0)
            recipe_die("pattern " + name + ": track " + t.instrument + " has " + std::to_string(t.cells.size()) +
                       " steps, which does not divide the pattern's " + std::to_string(steps));
    return (int)steps;
}

// The notes of one track: a cell is a note ("C4"), a chord ("C4+E4+G4"), a hit ("x" loud,
// "o" soft), "-" holding the previous note one more step, or "." for silence.
void collect_notes(const track &t, int steps, int offset, std::vector<note_event> &out, const std::string &where) {
    std::vector<size_t> open;  // the events the previous step started, which "-" extends
    for (int i = 0; i < steps; ++i) {
        const std::string &cell = t.cells[i % t.cells.size()];
        if (cell == "-") {
            for (size_t e : open)
                out[e].length++;
            continue;
        }
        open.clear();
        if (cell == ".")
            continue;
        if (cell == "x" || cell == "o") {
            open.push_back(out.size());
            out.push_back({0, t.velocity * (cell == "x" ? 1.0 : 0.5), offset + i, 1});
            continue;
        }
        size_t start = 0;
        while (start <= cell.size()) {
            size_t plus = cell.find('+', start);
            std::string note = cell.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
            double hz = note_hz(note);
            if (hz <= 0)
                recipe_die(where + ": '" + cell + "' is not a note, chord, x, o, - or .");
            open.push_back(out.size());
            out.push_back({hz, t.velocity, offset + i, 1});
            if (plus == std::string::npos)
                break;
            start = plus + 1;
        }
    }
}

// `multiple`: the frame count is rounded to a multiple of it, so that a loop rendered for halving
// halves exactly.
std::vector<float> render(const song &s, int rate, int multiple) {
    const int channels = 2;
    const double step_seconds = 60.0 / s.bpm / s.steps_per_beat;
    int total_steps = 0;
    for (const std::string &name : s.order)
        total_steps += pattern_steps(s.patterns.at(name), name);
    int64_t frames = (int64_t)std::llround(total_steps * step_seconds * rate / multiple) * multiple;
    std::vector<float> out((size_t)frames * channels, 0.0f);

    int offset = 0;
    for (const std::string &name : s.order) {
        const pattern &p = s.patterns.at(name);
        int steps = pattern_steps(p, name);
        for (const track &t : p.tracks) {
            std::vector<note_event> notes;
            collect_notes(t, steps, offset, notes, "pattern " + name + ", track " + t.instrument);
            const instrument &ins = s.instruments.at(t.instrument);
            for (const note_event &n : notes) {
                double start = n.step * step_seconds + ((n.step & 1) ? s.swing * step_seconds : 0);
                double gate = n.length * step_seconds;
                for (const synth_voice &layer : ins.layers) {
                    double scale = n.freq > 0 ? n.freq / 440.0 : 1.0;
                    synth_render(layer, gate, scale, n.velocity * ins.gain, rate, channels, out,
                                 (int64_t)std::llround(start * rate), true);
                }
            }
        }
        offset += steps;
    }
    if (s.echo) {
        double beat = 60.0 / s.bpm;
        synth_echo(out, channels, rate, s.echo_delay * beat, s.echo_feedback, s.echo_mix, true);
    }
    synth_normalise(out, s.gain);
    return out;
}

// Ogg Vorbis with a fixed stream serial number and no tags but the encoder's own vendor
// string, so the file depends on the samples alone.
std::string encode_vorbis(const std::vector<float> &frames, int channels, int rate, double quality) {
    std::string bytes;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, (float)quality) != 0)
        recipe_die("the Vorbis encoder refused the settings");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x54415652);  // "TAVR"
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    auto append = [&](const ogg_page &pg) {
        bytes.append(reinterpret_cast<const char *>(pg.header), pg.header_len);
        bytes.append(reinterpret_cast<const char *>(pg.body), pg.body_len);
    };
    while (ogg_stream_flush(&os, &page))
        append(page);

    const int64_t total = (int64_t)frames.size() / channels;
    const int64_t chunk = 4096;
    bool eos = false;
    for (int64_t pos = 0; !eos;) {
        int64_t n = std::min(chunk, total - pos);
        if (n > 0) {
            float **buffer = vorbis_analysis_buffer(&vd, (int)n);
            for (int64_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = frames[(pos + i) * channels + c];
            vorbis_analysis_wrote(&vd, (int)n);
            pos += n;
        } else {
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page)) {
                    append(page);
                    if (ogg_page_eos(&page))
                        eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return bytes;
}

}  // namespace

int main(int argc, char **argv) {
    bool wav = false;
    int out_rate = 0;
    bool usage_ok = argc >= 3;
    for (int i = 3; i < argc && usage_ok; i++) {
        if (!strcmp(argv[i], "--wav"))
            wav = true;
        else if (!strcmp(argv[i], "--rate") && i + 1 < argc && atoi(argv[i + 1]) > 0)
            out_rate = atoi(argv[++i]);
        else
            usage_ok = false;
    }
    if (!usage_ok) {
        fputs("usage: kfx-music SONG.song OUT.ogg [--wav] [--rate HZ]\n", stderr);
        return 2;
    }
    // Songs are rendered at 44100 Hz; --rate 22050 (the game's mixer rate) halves them with a
    // low-pass filter that wraps around the loop.
    const int rate = 44100;
    if (out_rate && out_rate != rate && out_rate * 2 != rate) {
        fprintf(stderr, "kfx-music: songs can be written at %d Hz or half of it, not %d\n", rate, out_rate);
        return 2;
    }
    const bool halve = out_rate * 2 == rate;
    song s = read_song(argv[1]);
    std::vector<float> frames = render(s, rate, halve ? 2 : 1);
    if (halve) {
        frames = synth_halve_rate(frames, 2, true);
        synth_normalise(frames, s.gain);
    }
    const int written = halve ? out_rate : rate;
    if (wav)
        recipe_write_file(argv[2], synth_wav_bytes(frames, 2, written));
    else
        recipe_write_file(argv[2], encode_vorbis(frames, 2, written, s.quality));
    return 0;
}

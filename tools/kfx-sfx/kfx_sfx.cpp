// kfx-sfx: synthesises one sound effect from its recipe into a 16-bit WAV file. A recipe stacks
// voices ("voice fm freq=880 ratio=3.5 index=2 decay=0.3"), may add an echo, and is normalised
// to its gain and faded at both ends so it never clicks. With --rate HZ the file is written at that
// rate (the game's mixer rate): a recipe rendered at twice it is halved with a low-pass filter.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kfx_recipe.h"
#include "kfx_synth.h"

int main(int argc, char **argv) {
    int out_rate = 0;
    if (argc == 5 && !strcmp(argv[3], "--rate"))
        out_rate = atoi(argv[4]);
    if ((argc != 3 && argc != 5) || (argc == 5 && out_rate <= 0)) {
        fputs("usage: kfx-sfx RECIPE.sfx OUT.wav [--rate HZ]\n", stderr);
        return 2;
    }
    std::vector<recipe_line> lines = recipe_read(argv[1]);
    int rate = 44100;
    double length = 0, gain = 0.8, fade_in = 0.002, fade_out = 0.02;
    bool echo = false;
    double echo_delay = 0.1, echo_feedback = 0.3, echo_mix = 0.3;
    std::vector<std::pair<synth_voice, double>> voices;  // voice and its gate
    for (const recipe_line &line : lines) {
        const std::string &k = line.keyword();
        if (k == "rate") {
            rate = (int)line.required_number("hz");
            if (rate < 8000 || rate > 96000)
                line.fail("rate must be 8000 to 96000 Hz");
        } else if (k == "length") {
            length = line.required_number("seconds");
        } else if (k == "gain") {
            gain = std::clamp(line.required_number("peak"), 0.05, 1.0);
        } else if (k == "fade") {
            fade_in = line.number_of("in", fade_in);
            fade_out = line.number_of("out", fade_out);
        } else if (k == "echo") {
            echo = true;
            echo_delay = line.number_of("delay", echo_delay);
            echo_feedback = std::clamp(line.number_of("feedback", echo_feedback), 0.0, 0.95);
            echo_mix = line.number_of("mix", echo_mix);
        } else if (k == "voice") {
            synth_voice v = synth_read_voice(line);
            double gate = line.number_of("gate", v.attack + v.hold + v.decay * 3);
            voices.emplace_back(v, gate);
        } else {
            line.fail("unknown line '" + k + "'");
        }
    }
    if (voices.empty())
        recipe_die(std::string(argv[1]) + ": no voice");
    if (length <= 0) {
        for (const auto &[v, gate] : voices)
            length = std::max(length, synth_length(v, gate));
        // Room for the echoes to die away below -26 dB instead of being cut.
        if (echo && echo_feedback > 0)
            length += echo_delay * std::ceil(std::log(0.05) / std::log(echo_feedback));
        else if (echo)
            length += echo_delay;
    }
    if (length > 30)
        recipe_die(std::string(argv[1]) + ": an effect longer than 30 s belongs in the music");

    std::vector<float> frames((size_t)std::ceil(length * rate), 0.0f);
    for (const auto &[v, gate] : voices)
        synth_render(v, gate, 1.0, 1.0, rate, 1, frames, 0, false);
    if (echo)
        synth_echo(frames, 1, rate, echo_delay, echo_feedback, echo_mix, false);
    if (out_rate && out_rate != rate) {
        if (rate != 2 * out_rate)
            recipe_die(std::string(argv[1]) + ": rendered at " + std::to_string(rate) + " Hz, which cannot be written at " +
                       std::to_string(out_rate) + " Hz (only at that rate or half of it)");
        frames = synth_halve_rate(frames, 1, false);
        rate = out_rate;
    }
    synth_normalise(frames, gain);
    synth_fade_edges(frames, 1, rate, fade_in, fade_out);
    recipe_write_file(argv[2], synth_wav_bytes(frames, 1, rate));
    return 0;
}

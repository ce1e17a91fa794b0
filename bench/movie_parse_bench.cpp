// Scanning and parsing speed of the movie loader over a large generated script that uses every
// kind of element, random forms, comments and strings, as the archive's scripts do.
#include <benchmark/benchmark.h>
#include <string>
#include "kfx_diag.h"
#include "kfx_movie_load.h"

namespace {

std::string make_script(size_t target_bytes) {
    std::string s;
    for (int i = 0; s.size() < target_bytes; i++) {
        std::string n = std::to_string(i);
        s += "/** Tile animation " + n + " */\n"
             "sequence Tile-" + n + " { -loop 2 -pos (" + n + ", 300.5) -z 3\n"
             "  cargo { $slot-" + n + " $sparkle }\n"
             "  parallel { -choosek 2 -shuffle true\n"
             "    display { -f img/tile_" + n + ".png -blend additive -prescale (0.5, 0.5) -pos random-in-circle 4 }\n"
             "    fill-rect { -color #cornflowerblue -rect (64, 64) -topleft true -dur 250ms }\n"
             "    tween-alpha { -from 1 -to 0 -dur random-range 200 400.5 $fade-" + n + " }\n"
             "  }\n"
             "  // the tile slides in\n"
             "  tween-linear { -from (0, -40) -to (0, 0) -dur 0.35s box { -abs true $tile-face } }\n"
             "  tween-bezier { -control-points #v2 ((0,0) (10,-20) (30,-20) (40,0) (50,10) (60,0)) -dur 1s $spark }\n"
             "  tween-color { -from #ff000080 -to random-range #000000ff #ffffffff -dur 2s $glow }\n"
             "  display-text { -text \"Score: " + n + "\\n\" -rect (200, 40) -aligncenter true $font }\n"
             "  sound { -f snd/pop.wav -vol 0.8 -coalesce 80ms }\n"
             "  report { -cmd t-done }\n"
             "  delay { -dur 1.5s }\n"
             "}\n";
    }
    return s;
}

void BM_MovieLoadBuffer(benchmark::State &state) {
    std::string script = make_script(static_cast<size_t>(state.range(0)));
    script.append(2, '\0');
    for (auto _ : state) {
        movie_file_name = "bench.kmv";
        vec *nodes = movie_load_buffer(script.data(), script.size());
        movie_file_name = nullptr;
        if (!nodes || diag_any()) {
            state.SkipWithError("the generated script did not load");
            break;
        }
        benchmark::DoNotOptimize(nodes->count);
        movie_free_list(nodes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size() - 2));
}
BENCHMARK(BM_MovieLoadBuffer)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

// Fuzz target for the movie script loader: any bytes, loaded as the engine loads a script entry,
// must load or be rejected without crashing, hanging or leaking.
//
// A bracket outside strings and comments deliberately ends the program with status 2 (the scanner
// jam, covered by a death test). So that the fuzzer can explore everything else, each byte whose
// low seven bits are '[' or ']' is turned into '(' or ')' before loading.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "kfx_diag.h"
#include "kfx_mem.h"
#include "kfx_movie_load.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char *buf = static_cast<char *>(mem_alloc(size + 2));
    for (size_t i = 0; i < size; i++) {
        char c = static_cast<char>(data[i] & 0x7F);
        if (c == '[') c = '(';
        else if (c == ']') c = ')';
        buf[i] = c;
    }
    buf[size] = buf[size + 1] = '\0';
    movie_file_name = "fuzz.kmv";
    vec *nodes = movie_load_buffer(buf, size + 2);
    movie_file_name = nullptr;
    movie_free_list(nodes);
    diag_clear();
    mem_free(buf);
    return 0;
}

// Loading one movie script held in memory: runs the scanner and parser over it and hands the
// accepted top-level nodes to the caller; parse errors become diagnostics quoting the file name.
#include "kfx_movie_load.h"
#include "kfx_diag.h"
#include "kfx_mem.h"
#include "kfx_str.h"

const char *movie_file_name = nullptr;
vec movie_parse_result = {0, 0, 16, nullptr};

static constexpr const char *memory_buffer_name = "<memory buffer>";

void movie_parse_result_clear() {
    for (uint32_t i = 0; i < movie_parse_result.count; i++)
        kfx_node_free_definition(vec_at<kfx_node>(&movie_parse_result, i));
    vec_truncate(&movie_parse_result, 0);
}

void movie_parse_error(const char *message) {
    const char *file = movie_file_name ? movie_file_name : memory_buffer_name;
    int line = movie_scan_line();
    char *text = str_printf("movie parse error: %s in file %s near line %d \n", message, file, line);
    diag_add(text, file, line);
    mem_free(text);
}

vec *movie_load_buffer(const char *bytes, size_t length) {
    movie_scan_begin(bytes, length >= 2 ? length - 2 : 0);
    if (!movie_file_name) movie_file_name = memory_buffer_name;
    int status = movie_parse();
    movie_scan_end();
    if (status != 0) {
        movie_parse_result_clear();
        return nullptr;
    }
    movie_file_name = nullptr;
    vec *list = vec_new();
    vec_append(&movie_parse_result, list);
    vec_truncate(&movie_parse_result, 0);
    return list;
}

void movie_free_list(vec *list) {
    if (!list) return;
    for (uint32_t i = 0; i < list->count; i++) kfx_node_free_definition(vec_at<kfx_node>(list, i));
    vec_destroy(list);
}

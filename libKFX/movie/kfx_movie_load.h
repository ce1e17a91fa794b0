// Loading movie scripts into node trees: the scanner and parser entry points, the file name
// quoted in parse diagnostics, and loading one script held in memory.
#pragma once
#include <cstddef>
#include "kfx_node.h"
#include "kfx_vec.h"

// The name quoted in parse diagnostics; set by whoever loads a script, none between loads.
extern const char *movie_file_name;

// The top-level nodes of the script accepted last; the loader moves them out after each script.
// Nodes still in it are owned by it.
extern vec movie_parse_result;

// Frees every node left in movie_parse_result and empties it.
void movie_parse_result_clear();

// Makes the scanner read a copy of length bytes of text, from line 1, and clears
// movie_parse_result. movie_scan_end frees the scanner's buffers once the parse is over.
void movie_scan_begin(const char *text, size_t length);
void movie_scan_end();
// The next token, its value in movie_lval; 0 at the end of the text. Only the parser calls it.
int movie_lex();
// The scanner's current line number.
int movie_scan_line();

// Parses the script given to movie_scan_begin: 0 accepted (its top-level nodes appended to
// movie_parse_result), 1 rejected for a syntax error, 2 when the parser stack overflowed.
int movie_parse();

// Records the diagnostic "movie parse error: <message> in file <file> near line <line> \n".
void movie_parse_error(const char *message);

// Parses bytes (length counts the two terminating zero bytes the buffer must end with) and returns
// a new vec of its top-level nodes in order, or none when the script was rejected; the caller owns
// both. Diagnostics go to the diagnostic list. Bytes above 127 must already have been masked.
vec *movie_load_buffer(const char *bytes, size_t length);

// Frees a list returned by movie_load_buffer with every node in it.
void movie_free_list(vec *list);

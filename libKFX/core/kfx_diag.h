// The diagnostic list: parse errors and unresolved references collected during loading,
// turned into the fatal sanity check after the second preload.
#pragma once
#include "kfx_vec.h"

struct diag_record {
    char *text;   // own copy or null
    char *file;   // own copy or null
    int32_t line;
};

void diag_add(const char *text, const char *file, int line);
void diag_addf(const char *format, ...) __attribute__((format(printf, 1, 2)));
bool diag_any();
vec *diag_list();     // pointer array of diag_record *
void diag_clear();    // frees every record (tests and tools)

// The diagnostic list: records of text, file and line collected while scripts load and
// references resolve.
#include "kfx_diag.h"

#include <cstdarg>
#include <cstdio>

#include "kfx_mem.h"
#include "kfx_str.h"

namespace {

// Pointer array of heap diag_record entries that only diag_clear frees.
vec diagnostics = {0, 0, 16, nullptr};

}  // namespace

void diag_add(const char *text, const char *file, int line) {
    diag_record *r = static_cast<diag_record *>(mem_alloc(sizeof(diag_record)));
    r->text = str_dup(text);
    r->file = str_dup(file);
    r->line = line;
    vec_push(&diagnostics, r);
}

void diag_addf(const char *format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    diag_add(buf, nullptr, 0);
}

bool diag_any() { return diagnostics.count > 0; }

vec *diag_list() { return &diagnostics; }

// Each record's copied strings and the record itself are freed first, because the list holds only
// pointers to them.
void diag_clear() {
    for (uint32_t i = 0; i < diagnostics.count; i++) {
        diag_record *r = vec_at<diag_record>(&diagnostics, i);
        mem_free(r->text);
        mem_free(r->file);
        mem_free(r);
    }
    vec_release(&diagnostics);
}

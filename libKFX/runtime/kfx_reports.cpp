// kfx_reports: the report list that report nodes fill during the update pass. Texts are copied,
// so a report node may be released before its report is delivered.
#include "kfx_reports.h"

#include "kfx_mem.h"
#include "kfx_str.h"

vec report_list = {0, 0, 16, nullptr};

void reports_append(const char *text, kfx_report_fn callback, intptr_t a1, intptr_t a2, intptr_t a3) {
    if (!text && !callback) return;
    report_record record = {str_dup(text), callback, {a1, a2, a3}};
    vec_push_rec(&report_list, &record, sizeof record);
}

void reports_clear() {
    for (uint32_t i = 0; i < report_list.count; i++) {
        auto *record = static_cast<report_record *>(vec_rec(&report_list, i, sizeof(report_record)));
        mem_free(record->text);
    }
    report_list.count = 0;
}

int reports_call_callbacks(vec *reports) {
    // A callback may start movies whose reports join this list and move its storage: each record is
    // looked up afresh.
    for (uint32_t i = 0; i < reports->count; i++) {
        const auto *record = static_cast<const report_record *>(vec_rec(reports, i, sizeof(report_record)));
        if (record->callback) record->callback(record->args[0], record->args[1], record->args[2]);
    }
    return static_cast<int>(reports->count);
}

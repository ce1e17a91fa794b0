// kfx_reports: the report list, through which running movies send command texts and call-backs to
// the game. Report nodes append to it while the movies are advanced; the layers hand the whole list
// to the top layer's report handlers once per frame, and the main loop then clears it.
#pragma once
#include <cstdint>

#include "kfx_node.h"
#include "kfx_vec.h"

// One report: the command text (own copy, may be null) or the game's call-back with its words.
struct report_record {
    char *text;
    kfx_report_fn callback;
    intptr_t args[3];
};

// Record vec of report_record, in the order the report nodes started.
extern vec report_list;

// Appends a report with a copy of text; one with neither text nor callback is dropped.
void reports_append(const char *text, kfx_report_fn callback, intptr_t a1, intptr_t a2, intptr_t a3);
// Frees every text and empties the list; its storage stays for the next frame. The main loop calls
// it right after the report pass, so every report reaches the handlers exactly once.
void reports_clear();

// A ready-made report handler for screens whose movies call back into the game: calls every
// record's callback, in order, with its three words. Returns the list's count.
int reports_call_callbacks(vec *reports);

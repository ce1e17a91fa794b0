// zlog: the score service's log on standard error, one whole line per call (several threads log
// at once, so a line is written with a single write). Never given tokens or secrets.
#pragma once

#include <cstdarg>

// A line stamped with the UTC time in milliseconds; the format is printf's.
void zlog_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

// zlog: the score service's log lines on standard error, each written whole with one write.
#include "zlog.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

void zlog_line(const char *format, ...) {
  char line[1024];
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  int n = int(strftime(line, sizeof line, "%Y-%m-%dT%H:%M:%S", &parts));
  n += snprintf(line + n, sizeof line - n, ".%03ldZ ", now.tv_nsec / 1000000);
  va_list args;
  va_start(args, format);
  int body = vsnprintf(line + n, sizeof line - n, format, args);
  va_end(args);
  n = body < 0 ? n : (n + body >= int(sizeof line) - 1 ? int(sizeof line) - 2 : n + body);
  line[n++] = '\n';
  ssize_t ignored = write(STDERR_FILENO, line, size_t(n));
  (void)ignored;
}

// zservice: the HTTP side of tavro-scored: listens, answers the game's score requests and the
// health check, logs one line per request and shuts down cleanly on SIGTERM or SIGINT.
#pragma once

#include "zconfig.h"

// Blocks SIGTERM and SIGINT (to be waited for) and ignores SIGPIPE; call before any thread starts.
void zservice_prepare_signals();
// Serves until SIGTERM or SIGINT; the process exit code.
int zservice_run(const zconfig &config);

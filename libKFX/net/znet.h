// znet: the HTTP library's global set-up for the online score service's client (znet_client.h);
// the URL helpers the client builds on are kfx_url's.
#pragma once

// Global set-up of the HTTP library, asked for once at program start (0); the library itself is
// set up on the first znet_enabled(), when a client is first made. When that fails the client stays
// disabled for the run. The clean-up runs only after a successful set-up.
int znet_global_init();
void znet_global_cleanup();
bool znet_enabled();

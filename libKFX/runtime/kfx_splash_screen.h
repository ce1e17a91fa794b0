// kfx_splash_screen: the maker's splash, the engine's default start_splash. It plays
// "REDADERIRAZO" full screen on black, runs the second preload when the movie reports
// "begin-preload", and hands over to the game (splash_finished) when the movie ends or the player
// presses Escape after the preload.
#pragma once

union SDL_Event;
struct kfx_node;
struct kfx_frame_context;
struct draw_target;
struct vec;

// The engine's default of the start_splash slot: starts the movie and pushes the splash's layer.
void kfx_start_splash();

// Frees the splash's assets and instance, pops its layer and calls splash_finished.
void splash_end();

// The splash screen's handlers.
void splash_update(kfx_frame_context *clock);
void splash_draw(draw_target *target);
int splash_report(vec *reports);
void splash_event(const SDL_Event *event);

// The running splash instance (null once the splash has ended) and whether "begin-preload" has
// been handled.
kfx_node *splash_instance();
bool splash_preload_done();

// kfx_layers: the modal layer stack. A layer is a base screen with modal panels stacked on it; only
// the top layer lives, and the main loop runs the four frame passes (update, report, draw, event)
// over it. Panel steps the game wants to happen one after the other are queued as deferred commands.
#pragma once
#include <cstdint>

#include "kfx_vec.h"

union SDL_Event;
struct kfx_frame_context;
struct kfx_node;
struct draw_target;

// The handlers of a screen. None of them gets a context: the game keeps its screen state itself.
typedef void (*screen_event_fn)(const SDL_Event *event);
typedef void (*screen_update_fn)(kfx_frame_context *clock);
typedef void (*screen_draw_fn)(draw_target *target);
// Receives the whole report list (report_record entries) and returns how many it handled; the
// pass does not look at the result, so reports_call_callbacks serves as a handler as it is.
typedef int (*screen_report_fn)(vec *reports);

struct kfx_screen {
    screen_event_fn event;
    screen_update_fn update;
    screen_draw_fn draw;
    screen_report_fn report;
    vec instances;   // running movie instances, released with the screen
};

struct kfx_layer {
    kfx_screen *base;
    vec panels;      // kfx_screen pointers, bottom first
};

// The stack (kfx_layer pointers, the last is the top); set by every stack change and cleared at the
// start of the update, report and draw passes, so a pass stops at the next instance boundary.
extern vec layer_stack;
extern int layer_stack_changed;
// Above 0 while the update pass advances screens that a panel covers: their mouse actions keep
// their state. 0 outside the update pass.
extern int16_t layer_covered_depth;

// Screens. A handler may be null: the passes skip it.
kfx_screen *screen_new(screen_event_fn event, screen_update_fn update, screen_draw_fn draw, screen_report_fn report);
// The same, holding one instance when instance is not null.
kfx_screen *screen_new_with(screen_event_fn event, screen_update_fn update, screen_draw_fn draw,
                            screen_report_fn report, kfx_node *instance);
// Releases every instance tree, the list and the record; null is ignored.
void screen_free(kfx_screen *screen);

kfx_layer *layer_new(kfx_screen *base);
// Frees the base screen and every panel.
void layer_free(kfx_layer *layer);

// Stack operations; each sets layer_stack_changed. Pushing starts every instance of what is pushed with
// the real clock; popping frees what is popped. Popping an empty stack, or a panel of a layer
// without panels, does nothing.
void layer_push(kfx_layer *layer);
void layer_pop();
void layer_replace(kfx_layer *layer);
void panel_push(kfx_screen *screen);
void panel_pop();
void panel_replace(kfx_screen *screen);
// The top layer, or null on an empty stack; whether it has a panel.
kfx_layer *layer_top();
bool layer_has_panel();

// Deferred panel commands, run at the end of every update pass, newest first.
enum : uint32_t { LAYER_CMD_PUSH_PANEL = 4, LAYER_CMD_POP_WHEN_DONE = 7 };
struct layer_command {
    uint32_t command;
    kfx_screen *screen;   // the panel to push (LAYER_CMD_PUSH_PANEL); taken over
};
extern vec layer_deferred;   // record vec of layer_command
void panel_push_deferred(kfx_screen *screen);
void panel_pop_when_done();
void layer_run_deferred();

// The four frame passes over the top layer. The first three return layer_stack_changed.
int layer_frame_update_pass(kfx_frame_context *clock);
int layer_frame_report_pass(vec *reports);
int layer_frame_draw_pass(draw_target *target);
void layer_frame_event_pass(const SDL_Event *event);

// Connects the movie runtime to the main loop: the four passes and the report list's clearing go
// into its frame hooks (the report pass gets the engine's report list, the draw pass the engine's
// screen context), and the scheduler's walkers into the hooks kfx_start_movie and kfx_reap_instances use.
// The program calls it once before the first layer is pushed.
void layers_install();

// Pops and frees every layer and drops every deferred command (end of a run, tests).
void layers_reset();

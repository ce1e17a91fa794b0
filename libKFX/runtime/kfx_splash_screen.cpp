// kfx_splash_screen: the splash sequence. The movie decides when the bulk of the assets is loaded
// by reporting "begin-preload"; Escape can cut the splash short only after that, so the game never
// opens with its assets half loaded.
#include "kfx_splash_screen.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_surface.h>

#include <cstring>

#include "kfx_assets.h"
#include "kfx_clone.h"
#include "kfx_error.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_layers.h"
#include "kfx_sched.h"
#include "kfx_reports.h"
#include "kfx_xsdl.h"

namespace {

constexpr const char *SPLASH_MOVIE = "REDADERIRAZO";
constexpr const char *SPLASH_UNLOAD_MOVIE = "REDADERIRAZO-UNLOAD";

kfx_node *splash = nullptr;
int preload_done = 0;

}  // namespace

kfx_node *splash_instance() { return splash; }
bool splash_preload_done() { return preload_done != 0; }

void kfx_start_splash() {
    preload_done = 0;
    splash = kfx_start_movie(SPLASH_MOVIE);
    layer_push(layer_new(screen_new(splash_event, splash_update, splash_draw, splash_report)));
}

void splash_end() {
    if (kfx_node *unload = kfx_methods->find_movie(SPLASH_UNLOAD_MOVIE)) asset_unload_walk(unload);
    kfx_node_release(splash);
    splash = nullptr;
    layer_pop();
    kfx_methods->splash_finished();
}

void splash_update(kfx_frame_context *clock) {
    if (!splash) {
        splash_end();
        return;
    }
    node_update(splash, clock);
    if (node_is_finished(splash)) splash_end();
}

// The splash fills the whole screen every frame and asks for a full flip, so it never goes out
// through the dirty rectangles.
void splash_draw(draw_target *target) {
    SDL_Surface *surface = target ? target->video_surface : nullptr;
    if (!surface) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    kfx_game.full_redraw = 1;
    node_draw(splash, target);
}

int splash_report(vec *reports) {
    int handled = 0;
    for (uint32_t i = 0; i < reports->count; i++) {
        const auto *report = static_cast<const report_record *>(vec_rec(reports, i, sizeof(report_record)));
        if (!report->text) continue;
        if (std::strcmp(report->text, "begin-preload") == 0) {
            kfx_methods->preload_after_splash();
            kfx_methods->after_preload();
            preload_done = 1;
            handled++;
        } else {
            KFX_WARN("Received unrecognized command \"%s\"", report->text);
        }
    }
    return handled;
}

void splash_event(const SDL_Event *event) {
    if (kfx_is_escape_key(event)) {
        if (preload_done) splash_end();
    } else if (kfx_is_quit_event(event)) {
        kfx_methods->quit();
    }
}

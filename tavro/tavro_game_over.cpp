// The end of a game: no twist can make a run any more. The score goes into the high-score table, the
// game's statistics fill the game-over dialog, and the player continues to the name entry when the
// score took a row of the table, or else back to the main menu.
#include <SDL2/SDL_events.h>

#include "kfx_clone.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_layers.h"
#include "kfx_movie.h"
#include "kfx_text.h"
#include "tavro.h"
#include "tavro_files.h"
#include "tavro_levels.h"
#include "tavro_menus.h"
#include "tavro_play.h"
#include "tavro_game_over.h"
#include "tavro_stage.h"

namespace {

// The statistics' labels, wherever the dialog's movies show them (shared label instances are found
// through the references that show them).
void fill_statistics(kfx_node *shown) {
    if (kfx_node *label = movie_find_in(shown, "%GO-Tiles")) text_set_uint(label, static_cast<uint32_t>(tavro_save.tiles_removed), "%u");
    if (kfx_node *label = movie_find_in(shown, "%GO-Time")) text_set_duration(label, tavro_save.play_time);
    if (kfx_node *label = movie_find_in(shown, "%GO-BScore")) text_set_int(label, tavro_save.best_group_score, "%d");
    if (kfx_node *label = movie_find_in(shown, "%GO-STiles")) text_set_int(label, tavro_save.super_tiles_exploded, "%d");
    if (kfx_node *label = movie_find_in(shown, "%GO-Score")) text_set_int(label, tavro_save.score, "%d");
}

kfx_node *statistics_instance(const char *name) {
    kfx_node *instance = tavro_instance(name);
    fill_statistics(instance);
    return instance;
}

void game_over_event(const SDL_Event *event) {
    if (kfx_is_quit_event(event))
        kfx_methods->quit();
    else if (kfx_is_close_request(event))
        tavro_game_over_continue();
}

const tavro_dialog_command GAME_OVER_COMMANDS[] = {
    {"game-over-continue", tavro_game_over_continue, true},
};

int game_over_report(vec *reports) { return tavro_run_dialog_commands(reports, GAME_OVER_COMMANDS); }

// What a daily or watched game does once its game-over dialog has gone, instead of the main menu.
void (*continuation)() = nullptr;

// Runs once the dialog has gone up: its layer goes, and the name entry or the main menu comes.
void after_dialog_up(intptr_t rank, intptr_t, intptr_t) {
    panel_pop();
    if (void (*step)() = continuation) {
        continuation = nullptr;
        step();
        return;
    }
    if (rank >= 0) {
        tavro_show_high_scores(static_cast<int>(rank));
        return;
    }
    tavro_switch_panel("Panel_Main", "Panel_Blank_Out");
    tavro_open_main_menu();
    tavro_play_music("Music-Menu");
}

}  // namespace

void tavro_game_over_then(void (*step)()) { continuation = step; }

void tavro_game_over() {
    const tavro_game_traits keeps = tavro_game_keeps();
    tavro_save.game_in_progress = 0;
    tavro.hs_rank = keeps.high_score ? tavro_enter_score(tavro_save.score) : -1;
    // The score is kept at once, nameless until the name entry: quitting before it loses nothing.
    if (tavro.hs_rank >= 0) tavro_save_scores();
    tavro_count_play_time();
    if (keeps.saved) tavro_keep_finished_replay();
    kfx_node *down = statistics_instance("Game-Over-Dialog-Down");
    kfx_node *dialog = statistics_instance("Game-Over-Dialog");
    if (keeps.saved) tavro_delete_game();
    tavro_switch_panel("Panel_Blank", "Panel_Menu_Out");
    // Queued steps run newest first: the sequence ends and goes, the dialog slides down and goes,
    // and the dialog stays for the player.
    panel_push_deferred(tavro_dialog_screen(dialog, game_over_event, nullptr, game_over_report));
    panel_pop_when_done();
    panel_push_deferred(tavro_dialog_screen(down, nullptr, nullptr, nullptr));
    panel_pop_when_done();
    tavro_push_dialog(tavro_instance("Game-Over-Sequence"), nullptr, nullptr, nullptr);
}

void tavro_game_over_continue() {
    kfx_node *up = statistics_instance("Game-Over-Dialog-Up");
    kfx_node *then = kfx_new_call_report(after_dialog_up, tavro.hs_rank, 0, 0);
    panel_replace(tavro_dialog_screen(kfx_new_sequence(0, 0, 0, up, then, nullptr), nullptr, nullptr, nullptr));
}

// The game screen: intro, and the screen the board is played on (events, frame, drawing, commands).
// It sits on top of the game's modules and calls each of them by its own header.
#include "tavro_screen.h"

#include <SDL2/SDL_events.h>

#include <cstring>
#include <initializer_list>

#include "kfx_clone.h"
#include "kfx/kfx.h"
#include "kfx_error.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_layers.h"
#include "kfx_movie.h"
#include "kfx_sched.h"
#include "kfx_rand.h"
#include "kfx_reports.h"
#include "kfx_snd.h"
#include "kfx_xsdl.h"
#include "tavro.h"
#include "tavro_daily.h"
#include "tavro_files.h"
#include "tavro_hints.h"
#include "tavro_keys.h"
#include "tavro_levels.h"
#include "tavro_menus.h"
#include "tavro_pad.h"
#include "tavro_play.h"
#include "tavro_rewards.h"
#include "tavro_stage.h"
#include "tavro_watch.h"
#include "tavro_znet.h"

namespace {

constexpr int KEY_ESCAPE = 27;
constexpr int KEY_H = 104;
constexpr int KEY_P = 112;
constexpr int KEY_Q = 113;

bool is_key_down(const SDL_Event *event) { return event && event->type == SDL_KEYDOWN; }

void open_main_menu_from_game() {
    // A daily game asks first whether to leave it.
    if (tavro_daily_takes("main-menu-button-clicked")) return;
    tavro_play_music("Music-Menu");
    tavro_switch_panel("Panel_Main", "Panel_Menu_Out");
    tavro_open_main_menu();
}

// A key on the game screen, typed or played by a pad. The board's keys first: its cursor, the pick
// and the twist, and Esc while a tile is picked. H and P are the hint and pause buttons' keys: the
// same steps as their clicks, so H too does nothing while its button is covered.
void board_key(int key) {
    if (tavro_watch_key(key) || tavro_keys_pressed(key)) return;
    if (tavro_input_unlocked() && (key == KEY_ESCAPE || key == KEY_Q)) open_main_menu_from_game();
    if (key == KEY_H) tavro_dispatch_command("hint-button-clicked");
    if (key == KEY_P && tavro_save.game_in_progress) tavro_dispatch_command("pause-button-clicked");
}

// One row of the command table: the text (or its start) and the step.
using command_fn = void (*)(const char *text);
struct command_entry {
    const char *text;
    bool prefix;
    command_fn run;
};

#define STEP(fn) [](const char *) { fn(); }

void audio_off(const char *) {
    mus_fade_out(0);
    snd_set_enabled(0);
    tavro_set_mute_button();
    tavro_save_prefs();
}

void audio_on(const char *) {
    snd_set_enabled(1);
    tavro_play_game_music();
    tavro_set_mute_button();
    tavro_save_prefs();
}

void done_toss(const char *text) {
    // "done-toss-" is ten characters; the column is the eleventh.
    int column = text[10] - '0';
    if (column >= 0 && column < TAVRO_BOARD_SIZE) tavro_place_super_tile(column);
}

void znet_disconnect_step(const char *) {
    tavro_znet_disconnect();
    tavro_save_prefs();
}

// The table in dispatch order.
const command_entry COMMANDS[] = {
    {"t-swap-", true, [](const char *text) { tavro_on_swap(text); }},
    {"set-level-background", false, STEP(tavro_set_level_background)},
    {"show-debris", false, [](const char *) { tavro_show_debris(rand_below(TAVRO_BOARD_SIZE)); }},
    {"give-letter", false, STEP(tavro_give_letter)},
    {"t-done", false, STEP(tavro_on_twist_done)},
    {"closers-done", false, STEP(tavro_on_closers_done)},
    {"sprinkle-done", false, STEP(tavro_on_sprinkle_done)},
    {"request-eliminate-logo", false, STEP(tavro_request_logo_elimination)},
    {"begin-golden-tiles", false, STEP(tavro_begin_golden_tiles)},
    {"pause-button-clicked", false, STEP(tavro_open_pause)},
    {"newgame-button-clicked", false, STEP(tavro_ask_new_game)},
    {"hint-button-clicked", false, [](const char *) { tavro_show_hint(0); }},
    {"next-chain", false, STEP(tavro_next_reaction)},
    {"help-button-clicked", false, [](const char *) { tavro_open_help(0, 0); }},
    {"main-menu-button-clicked", false, [](const char *) { open_main_menu_from_game(); }},
    {"newgame-confirmed", false, [](const char *) { tavro_start_game(0); }},
    {"begin-bonus-round", false, STEP(tavro_on_begin_bonus_round)},
    {"begin-level-up-changeout", false, STEP(tavro_on_level_up_changeout)},
    {"begin-level-up", false, STEP(tavro_level_up)},
    {"super-tile-build-done", false, STEP(tavro_build_step)},
    {"done-toss-", true, done_toss},
    {"begin-game-over-changeout", false,
     [](const char *) { tavro_changeout(0, true, tavro.current_tile_set, TAVRO_SET_GAME_OVER); }},
    {"audio-off", false, audio_off},
    {"audio-on", false, audio_on},
    {"znet_icon_clicked", false, STEP(tavro_znet_icon_clicked)},
    {"znet_disconnect", false, znet_disconnect_step},
    {"znet_max", false, STEP(tavro_znet_open_max)},
    {"daily-start", false, [](const char *) { tavro_daily_open(tavro_open_game_screen); }},
};

#undef STEP

// The row a text selects: the first whose text equals it, or begins it for a prefix row. A prefix
// row needs something after the prefix.
const command_entry *command_for(const char *text) {
    for (const command_entry &entry : COMMANDS) {
        size_t n = std::strlen(entry.text);
        bool hit = entry.prefix ? std::strncmp(text, entry.text, n) == 0 && text[n] != 0 : std::strcmp(text, entry.text) == 0;
        if (hit) return &entry;
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start-up flow

// A key, a click or a pad's button skips the intro; closing the window (or SIGTERM, which SDL turns
// into the same request) quits, as on every other screen.
void tavro_intro_event(const SDL_Event *event) {
    if (!event) return;
    if (kfx_is_quit_event(event))
        kfx_methods->quit();
    else if (event->type == SDL_KEYDOWN || event->type == SDL_MOUSEBUTTONUP || tavro_pad_button(event))
        tavro_intro_done();
}

int tavro_intro_report(vec *reports) {
    for (uint32_t i = 0; i < reports->count; i++) {
        const auto *r = static_cast<const report_record *>(vec_rec(reports, i, sizeof(report_record)));
        if (r->callback) r->callback(r->args[0], r->args[1], r->args[2]);
        if (!r->text) continue;
        if (std::strcmp(r->text, "intro-done") == 0) {
            tavro_intro_done();
            return 1;   // the intro's screen is gone with the rest of its list
        }
        KFX_WARN("Received unrecognized command \"%s\"", r->text);
    }
    return 0;
}

void tavro_show_intro() {
    kfx_screen *screen = screen_new(nullptr, nullptr, nullptr, nullptr);
    // The blinking line follows the device the player picks up.
    tavro_pad_show_prompt(TAVRO_PROMPT_INTRO);
    auto prompt = [](kfx_frame_context *) { tavro_pad_show_prompt(TAVRO_PROMPT_INTRO); };
    kfx_screen *panel = screen_new_with(tavro_intro_event, prompt, nullptr, tavro_intro_report,
                                        tavro_instance("Intro-Main"));
    kfx_layer *layer = layer_new(screen);
    vec_push(&layer->panels, panel);
    layer_replace(layer);
    tavro_play_music("Music-Intro");
}

void tavro_intro_done() {
    layer_pop();
    // The intro shows once a run: the pictures only it shows are freed with it.
    if (kfx_node *own = kfx_methods->find_movie("Intro-Pictures")) asset_unload_walk(own);
    tavro_open_game_screen();
}

void tavro_open_game_screen() {
    tavro_reset_save_record();
    layer_replace(layer_new(screen_new(tavro_screen_event, tavro_screen_update, tavro_screen_draw, tavro_screen_report)));
    tavro_reset_game_screen();
    tavro_daily_resend();
    if (tavro_load_game() && tavro_save.game_in_progress) {
        tavro.shown_score = tavro_save.score;
        tavro_show_score();
        tavro_ask_resume();
        return;
    }
    tavro_set_panel("Panel_Main");
    tavro_play_music("Music-Menu");
    tavro_open_main_menu();
}

void tavro_open_watch_screen(void (*finished)()) {
    tavro_reset_save_record();
    layer_replace(layer_new(screen_new(tavro_screen_event, tavro_screen_update, tavro_screen_draw, tavro_screen_report)));
    tavro_reset_game_screen();
    tavro_watch_start(finished);
}

void tavro_reset_game_screen() {
    tavro_clear_effects();
    tavro_free_slot(&tavro_score_text);
    tavro.shown_score = 0;
    tavro_save.score = 0;
    tavro_free_slot(&tavro_meter_bar);
    tavro_meter_bar = tavro_instance("%Bonus-Meter");
    tavro_meter_bar->size.x = 0;
    node_start(tavro_meter_bar, tavro_real_clock());
    tavro_save.meter = 0;
    tavro.bonus_rounds_completed = 0;
    tavro.chain = 0;
    tavro.current_tile_set = 0;
    tavro.bonus_round_active = tavro.level_up_pending = false;
    tavro.hints_available = true;
    tavro_set_pose("Tavro-At-Ease");
    tavro_set_level_background();
    node_start(tavro_board_background, tavro_real_clock());
    tavro_show_score();
    tavro_set_mute_button();
}


// ---------------------------------------------------------------------------------------------
// The four handlers

void tavro_screen_event(const SDL_Event *event) {
    if (!event) return;
    if (kfx_is_quit_event(event)) {
        kfx_methods->quit();
        return;
    }
    // A pad's action plays the key it stands for (tavro_pad). The pad in use going away pauses a
    // game in play, as a loss of focus does.
    int pad_key = tavro_pad_key(event);
    if (tavro_pad_lost(event)) {
        if (!tavro.game_paused && tavro_save.game_in_progress) tavro_dispatch_command("pause-button-clicked");
        return;
    }
    if (tavro.game_paused) {
        if ((is_key_down(event) ? kfx_key_code(event) : pad_key) == KEY_P) tavro.game_paused = false;
        return;
    }
    switch (event->type) {
    case SDL_KEYDOWN:
        board_key(kfx_key_code(event));
        break;
    case SDL_MOUSEMOTION:
        tavro_keys_mouse_used();
        if (tavro_game_keeps().player_input) tavro_pointer_moved(kfx_game.real_clock.view_x, kfx_game.real_clock.view_y);
        break;
    case SDL_MOUSEBUTTONDOWN:
        tavro_keys_mouse_used();
        if (tavro_input_unlocked() && tavro_game_keeps().player_input) tavro_pointer_pressed(kfx_game.real_clock.view_x, kfx_game.real_clock.view_y);
        break;
    case SDL_MOUSEBUTTONUP:
        if (tavro_input_unlocked()) tavro_pointer_released(kfx_game.real_clock.view_x, kfx_game.real_clock.view_y);
        break;
    default:
        if (pad_key) board_key(pad_key);
        break;
    }
}

void tavro_screen_update(kfx_frame_context *clock) {
    tavro.modal_up = tavro_modal_up();
    for (kfx_node *node : {tavro_board_background, tavro_level_background, tavro_score_text, tavro_side_panel, tavro_selection_arrow, tavro_line_preview,
                           tavro_hover_mask, tavro_logo})
        node_update(node, clock);
    tavro_free_finished_logo();
    if (!tavro.modal_up && tavro_save.game_in_progress) tavro_count_play_time();
    node_update(tavro_mascot_pose, clock);
    tavro_keys_update(clock);
    tavro_board_update(clock);
    tavro_update_score_display();
    tavro_update_meter(clock);
    // The board is quiet: nothing plays on it, no layer covers it, no level-up is under way.
    if (tavro_input_unlocked() && tavro.pending_falls == 0 && !tavro.modal_up && !tavro.level_up_pending) tavro_play_quiet();
    tavro_znet_update(clock);
    tavro_watch_update();
    tavro_daily_update(clock);
    tavro_help_timer();
    tavro_sheen_timer();
    for (uint32_t i = 0; i < tavro_music_started.count; i++) vec_push(&tavro_game_effects, vec_get(&tavro_music_started, i));
    tavro_music_started.count = 0;
    fork_list_update(clock);
    tavro_update_effects();
    tavro_prune_effects();
    tavro_free_panel_pictures_when_idle();
}

void tavro_screen_draw(draw_target *target) {
    if (!target || !target->video_surface) return;
    for (kfx_node *node : {tavro_board_background, tavro_level_background, tavro_score_text}) node_draw(node, target);
    if (!tavro_modal_up()) {
        node_draw(tavro_selection_arrow, target);
        node_draw(tavro_line_preview, target);
        if (tavro_input_unlocked() && !tavro_selection_arrow) node_draw(tavro_hover_mask, target);
        tavro_keys_draw(target);
        node_draw(tavro_meter_bar, target);
    }
    node_draw(tavro_side_panel, target);
    node_draw(tavro_logo, target);
    if (!tavro_help_up && tavro_reaction_queue.count == 0) node_draw(tavro_mascot_pose, target);
    tavro_board_draw(target);
    tavro_znet_draw(target);
    tavro_watch_draw(target);
    tavro_daily_draw(target);
    tavro_draw_effects(target);
    fork_list_draw(target);
}

bool tavro_dispatch_command(const char *text) {
    if (tavro_watch_takes(text) || tavro_daily_takes(text)) return true;
    const command_entry *entry = command_for(text);
    if (!entry) {
        KFX_WARN("Received unrecognized command \"%s\"", text);
        return false;
    }
    entry->run(text);
    return true;
}

int tavro_screen_report(vec *reports) {
    int handled = 0;
    for (uint32_t i = 0; i < reports->count; i++) {
        // A step may start movies that report at once; the list may grow but entries stay put
        // until the main loop clears it, so the record is read afresh on every turn.
        auto *r = static_cast<report_record *>(vec_rec(reports, i, sizeof(report_record)));
        kfx_report_fn callback = r->callback;
        intptr_t a1 = r->args[0], a2 = r->args[1], a3 = r->args[2];
        if (callback) callback(a1, a2, a3);
        r = static_cast<report_record *>(vec_rec(reports, i, sizeof(report_record)));
        if (!r->text) continue;
        char *text = str_dup(r->text);
        handled += tavro_dispatch_command(text) ? 1 : 0;
        mem_free(text);
    }
    return handled;
}

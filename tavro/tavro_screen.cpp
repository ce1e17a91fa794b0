// The game screen: intro, the screen the board is played on (events, frame, drawing, commands), the
// side panel with its audio button, and the music. Menus and dialogs are panels pushed onto it.
// Steps of the rewards, help and online score modules are called only once those modules are linked
// into the game; until then their commands are unknown here and only give the warning.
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
#include "tavro_files.h"
#include "tavro_levels.h"
#include "tavro_menus.h"

// Steps of the modules that come later. Absent (null) until linked; the game screen skips them.
__attribute__((weak)) void tavro_update_meter();
__attribute__((weak)) void tavro_give_letter();
__attribute__((weak)) void tavro_request_logo_elimination();
__attribute__((weak)) void tavro_begin_golden_tiles();
__attribute__((weak)) void tavro_show_hint();
__attribute__((weak)) void tavro_on_begin_bonus_round();
__attribute__((weak)) void tavro_on_level_up_changeout();
__attribute__((weak)) void tavro_place_super_tile(int column);
__attribute__((weak)) void tavro_game_over_changeout();
__attribute__((weak)) void tavro_first_move_help();
__attribute__((weak)) void znet_panel_frame();
__attribute__((weak)) void znet_panel_draw(draw_target *target);
__attribute__((weak)) void znet_icon_clicked();
__attribute__((weak)) void znet_disconnect();
__attribute__((weak)) void znet_max_clicked();

kfx_node *level_background, *side_panel, *logo, *meter_bar, *znet_icon;
bool help_up;
vec music_started;

namespace {

constexpr int KEY_ESCAPE = 27;
constexpr int KEY_P = 112;
constexpr int KEY_Q = 113;

kfx_frame_context *real_clock() { return &kfx_game.real_clock; }


bool is_key_down(const SDL_Event *event) { return event && event->type == SDL_KEYDOWN; }

// Puts instances of the two movies into the first two child slots of the named placeholder, so the
// panel's roll animation shows the audio button's current face.
void fill_hack(kfx_node *panel, const char *hack, const char *first, const char *second) {
    kfx_node *node = movie_find_in(panel, hack);
    vec *children = node ? kfx_node_children(node) : nullptr;
    if (!children) return;
    const char *names[2] = {first, second};
    for (uint32_t i = 0; i < 2 && i < children->count; i++) {
        auto *old = static_cast<kfx_node *>(vec_get(children, i));
        if (old && (old->flags & NF_INSTANCE)) kfx_node_release(old);
        vec_set(children, i, tavro_instance(names[i]));
    }
}

void open_main_menu_from_game() {
    tavro_play_music("Music-Menu");
    tavro_switch_panel("Panel_Main", "Panel_Menu_Out");
    tavro_open_main_menu();
}

// One row of the command table: the text (or its start), the step, and for a step of a module
// that may not be linked yet the test of its presence; without it the command is unknown.
using command_fn = void (*)(const char *text);
using linked_fn = bool (*)();
struct command_entry {
    const char *text;
    bool prefix;
    command_fn run;
    linked_fn linked;
};

#define STEP(fn) [](const char *) { fn(); }
#define LINKED(fn) [] { return fn != nullptr; }
#define OPTIONAL(fn) STEP(fn), LINKED(fn)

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
    znet_disconnect();
    tavro_save_prefs();
}

// The table in dispatch order.
const command_entry COMMANDS[] = {
    {"t-swap-", true, [](const char *text) { tavro_on_swap(text); }, nullptr},
    {"set-level-background", false, STEP(tavro_set_level_background), nullptr},
    {"show-debris", false, [](const char *) { tavro_show_debris(rand_below(TAVRO_BOARD_SIZE)); }, nullptr},
    {"give-letter", false, OPTIONAL(tavro_give_letter)},
    {"t-done", false, STEP(tavro_on_twist_done), nullptr},
    {"closers-done", false, STEP(tavro_on_closers_done), nullptr},
    {"sprinkle-done", false, [](const char *) { if (tavro_save.level == 0) tavro_first_move_help(); },
     LINKED(tavro_first_move_help)},
    {"request-eliminate-logo", false, OPTIONAL(tavro_request_logo_elimination)},
    {"begin-golden-tiles", false, OPTIONAL(tavro_begin_golden_tiles)},
    {"pause-button-clicked", false, STEP(tavro_open_pause), nullptr},
    {"newgame-button-clicked", false, STEP(tavro_ask_new_game), nullptr},
    {"hint-button-clicked", false, OPTIONAL(tavro_show_hint)},
    {"next-chain", false, STEP(tavro_next_reaction), nullptr},
    {"help-button-clicked", false, [](const char *) { tavro_open_help(0, 0); }, nullptr},
    {"main-menu-button-clicked", false, [](const char *) { open_main_menu_from_game(); }, nullptr},
    {"newgame-confirmed", false, [](const char *) { tavro_start_game(0); }, nullptr},
    {"begin-bonus-round", false, OPTIONAL(tavro_on_begin_bonus_round)},
    {"begin-level-up-changeout", false, OPTIONAL(tavro_on_level_up_changeout)},
    {"begin-level-up", false, STEP(tavro_level_up), nullptr},
    {"super-tile-build-done", false, OPTIONAL(tavro_build_step)},
    {"done-toss-", true, done_toss, LINKED(tavro_place_super_tile)},
    {"begin-game-over-changeout", false, OPTIONAL(tavro_game_over_changeout)},
    {"audio-off", false, audio_off, nullptr},
    {"audio-on", false, audio_on, nullptr},
    {"znet_icon_clicked", false, OPTIONAL(znet_icon_clicked)},
    {"znet_disconnect", false, znet_disconnect_step, LINKED(znet_disconnect)},
    {"znet_max", false, OPTIONAL(znet_max_clicked)},
};

#undef STEP
#undef LINKED
#undef OPTIONAL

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

bool tavro_modal_up() {
    // The game screen's own layer is the bottom one; anything above it covers the game.
    return layer_stack.count > 1 || layer_has_panel();
}

// ---------------------------------------------------------------------------------------------
// Start-up flow

void tavro_intro_event(const SDL_Event *event) {
    if (!event) return;
    if (event->type == SDL_KEYDOWN || event->type == SDL_MOUSEBUTTONUP || is_close_request(event)) tavro_intro_done();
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
    kfx_screen *panel = screen_new_with(tavro_intro_event, nullptr, nullptr, tavro_intro_report,
                                        tavro_instance("Intro-Main"));
    kfx_layer *layer = layer_new(screen);
    vec_push(&layer->panels, panel);
    layer_replace(layer);
    tavro_play_music("Music-Intro");
}

void tavro_intro_done() {
    layer_pop();
    tavro_open_game_screen();
}

void tavro_open_game_screen() {
    tavro_reset_save_record();
    layer_replace(layer_new(screen_new(tavro_screen_event, tavro_screen_update, tavro_screen_draw, tavro_screen_report)));
    tavro_reset_game_screen();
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

void tavro_reset_game_screen() {
    tavro_clear_effects();
    tavro_free_slot(&score_text);
    tavro.shown_score = 0;
    tavro_save.score = 0;
    tavro_free_slot(&meter_bar);
    meter_bar = tavro_instance("%Bonus-Meter");
    meter_bar->size.x = 0;
    node_start(meter_bar, real_clock());
    tavro_save.meter = 0;
    tavro.meter_pending = 0;
    tavro.bonus_rounds_completed = 0;
    tavro.chain = 0;
    tavro.current_tile_set = 0;
    tavro.bonus_round_active = tavro.bonus_pending = tavro.level_up_pending = false;
    tavro.hints_available = true;
    tavro_set_pose("Tavro-At-Ease");
    tavro_set_level_background();
    node_start(board_background, real_clock());
    tavro_show_score();
    tavro_set_mute_button();
}

void tavro_start_game(int resume) {
    if (tavro_help_at_start()) {
        tavro_open_help(1, resume);
        return;
    }
    tavro_new_game(resume);
}

// ---------------------------------------------------------------------------------------------
// Dialog layers

kfx_screen *tavro_dialog_screen(kfx_node *instance, tavro_event_fn event, tavro_update_fn update, tavro_report_fn report) {
    return screen_new_with(event, update, nullptr, report, instance);
}

void tavro_push_dialog(kfx_node *instance, tavro_event_fn event, tavro_update_fn update, tavro_report_fn report) {
    panel_push(tavro_dialog_screen(instance, event, update, report));
}

void tavro_push_transient(kfx_node *movie) {
    panel_push(tavro_dialog_screen(movie, nullptr, nullptr, nullptr));
    panel_pop_when_done();
}

// ---------------------------------------------------------------------------------------------
// Side panel, music, audio button

void tavro_switch_panel(const char *in, const char *out) {
    tavro_free_slot(&side_panel);
    bool audio = snd_enabled() != 0;
    kfx_node *in_node = tavro_instance(in);
    kfx_node *out_node = tavro_instance(out);
    if (std::strcmp(in, "Panel_Menu") == 0)
        fill_hack(in_node, "%Mute-Rollin-Hack", audio ? "audioButton" : "muteButton", audio ? "muteButton" : "audioButton");
    if (std::strcmp(out, "Panel_Menu_Out") == 0)
        fill_hack(out_node, "%Mute-Rollout-Hack", audio ? "audioRollout" : "muteRollout",
                  audio ? "muteRollout" : "audioRollout");
    side_panel = kfx_new_sequence(0, 0, 0, out_node, in_node, nullptr);
    node_start(side_panel, real_clock());
    if (tavro.hints_available) return;
    if (std::strcmp(out, "Panel_Menu_Out") == 0)
        tavro_play_effect(tavro_instance("Cover-Hints-During-Roll-Out"));
    else if (std::strcmp(in, "Panel_Menu") == 0)
        tavro_play_effect(tavro_instance("Cover-Hints-During-Roll-In"));
}

void tavro_set_panel(const char *name) {
    tavro_free_slot(&side_panel);
    side_panel = tavro_instance(name);
    node_start(side_panel, real_clock());
}

void tavro_play_music(const char *name) {
    kfx_node *music = tavro_instance(name);
    node_start(music, real_clock());
    if (node_is_finished(music))
        kfx_node_release(music);
    else
        vec_push(&music_started, music);
}

void tavro_play_game_music() { tavro_play_music(tavro.bonus_round_active ? "Music-Bonus-Round" : "Music-In-Game-Resume"); }

void tavro_set_mute_button() {
    if (kfx_node *button = tavro_shown_node(side_panel, "%Mute-Button")) button->toggle_set = snd_enabled() ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// The four handlers

void tavro_screen_event(const SDL_Event *event) {
    if (!event) return;
    if (tavro.game_paused) {
        if (is_key_down(event) && kfx_key_code(event) == KEY_P) tavro.game_paused = false;
        return;
    }
    if (is_quit_event(event)) {
        kfx_methods->quit();
        return;
    }
    switch (event->type) {
    case SDL_KEYDOWN: {
        int key = kfx_key_code(event);
        if (tavro_input_unlocked() && (key == KEY_ESCAPE || key == KEY_Q)) open_main_menu_from_game();
        break;
    }
    case SDL_MOUSEMOTION:
        tavro_pointer_moved(kfx_game.real_clock.view_x, kfx_game.real_clock.view_y);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (tavro_input_unlocked()) tavro_pointer_pressed(kfx_game.real_clock.view_x, kfx_game.real_clock.view_y);
        break;
    case SDL_MOUSEBUTTONUP:
        if (tavro_input_unlocked()) tavro_pointer_released(kfx_game.real_clock.view_x, kfx_game.real_clock.view_y);
        break;
    default:
        break;
    }
}

void tavro_screen_update(kfx_frame_context *clock) {
    tavro.modal_up = tavro_modal_up();
    for (kfx_node *node : {board_background, level_background, score_text, side_panel, selection_arrow, line_preview,
                           hover_mask, logo})
        node_update(node, clock);
    if (logo && node_is_finished(logo)) {
        tavro_free_slot(&logo);
        input_lock--;
    }
    if (!tavro.modal_up && tavro_save.game_in_progress) tavro_count_play_time();
    node_update(mascot_pose, clock);
    tavro_board_update(clock);
    tavro_update_score_display();
    if (tavro_update_meter) tavro_update_meter();
    if (znet_panel_frame) znet_panel_frame();
    tavro_sheen_timer();
    for (uint32_t i = 0; i < music_started.count; i++) vec_push(&game_effects, vec_get(&music_started, i));
    music_started.count = 0;
    fork_list_update(clock);
    tavro_update_effects();
    tavro_prune_effects();
}

void tavro_screen_draw(draw_target *target) {
    if (!target || !target->video_surface) return;
    for (kfx_node *node : {board_background, level_background, score_text}) node_draw(node, target);
    if (!tavro_modal_up()) {
        node_draw(selection_arrow, target);
        node_draw(line_preview, target);
        if (tavro_input_unlocked() && !selection_arrow) node_draw(hover_mask, target);
        node_draw(meter_bar, target);
    }
    node_draw(side_panel, target);
    node_draw(logo, target);
    if (!help_up && reaction_queue.count == 0) node_draw(mascot_pose, target);
    tavro_board_draw(target);
    if (znet_panel_draw) znet_panel_draw(target);
    tavro_draw_effects(target);
    fork_list_draw(target);
}

bool tavro_dispatch_command(const char *text) {
    const command_entry *entry = command_for(text);
    if (!entry || (entry->linked && !entry->linked())) {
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

void tavro_screen_release() {
    for (kfx_node **slot : {&level_background, &side_panel, &logo, &meter_bar, &znet_icon}) tavro_free_slot(slot);
    kfx_release_all(&music_started);
}

// The stage: the screen objects beside the board, dialog layers and their command tables, the
// side panel with its audio button, and the music.
#include "tavro_stage.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <initializer_list>

#include "kfx/kfx.h"
#include "tavro.h"

kfx_node *tavro_level_background, *tavro_side_panel, *tavro_logo, *tavro_meter_bar, *tavro_znet_icon;
bool tavro_help_up;
vec tavro_music_started;

namespace {

// ---------------------------------------------------------------------------------------------
// Credits

constexpr const char *CREDITS_IMAGE = "img/main/credits.png";
constexpr int STRIP_X = 37, STRIP_Y = 86, STRIP_W = 210, STRIP_H = 29;

kfx_surface *credits_image() {
    kfx_surface *record = surface_find(CREDITS_IMAGE, 0.0f, 1.0f, 1.0f);
    if (!record) record = surface_add(CREDITS_IMAGE, 0.0f, 1.0f, 1.0f);
    surface_load(record, kfx_game.wad);
    return record;
}

// The three name strips change places on the image itself, so every showing reorders the last one.
void shuffle_name_strips(SDL_Surface *image) {
    SDL_Surface *copy = SDL_ConvertSurfaceFormat(image, surface_display_format(), 0);
    if (!copy) return;
    uint16_t from[3] = {STRIP_Y, STRIP_Y + STRIP_H, STRIP_Y + 2 * STRIP_H};
    rand_shuffle_u16(from, 3);
    SDL_SetSurfaceBlendMode(copy, SDL_BLENDMODE_NONE);
    for (int i = 0; i < 3; i++) {
        SDL_Rect src = {STRIP_X, from[i], STRIP_W, STRIP_H};
        SDL_Rect dst = {STRIP_X, STRIP_Y + STRIP_H * i, STRIP_W, STRIP_H};
        SDL_UpperBlit(copy, &src, image, &dst);
    }
    SDL_FreeSurface(copy);
}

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

// The pictures only the help, the game over and the online score panels show, listed by movies of
// their own; they are decoded again when such a panel is next opened (the game starts every movie
// by name through a load walk).
constexpr const char *PANEL_PICTURE_LISTS[] = {"Help-Pictures", "Game-Over-Pictures", "ZNet-Pictures"};

bool stage_was_idle = false;

}  // namespace

void tavro_free_panel_pictures_when_idle() {
    // Idle: no panel or layer over the game screen and no closing animation still playing.
    bool idle = !tavro_modal_up() && fork_list.count == 0;
    bool became_idle = idle && !stage_was_idle;
    stage_was_idle = idle;
    if (!became_idle) return;
    uint32_t freed = 0;
    for (const char *name : PANEL_PICTURE_LISTS)
        if (kfx_node *list = kfx_methods->find_movie(name)) freed += asset_unload_walk(list);
    if (freed) mem_trim();
}

bool tavro_modal_up() {
    // The game screen's own layer is the bottom one; anything above it covers the game.
    return layer_stack.count > 1 || layer_has_panel();
}

// ---------------------------------------------------------------------------------------------
// Dialog layers

namespace {
// A panel takes every event while it is up; one with no handler of its own (a help panel, an
// online notice, an animation in front of the game) still lets the window close the game, which
// saves it, instead of swallowing the close.
void quit_on_close(const SDL_Event *event) {
    if (kfx_is_quit_event(event)) kfx_methods->quit();
}
}  // namespace

kfx_screen *tavro_dialog_screen(kfx_node *instance, tavro_event_fn event, tavro_update_fn update, tavro_report_fn report) {
    return screen_new_with(event ? event : quit_on_close, update, nullptr, report, instance);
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
    tavro_free_slot(&tavro_side_panel);
    bool audio = snd_enabled() != 0;
    kfx_node *in_node = tavro_instance(in);
    kfx_node *out_node = tavro_instance(out);
    if (std::strcmp(in, "Panel_Menu") == 0)
        fill_hack(in_node, "%Mute-Rollin-Hack", audio ? "audioButton" : "muteButton", audio ? "muteButton" : "audioButton");
    if (std::strcmp(out, "Panel_Menu_Out") == 0)
        fill_hack(out_node, "%Mute-Rollout-Hack", audio ? "audioRollout" : "muteRollout",
                  audio ? "muteRollout" : "audioRollout");
    tavro_side_panel = kfx_new_sequence(0, 0, 0, out_node, in_node, nullptr);
    node_start(tavro_side_panel, tavro_real_clock());
    if (tavro.hints_available) return;
    if (std::strcmp(out, "Panel_Menu_Out") == 0)
        tavro_play_effect(tavro_instance("Cover-Hints-During-Roll-Out"));
    else if (std::strcmp(in, "Panel_Menu") == 0)
        tavro_play_effect(tavro_instance("Cover-Hints-During-Roll-In"));
}

void tavro_set_panel(const char *name) {
    tavro_free_slot(&tavro_side_panel);
    tavro_side_panel = tavro_instance(name);
    node_start(tavro_side_panel, tavro_real_clock());
}

void tavro_play_music(const char *name) {
    kfx_node *music = tavro_instance(name);
    node_start(music, tavro_real_clock());
    if (node_is_finished(music))
        kfx_node_release(music);
    else
        vec_push(&tavro_music_started, music);
}

void tavro_play_game_music() { tavro_play_music(tavro.bonus_round_active ? "Music-Bonus-Round" : "Music-In-Game-Resume"); }

void tavro_set_mute_button() {
    if (kfx_node *button = tavro_shown_node(tavro_side_panel, "%Mute-Button")) button->toggle_set = snd_enabled() ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// Dialog command tables

int tavro_run_dialog_commands(vec *reports, const tavro_dialog_command *table, size_t rows, bool warn) {
    int handled = 0;
    for (uint32_t i = 0; i < reports->count; i++) {
        // A step may start movies that report at once: the list may grow and move, so each record
        // is read afresh; its text stays put until the list is cleared.
        const char *text = static_cast<report_record *>(vec_rec(reports, i, sizeof(report_record)))->text;
        if (!text) continue;
        const tavro_dialog_command *row = nullptr;
        for (size_t k = 0; k < rows && !row; k++)
            if (std::strcmp(text, table[k].text) == 0) row = &table[k];
        if (!row) {
            if (warn) KFX_WARN("Received unrecognized command \"%s\"", text);
            continue;
        }
        row->run();
        handled++;
        if (row->closes) break;
    }
    return handled;
}

void tavro_stage_release() {
    stage_was_idle = false;
    for (kfx_node **slot : {&tavro_level_background, &tavro_side_panel, &tavro_logo, &tavro_meter_bar, &tavro_znet_icon}) tavro_free_slot(slot);
    kfx_release_all(&tavro_music_started);
}

// The credits from the hot spot over the title: the name strips in a new random order each time.
void tavro_show_credits() {
    kfx_surface *record = credits_image();
    if (record->surface) shuffle_name_strips(record->surface);
    tavro_play_blocking(tavro_instance("Credits"));
}

// ---------------------------------------------------------------------------------------------
// The mascot's pose and the selected cell

namespace {

void start_now(kfx_node *node) {
    node_start(node, tavro_real_clock());
    node_update(node, tavro_real_clock());
}

void replace_slot(kfx_node **slot, kfx_node *node) {
    tavro_free_slot(slot);
    *slot = node;
}

}  // namespace

kfx_node *tavro_arrow_at_selection(const char *name) {
    kfx_node *arrow = tavro_wrapped_at(name, tavro_cell_centre(tavro.selected_x, tavro.selected_y));
    start_now(arrow);
    return arrow;
}

void tavro_set_pose(const char *name) {
    replace_slot(&tavro_mascot_pose, nullptr);
    if (!name) return;
    tavro_mascot_pose = tavro_instance(name);
    start_now(tavro_mascot_pose);
}

void tavro_select(float px, float py) {
    int x, y;
    if (!tavro_cell_at(px, py, &x, &y)) return;
    tavro.selected_x = x;
    tavro.selected_y = y;
    tavro.last_arrow_letter = 0;
    replace_slot(&tavro_selection_arrow, tavro_arrow_at_selection("Arr"));
    tavro_set_pose("Tavro-Squat");
}

void tavro_clear_selection() {
    tavro.selected_x = tavro.selected_y = -1;
    replace_slot(&tavro_selection_arrow, nullptr);
    replace_slot(&tavro_line_preview, nullptr);
}

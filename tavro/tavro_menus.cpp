// The game's menus and dialogs: main menu, options with the two volume sliders, pause screen,
// new-game question, help, high-score table with its name entry and resume question. Each
// is a panel on the game screen with its movie and its own small handlers and table of commands.
#include "tavro_menus.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kfx_clone.h"
#include "kfx/kfx.h"
#include "kfx_error.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_layers.h"
#include "kfx_movie.h"
#include "kfx_rand.h"
#include "kfx_reports.h"
#include "kfx_snd.h"
#include "kfx_surface.h"
#include "kfx_text.h"
#include "kfx_video.h"
#include "tavro.h"
#include "tavro_files.h"
#include "tavro_hints.h"
#include "tavro_language.h"
#include "tavro_levels.h"
#include "tavro_pad.h"
#include "tavro_stage.h"

bool tavro_music_grab, tavro_effects_grab;
kfx_node *tavro_editing_label;
kfx_node *tavro_names_and_scores;

namespace {

constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_ENTER = 13;
constexpr int KEY_SPACE = 32;
constexpr int KEY_DELETE = 127;
// Typed names stop here; the table's rows keep up to 31 characters.
constexpr int32_t NAME_TYPED_MAX = 16;
constexpr size_t NAME_STORED_MAX = 31;

bool game_in_progress() { return tavro_save.game_in_progress != 0; }

void set_toggle(kfx_node *dialog, const char *name, bool on) {
    if (kfx_node *toggle = tavro_shown_node(dialog, name)) toggle->toggle_set = on ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Main menu

const char *main_menu_closing() { return game_in_progress() ? "MainBack-Up" : "MainMenu-Up"; }

void main_menu_event(const SDL_Event *event) {
    if (kfx_is_quit_event(event)) kfx_methods->quit();
}

void main_menu_new_game() {
    kfx_node *closing = tavro_instance(main_menu_closing());
    panel_pop();
    tavro_push_transient(kfx_new_sequence(0, 0, 0, closing, kfx_new_report("newgame-confirmed"), nullptr));
    tavro_switch_panel("Panel_Menu", "Panel_Main_Out");
    tavro_clear_board();
}

// The daily challenge: the menu goes as for a new game, and the game screen opens the daily's panel.
void main_menu_daily() {
    kfx_node *closing = tavro_instance(main_menu_closing());
    panel_pop();
    tavro_push_transient(kfx_new_sequence(0, 0, 0, closing, kfx_new_report("daily-start"), nullptr));
    tavro_switch_panel("Panel_Blank", "Panel_Main_Out");
}

void main_menu_back_to_game() {
    kfx_node *closing = tavro_instance(main_menu_closing());
    panel_pop();
    tavro_push_transient(closing);
    tavro_switch_panel("Panel_Menu", "Panel_Main_Out");
    tavro_resume_clock();
    tavro_play_game_music();
}

const tavro_dialog_command MAIN_MENU_COMMANDS[] = {
    {"quit/mainmenu", [] { kfx_methods->quit(); }, false},
    {"options/mainmenu", tavro_open_options, false},
    {"url-button-clicked", [] { kfx_methods->open_web_page("tavro-home"); }, false},
    {"updates-button-clicked", [] { kfx_methods->open_web_page("tavro-checkup"); }, false},
    {"highscores/mainmenu",
     [] {
         tavro_switch_panel("Panel_Blank", "Panel_Main_Out");
         tavro_show_high_scores(-1);
     },
     false},
    {"newgame/mainmenu", main_menu_new_game, true},
    {"daily/mainmenu", main_menu_daily, true},
    {"backtogame/mainmenu", main_menu_back_to_game, true},
};

int main_menu_report(vec *reports) { return tavro_run_dialog_commands(reports, MAIN_MENU_COMMANDS); }

// The main menu's panel around any movie (the resume question's "no" shows the menu under its
// exit animation). The game screen below keeps the side panel running.
kfx_screen *main_menu_screen(kfx_node *movie) { return tavro_dialog_screen(movie, main_menu_event, nullptr, main_menu_report); }

// ---------------------------------------------------------------------------------------------
// Options

// A volume slider: the knob the dialog shows and the fill whose x is the track's left end and whose
// width field is its right end.
struct slider {
    const char *knob_name, *params_name;
    kfx_node *knob;
    const kfx_node *params;
};
slider music_slider = {"%Music-Slider", "%Music-Slider-Params", nullptr, nullptr};
slider effects_slider = {"%Effects-Slider", "%Effects-Slider-Params", nullptr, nullptr};
// The music volume the mixer was last given while dragging.
float mixer_music_volume;

void find_slider(slider &s, kfx_node *dialog) {
    s.knob = tavro_shown_node(dialog, s.knob_name);
    s.params = movie_find_in(dialog, s.params_name);
    if (!s.params) s.params = kfx_methods->find_movie(s.params_name);
}

void place_knob(const slider &s, float volume) {
    if (!s.knob || !s.params) return;
    float min = s.params->motion.start_pos.x, max = s.params->size.x;
    s.knob->motion.start_pos.x = s.knob->motion.pos.x = min + (max - min) * volume;
    s.knob->motion.pos.y = s.knob->motion.start_pos.y;
}

// Moves the knob under the pointer, on its track, and gives the volume it now stands for.
float drag_knob(const slider &s, float pointer_x, float volume) {
    if (!s.knob || !s.params) return volume;
    float min = s.params->motion.start_pos.x, max = s.params->size.x;
    float x = max > min ? std::clamp(pointer_x, min, max) : min;
    s.knob->motion.start_pos = s.knob->motion.pos = {x, s.params->motion.start_pos.y};
    return max > min ? std::clamp((x - min) / (max - min), 0.0f, 1.0f) : 0.0f;
}

void options_accept() {
    tavro_music_grab = tavro_effects_grab = false;
    tavro_save_prefs();
    panel_pop();
    music_slider.knob = effects_slider.knob = nullptr;
    tavro_push_transient(tavro_instance("Options-Dialog-Up"));
    tavro_switch_panel("Panel_Main", "Panel_Blank_Out");
}

// Grabbing a knob while the sound is off turns it on, silent, so the drag sets the level it starts at.
void audio_on_for_drag() {
    kfx_game.music_volume = kfx_game.effects_volume = 0;
    snd_set_enabled(1);
    mus_set_volume(0);
    mixer_music_volume = 0;
    tavro_set_mute_button();
    tavro_play_music("Music-Menu");
}

void options_event(const SDL_Event *event) {
    if (kfx_is_quit_event(event)) {
        tavro_save_prefs();
        kfx_methods->quit();
        return;
    }
    if (kfx_is_close_request(event)) {
        options_accept();
        return;
    }
    if (kfx_game.real_clock.button == 0) tavro_music_grab = tavro_effects_grab = false;
    if (!event || event->type != SDL_MOUSEMOTION) return;
    if (!snd_enabled()) {
        if (!tavro_music_grab && !tavro_effects_grab) return;
        audio_on_for_drag();
    }
    float x = kfx_game.real_clock.view_x;
    if (tavro_music_grab) {
        kfx_game.music_volume = drag_knob(music_slider, x, kfx_game.music_volume);
        // The mixer follows in steps it can tell apart, measured from what it plays now, so a slow
        // drag still reaches it.
        if (std::fabs(kfx_game.music_volume - mixer_music_volume) >= 1.0f / 128.0f) {
            mus_set_volume(kfx_game.music_volume);
            mixer_music_volume = kfx_game.music_volume;
        }
    } else if (tavro_effects_grab) {
        kfx_game.effects_volume = drag_knob(effects_slider, x, kfx_game.effects_volume);
    }
}

// The size asked for, not the surface's: full screen may show the desktop's size, and the way back
// must give the window the game was set to.
void toggle_fullscreen() { video_change_mode(kfx_game.screen_w, kfx_game.screen_h, 0, !kfx_game.full_screen); }

const tavro_dialog_command OPTIONS_COMMANDS[] = {
    {"accept/options", options_accept, true},
    {"toggle-fullscreen", toggle_fullscreen, false},
    {"toggle-help", [] { tavro.ctx_help_on ? tavro_disable_context_help() : tavro_enable_context_help(); }, false},
    {"toggle-reduced-motion", [] { kfx_game.reduced_motion = !kfx_game.reduced_motion; }, false},
    {"language/options", tavro_language_step, false},
    {"music-slider-grab", [] { tavro_music_grab = true, tavro_effects_grab = false; }, false},
    {"music-slider-release", [] { tavro_music_grab = false; }, false},
    {"effects-slider-grab", [] { tavro_effects_grab = true, tavro_music_grab = false; }, false},
    {"effects-slider-release",
     [] {
         tavro_play_effect(tavro_instance("Audio-Button"));
         tavro_effects_grab = false;
     },
     false},
};

int options_report(vec *reports) { return tavro_run_dialog_commands(reports, OPTIONS_COMMANDS); }

// ---------------------------------------------------------------------------------------------
// Pause

void resume_from_pause() {
    tavro_switch_panel("Panel_Menu", "Panel_Blank_Out");
    panel_pop();
    tavro.game_paused = false;
    tavro_push_transient(tavro_instance("Pause-Screen-Up"));
    kfx_methods->set_paused(0);
    tavro_resume_clock();
    tavro_play_game_music();
}

// One click, one key or one pad button goes back to the game, so a game played by keys or by pad
// needs no mouse to go on. A key's repeat does not (a P held since it paused would resume at once),
// nor does a modifier alone (one held to switch windows), nor a pad's direction (a stick resting
// off centre).
bool is_modifier(SDL_Keycode sym) {
    return (sym >= SDLK_LCTRL && sym <= SDLK_RGUI) || sym == SDLK_CAPSLOCK || sym == SDLK_NUMLOCKCLEAR ||
           sym == SDLK_SCROLLLOCK || sym == SDLK_MODE;
}

bool resumes_from_pause(const SDL_Event *event) {
    if (event->type == SDL_MOUSEBUTTONUP || tavro_pad_button(event)) return true;
    return event->type == SDL_KEYDOWN && !event->key.repeat && !is_modifier(event->key.keysym.sym);
}

// Closing the window still ends the program (the game in progress is saved on the way out), as it
// does from the board and the main menu.
void pause_event(const SDL_Event *event) {
    if (kfx_is_quit_event(event)) {
        kfx_methods->quit();
        return;
    }
    if (event && resumes_from_pause(event)) resume_from_pause();
}

// The cover's line follows the device the player picks up (a key or a button that goes on ends the
// pause; moving the mouse, a lone modifier or the d-pad does not).
void pause_update(kfx_frame_context *) { tavro_pad_show_prompt(TAVRO_PROMPT_PAUSE); }

const tavro_dialog_command PAUSE_COMMANDS[] = {
    {"set-passive-mode/pause", [] { kfx_methods->set_paused(1); }, false},
};

// The pause screen ignores every other text, without a word.
int pause_report(vec *reports) { return tavro_run_dialog_commands(reports, PAUSE_COMMANDS, false); }

// ---------------------------------------------------------------------------------------------
// New-game question

void close_new_game_question(bool confirmed) {
    if (!confirmed) tavro_resume_clock();
    kfx_node *closing = tavro_instance("NewGameDialogUP");
    if (confirmed)
        kfx_node_add_child(closing, tavro_instance("Hide-All-Tiles"));
    else
        tavro_play_music("Music-In-Game-Resume");
    panel_pop();
    tavro_push_transient(kfx_new_sequence(0, 0, 0, closing, kfx_new_report(confirmed ? "newgame-confirmed" : "ignore"), nullptr));
    tavro_switch_panel("Panel_Menu", "Panel_Blank_Out");
}

void new_game_event(const SDL_Event *event) {
    if (kfx_is_quit_event(event))
        kfx_methods->quit();
    else if (kfx_is_close_request(event))
        close_new_game_question(false);
}

const tavro_dialog_command NEW_GAME_COMMANDS[] = {
    {"newgame/newgame", [] { close_new_game_question(true); }, true},
    {"newgame/cancel", [] { close_new_game_question(false); }, true},
};

int new_game_report(vec *reports) { return tavro_run_dialog_commands(reports, NEW_GAME_COMMANDS); }

// ---------------------------------------------------------------------------------------------
// Help

int help_start_after, help_resume;

void close_help() {
    tavro_switch_panel("Panel_Menu", "Panel_Blank_Out");
    panel_pop();
    tavro_help_up = false;
    tavro_resume_clock();
    int start_after = help_start_after, resume = help_resume;
    help_start_after = help_resume = 0;
    if (start_after) tavro_new_game(resume);
}

void help_event(const SDL_Event *event) {
    if (kfx_is_quit_event(event)) {
        // The game the player chose to leave for a new one is not saved.
        if (help_start_after && !help_resume) tavro_save.game_in_progress = 0;
        kfx_methods->quit();
    } else if (kfx_is_close_request(event)) {
        close_help();
    }
}

const tavro_dialog_command HELP_COMMANDS[] = {
    {"helpcontinue/help", close_help, true},
    {"toggle-HelpAtStart",
     [] {
         tavro_set_help_at_start(!tavro_help_at_start());
         tavro_save_prefs();
     },
     false},
};

int help_report(vec *reports) { return tavro_run_dialog_commands(reports, HELP_COMMANDS); }

// ---------------------------------------------------------------------------------------------
// High-score table

kfx_node *fill_names_and_scores(int rank) {
    kfx_node *table = tavro_instance("%HS-Names-And-Scores");
    for (uint32_t i = 0; i < TAVRO_SCORE_ROWS && i < tavro_high_scores.count; i++) {
        const tavro_score_row *row = tavro_score_at(i);
        char label[32];
        std::snprintf(label, sizeof label, "%%HS-Name-%u", i);
        if (kfx_node *name = movie_find_in(table, label)) {
            text_set(name, row->name);
            if (static_cast<int>(i) == rank) {
                tavro_editing_label = name;
                name->text_flags |= TEXT_EDITABLE;
            }
        }
        std::snprintf(label, sizeof label, "%%HS-Score-%u", i);
        if (kfx_node *score = movie_find_in(table, label)) text_set_int(score, row->score, "%d");
    }
    return table;
}

// A name entry's row takes the name as typed so far, and the table goes into its file.
void keep_typed_name() {
    int rank = tavro.hs_rank;
    if (rank < 0) return;
    if (tavro_editing_label && static_cast<uint32_t>(rank) < tavro_high_scores.count) {
        char *name = tavro_score_at(static_cast<uint32_t>(rank))->name;
        std::memset(name, 0, sizeof tavro_score_row::name);
        if (tavro_editing_label->text) std::strncpy(name, tavro_editing_label->text, NAME_STORED_MAX);
    }
    tavro_save_scores();
}

void close_high_scores() {
    int rank = tavro.hs_rank;
    keep_typed_name();
    kfx_node *closing = tavro_instance(rank < 0 ? "HighScoresEndGame-Up" : "HighScoresDialog-Up");
    // The closing animation takes the table over; the dialog only borrowed it.
    tavro_cargo_replace(closing, "%HS-Names-And-Scores", tavro_names_and_scores);
    tavro_names_and_scores = nullptr;
    panel_pop();
    if (rank < 0) {
        tavro_push_transient(closing);
        tavro_switch_panel("Panel_Main", "Panel_Blank_Out");
    } else {
        // A name entry ends a game: the next one follows at once.
        tavro_clear_board();
        tavro_push_transient(kfx_new_sequence(0, 0, 0, closing, kfx_new_report("newgame-confirmed"), nullptr));
        tavro_switch_panel("Panel_Menu", "Panel_Blank_Out");
    }
    tavro_set_pose("Tavro-HS-To-At-Ease");
    tavro.hs_rank = -1;
    if (tavro_editing_label) tavro_editing_label->text_flags &= ~TEXT_EDITABLE;
    tavro_editing_label = nullptr;
}

void type_into_name(int key) {
    if (kfx_key_is_text(key) || key == KEY_SPACE) {
        if (tavro_editing_label->text_len < NAME_TYPED_MAX) text_append_char(tavro_editing_label, kfx_key_to_char(key));
    } else if (key == KEY_BACKSPACE || key == KEY_DELETE) {
        text_delete_back(tavro_editing_label, 1);
    } else if (key == KEY_ENTER) {
        close_high_scores();
    }
}

// Q is a letter of a name here, so only Esc closes the table; closing the window quits, keeping
// the name typed so far.
void high_scores_event(const SDL_Event *event) {
    if (kfx_is_quit_event(event)) {
        keep_typed_name();
        kfx_methods->quit();
        return;
    }
    if (kfx_is_escape_key(event)) {
        close_high_scores();
        return;
    }
    if (tavro.hs_rank < 0 || !tavro_editing_label) return;
    if (tavro_pad_pick(event, tavro_editing_label, NAME_TYPED_MAX)) return;
    if (event && event->type == SDL_KEYDOWN) type_into_name(kfx_key_code(event));
}

void high_scores_draw(draw_target *target) {
    if (tavro.hs_rank >= 0) tavro_pad_picker_draw(tavro_editing_label, target);
}

const tavro_dialog_command HIGH_SCORES_COMMANDS[] = {
    {"hscontinue", close_high_scores, true},
};

int high_scores_report(vec *reports) { return tavro_run_dialog_commands(reports, HIGH_SCORES_COMMANDS); }

// ---------------------------------------------------------------------------------------------
// Resume question

void resume_yes() {
    panel_pop();
    tavro_set_panel("Panel_Menu");
    if (tavro_load_game()) tavro_start_game(1);
    tavro_push_transient(tavro_instance("ResumeGameDialog-Up"));
}

void resume_no() {
    panel_pop();
    tavro_delete_game();
    tavro_reset_save_record();
    tavro.shown_score = tavro_save.score;
    tavro_show_score();
    tavro_set_panel("Panel_Main");
    panel_push_deferred(
        main_menu_screen(kfx_new_parallel(0, 0, 0, tavro_instance("ResumeGameDialog-Covered"), tavro_instance("MainMenu"), nullptr)));
}

void resume_event(const SDL_Event *event) {
    if (kfx_is_quit_event(event))
        kfx_methods->quit();   // the game waits in its file as it was saved
    else if (kfx_is_close_request(event))
        resume_no();
}

const tavro_dialog_command RESUME_COMMANDS[] = {
    {"yes-resume-game", resume_yes, true},
    {"no-resume-game", resume_no, true},
};

int resume_report(vec *reports) { return tavro_run_dialog_commands(reports, RESUME_COMMANDS); }

}  // namespace

void tavro_open_main_menu() {
    kfx_node *menu = tavro_instance(game_in_progress() ? "MainBack" : "MainMenu");
    panel_push(main_menu_screen(menu));
    if (game_in_progress()) tavro_stop_clock();
}

void tavro_open_options() {
    kfx_node *dialog = tavro_instance("Options-Dialog");
    find_slider(music_slider, dialog);
    find_slider(effects_slider, dialog);
    bool audio = snd_enabled() != 0;
    place_knob(music_slider, audio ? kfx_game.music_volume : 0.0f);
    place_knob(effects_slider, audio ? kfx_game.effects_volume : 0.0f);
    mixer_music_volume = kfx_game.music_volume;
    set_toggle(dialog, "%Fullscreen-Toggle", kfx_game.full_screen != 0);
    set_toggle(dialog, "%Help-Toggle", tavro.ctx_help_on);
    set_toggle(dialog, "%Motion-Toggle", kfx_game.reduced_motion != 0);
    tavro_language_show(dialog);
    tavro_switch_panel("Panel_Blank", "Panel_Main_Out");
    tavro_push_dialog(dialog, options_event, nullptr, options_report);
}

void tavro_open_pause() {
    tavro_stop_clock();
    tavro.game_paused = true;
    tavro_switch_panel("Panel_Blank", "Panel_Menu_Out");
    tavro_pad_show_prompt(TAVRO_PROMPT_PAUSE);
    tavro_push_dialog(tavro_instance("Pause-Screen"), pause_event, pause_update, pause_report);
    tavro_play_music("Music-On-Pause");
}

void tavro_ask_new_game() {
    tavro_switch_panel("Panel_Blank", "Panel_Menu_Out");
    tavro_push_dialog(tavro_instance("NewGameDialog"), new_game_event, nullptr, new_game_report);
    tavro_play_music("Music-Menu");
    tavro_stop_clock();
}

void tavro_open_help(int start_after, int resume) {
    help_start_after = start_after;
    help_resume = resume;
    kfx_node *help = tavro_instance("HelpMain");
    set_toggle(help, "%HelpAtStart-Toggle", tavro_help_at_start());
    tavro_switch_panel("Panel_Blank", "Panel_Menu_Out");
    tavro_push_dialog(help, help_event, nullptr, help_report);
    tavro_help_up = true;
    tavro_stop_clock();
}

void tavro_show_high_scores(int rank) {
    tavro_editing_label = nullptr;
    tavro.hs_rank = rank;
    kfx_node_release(tavro_names_and_scores);
    tavro_names_and_scores = fill_names_and_scores(rank);
    kfx_node *dialog = tavro_instance("HighScoresDialog");
    tavro_cargo_replace(dialog, "%HS-Names-And-Scores", kfx_wrap_box(0, tavro_names_and_scores));
    tavro_set_pose("Tavro-Go-HS");
    kfx_screen *screen = tavro_dialog_screen(dialog, high_scores_event, nullptr, high_scores_report);
    screen->draw = high_scores_draw;
    panel_push(screen);
}

void tavro_ask_resume() {
    tavro_set_panel("Panel_Blank");
    panel_push_deferred(tavro_dialog_screen(tavro_instance("ResumeGameDialog"), resume_event, nullptr, resume_report));
    tavro_push_transient(tavro_instance("ResumeGameDialog-Down"));
}


// The help first when the player wants it at every start.
void tavro_start_game(int resume) {
    if (tavro_help_at_start()) {
        tavro_open_help(1, resume);
        return;
    }
    tavro_new_game(resume);
}

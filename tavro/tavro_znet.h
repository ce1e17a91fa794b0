// The online score panels in the game: the ZNet icon, the compact ranking beside the board, the big
// ranking panel over the game, and the name, location and connection dialogs. The client they talk
// through is the engine's (znet_client.h); the engine's shutdown says goodbye and frees it.
#pragma once
#include <cstdint>

#include "kfx_vec.h"

union SDL_Event;
struct kfx_frame_context;
struct kfx_node;
struct draw_target;
struct znet_response;

// What the panels show: only the icon, the big panel over the game, or the compact panel.
enum : int { TAVRO_ZNET_ICON = 0, TAVRO_ZNET_MAX = 1, TAVRO_ZNET_COMPACT = 2 };

// One row of a ranking as the service sent it.
struct tavro_znet_entry {
    int32_t rank;
    char *name;       // owned
    char *location;   // owned, or none (the compact ranking has none)
    int32_t score;
    int32_t time;     // seconds of play at which the score was reached
    bool me;          // the player's own row
};

// The panels' state. Rows are started instances; entries are record vecs of tavro_znet_entry.
struct tavro_znet_state {
    int mode;
    uint32_t last_submit;    // real-clock ms of the last score report
    bool submit_due;         // a report goes out at the next frame step, whatever the time
    int32_t score_seen;      // the score the frame step saw last: a change is reported at once
    kfx_node *tiny;          // the compact panel, made once
    vec tiny_rows;           // at most 5
    vec max_rows;            // the current ranking's rows, then the all-time best's (33 + 33)
    vec ranking;
    vec best;
};
extern tavro_znet_state tavro_znet;

constexpr uint32_t TAVRO_ZNET_SUBMIT_MS = 5000;
constexpr int TAVRO_ZNET_TINY_ROWS = 5;
constexpr int TAVRO_ZNET_MAX_ROWS = 33;
constexpr float TAVRO_ZNET_ROW_PITCH = 14;
constexpr int TAVRO_ZNET_NAME_MAX = 10;
constexpr int TAVRO_ZNET_LOCATION_MAX = 16;
// How long the connection dialog waits for the login's answer before it shows the failure dialog.
constexpr uint32_t TAVRO_ZNET_CONNECT_MS = 15000;

// The game screen's commands "znet_icon_clicked", "znet_max" and "znet_disconnect".
void tavro_znet_icon_clicked();
void tavro_znet_open_max();
void tavro_znet_disconnect();
void tavro_znet_close_max();
void tavro_znet_enter_compact();
// The score changed: submit it at the next frame step.
void tavro_znet_force_submit();
// The game screen's frame step and drawing.
void tavro_znet_update(kfx_frame_context *clock);
void tavro_znet_draw(draw_target *target);

// One finished answer of the service: a ranking ("LR") rebuilds the entries and the rows of the
// current mode; a login ("H") makes the next frame report the score.
void tavro_znet_handle_answer(const znet_response *response);
// The rows of the current mode made again from the entries.
void tavro_znet_rebuild_rows();

// The dialogs: name and location entry (the fields "%zn_username" and "%zn_location"), and the
// connection dialog that logs in and then says whether it worked (the failure dialog says why in
// "%zn_reason"). Esc leaves any of them for the game; closing the window quits.
void tavro_znet_show_name_dialog();
void tavro_znet_show_location_dialog();
void tavro_znet_show_connection_dialog();
// The name the name dialog offers: the last one used, else the account's name, with only the
// characters the service takes (letters, digits, spaces) and at most 10 of them; else "Guest".
char *tavro_znet_offered_name();
// The location a player without one gets: a planet chosen by the letters of the name.
const char *tavro_znet_default_location(const char *name);
// The text-entry handler both entry dialogs use (key-down events only).
void tavro_znet_text_event(const SDL_Event *event);

// Another screen's use of the service (the daily challenge). The hook sees every answer but a
// login's first; one it takes (true) is not the panels'. tavro_znet_join logs in for it as the
// panels do (the stored name and location, else the name and location dialogs first) and then runs
// joined: true once logged in (at once when a session is held), or false with the failure dialog's
// words in why (none when the player left the dialogs with Esc). A session joined that way reports
// no running score, and tavro_znet_end_lent ends it.
void tavro_znet_set_answer_hook(bool (*hook)(const znet_response *response));
void tavro_znet_join(void (*joined)(bool ok, const char *why));
void tavro_znet_end_lent();

// Frees the panels, rows and entries and goes back to icon mode (end of a run, tests).
void tavro_znet_reset();

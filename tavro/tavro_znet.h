// The online score panels in the game: the ZNet icon, the compact ranking beside the board, the big
// ranking panel over the game, and the name, location and connection dialogs. The client they talk
// through is the engine's (znet.h).
#pragma once

struct kfx_frame_context;
struct draw_target;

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

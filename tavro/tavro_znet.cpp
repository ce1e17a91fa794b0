// The online score panels. Not built yet: each step below is the module's seam, called from the
// game screen, and does nothing until the module is written.
#include "tavro_znet.h"

#include "tavro.h"

void tavro_znet_icon_clicked() { TAVRO_NOT_YET(); }
void tavro_znet_open_max() { TAVRO_NOT_YET(); }
void tavro_znet_disconnect() { TAVRO_NOT_YET(); }
void tavro_znet_close_max() { TAVRO_NOT_YET(); }
void tavro_znet_enter_compact() { TAVRO_NOT_YET(); }
void tavro_znet_force_submit() { TAVRO_NOT_YET(); }
void tavro_znet_update(kfx_frame_context *) { TAVRO_NOT_YET(); }
void tavro_znet_draw(draw_target *) { TAVRO_NOT_YET(); }

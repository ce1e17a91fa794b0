// The display values shared by the surfaces, the draw lists and the video mode.
#include "kfx_frame.h"

kfx_display_state kfx_display;

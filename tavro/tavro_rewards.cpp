// The rewards: super tiles, the logo's letters, golden tiles, the bonus meter and round, and the
// changeout. Not built yet: each step below is the module's seam, called from the game's steps, and
// does only what keeps the game consistent until the module is written.
#include "tavro_rewards.h"

#include "tavro.h"

void tavro_explode_super_tile_good(int, int) { TAVRO_NOT_YET(); }

void tavro_earn_super_tile() {
    TAVRO_NOT_YET();
    // Until super tiles are thrown, a run of five still gets the mascot's cheer.
    tavro_queue_reaction(tavro_instance("Tavro-M5"));
}

void tavro_build_step() { TAVRO_NOT_YET(); }

void tavro_place_super_tile(int) {
    TAVRO_NOT_YET();
    // Nothing lands, but the lock its throw raised comes down.
    tavro_input_lock--;
}

void tavro_sink_super_tiles() { TAVRO_NOT_YET(); }
void tavro_give_letter() { TAVRO_NOT_YET(); }
void tavro_request_logo_elimination() { TAVRO_NOT_YET(); }
void tavro_begin_golden_tiles() { TAVRO_NOT_YET(); }
void tavro_show_logo() { TAVRO_NOT_YET(); }
void tavro_update_meter(kfx_frame_context *) { TAVRO_NOT_YET(); }
void tavro_begin_bonus() { TAVRO_NOT_YET(); }
void tavro_on_begin_bonus_round() { TAVRO_NOT_YET(); }
void tavro_end_bonus() { TAVRO_NOT_YET(); }
void tavro_on_level_up_changeout() { TAVRO_NOT_YET(); }
void tavro_finish_bonus() { TAVRO_NOT_YET(); }
void tavro_changeout(int, bool, int32_t, int32_t) { TAVRO_NOT_YET(); }

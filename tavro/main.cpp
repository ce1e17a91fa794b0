// Program entry of Tavro: builds the method table with the game's node in front, sets up the
// score client's HTTP library and hands over to the engine's run sequence.
#include "kfx/kfx.h"
#include "tavro_game_methods.h"

int main(int argc, char **argv) {
    kfx_game_methods_inherit(tavro_game_methods_install);
    znet_global_init();
    kfx_game.argc = argc;
    kfx_game.argv = argv;
    return kfx_methods->run();
}

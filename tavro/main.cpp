// Program entry of Tavro: builds the method table with the game's node in front, sets up the
// score client's HTTP library and hands over to the engine's run sequence.
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "tavro_game_methods.h"
#include "znet.h"

// The engine calls game_methods_install by name and holds an empty default of its own for
// programs without a game; naming the game's here makes the linker take the game's node.
[[gnu::used]] static void (*const game_install)() = game_methods_install;

int main(int argc, char **argv) {
    kfx_game_methods_inherit();
    znet_global_init();
    kfx_game.argc = argc;
    kfx_game.argv = argv;
    return kfx_methods->run();
}

// Program entry of Tavro.
#include "kfx_game.h"

int main(int, char **) {
    kfx_shutdown(0);
}

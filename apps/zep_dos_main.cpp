// ZEP-DOS: the game for BBSes that write DOOR.SYS, CHAIN.TXT or DORINFO*.DEF.
#include "game/entry.h"

int main(int argc, char** argv) {
    return game_main(dos_profile(), argc, argv);
}

// ZEP-BBS: the game as a DOOR32.SYS door.
#include "game/entry.h"

int main(int argc, char** argv) {
    return game_main(door32_profile(), argc, argv);
}

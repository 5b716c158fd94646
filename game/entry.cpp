#include "game/entry.h"

#include "door/input.h"
#include "door/output.h"
#include "door/program.h"

namespace {

// Placeholder game body until the game core lands: greets the caller and
// waits for one key.
void game_run() {
    door_write_line("|15Zepboard|07 session started. Press any key.");
    door_get_key();
}

}  // namespace

int game_main(const BuildProfile& profile, int argc, char** argv) {
    return door_program(profile, argc, argv, game_run);
}

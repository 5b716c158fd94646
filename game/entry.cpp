#include "game/entry.h"

#include "door/program.h"
#include "game/play.h"
#include "game/start_check.h"
#include "game/sysop_log.h"

int game_main(const BuildProfile& profile, int argc, char** argv) {
    return door_program(profile, argc, argv, game_session, log_caller_event, check_game_files);
}

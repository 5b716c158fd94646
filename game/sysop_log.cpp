#include "game/sysop_log.h"

#include "data/door_log.h"
#include "data/player_file.h"
#include "door/session.h"

void log_caller_event(std::string_view event) {
    Clock& clock = door_clock();
    // The player of this session, once the game has found or made it, is
    // the one named by the caller's real name; before that its alias is empty.
    DoorLogCaller who{session.node, session.real_name, session.alias, player.game_name.str()};
    // A start refused before the drop file named the caller is the program's.
    if (session.profile) who.program = session.profile->program_name;
    door_log_event("", clock.now(), who, event);
}

#include "game/entry.h"

#include "data/door_log.h"
#include "data/file_journal.h"
#include "door/program.h"
#include "door/session.h"
#include "game/play.h"
#include "game/start_check.h"
#include "game/sysop_log.h"

namespace {

// A journal set aside is the door's event, on its node, before the caller
// is known too.
void report_journal(const std::string& folder, const std::string& event) {
    Clock& clock = door_clock();
    const std::string name = session.real_name.empty() ? "-" : session.real_name;
    door_log_event(folder, clock.now(), DoorLogCaller{session.node, name, session.alias}, event);
}

}  // namespace

int game_main(const BuildProfile& profile, int argc, char** argv) {
    set_journal_report(report_journal);
    return door_program(profile, argc, argv, game_session, log_caller_event, check_game_files);
}

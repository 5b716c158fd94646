/*
 * Stamps caller events with the session's clock, or the system clock when it has none.
 */
#include "game/sysop_log.h"

#include "data/door_log.h"
#include "door/session.h"

void log_caller_event(std::string_view event) {
    Clock& clock = session.clock != nullptr ? *session.clock : system_clock();
    door_log_event("", clock.now(), DoorLogCaller{session.node, session.real_name, session.alias},
                   event);
}

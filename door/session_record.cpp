// The session record and what every unit of the door reads through it, kept
// apart from the start and end of a session (session.cpp): the units below
// the start (the time allowance, the caller's character set, output) use the
// record, and the start uses them.
#include "door/session.h"

DoorSession session;

Clock& clock_of(const DoorSession& s) {
    return s.clock ? *s.clock : system_clock();
}

Clock& door_clock() {
    return clock_of(session);
}

bool caller_on_line() {
    return !session.local_mode && session.port;
}

void present_console() {
    if (session.backend && session.console) session.backend->present(*session.console);
}

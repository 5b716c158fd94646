/*
 * Defines the one session record and small helpers that tolerate its unset pointers.
 */
#include "door/session_record.h"

DoorSession session;

Clock& clock_of(const DoorSession& s) {
    return s.clock ? *s.clock : system_clock();
}

Clock& door_clock() {
    return clock_of(session);
}

bool caller_on_line() {
    // False again once door_end_session has released the port.
    return !session.local_mode && session.port;
}

void present_console() {
    if (session.backend && session.console) session.backend->present(*session.console);
}

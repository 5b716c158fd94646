// The frame of the door program: start-up of the door layer, the command line,
// the session start and its error lines, and the orderly end.
#pragma once

#include <functional>

#include "door/session.h"

/// Runs the whole door program: ANSI and hook set-up, change of directory when
/// the profile asks, usage text for a wrong argument count, session start (and
/// its error line), then `game` for the running session, then the end of the
/// session. Returns the process exit code (0 for every orderly end, non-zero
/// after the fatal I/O-error report).
int door_program(const BuildProfile& profile, int argc, char** argv,
                 const std::function<void()>& game);

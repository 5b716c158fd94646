// The frame of the door program: start-up of the door layer, the command line,
// the session start and its error lines, and the orderly end.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "door/session.h"

/// Runs the whole door program: ANSI and hook set-up, change of directory when
/// the profile asks, usage text for a wrong argument count, session start (and
/// its error line), then `game` for the running session, then the end of the
/// session. Returns the process exit code (0 for every orderly end, non-zero
/// after the fatal I/O-error report).
///
/// `log`, when set, receives the session's events for the door log, in the
/// working folder the game runs in: "session start: <channel>, BBS <name>"
/// once the session runs, and "session end: <how>" (with the fatal report
/// where one ended it) after it ended, however it ended.
///
/// A refused start (the drop file missing, unreadable, of no known kind or
/// with a bad line; no caller's line) prints its usual line for the caller
/// and tells the sysop what is wrong: "<program>: start refused: <file>,
/// line <n>: <reason>" on standard error and "start refused: ..." to `log`.
///
/// `check`, when set, runs once the session has started, in the game
/// folder, before the session-start event: a non-empty answer (what is
/// wrong) refuses the start the same way, with the line "The game is closed
/// for maintenance. Please try again later." to the caller and the fatal
/// report's exit code.
int door_program(const BuildProfile& profile, int argc, char** argv,
                 const std::function<void()>& game,
                 const std::function<void(std::string_view event)>& log = {},
                 const std::function<std::string()>& check = {});

/// The session-start event of the running session: the channel its driver
/// serves (session.channel as comm/drivers.h names it: local,
/// telnet, plain socket, stdio, serial or FOSSIL), the BBS the drop file
/// names and the programs' version ("..., Zepboard 0.9.0 (commit 1f0fdf2)").
std::string session_start_event();

/// The session-end event for how the session ended (session.end_reason and
/// session.end_report).
std::string session_end_event();

// The caller's session: starting it from a drop file or local mode, and
// ending it; the build profiles. The record itself is session_record.h.
#pragma once

#include <cstdint>
#include <string>

#include "door/session_record.h"

/// The door log's words for each end ("hang-up", "time used up", ...).
const char* session_end_text(SessionEnd end);

/// Whether a session that ended so keeps what the player did (the player in
/// play is saved): every end of a running session but the fatal report and
/// the refusals (game full, already playing).
bool session_end_keeps_progress(SessionEnd end);

/// The DOOR32.SYS profile of ZEP-BBS and the DOS-style profile (DOOR.SYS,
/// CHAIN.TXT, DORINFO*.DEF). Drivers are attached by the executables.
BuildProfile door32_profile();
BuildProfile dos_profile();

/// The session's inactivity limit (inactivity_seconds), in milliseconds.
std::uint64_t door_inactivity_ms();

/// The session's answer to a send that waits while the caller's line takes
/// nothing (SendStallProc): a line that has taken nothing for the inactivity
/// limit, a time limit that has run out or a hang-up or termination signal
/// gives the caller up, and the next key wait ends the session as for a
/// silent caller (inactivity, or time used up), saved.
bool door_send_stalled(std::uint64_t stalled_ms);

/// Starts the session: "LOCAL" or a drop-file path. Returns 0 running,
/// 1 drop file not found, 2 error reading it, 3 unknown drop-file type,
/// 4 the communication driver could not be opened; for each refusal
/// session.start_problem says what is wrong.
std::uint8_t door_start_session(const std::string& argument);

/// Ends the session: releases the driver, returns the local console to the
/// full screen in light grey.
void door_end_session();

/// Records how the session ends, unless an earlier end was recorded already.
void session_ending(SessionEnd reason);

/// Records `reason` (session_ending), ends the session and ends the program
/// with exit code 0.
[[noreturn]] void door_end(SessionEnd reason);

/// The line printed for a non-zero start result ("" for 0).
const char* door_start_error_text(std::uint8_t result);

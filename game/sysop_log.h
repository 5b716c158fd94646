// The game's lines in the door log (data/door_log.h): events of the caller's
// session, told with the session's node and names.
#pragma once

#include <string_view>

/// Writes `event` to zepboard.log in the working folder (the game folder)
/// with the time, the node, the caller's real name and BBS handle and the
/// alias they play under (once their player is known). A log that
/// cannot be written is left alone: it never ends a session.
void log_caller_event(std::string_view event);

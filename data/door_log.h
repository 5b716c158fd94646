// The door log zepboard.log in the game folder: one line per event (a session
// starting or ending, a new player, a burnout, a reset from zep-config), so
// the sysop can read who played on which node, when, and why a door ended.
//
// Every node and zep-config append to the same file. Each line goes out in
// one write, under the file's exclusive lock, so lines never mix. When the
// log grows past its cap, its text moves to zepboard.old (replaced through a
// temporary file and a rename) and the log starts again empty; the file
// itself is never renamed, so every writer keeps locking the same file.
//
// Nothing a caller wrote (letters, users' message texts) ever goes into it:
// the callers' names are the only text from outside, and control bytes in
// them are blanked so that each event stays one line. The log is UTF-8: the
// code page 437 letters of names are translated, so no byte of it acts on a
// terminal (data/door_log.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "text/game_files.h"

inline constexpr const char* kDoorLogName = game_file::door_log;
inline constexpr const char* kDoorLogOldName = game_file::old_door_log;
/// The log moves to zepboard.old once it is larger than this.
inline constexpr std::int64_t kDoorLogCap = 1024 * 1024;

/// Who an event is about: the node (0 when the drop file gives none), the
/// caller's real name and BBS handle (the drop file's), and the alias they
/// play under in the game once their player is known. An empty real name is
/// an event of a program with no caller: `program` names it (zep-config, or
/// a door that refused to start before it knew its caller).
struct DoorLogCaller {
    int node = 0;
    std::string real_name;
    std::string alias;
    std::string game_alias = {};
    std::string program = "zep-config";
};

/// One line of the log, without its line end:
///   "2026-12-25 21:04:07 node 2 John Smith (Johnny) as Zappy: session end: quit"
/// The handle is left out where it is the real name, the game alias where
/// the player is not known yet. An event of a program reads
/// "... zep-config: reset".
std::string door_log_line(const LocalTime& when, const DoorLogCaller& who, std::string_view event);

/// Appends `line` and a line end to the log at `log_path`, moving the log to
/// `old_path` first when it has grown past `cap`. Returns 0 or the error
/// number; a log that cannot be written never ends a session, so callers
/// only report it where someone can read it.
int door_log_append(const std::string& log_path, const std::string& old_path, std::string_view line,
                    std::int64_t cap = kDoorLogCap);

/// The log line for `event` at `when`, appended to zepboard.log in `dir`
/// (empty: the working folder). Returns 0 or the error number.
int door_log_event(const std::string& dir, const LocalTime& when, const DoorLogCaller& who,
                   std::string_view event);

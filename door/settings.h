// The game folder's settings file zep-bbs.cfg (lines of "name = value"; '#'
// or ';' starts a comment; names in any case), read at each session's start.
// The caller's character set is read from it by door/caller_charset.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/game_files.h"

/// The settings file, in the game folder.
inline constexpr const char* kSettingsFile = game_file::settings;

/// The text of the settings file in the working folder (the game folder);
/// empty when there is none or it cannot be read.
std::string read_settings_file();

/// The values of setting `name` in settings text (blanks around each
/// dropped), one for each line naming it, in the order of the lines.
std::vector<std::string> setting_values(std::string_view text, std::string_view name);

/// The value of setting `name` in settings text (the last line naming it
/// counts), or nothing when no line names it.
std::optional<std::string> setting_value(std::string_view text, std::string_view name);

/// Seconds without a key before the door ends a session, when the settings
/// do not say (or say something unusable).
inline constexpr int kDefaultInactivitySeconds = 180;
/// The range a setting may choose from.
inline constexpr int kMinInactivitySeconds = 30;
inline constexpr int kMaxInactivitySeconds = 3600;

/// The "inactivity" setting: a whole number of seconds in the range above;
/// the default for a missing line, another word or a number out of range.
int inactivity_seconds_from_settings(std::string_view text);

/// Reads zep-bbs.cfg in the working folder (the game folder) into the
/// session: its inactivity limit (the default when the file is missing).
void door_read_settings();

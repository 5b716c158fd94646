// What every part of zep-config works with: the console layer, the folder of
// the game's data files and today's date.
#pragma once

#include <string>
#include <string_view>

#include "editor/console.h"
#include "platform/clock.h"

/// The game's data files, by the lower-case names the game uses too.
namespace editor_file {
inline constexpr const char* players = "scores.dat";
inline constexpr const char* cpu_types = "cputypes.dat";
inline constexpr const char* software = "software.dat";
inline constexpr const char* messages = "messages.dat";
inline constexpr const char* news = "zepnews.asc";
inline constexpr const char* old_news = "zepnews.old";
inline constexpr const char* bar = "bar.dat";
inline constexpr const char* mail = "mail.dat";
}  // namespace editor_file

struct EditorContext {
    EditorConsole& io;
    /// Folder of the data files; empty for the working directory.
    std::string dir;
    /// Read once at start-up; only the game reset uses it.
    LocalTime today;

    /// The path of data file `name` in `dir`.
    std::string path(std::string_view name) const {
        return dir.empty() ? std::string(name) : dir + "/" + std::string(name);
    }
};

/// Shows `problem` (a plain sentence) in light red with the press-any-key
/// prompt: how a part of the editor refuses a damaged file and goes back.
void editor_report_problem(EditorContext& ctx, std::string_view problem);

// What every part of zep-config works with: the console layer, the folder of
// the game's data files and today's date.
#pragma once

#include <string>
#include <string_view>

#include "editor/console.h"
#include "platform/clock.h"
#include "text/game_files.h"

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
inline void editor_report_problem(EditorContext& ctx, std::string_view problem) {
    ctx.io.write_line(std::string("|12") + std::string(problem));
    ctx.io.press_any_key();
}

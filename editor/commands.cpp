#include "editor/commands.h"

#include "editor/league_command.h"

std::span<const EditorCommand> editor_commands() {
    // One row per command, each declared in the editor/ header of its own file.
    static const std::vector<EditorCommand> commands = {
        {"check", "", check_command},         {"bulletins", "", bulletins_command},
        {"reset", "--yes", reset_command},    {"league", kLeagueCommandArguments, league_command},
        {"upgrade", "FROM", upgrade_command},
    };
    return commands;
}

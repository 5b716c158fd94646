// zep-config as a program: its command line, the interactive editor at a
// terminal, and the commands that run without one.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

/// One command that runs without the interactive editor: `zep-config NAME ...`.
/// Each command lives in an editor/ file of its own and adds one row to the
/// table in editor_commands() (editor/commands.cpp).
struct EditorCommand {
    std::string_view name;
    /// The rest of its usage line, after "zep-config NAME" (may be empty).
    std::string_view arguments;
    /// Runs the command on the data files of the working directory with the
    /// arguments after its name; returns the exit code. Writes its own output.
    int (*run)(const std::vector<std::string>& arguments);
};

/// The whole program: with no arguments the interactive editor (standard
/// input and output must be a terminal; exit code 2 otherwise); with the name
/// of a command in `commands`, that command; anything else the usage lines on
/// standard error and exit code 2. Returns the exit code.
int editor_program(int argc, char** argv, std::span<const EditorCommand> commands);

/// The folder zep-config was started in, before --game-dir moved it to the
/// game folder: a command's own paths (upgrade's FROM) are read from there.
const std::string& editor_starting_folder();

/// The usage lines (each ending in a line feed) for `commands`.
std::string editor_usage(std::span<const EditorCommand> commands);

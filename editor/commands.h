// The commands zep-config runs without a terminal, for BBS event schedulers
// and cron (rows of editor_commands()). Each works on the data files of the
// working directory and writes what it did to standard output, problems to
// standard error.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "editor/program.h"

/// The commands zep-config knows, one row each (editor/commands.cpp): the
/// program runs them, and a command may use the program's own functions.
std::span<const EditorCommand> editor_commands();

/// `zep-config check`: reads every data file the way the game does and
/// prints each problem with its file and record. 0 when all is well, 1 when a
/// problem was found.
int check_command(const std::vector<std::string>& arguments);

/// `zep-config bulletins`: writes the score bulletins from scores.dat now.
int bulletins_command(const std::vector<std::string>& arguments);

/// `zep-config reset --yes`: the game reset with no question. Without
/// "--yes" it refuses (exit code 2) and changes nothing.
int reset_command(const std::vector<std::string>& arguments);

/// `zep-config upgrade FROM`: installs the release in folder FROM (its
/// zepboard.manifest) into the game folder: adds what is missing, replaces
/// programs and every file still as the last release left it, keeps a file
/// the sysop changed and writes the new one beside it as <name>.new, never
/// touches a file the game writes. Prints one line per file it added,
/// replaced or kept. 0 done, 1 refused or failed (the reason on standard
/// error), 2 a wrong command line.
int upgrade_command(const std::vector<std::string>& arguments);

// Small file helpers of the editor; every failure ends the program with the
// fatal I/O-error report naming the operation and the file.
#pragma once

#include <string>
#include <string_view>

#include "platform/program_exit.h"

/// Creates or empties `path` and writes `contents` into it, under the
/// exclusive lock the game takes on its shared files.
void editor_write_new_file(const std::string& path, std::string_view contents);

/// Ends the program with the fatal report for a file that ended early.
[[noreturn]] void editor_short_file(std::string_view operation, const std::string& path);

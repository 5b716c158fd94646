// The name prompt of a local session: the operator types the player's name at
// the console before the session starts.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

class ConsoleBackend;
class TextConsole;

/// Writes "LOCAL MODE", an empty line and "Enter your name: " straight to
/// `console` and reads the name. With a `keyboard` (the operator's terminal)
/// keys are echoed on the console, Backspace takes one back, Enter ends a name
/// that is not blank, and at most 30 characters are kept. Without one, the
/// name is the first line from `next_line` that is not blank (`prompt_out`,
/// when given, shows the prompt there too). Surrounding blanks are dropped.
/// Returns false when the input ended (or the terminal hung up) first.
using LineSource = std::function<bool(std::string& line)>;
bool read_local_name(TextConsole* console, ConsoleBackend* keyboard, const LineSource& next_line,
                     std::ostream* prompt_out, std::string& name);

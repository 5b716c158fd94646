// A caller's part played against a real program on a pseudo-terminal: wait
// for a text on its screen, type the answer, and so on, stopping as soon as
// the program ends.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

/// Each step: the text to wait for on the screen, then the keys to type.
using ScreenScript = std::vector<std::pair<std::string, std::string>>;

/// Plays `script` from its first step on. Returns how many steps were
/// played (their text seen and their keys typed); stops early when the
/// program ends or a text does not come within `timeout_ms`.
std::size_t play_screen_script(ChildProcess& child, const ScreenScript& script,
                               int timeout_ms = 10000);

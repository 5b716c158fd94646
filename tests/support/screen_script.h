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

/// Where a step's text must stand before its keys go.
enum class ScriptWait {
    /// Anywhere on the screen, drawn before the last keys or since.
    on_screen,
    /// On a row the program wrote after the last keys were typed. A text
    /// the screen still shows from before (the same prompt on the last
    /// screen, a row a redraw has not reached yet) does not count, so no
    /// key is typed ahead into a part of the program that reads and drops
    /// keys. Every text the script waits for (after the first) must then
    /// be drawn anew, not merely stay on the screen.
    drawn_anew,
};

/// Plays `script` from its first step on. Returns how many steps were
/// played (their text seen and their keys typed); stops early when the
/// program ends or a text does not come within `timeout_ms`.
std::size_t play_screen_script(ChildProcess& child, const ScreenScript& script,
                               int timeout_ms = 10000, ScriptWait wait = ScriptWait::on_screen);

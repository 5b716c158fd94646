/*
 * Polls the child's screen for each step's text and then sends its keys; the timeout applies to
 * each step separately, not to the whole script.
 */
#include "support/screen_script.h"

std::size_t play_screen_script(ChildProcess& child, const ScreenScript& script, int timeout_ms) {
    const auto alive = [&] { return !child.wait_exit(0).has_value(); };
    std::size_t played = 0;
    for (const auto& [text, keys] : script) {
        const bool seen = child.wait_until(
            [&] { return !alive() || child.screen()->contains(text); }, timeout_ms);
        // The wait also ends when the program exits, so both conditions are checked again before
        // typing.
        if (!seen || !alive() || !child.screen()->contains(text) || !child.send(keys)) break;
        ++played;
    }
    return played;
}

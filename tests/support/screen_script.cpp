#include "support/screen_script.h"

std::size_t play_screen_script(ChildProcess& child, const ScreenScript& script, int timeout_ms,
                               ScriptWait wait) {
    const auto alive = [&] { return !child.wait_exit(0).has_value(); };
    VtermScreen& screen = *child.screen();
    bool anew = false;  // the first text may stand there already
    const auto shown = [&](const std::string& text) {
        return anew ? screen.contains_new(text) : screen.contains(text);
    };
    std::size_t played = 0;
    for (const auto& [text, keys] : script) {
        const bool seen = child.wait_until([&] { return !alive() || shown(text); }, timeout_ms);
        if (!seen || !alive() || !shown(text)) break;
        // What the program draws from here on answers these keys (a step
        // without keys only waits).
        if (!keys.empty()) {
            anew = wait == ScriptWait::drawn_anew;
            if (!(anew ? child.type(keys) : child.send(keys))) break;
        }
        ++played;
    }
    return played;
}

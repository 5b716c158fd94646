#include "platform/scripted_backend.h"

#include <stdexcept>

void ScriptedBackend::type(std::string_view keys) {
    for (char c : keys) keys_.push_back(static_cast<std::uint8_t>(c));
}

void ScriptedBackend::press_extended(int scan_code) {
    keys_.push_back(0);
    keys_.push_back(scan_code);
}

bool ScriptedBackend::key_pressed() {
    if (keys_.empty() && on_empty) on_empty(*this);
    return !keys_.empty();
}

int ScriptedBackend::read_key() {
    // A real keyboard would wait here; a script that has run dry would wait
    // for ever, so the test fails loudly instead of hanging.
    if (!key_pressed())
        throw std::runtime_error("ScriptedBackend: read_key() with no scripted key left");
    const int k = keys_.front();
    keys_.pop_front();
    return k;
}

/*
 * Plays the caller's side from a first-in, first-out queue that on_empty may refill on demand.
 */
#include "comm/memory_port.h"

void MemoryPort::feed(std::string_view bytes) {
    for (char c : bytes) input_.push_back(static_cast<std::uint8_t>(c));
}

std::string MemoryPort::take_sent() {
    std::string s;
    s.swap(sent_);
    return s;
}

bool MemoryPort::char_available() {
    if (input_.empty() && on_empty) on_empty(*this);
    return !input_.empty();
}

std::uint8_t MemoryPort::read_char() {
    // This check may run on_empty, so a byte fed there is returned by this same call.
    if (!char_available()) return 0;
    std::uint8_t c = input_.front();
    input_.pop_front();
    return c;
}

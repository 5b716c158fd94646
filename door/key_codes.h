// The control bytes the door reads as keys, as terminals and keyboards send
// them.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kCr = 13;        // Enter
inline constexpr std::uint8_t kLf = 10;        // a line feed, Enter from some terminals
inline constexpr std::uint8_t kBackspace = 8;  // Control-H
inline constexpr std::uint8_t kDelete = 127;   // what most terminals send for Backspace
inline constexpr std::uint8_t kEscape = 27;    // the start of a key sequence

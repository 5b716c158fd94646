// Keyboard and line input from the caller and the operator, and the key wait
// that keeps the session alive (carrier, inactivity, time, status line).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern const std::string ALLOWED_PRINTABLE;  // bytes 32..126
extern const std::string ALLOWED_EXTENDED;   // bytes 32..254
extern const std::string ALLOWED_NUMBER;     // "1234567890-"

bool door_key_waiting();
char door_get_key();
char door_get_hot_key(std::string_view allowed, bool echo);
/// case_mode: 0 as typed, 1 upper, 2 lower, 3 capitalise words.
std::string door_read_line(int case_mode, int max_length, std::string_view allowed,
                           std::string_view initial);
std::uint8_t door_more_prompt();

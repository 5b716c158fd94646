// Small text helpers of the door layer that the game uses too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// a-z to A-Z; every other byte unchanged.
std::string upper_string(std::string_view s);
char lower_char(char c);
/// Decimal text to a 32-bit signed integer; leading spaces allowed; 0 when the
/// text is not wholly a number (or does not fit).
std::int32_t parse_int(std::string_view s);
/// Like parse_int, but tells whether the text was a number.
bool try_parse_int(std::string_view s, std::int32_t& value);
std::string format_int(std::int64_t n);
/// Cuts a string to at most `n` bytes.
std::string cut(std::string_view s, std::size_t n);

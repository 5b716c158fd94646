// ASCII case changes and decimal numbers, as every layer reads and writes
// them: only a-z and A-Z change case (code page 437 letters above 127 stay as
// they are), numbers are plain signed decimals of 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// a-z to A-Z; every other byte unchanged.
char ascii_upper(char c);
/// A-Z to a-z; every other byte unchanged.
char ascii_lower(char c);
/// The text with a-z turned into A-Z.
std::string ascii_upper(std::string_view s);
/// The text with A-Z turned into a-z.
std::string ascii_lower(std::string_view s);
/// Whether two texts are the same but for the case of A-Z.
bool equal_ignoring_case(std::string_view a, std::string_view b);

/// A whole text as a signed decimal (an optional + or -, then digits only).
/// Nothing when it is empty, holds anything else, or does not fit 32 bits.
std::optional<std::int32_t> parse_decimal(std::string_view s);
/// parse_decimal after leading spaces; tells whether the text was a number.
bool try_parse_int(std::string_view s, std::int32_t& value);
/// Like try_parse_int, but 0 when the text is not a number.
std::int32_t parse_int(std::string_view s);
/// `s` without the blanks (spaces and tabs) at either end.
std::string_view trim_blanks(std::string_view s);
/// `s` without the blanks at either end, nor the carriage returns among
/// those at its end (a line a DOS editor wrote, its CR left on).
std::string_view trim_blanks_and_cr(std::string_view s);

/// The first word of `text` (blanks are space and tab; leading ones skipped)
/// read by parse_decimal. Nothing when there is no word or it is no number.
std::optional<std::int32_t> parse_first_word(std::string_view text);

/// `n` in decimal, no padding.
std::string decimal(std::int64_t n);
/// `n` in decimal fitted to `width` columns (padded on the right or cut).
std::string decimal_fitted(std::int64_t n, int width);

/// At most the first `n` bytes of `s`.
std::string cut(std::string_view s, std::size_t n);

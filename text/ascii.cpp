/*
 * Case changes, decimal reading and writing, and blank trimming, done byte by byte. parse_decimal
 * alone decides what counts as a number; the other parsers only choose which part of the text to
 * hand it. The trimming functions return views into the caller's text, which must outlive them.
 */
#include "text/ascii.h"

#include <limits>

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

std::optional<std::int32_t> parse_decimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // A lone sign is empty by now and is refused here too.
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        // One above the largest 32-bit value, so that the digits of -2147483648 get through.
        // Testing after each digit also keeps v far from 64-bit overflow, however long the text.
        if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) v = -v;
    // 2147483648 without a minus passed the loop and stops here; negated, it fits.
    if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

bool try_parse_int(std::string_view s, std::int32_t& value) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    const std::optional<std::int32_t> v = parse_decimal(s.substr(i));
    // On failure `value` keeps what the caller had in it.
    if (!v) return false;
    value = *v;
    return true;
}

std::int32_t parse_int(std::string_view s) {
    std::int32_t v = 0;
    return try_parse_int(s, v) ? v : 0;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view trim_blanks_and_cr(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // Blanks and carriage returns go in any mix: "AB \r\t" becomes "AB".
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::optional<std::int32_t> parse_first_word(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    while (i < text.size() && blank(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !blank(text[end])) ++end;
    // Without a word, i and end both equal the size, and parse_decimal refuses the empty piece.
    return parse_decimal(text.substr(i, end - i));
}

std::string decimal(std::int64_t n) {
    return std::to_string(n);
}

std::string decimal_fitted(std::int64_t n, int width) {
    if (width < 0) width = 0;
    if (width > 255) width = 255;
    std::string s = decimal(n);
    // Cutting keeps the leading characters: 12345 at width 3 gives "123".
    s.resize(static_cast<std::size_t>(width), ' ');
    return s;
}

std::string cut(std::string_view s, std::size_t n) {
    return std::string(s.substr(0, n < s.size() ? n : s.size()));
}

/*
 * Changes and reads text byte by byte without the locale, so bytes outside ASCII pass through the
 * case helpers untouched, and parse_int takes its result from the strict try_parse_int.
 */
#include "door/text.h"

#include <limits>

std::string upper_string(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool try_parse_int(std::string_view s, std::int32_t& value) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    // Empty text, spaces alone or a lone sign end here; value is written only on success.
    if (i == s.size()) return false;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // Checked per digit so v cannot overflow 64 bits; 2147483648 passes because "-2147483648"
        // fits, and without the minus the later check refuses it.
        if (v > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return false;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<std::int32_t>::max()) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

std::int32_t parse_int(std::string_view s) {
    std::int32_t v = 0;
    return try_parse_int(s, v) ? v : 0;
}

std::string format_int(std::int64_t n) { return std::to_string(n); }

std::string cut(std::string_view s, std::size_t n) {
    return std::string(s.substr(0, n < s.size() ? n : s.size()));
}

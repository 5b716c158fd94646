/*
 * Turns address text into an FtnAddress and back, and derives the fixed-width hex names used for
 * files. Parsing moves one shared position from left to right: number_at and expect advance it,
 * and an address is accepted only if the position ends exactly at the end of the text. The hex
 * functions work from the numbers alone and leave the domain out.
 */
#include "league/address.h"

#include <cstdio>

namespace {

// A decimal number 0..32767 at `pos`; advances `pos`.
std::optional<int> number_at(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    int value = 0;
    // Stopping after five digits keeps value at 99999 or less, so the int cannot overflow; a sixth
    // digit is refused below.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 5) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    if (pos == start || value > 32767) return std::nullopt;
    if (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') return std::nullopt;
    return value;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// The padding keeps joined numbers apart: without it net 1, node 22 and net 17, node 6 would both
// give "116".
std::string hex4(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(v) & 0xffffu);
    return buf;
}

}  // namespace

// Not transitive: 21:1/100 matches 21:1/100@a and 21:1/100@b, which do not match each other, so
// this cannot serve as the equality of a sorted or hashed container.
bool FtnAddress::same_node(const FtnAddress& o) const {
    if (zone != o.zone || net != o.net || node != o.node || point != o.point) return false;
    return domain.empty() || o.domain.empty() || domain == o.domain;
}

std::optional<FtnAddress> parse_ftn_address(std::string_view text) {
    FtnAddress a;
    std::size_t pos = 0;
    auto zone = number_at(text, pos);
    if (!zone || *zone < 1 || !expect(text, pos, ':')) return std::nullopt;
    auto net = number_at(text, pos);
    if (!net || !expect(text, pos, '/')) return std::nullopt;
    auto node = number_at(text, pos);
    if (!node) return std::nullopt;
    a.zone = *zone;
    a.net = *net;
    a.node = *node;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        auto point = number_at(text, pos);
        if (!point) return std::nullopt;
        a.point = *point;
    }
    if (pos < text.size() && text[pos] == '@') {
        ++pos;
        const std::string_view domain = text.substr(pos);
        if (domain.empty() || domain.size() > 8) return std::nullopt;
        for (char c : domain) {
            const bool ok =
                (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
            if (!ok) return std::nullopt;
        }
        a.domain = std::string(domain);
        pos = text.size();
    }
    if (pos != text.size()) return std::nullopt;
    return a;
}

std::string format_ftn_address(const FtnAddress& a) {
    std::string s =
        std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
    if (a.point != 0) s += "." + std::to_string(a.point);
    if (!a.domain.empty()) s += "@" + a.domain;
    return s;
}

std::string node_hex(const FtnAddress& a) {
    return hex4(a.net) + hex4(a.node);
}

std::string full_hex(const FtnAddress& a) {
    return hex4(a.zone) + hex4(a.net) + hex4(a.node) + hex4(a.point);
}

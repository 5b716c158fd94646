/*
 * Builds the real name that carries a player's name and board tag, and reads the tag back from it.
 * Both directions rely on a valid tag holding no '@', so the last '@' is the separator even when
 * the name has its own.
 */
#include "text/board_identity.h"

#include <cstdint>

#include "text/ascii.h"

namespace {

constexpr std::size_t kHashChars = 8;
constexpr char kDigits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

bool tag_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// FNV-1a over the upper-cased name, folded to 40 bits, eight base-32 digits.
std::string name_hash(std::string_view name) {
    std::uint64_t h = 14695981039346656037ull;
    for (char c : name) {
        // The cast keeps bytes above 127 from sign-extending into the upper bits of h.
        h ^= static_cast<unsigned char>(ascii_upper(c));
        h *= 1099511628211ull;
    }
    h = (h ^ (h >> 40)) & ((std::uint64_t{1} << 40) - 1);
    std::string out(kHashChars, '0');
    // Filled from the last digit back, five bits each, which uses up all 40.
    for (std::size_t i = kHashChars; i-- > 0; h >>= 5) out[i] = kDigits[h & 31];
    return out;
}

}  // namespace

bool valid_board_tag(std::string_view tag) {
    if (tag.empty() || tag.size() > kBoardTagMax) return false;
    for (char c : tag)
        if (!tag_char(c)) return false;
    return true;
}

std::string served_real_name(std::string_view name, std::string_view tag) {
    const std::string suffix = "@" + std::string(tag);
    if (name.size() + suffix.size() <= kServedNameMax && name.find('~') == std::string_view::npos)
        return std::string(name) + suffix;
    // An 8-character tag leaves 30 - 9 - 1 - 8 = 12 characters of the name. The subtraction is
    // unsigned and needs a valid tag to stay above zero.
    const std::size_t keep = kServedNameMax - suffix.size() - 1 - kHashChars;
    return std::string(name.substr(0, keep)) + "~" + name_hash(name) + suffix;
}

std::string_view board_of_served_name(std::string_view real_name) {
    const std::size_t at = real_name.rfind('@');
    if (at == std::string_view::npos) return {};
    const std::string_view tag = real_name.substr(at + 1);
    return valid_board_tag(tag) ? tag : std::string_view{};
}

/*
 * Converts between code page 437 bytes, Unicode code points and UTF-8, with kGlyphs as the source
 * for both directions. Outgoing bytes are looked up there and written by append_utf8. Incoming
 * UTF-8 is taken apart by decode_utf8 one code point at a time, and unicode_to_cp437 finds the
 * byte through a reverse map derived from the same table. Control codes are not symmetric:
 * cp437_to_unicode turns byte 1 into U+263A, while both U+263A and U+0001 lead back to byte 1.
 */
#include "platform/cp437.h"

#include <array>
#include <unordered_map>

namespace {

// Glyph of every byte as a PC text screen draws it.
constexpr std::array<char32_t, 256> kGlyphs = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

const std::unordered_map<char32_t, std::uint8_t>& reverse_table() {
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid.
    static const std::unordered_map<char32_t, std::uint8_t> table = [] {
        std::unordered_map<char32_t, std::uint8_t> t;
        // Byte 0 is left out because unicode_to_cp437 answers U+0000 before it consults the map.
        // Counting down lets the lowest byte win should two bytes ever share a glyph.
        for (int b = 255; b >= 1; --b) t[kGlyphs[b]] = static_cast<std::uint8_t>(b);
        // Typographic look-alikes that sources may use for the same glyph.
        t[0x03B2] = 0xE1;  // β for ß
        t[0x00A0] = 0xFF;  // no-break space
        return t;
    }();
    return table;
}

// Needs i < s.size(). On success i moves past the whole sequence; on failure it stays put, but c
// may already hold a partial value.
bool decode_utf8(std::string_view s, std::size_t& i, char32_t& c) {
    auto b = static_cast<unsigned char>(s[i]);
    int extra = 0;
    if (b < 0x80) {
        c = b;
    } else if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07, extra = 3;
    } else {
        // A continuation byte (0x80-0xBF) or 0xF8 and above cannot start a sequence.
        return false;
    }
    // Each continuation byte adds six bits. E2 98 BA starts with 2, becomes 0x98, then 0x263A, and
    // i advances by 3.
    for (int k = 1; k <= extra; ++k) {
        if (i + k >= s.size()) return false;
        auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) return false;
        c = (c << 6) | (cb & 0x3F);
    }
    i += extra + 1;
    return true;
}

}  // namespace

char32_t cp437_to_unicode(std::uint8_t b) {
    return kGlyphs[b];
}

std::optional<std::uint8_t> unicode_to_cp437(char32_t c) {
    // Has to come before the lookup: the map is keyed by glyphs, so U+000D or U+007F would find no
    // entry there.
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    const auto& t = reverse_table();
    auto it = t.find(c);
    if (it == t.end()) return std::nullopt;
    return it->second;
}

// Picks the shortest form by range: U+00E9 becomes C3 A9, U+263A becomes E2 98 BA.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Stops at the first character that fails, leaving in `out` the bytes converted so far. `out` is
// cleared first, so `utf8` must not be a view into it. `error` is written only on failure and may
// be null.
bool utf8_to_cp437(std::string_view utf8, std::string& out, std::string* error) {
    out.clear();
    std::size_t i = 0;
    while (i < utf8.size()) {
        // decode_utf8 moves i on, so the start is kept for the messages.
        std::size_t at = i;
        char32_t c = 0;
        if (!decode_utf8(utf8, i, c)) {
            if (error) *error = "invalid UTF-8 at byte " + std::to_string(at);
            return false;
        }
        auto b = unicode_to_cp437(c);
        if (!b) {
            if (error) {
                std::string ch;
                append_utf8(ch, c);
                *error = "character '" + ch + "' at byte " + std::to_string(at) +
                         " has no code page 437 form";
            }
            return false;
        }
        out += static_cast<char>(*b);
    }
    return true;
}

// Line ends become blanks as well, so a caller that wants line breaks has to add them after the
// conversion.
std::string cp437_to_log_text(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (char ch : cp437) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b < 32 || b == 127) {
            out += ' ';
        } else if (b < 128) {
            out += ch;
        } else {
            append_utf8(out, kGlyphs[b]);
        }
    }
    return out;
}

std::string cp437_to_utf8(std::string_view cp437, bool glyphs_for_controls) {
    std::string out;
    out.reserve(cp437.size() * 2);
    for (char ch : cp437) {
        auto b = static_cast<std::uint8_t>(ch);
        // Byte 127 counts as a control although it lies above the printable range; its glyph is
        // U+2302.
        bool control = b < 32 || b == 127;
        // With the flag set, CR and LF are drawn too: 13 gives U+266A and 10 gives U+25D9, so the
        // result has no line breaks left.
        if (control && !glyphs_for_controls) {
            out += ch;
        } else {
            append_utf8(out, kGlyphs[b]);
        }
    }
    return out;
}

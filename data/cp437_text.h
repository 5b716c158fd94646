// Code page 437 text literals written in UTF-8.
//
// The game's texts are code page 437 bytes at run time, but the source shows
// them as they look on the screen: "|15┌|11-"_cp is converted while compiling,
// and a character code page 437 cannot show stops the build.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace cp437_literal {

// The glyphs of bytes 128..255.
inline constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

template <std::size_t N>
struct Utf8 {
    char bytes[N]{};
    constexpr Utf8(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
    }
};

// Decodes one UTF-8 character at `i`; a malformed sequence is a compile error.
constexpr char32_t next_code_point(const char* s, std::size_t n, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0) throw "malformed UTF-8 in a code page 437 literal";
    char32_t c = b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= n) throw "truncated UTF-8 in a code page 437 literal";
        c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return c;
}

constexpr unsigned char to_byte(char32_t c) {
    if (c < 0x80) return static_cast<unsigned char>(c);
    for (int k = 0; k < 128; ++k)
        if (kHigh[k] == c) return static_cast<unsigned char>(128 + k);
    throw "character not in code page 437";
}

template <Utf8 S>
constexpr std::size_t encoded_size() {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < sizeof(S.bytes);) {
        to_byte(next_code_point(S.bytes, sizeof(S.bytes) - 1, i));
        ++count;
    }
    return count;
}

template <Utf8 S>
struct Encoded {
    static constexpr std::size_t size = encoded_size<S>();
    static constexpr std::array<char, size + 1> bytes = [] {
        std::array<char, size + 1> out{};
        std::size_t o = 0;
        for (std::size_t i = 0; i + 1 < sizeof(S.bytes);)
            out[o++] = static_cast<char>(to_byte(next_code_point(S.bytes, sizeof(S.bytes) - 1, i)));
        return out;
    }();
};

}  // namespace cp437_literal

/// "text"_cp: the code page 437 bytes of a UTF-8 literal, as a view of static
/// storage.
template <cp437_literal::Utf8 S>
constexpr std::string_view operator""_cp() {
    using E = cp437_literal::Encoded<S>;
    return std::string_view(E::bytes.data(), E::size);
}

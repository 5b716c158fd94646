// The caller's character set: how the door's bytes reach the caller's
// terminal, how the caller's bytes become keys and the sysop's choice.
#include "door/caller_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks both directions of the caller's line and the choice of character set. For input,
// keys_of() feeds bytes one at a time to a new CallerKeyDecoder and gathers the keys; feed() may
// return nothing, because a byte can be part of an unfinished character or the tail of an Enter.
// The decoder remembers earlier bytes, so every case needs its own. Output goes through
// append_caller_bytes(), and the last test combines the settings text with the node's value.
std::string keys_of(CallerCharset charset, std::string_view bytes) {
    CallerKeyDecoder d;
    d.set_charset(charset);
    std::string keys;
    for (char c : bytes) {
        if (auto k = d.feed(static_cast<std::uint8_t>(c))) keys.push_back(static_cast<char>(*k));
    }
    return keys;
}

using enum CallerCharset;

// A CR gives the key at once and one LF or NUL right after it is swallowed. CR LF LF is therefore
// two Enters, and LF CR is also two, since only a CR opens a pair.
TEST(CallerKeyDecoder, EveryEnterIsOneEnterAndDelIsBackspace) {
    struct Case {
        const char* name;
        std::string sent, keys;
    };
    // Strings with a NUL inside are given a length, as the literal alone would end at the NUL.
    const Case cases[] = {
        {"bare CR", "a\rb", "a\rb"},
        {"CR LF", "a\r\nb", "a\rb"},
        {"CR NUL", std::string("a\r\0b", 4), "a\rb"},
        {"lone LF", "a\nb", "a\rb"},
        {"two lone LFs", "\n\n", "\r\r"},
        {"two bare CRs", "\r\r", "\r\r"},
        {"two CR LFs", "\r\n\r\n", "\r\r"},
        {"LF then CR", "\n\r", "\r\r"},
        {"CR LF LF", "\r\n\n", "\r\r"},
        {"NUL away from Enter is a key", std::string("a\0", 2), std::string("a\0", 2)},
        {"DEL is Backspace", "ab\x7f", "ab\b"},
        {"Ctrl-H is Backspace", "ab\b", "ab\b"},
    };
    for (const Case& c : cases) {
        for (CallerCharset charset : {cp437, utf8}) {
            SCOPED_TRACE(std::string(c.name) + (charset == utf8 ? " (UTF-8)" : " (cp437)"));
            EXPECT_EQ(keys_of(charset, c.sent), c.keys);
        }
    }
}

// A character whose code page byte is a control yields no key: the note would be 13 and press
// Enter, the house 127 and act as Backspace. A byte that cuts a character short is not lost but
// read afresh, so C3 followed by z gives z.
TEST(CallerKeyDecoder, Utf8CharactersBecomeTheirCodePageByteOrNothing) {
    struct Case {
        const char* name;
        std::string sent, keys;
    };
    // The x and y around a dropped character show that its neighbours survive and that no byte of
    // it leaks through as a key.
    const Case cases[] = {
        {"é", "\xc3\xa9", "\x82"},
        {"ñ", "\xc3\xb1", "\xa4"},
        {"ü", "\xc3\xbc", "\x81"},
        {"£", "\xc2\xa3", "\x9c"},
        {"ß", "\xc3\x9f", "\xe1"},
        {"a block, three bytes", "\xe2\x96\x91", "\xb0"},
        {"no-break space", "\xc2\xa0", "\xff"},
        {"euro sign: none", "x\xe2\x82\xacy", "xy"},
        {"emoji, four bytes: none", "x\xf0\x9f\x98\x80y", "xy"},
        {"smiley: no control key", "x\xe2\x98\xbay", "xy"},
        {"note: no Enter", "x\xe2\x99\xaay", "xy"},
        {"house: no Backspace", "x\xe2\x8c\x82y", "xy"},
        {"overlong slash", "x\xc0\xafy", "xy"},
        {"overlong three bytes", "x\xe0\x80\xaey", "xy"},
        {"surrogate", "x\xed\xa0\x80y", "xy"},
        {"stray continuation bytes", "x\x80\xbfy", "xy"},
        {"cut short by a plain byte", "\xc3z", "z"},
        {"cut short by Enter", "\xe2\x96\r", "\r"},
        {"cut short by the next character", "\xe2\xc3\xa9", "\x82"},
        {"Enter after a character", "\xc3\xa9\r\n", "\x82\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keys_of(utf8, c.sent), c.keys);
    }
    // A code page 437 caller's bytes are keys as they come.
    EXPECT_EQ(keys_of(cp437, "\x82\xc3\xa9\xff"), "\x82\xc3\xa9\xff");
}

TEST(CallerBytes, Utf8SendsCharactersAndLeavesActingControlsAlone) {
    struct Case {
        std::uint8_t b;
        std::string utf8;
    };
    // Bytes such as 8, 13 and 27 must still act on the terminal and pass unchanged, while 16 or 11
    // is sent as its picture. 127 goes out as the house, although a house coming in is no key.
    const Case cases[] = {
        {'A', "A"},  {' ', " "},  {'~', "~"},   {0, std::string(1, '\0')},
        {7, "\a"},   {8, "\b"},   {9, "\t"},    {10, "\n"},
        {12, "\f"},  {13, "\r"},  {27, "\x1b"}, {16, "►"},
        {17, "◄"},   {11, "♂"},   {1, "☺"},     {31, "▼"},
        {127, "⌂"},  {0x82, "é"}, {0xB0, "░"},  {0xC9, "╔"},
        {0xCD, "═"}, {0xDB, "█"}, {0xFE, "■"},  {0xFF, "\xc2\xa0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.b));
        // The function appends, so each case starts with an empty string.
        std::string out;
        append_caller_bytes(c.b, utf8, out);
        EXPECT_EQ(out, c.utf8);
    }
    // Code page 437: every byte exactly as it is.
    for (int b = 0; b < 256; ++b) {
        std::string out;
        append_caller_bytes(static_cast<std::uint8_t>(b), cp437, out);
        EXPECT_EQ(out, std::string(1, static_cast<char>(b))) << b;
    }
}

// Within the settings the last valid line wins: utf8 followed by ebcdic stays utf8. A valid node
// value then overrides the result, and "auto" is valid, so it turns cp437 back to automatic; an
// empty or unknown one leaves the settings in force.
TEST(CharsetChoice, TheNodeOverTheFolderOverDetection) {
    using C = CharsetChoice;
    struct Case {
        const char* settings;
        const char* node;  // nullptr: the variable is not set
        C choice;
    };
    const Case cases[] = {
        {"", nullptr, C::automatic},
        {"charset = utf8\n", nullptr, C::utf8},
        {"CHARSET=CP437\r\n", nullptr, C::cp437},
        {"  charset   =  UTF-8   # the callers here\n", nullptr, C::utf8},
        {"; charset = utf8\n", nullptr, C::automatic},
        {"colours = many\ncharset = cp437\n", nullptr, C::cp437},
        {"charset = ebcdic\n", nullptr, C::automatic},
        {"charset utf8\n", nullptr, C::automatic},
        {"charset = utf8\ncharset = cp437", nullptr, C::cp437},
        {"charset = utf8\ncharset = ebcdic\n", nullptr, C::utf8},
        {"charset = utf8\n", "cp437", C::cp437},
        {"charset = cp437\n", "utf8", C::utf8},
        {"charset = cp437\n", "auto", C::automatic},
        {"charset = cp437\n", "", C::cp437},
        {"charset = utf8\n", "latin1", C::utf8},
        {"", " Utf8 ", C::utf8},
    };
    for (const Case& c : cases) {
        // A null node must not reach the string concatenation, so it is shown as "unset".
        SCOPED_TRACE(std::string(c.settings) + " / " + (c.node ? c.node : "unset"));
        // Keeps a variable that is not set apart from one that is set but empty.
        const std::optional<std::string_view> node =
            c.node ? std::optional<std::string_view>(c.node) : std::nullopt;
        EXPECT_EQ(effective_charset_choice(charset_choice_from_settings(c.settings), node),
                  c.choice);
    }
}

}  // namespace

// Code page 437: the character set of the game's screens, files and callers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The Unicode code point that shows byte `b` of code page 437. Bytes below 32
/// map to their graphic glyphs (☺ ☻ ♥ …), as a PC text screen shows them.
char32_t cp437_to_unicode(std::uint8_t b);

/// The code page 437 byte for code point `c`, or nothing when it has none.
/// Plain ASCII maps to itself, control characters included.
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

/// Converts UTF-8 text to code page 437 bytes. Returns false (and names the
/// first offending character in `error`) when the text is not valid UTF-8 or
/// holds a character code page 437 cannot show.
bool utf8_to_cp437(std::string_view utf8, std::string& out, std::string* error = nullptr);

/// Converts code page 437 bytes to UTF-8. Bytes below 32 other than `keep`
/// control characters (CR, LF, ESC, BS, BEL, FF, TAB) become their glyphs when
/// `glyphs_for_controls` is set, else stay as they are.
std::string cp437_to_utf8(std::string_view cp437, bool glyphs_for_controls = false);

/// Text for a sysop's log, read on a UTF-8 terminal or in an editor: the code
/// page 437 letters and signs (bytes 128-255) as UTF-8, and every control
/// byte (below 32, and 127) as a blank. No byte of the result acts on a
/// terminal: nothing below 32 but what was given as a line end never appears,
/// and bytes 128-159 appear only inside the UTF-8 encoding of a letter,
/// never alone (where an 8-bit terminal would run them as CSI, OSC or ST).
std::string cp437_to_log_text(std::string_view cp437);

/// Appends the UTF-8 encoding of `c` to `out`.
void append_utf8(std::string& out, char32_t c);

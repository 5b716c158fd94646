// The caller's character set and the one place where the door's code page 437
// bytes meet the caller's line.
//
// Everything above this unit (pipe codes, widths, the -More- count, line
// input) and everything below it (the drivers, telnet escaping) works in code
// page 437 bytes. Here a byte the door shows becomes what the caller's
// terminal needs (the same byte, or its character in UTF-8), and what the
// caller's terminal sends becomes keys: one Enter for every kind of line end,
// Backspace for DEL, and in UTF-8 a typed character as its code page 437 byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/game_files.h"

enum class CallerCharset : std::uint8_t { cp437, utf8 };

/// What the sysop asked for: detect it, or one set for every caller.
enum class CharsetChoice : std::uint8_t { automatic, cp437, utf8 };

/// Reads a choice word ("auto", "cp437", "utf8", "utf-8"; any case, spaces
/// around it ignored); nothing for any other text.
std::optional<CharsetChoice> parse_charset_choice(std::string_view word);

/// The "charset" line of the game folder's settings text (lines of
/// "name = value"; '#' or ';' starts a comment). Automatic when absent or not
/// understood.
CharsetChoice charset_choice_from_settings(std::string_view text);

/// The per-node choice (the environment variable's value, when set and
/// understood) over the game folder's one.
CharsetChoice effective_charset_choice(CharsetChoice folder,
                                       std::optional<std::string_view> node_value);

/// The environment variable a BBS sets for one node.
inline constexpr const char* kCharsetVariable = "ZEP_CHARSET";

/// Appends the bytes that show code page 437 byte `b` on the caller's
/// terminal. Code page 437 and the control bytes that act (NUL, BEL, BS, TAB,
/// LF, FF, CR, ESC) are passed as they are; in UTF-8 every other byte (the
/// low glyphs such as ► ◄ ♂ ☺, the house ⌂, and 128-255) becomes its character.
void append_caller_bytes(std::uint8_t b, CallerCharset charset, std::string& out);

/// Turns what the caller's terminal sends into the keys the game reads.
///
/// Every Enter (CR, CR LF, CR NUL, a lone LF) is one 13, and two lone LFs
/// are two. DEL (127) is Backspace (8). In UTF-8 a character of two to four
/// bytes becomes its code page 437 byte where it has one of 128-255 and no
/// key otherwise; a character may be split over any number of reads, and
/// broken sequences give no key at all.
class CallerKeyDecoder {
  public:
    void set_charset(CallerCharset charset) { charset_ = charset; }
    CallerCharset charset() const { return charset_; }
    /// Feeds one received byte; returns the key it completes, if any.
    std::optional<std::uint8_t> feed(std::uint8_t b);

  private:
    std::optional<std::uint8_t> multi_byte(std::uint8_t b);

    CallerCharset charset_ = CallerCharset::cp437;
    bool after_cr_ = false;
    char32_t partial_ = 0;
    int missing_ = 0;  // continuation bytes still owed by the character
    int length_ = 0;   // bytes of the character being read
};

/// What a cursor-position answer (ESC [ row ; column R) says, 1-based.
struct CursorPosition {
    int row = 0, column = 0;
    bool operator==(const CursorPosition&) const = default;
};

/// Splits the bytes a terminal sends while it is asked where its cursor is:
/// the answers, and everything else (the caller's keys), kept in order.
class PositionAnswerReader {
  public:
    /// Feeds one byte; returns the answer it completes, if any. Bytes that
    /// turn out to be no answer go to the keys.
    std::optional<CursorPosition> feed(std::uint8_t b);
    /// True while an answer has begun but is not complete.
    bool in_answer() const { return !held_.empty(); }
    /// Gives up the answer begun: its bytes become keys.
    void release();
    /// The keys seen so far, in order, taken away by the call.
    std::string take_keys();

  private:
    std::string held_;
    std::string keys_;
    int row_ = 0, column_ = 0;
    bool after_semicolon_ = false;
};

/// The code page 437 bytes a session that the probe found to be UTF-8 would
/// send for the probe's character: "é", two bytes, two columns on a code page
/// 437 terminal and one on a UTF-8 one.
inline constexpr std::string_view kProbeCharacter = "\xc3\xa9";

/// Decides the caller's character set for the session (after the drop file
/// and before the first screen): the node's variable, else the game folder's
/// setting, else for an ANSI caller the probe. Local sessions keep code page
/// 437 (their console shows it).
void door_choose_caller_charset();

/// Sets the session's character set (output and input alike).
void door_set_caller_charset(CallerCharset charset);

/// The probe on its own: asks the terminal, reads its answers within
/// kProbeAnswerMs each, erases what it drew. Keys typed meanwhile wait for
/// the game, in order.
CallerCharset door_probe_caller_charset();

/// How long the probe waits for each answer. A terminal on the other side of
/// the world answers well within it; one that never answers costs this once.
inline constexpr int kProbeAnswerMs = 400;
/// How long after the probe gave up on a question its answer may still come.
/// Until then, or until it came, the bytes of an escape sequence from the
/// caller may come that far apart and still make one sequence: a late answer
/// cut in pieces by the network never leaks its last bytes as keys. (An
/// Escape typed alone then reaches the game at the end of that time.)
inline constexpr int kLateAnswerMs = 5000;

/// Sends one byte the door shows to the caller, encoded for the session.
void caller_send(std::uint8_t b);
/// Sends bytes as that many caller_send() calls would, in one call.
void caller_send_text(std::string_view text);

/// Whether a key from the caller is ready (reading and decoding what the line
/// holds); caller_take_key then gives it.
bool caller_key_ready();
/// The next decoded key, or nothing when none is ready.
std::optional<std::uint8_t> caller_take_key();

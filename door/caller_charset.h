// The caller's character set and the one place where the door's code page 437
// bytes meet the caller's line.
//
// Everything above this unit (pipe codes, widths, the -More- count, line
// input) and everything below it (the drivers, telnet escaping) works in code
// page 437 bytes. Here a byte the door shows becomes what the caller's
// terminal needs (the same byte, or its character in UTF-8), and what the
// caller's terminal sends becomes keys (door/caller_keys.h) in the set found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/caller_keys.h"
#include "text/game_files.h"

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
/// the game, in order, in the session's queue (session.caller_keys), to be
/// read in the character set that is set next.
CallerCharset door_probe_caller_charset();

/// How long the probe waits for each answer. A terminal on the other side of
/// the world answers well within it; one that never answers costs this once.
inline constexpr int kProbeAnswerMs = 400;
/// The most of the caller's bytes the probe reads ahead of the game, keys
/// typed meanwhile (as many as a driver's input queue holds). A caller who
/// sends more while it asks is taken for a terminal that does not answer.
inline constexpr std::size_t kProbeBytesAhead = 32768;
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

/// Reads what the caller's line holds into the session's queue
/// (session.caller_keys) until a key is ready there or the line has no more
/// now; never waits. A cursor-position answer among the bytes is the one the
/// probe gave up on: none is owed after it.
void caller_receive();

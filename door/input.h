// Keyboard and line input from the caller and the operator, and the key wait
// that keeps the session alive (carrier, inactivity, time, status line).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern const std::string ALLOWED_PRINTABLE;  // bytes 32..126
extern const std::string ALLOWED_EXTENDED;   // bytes 32..254
extern const std::string ALLOWED_NUMBER;     // "1234567890-"

/// Whether a key from the operator's keyboard or the caller is waiting; never
/// waits.
bool door_key_waiting();
/// Waits for the next key from either side and returns it as typed. While it
/// waits it runs the session's hooks: lost carrier, inactivity, the time
/// warnings and end (which may end the program), the status line each minute.
/// An operator hot key (chat, kick, shell, time, Alt-Z) is handled here and
/// returns 0, and so does a caller's cursor or function key.
char door_get_key();
/// Waits (door_get_key) until a key in `allowed` is typed, a-z counting as
/// A-Z; returns it upper-cased, echoed with a line end when `echo` is set.
char door_get_hot_key(std::string_view allowed, bool echo);
/// Reads a line with echo, starting from `initial`: Backspace erases, Enter
/// ends (the line end is written), keys not in `allowed` and keys past
/// `max_length` (0..255) are ignored. case_mode: 0 as typed, 1 upper, 2 lower,
/// 3 capitalise words. Returns the line without the Enter.
std::string door_read_line(int case_mode, int max_length, std::string_view allowed,
                           std::string_view initial);
/// Whether what was sent has reached a caller who is still there: waits
/// (a few seconds at most) for the driver to send what it holds, then looks
/// at the carrier and for a hang-up signal. Always true in local mode.
bool door_caller_still_there();

/// The "-More-" prompt: waits for Y, N, C or Enter, erases the prompt and
/// puts the colour back. Returns 1 to go on (Y or Enter), 2 to stop (N), 3 to
/// go on without further pauses (C).
std::uint8_t door_more_prompt();

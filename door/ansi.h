// The local ANSI interpreter: renders what the caller is sent on the local
// console, so the operator sees the same screen.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

class TextConsole;

void ansi_reset();
/// Feeds one output byte to the interpreter, which draws on `console`.
void ansi_put_char(TextConsole& console, std::uint8_t ch);
/// Feeds the bytes in order, as that many ansi_put_char() calls would.
void ansi_write(TextConsole& console, std::string_view bytes);
/// Draws what the sequence ESC "[" codes (joined by ";") "m" draws, without
/// bytes to read, when no sequence is being collected (and returns true);
/// otherwise does nothing and returns false, and the bytes must be fed.
bool ansi_graphics(TextConsole& console, std::span<const int> codes);
/// True when no sequence is being collected: bytes without an ESC then reach
/// the console as they are (TextConsole::write), and ansi_graphics() draws.
bool ansi_idle();

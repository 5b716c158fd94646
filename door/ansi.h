// The local ANSI interpreter: renders what the caller is sent on the local
// console, so the operator sees the same screen.
#pragma once

#include <cstdint>

class TextConsole;

void ansi_reset();
/// Feeds one output byte to the interpreter, which draws on `console`.
void ansi_put_char(TextConsole& console, std::uint8_t ch);

// Turning the Win32 console's key events into the PC keys the door reads.
#pragma once

#include <windows.h>

#include <deque>

/// Turns one key-down event into the PC keys the door reads: a code page 437
/// byte, or 0 followed by a scan code. Alt + a key gives its scan code (the
/// keys of the top row 1 ... = give 120 ... 131, as a PC does); a key without
/// a character (arrows, function keys) gives its scan code. Nothing for a
/// key release, a modifier key alone or a character code page 437 cannot
/// show. A repeat count repeats the keys.
void console_key_event_to_keys(const KEY_EVENT_RECORD& key, std::deque<int>& out);

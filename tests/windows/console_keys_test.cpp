/*
 * Checks how Windows console key events turn into the PC key codes the door reads. The key helper
 * fills in an event record, and each table row pairs one with the codes that
 * console_key_event_to_keys must put in the queue. An event may yield no code, one, a 0 followed
 * by a second code, or several repeats.
 */
#include <gtest/gtest.h>

#include <deque>

#include "platform/console_backend.h"
#include "platform/console_keys_win32.h"

namespace {

// The defaults describe a single press without modifiers, so a row spells out state, release or
// repeat count only when it tests them.
KEY_EVENT_RECORD key(WORD vk, WORD scan, wchar_t ch, DWORD state = 0, BOOL down = TRUE,
                     WORD repeat = 1) {
    KEY_EVENT_RECORD k{};
    k.bKeyDown = down;
    k.wRepeatCount = repeat;
    k.wVirtualKeyCode = vk;
    k.wVirtualScanCode = scan;
    k.uChar.UnicodeChar = ch;
    k.dwControlKeyState = state;
    return k;
}

TEST(ConsoleKeys, EventsBecomeThePcKeysTheDoorReads) {
    struct Case {
        const char* what;
        KEY_EVENT_RECORD event;
        std::deque<int> keys;
    };
    // The second code is not always the event's scan code: Alt-1 arrives with scan code 2 and must
    // give 0, 120. AltGr is reported as left Ctrl plus right Alt, and that pair must yield the
    // plain character, not an Alt key.
    const Case cases[] = {
        {"letter", key('A', 30, L'a'), {'a'}},
        {"Enter", key(VK_RETURN, 28, L'\r'), {13}},
        {"Ctrl-C is a key", key('C', 46, 3, LEFT_CTRL_PRESSED), {3}},
        {"Alt-C", key('C', 46, L'c', LEFT_ALT_PRESSED), {0, scan::alt_c}},
        {"Alt-K", key('K', 37, L'k', RIGHT_ALT_PRESSED), {0, scan::alt_k}},
        {"Alt-Z", key('Z', 44, L'z', LEFT_ALT_PRESSED), {0, scan::alt_z}},
        {"Alt-J", key('J', 36, L'j', LEFT_ALT_PRESSED), {0, scan::alt_j}},
        {"Alt-minus", key(VK_OEM_MINUS, 12, L'-', LEFT_ALT_PRESSED), {0, scan::alt_minus}},
        {"Alt-equals", key(VK_OEM_PLUS, 13, L'=', LEFT_ALT_PRESSED), {0, scan::alt_equals}},
        {"Alt-1", key('1', 2, L'1', LEFT_ALT_PRESSED), {0, 120}},
        {"AltGr character", key('Q', 16, L'@', LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED), {'@'}},
        {"arrow up", key(VK_UP, 72, 0, ENHANCED_KEY), {0, scan::up}},
        {"F1", key(VK_F1, 59, 0), {0, scan::f1}},
        {"code page 437 letter", key(0, 0, L'\u00e9'), {0x82}},
        {"no code page 437 byte", key(0, 0, L'\u20ac'), {}},
        {"shift alone", key(VK_SHIFT, 42, 0, SHIFT_PRESSED), {}},
        {"alt alone", key(VK_MENU, 56, 0, LEFT_ALT_PRESSED), {}},
        {"release", key('A', 30, L'a', 0, FALSE), {}},
        {"repeat", key('X', 45, L'x', 0, TRUE, 3), {'x', 'x', 'x'}},
    };
    for (const Case& c : cases) {
        std::deque<int> out;
        console_key_event_to_keys(c.event, out);
        EXPECT_EQ(out, c.keys) << c.what;
    }
}

}  // namespace

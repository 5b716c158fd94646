#include "platform/key_decoder.h"

#include <cstdint>

#include "platform/console_backend.h"
#include "platform/cp437.h"

namespace {

constexpr char kEsc = 27;
// A sequence longer than this is no key; it is dropped.
constexpr std::size_t kMaxSequence = 32;

// Function keys F1..F12: plain, Shift, Ctrl, Alt (PC scan codes).
constexpr int kFunctionKeys[12][4] = {
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},    {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110},   {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
};

// xterm's modifier parameter (1 + shift + 2·alt + 4·ctrl) to the column of
// kFunctionKeys; several modifiers at once count as the strongest.
int modifier_column(int param) {
    if (param < 2) return 0;
    const int bits = param - 1;
    if (bits & 4) return 2;
    if (bits & 2) return 3;
    if (bits & 1) return 1;
    return 0;
}

void extended(std::vector<int>& out, int scan) {
    out.push_back(0);
    out.push_back(scan);
}

void function_key(std::vector<int>& out, int n, int modifier) {
    if (n >= 1 && n <= 12) extended(out, kFunctionKeys[n - 1][modifier_column(modifier)]);
}

// A cursor or editing key, with its Ctrl form where the PC has one.
void cursor_key(std::vector<int>& out, int scan, int modifier) {
    if (modifier_column(modifier) == 2) {
        switch (scan) {
            case scan::left:
                scan = 115;
                break;
            case scan::right:
                scan = 116;
                break;
            case scan::end:
                scan = 117;
                break;
            case scan::page_down:
                scan = 118;
                break;
            case scan::home:
                scan = 119;
                break;
            case scan::page_up:
                scan = 132;
                break;
            case scan::up:
                scan = 141;
                break;
            case scan::down:
                scan = 145;
                break;
            case scan::insert:
                scan = 146;
                break;
            case scan::del:
                scan = 147;
                break;
            default:
                break;
        }
    }
    extended(out, scan);
}

int letter_key(char final) {
    switch (final) {
        case 'A':
            return scan::up;
        case 'B':
            return scan::down;
        case 'C':
            return scan::right;
        case 'D':
            return scan::left;
        case 'H':
            return scan::home;
        case 'F':
            return scan::end;
        default:
            return 0;
    }
}

// ESC [ <params> <final>: parameters are numbers separated by ';'.
void csi_key(std::vector<int>& out, std::string_view params, char final) {
    int values[4] = {0, 0, 0, 0};
    int count = 0;
    int current = -1;
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            current = (current < 0 ? 0 : current) * 10 + (c - '0');
            if (current > 9999) current = 9999;
        } else if (c == ';') {
            if (count < 4) values[count++] = current < 0 ? 0 : current;
            current = -1;
        } else {
            return;  // private or intermediate bytes: not a key
        }
    }
    if (count < 4) values[count++] = current < 0 ? 0 : current;
    const int modifier = count >= 2 ? values[1] : 0;

    if (final == '~') {
        switch (values[0]) {
            case 1:
            case 7:
                cursor_key(out, scan::home, modifier);
                return;
            case 2:
                cursor_key(out, scan::insert, modifier);
                return;
            case 3:
                cursor_key(out, scan::del, modifier);
                return;
            case 4:
            case 8:
                cursor_key(out, scan::end, modifier);
                return;
            case 5:
                cursor_key(out, scan::page_up, modifier);
                return;
            case 6:
                cursor_key(out, scan::page_down, modifier);
                return;
            case 11:
            case 12:
            case 13:
            case 14:
            case 15:
                function_key(out, values[0] - 10, modifier);
                return;
            case 17:
            case 18:
            case 19:
            case 20:
            case 21:
                function_key(out, values[0] - 11, modifier);
                return;
            case 23:
            case 24:
                function_key(out, values[0] - 12, modifier);
                return;
            default:
                return;
        }
    }
    if (final >= 'P' && final <= 'S') {
        function_key(out, final - 'P' + 1, modifier);
        return;
    }
    if (final == 'Z') {
        extended(out, 15);  // Shift-Tab
        return;
    }
    if (int scan = letter_key(final)) cursor_key(out, scan, modifier);
}

// ESC O <final>: keys in the terminal's application mode.
void ss3_key(std::vector<int>& out, char final) {
    if (int scan = letter_key(final)) {
        extended(out, scan);
    } else if (final >= 'P' && final <= 'S') {
        function_key(out, final - 'P' + 1, 0);
    } else if (final == 'M') {
        out.push_back(13);  // keypad Enter
    } else if (final >= 'j' && final <= 'y') {
        out.push_back("*+,-./0123456789"[final - 'j']);  // keypad keys
    } else if (final == 'X') {
        out.push_back('=');
    }
}

// Control bytes that are another PC key than themselves: `key`, or the
// extended key `scan` where `key` is 0.
struct ControlKey {
    std::uint8_t byte;
    int key;
    int scan;
};
constexpr ControlKey kControlKeys[] = {
    {8, 8, 0},    // Backspace
    {127, 8, 0},  // DEL, which many terminals send for Backspace
    {0, 0, 3},    // Ctrl-@, as the PC gives it
};

// The length of a UTF-8 character from its first byte (0 for a stray byte).
int utf8_length(std::uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// The keys Alt can be pressed with, in rows: a row whose scan codes run on
// from `scan`, one per key (the keyboard's letter and digit rows), or keys
// that share `scan` (a key and its shifted form).
struct AltKeys {
    std::string_view keys;
    int scan;
    bool running;
};
constexpr AltKeys kAltKeys[] = {
    {"QWERTYUIOP", 16, true},
    {"ASDFGHJKL", 30, true},
    {"ZXCVBNM", 44, true},
    {"123456789", 120, true},
    {"0", 129, true},
    {"-_", scan::alt_minus, false},
    {"=+", scan::alt_equals, false},
    {"[{", 26, false},
    {"]}", 27, false},
    {";:", 39, false},
    {"'\"", 40, false},
    {"`~", 41, false},
    {"\\|", 43, false},
    {",<", 51, false},
    {".>", 52, false},
    {"/?", 53, false},
};

}  // namespace

int KeyDecoder::alt_scan_code(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const AltKeys& row : kAltKeys) {
        const std::size_t at = row.keys.find(c);
        if (at != std::string_view::npos)
            return row.running ? row.scan + static_cast<int>(at) : row.scan;
    }
    return 0;
}

std::vector<int> KeyDecoder::feed(std::string_view bytes) {
    pending_.append(bytes);
    std::vector<int> out;
    decode(out, false);
    return out;
}

std::vector<int> KeyDecoder::flush() {
    std::vector<int> out;
    decode(out, true);
    return out;
}

// Each step decodes the key that starts `p` into `out` and returns how many
// bytes it took, or 0 when it must wait for more (only when `final` is not
// set).

// ESC and what follows it: a cursor or function key sequence, an Alt key, or
// the Escape key itself.
std::size_t KeyDecoder::escape_sequence(std::string_view p, bool final, std::vector<int>& out) {
    if (p.size() < 2) {
        if (!final) return 0;  // wait: the rest of a sequence may follow
        out.push_back(27);
        return 1;
    }
    const char next = p[1];
    if (next != '[' && next != 'O') {
        if (int scan = alt_scan_code(next)) {
            extended(out, scan);  // the terminal's Alt-key
            return 2;
        }
        out.push_back(27);
        return 1;
    }
    // Find the final byte of ESC [ ... or ESC O x.
    std::size_t j = 2;
    bool done = false, broken = false;
    if (next == 'O') {
        if (j < p.size()) {
            const auto f = static_cast<std::uint8_t>(p[j]);
            if (f >= 0x40 && f <= 0x7E) {
                ss3_key(out, p[j]);
                done = true;
            } else {
                broken = true;
            }
        }
    } else if (j < p.size() && p[j] == '[') {
        // The Linux console's F1..F5: ESC [ [ A..E.
        if (j + 1 < p.size()) {
            if (p[j + 1] >= 'A' && p[j + 1] <= 'E') function_key(out, p[j + 1] - 'A' + 1, 0);
            j = j + 1;
            done = true;
        }
    } else {
        for (; j < p.size() && j < kMaxSequence; ++j) {
            const auto f = static_cast<std::uint8_t>(p[j]);
            if (f >= 0x40 && f <= 0x7E) {
                csi_key(out, p.substr(2, j - 2), p[j]);
                done = true;
                break;
            }
            if (f < 0x20 || f > 0x3F) {
                broken = true;
                break;
            }
        }
        if (!done && !broken && j >= kMaxSequence) broken = true;
    }
    if (done) return j + 1;
    if (!broken && !final) return 0;
    if (!broken && p.size() == 2) {
        // ESC [ or ESC O and nothing more: the terminal's Alt-[ or Alt-O,
        // since a real sequence arrives all at once.
        extended(out, alt_scan_code(next));
        return 2;
    }
    // Not a key sequence after all, or cut short: the Escape key, and the
    // rest are typed keys.
    out.push_back(27);
    return 1;
}

// A UTF-8 character: its code page 437 byte, or no key.
std::size_t KeyDecoder::utf8_character(std::string_view p, bool final, std::vector<int>& out) {
    const auto b = static_cast<std::uint8_t>(p[0]);
    const std::size_t len = static_cast<std::size_t>(utf8_length(b));
    if (len == 0) return 1;  // not UTF-8: no key
    if (len > p.size()) {
        bool valid_so_far = true;
        for (std::size_t k = 1; k < p.size(); ++k)
            valid_so_far &= (static_cast<std::uint8_t>(p[k]) & 0xC0) == 0x80;
        return valid_so_far && !final ? 0 : 1;
    }
    char32_t c = b & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) {
        const auto cb = static_cast<std::uint8_t>(p[k]);
        if ((cb & 0xC0) != 0x80) return 1;
        c = (c << 6) | (cb & 0x3F);
    }
    // Only real code page 437 characters: a typed ☺ must not become the
    // control key that shares its byte.
    if (auto cp = unicode_to_cp437(c); cp && *cp >= 0x80) out.push_back(*cp);
    return len;
}

// A byte below 128 other than ESC: itself, or the key of kControlKeys. CR
// and LF are Enter, and the LF of a CR LF pair is the same Enter.
std::size_t KeyDecoder::plain_byte(std::uint8_t b, bool cr_before, std::vector<int>& out) {
    if (b == 13) {
        out.push_back(13);
        after_cr_ = true;
        return 1;
    }
    if (b == 10) {
        if (!cr_before) out.push_back(13);
        return 1;
    }
    for (const ControlKey& k : kControlKeys) {
        if (k.byte != b) continue;
        if (k.key == 0) {
            extended(out, k.scan);
        } else {
            out.push_back(k.key);
        }
        return 1;
    }
    out.push_back(b);
    return 1;
}

void KeyDecoder::decode(std::vector<int>& out, bool final) {
    std::size_t i = 0;
    while (i < pending_.size()) {
        const std::string_view rest = std::string_view(pending_).substr(i);
        const auto b = static_cast<std::uint8_t>(rest[0]);
        const bool cr_before = after_cr_;
        after_cr_ = false;
        std::size_t used = 0;
        if (b == kEsc) {
            used = escape_sequence(rest, final, out);
        } else if (b >= 0x80) {
            used = utf8_character(rest, final, out);
        } else {
            used = plain_byte(b, cr_before, out);
        }
        if (used == 0) break;
        i += used;
    }
    pending_.erase(0, i);
}

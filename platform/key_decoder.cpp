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

// The length of a UTF-8 character from its first byte (0 for a stray byte).
int utf8_length(std::uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

}  // namespace

int KeyDecoder::alt_scan_code(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    switch (c) {
        case 'Q':
            return 16;
        case 'W':
            return 17;
        case 'E':
            return 18;
        case 'R':
            return 19;
        case 'T':
            return 20;
        case 'Y':
            return 21;
        case 'U':
            return 22;
        case 'I':
            return 23;
        case 'O':
            return 24;
        case 'P':
            return 25;
        case 'A':
            return 30;
        case 'S':
            return 31;
        case 'D':
            return 32;
        case 'F':
            return 33;
        case 'G':
            return 34;
        case 'H':
            return 35;
        case 'J':
            return 36;
        case 'K':
            return 37;
        case 'L':
            return 38;
        case 'Z':
            return 44;
        case 'X':
            return 45;
        case 'C':
            return 46;
        case 'V':
            return 47;
        case 'B':
            return 48;
        case 'N':
            return 49;
        case 'M':
            return 50;
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return 120 + (c - '1');
        case '0':
            return 129;
        case '-':
        case '_':
            return scan::alt_minus;
        case '=':
        case '+':
            return scan::alt_equals;
        case '[':
        case '{':
            return 26;
        case ']':
        case '}':
            return 27;
        case ';':
        case ':':
            return 39;
        case '\'':
        case '"':
            return 40;
        case '`':
        case '~':
            return 41;
        case '\\':
        case '|':
            return 43;
        case ',':
        case '<':
            return 51;
        case '.':
        case '>':
            return 52;
        case '/':
        case '?':
            return 53;
        default:
            return 0;
    }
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

void KeyDecoder::decode(std::vector<int>& out, bool final) {
    std::size_t i = 0;
    const std::string& p = pending_;
    while (i < p.size()) {
        const auto b = static_cast<std::uint8_t>(p[i]);
        const bool cr_before = after_cr_;
        after_cr_ = false;

        if (b == kEsc) {
            if (i + 1 >= p.size()) {
                if (!final) break;  // wait: the rest of a sequence may follow
                out.push_back(27);
                ++i;
                continue;
            }
            const char next = p[i + 1];
            if (next == '[' || next == 'O') {
                // Find the final byte of ESC [ ... or ESC O x.
                std::size_t j = i + 2;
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
                        if (p[j + 1] >= 'A' && p[j + 1] <= 'E')
                            function_key(out, p[j + 1] - 'A' + 1, 0);
                        j = j + 1;
                        done = true;
                    }
                } else {
                    for (; j < p.size() && j - i < kMaxSequence; ++j) {
                        const auto f = static_cast<std::uint8_t>(p[j]);
                        if (f >= 0x40 && f <= 0x7E) {
                            csi_key(out, std::string_view(p).substr(i + 2, j - i - 2), p[j]);
                            done = true;
                            break;
                        }
                        if (f < 0x20 || f > 0x3F) {
                            broken = true;
                            break;
                        }
                    }
                    if (!done && !broken && j - i >= kMaxSequence) broken = true;
                }
                if (done) {
                    i = j + 1;
                    continue;
                }
                if (broken) {
                    // Not a key sequence after all: ESC, then the bytes as keys.
                    out.push_back(27);
                    ++i;
                    continue;
                }
                if (!final) break;
                if (i + 2 == p.size()) {
                    // ESC [ or ESC O and nothing more: the terminal's Alt-[ or
                    // Alt-O, since a real sequence arrives all at once.
                    extended(out, alt_scan_code(next));
                    i += 2;
                    continue;
                }
                // Cut short: the Escape key, and the rest are typed keys.
                out.push_back(27);
                ++i;
                continue;
            }
            if (int scan = alt_scan_code(next)) {
                extended(out, scan);  // the terminal's Alt-key
                i += 2;
                continue;
            }
            out.push_back(27);
            ++i;
            continue;
        }

        if (b >= 0x80) {
            const int len = utf8_length(b);
            if (len == 0) {
                ++i;  // not UTF-8: no key
                continue;
            }
            if (i + len > p.size()) {
                bool valid_so_far = true;
                for (std::size_t k = i + 1; k < p.size(); ++k)
                    valid_so_far &= (static_cast<std::uint8_t>(p[k]) & 0xC0) == 0x80;
                if (valid_so_far && !final) break;
                ++i;
                continue;
            }
            char32_t c = b & (0xFF >> (len + 1));
            bool valid = true;
            for (int k = 1; k < len; ++k) {
                const auto cb = static_cast<std::uint8_t>(p[i + k]);
                valid &= (cb & 0xC0) == 0x80;
                c = (c << 6) | (cb & 0x3F);
            }
            if (!valid) {
                ++i;
                continue;
            }
            i += len;
            // Only real code page 437 characters: a typed ☺ must not become
            // the control key that shares its byte.
            if (auto cp = unicode_to_cp437(c); cp && *cp >= 0x80) out.push_back(*cp);
            continue;
        }

        ++i;
        switch (b) {
            case 13:
                out.push_back(13);
                after_cr_ = true;
                break;
            case 10:
                if (!cr_before) out.push_back(13);
                break;
            case 127:
            case 8:
                out.push_back(8);
                break;
            case 0:
                extended(out, 3);  // Ctrl-@, as the PC gives it
                break;
            default:
                out.push_back(b);
        }
    }
    pending_.erase(0, i);
}

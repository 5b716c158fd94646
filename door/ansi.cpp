#include "door/ansi.h"

#include <array>
#include <cstring>
#include <string_view>

#include "platform/console.h"

namespace {

// The interpreter's state carries over from one write to the next, so a
// sequence split across two writes is still recognised.
struct AnsiState {
    int state = 0;  // 0 text, 1 after ESC, 2 collecting after ESC "["
    std::array<std::uint8_t, 21> buffer{};
    int length = 0;
    bool bold = false;
    bool blink = false;
    int saved_column = 1, saved_row = 1;
};

AnsiState ansi;

constexpr int kMaxSequence = 20;
constexpr std::string_view kCommands = "ABCDfHJKmNsu";
// ANSI colour numbers to PC colour numbers.
constexpr std::array<int, 8> kPcColor = {0, 4, 2, 6, 1, 5, 3, 7};

void graphics_code(TextConsole& console, int code) {
    const int fg = console.text_attr() & 0x0F;
    // The blink bit is carried through bold changes: bold only brightens or
    // dims the foreground.
    const int blink_bit = console.text_attr() & 0x80;
    switch (code) {
        case 0:
            console.set_text_attr(7);
            ansi.bold = false;
            ansi.blink = false;
            return;
        case 1:
            ansi.bold = true;
            if (fg < 8) console.set_text_color(fg + 8 + blink_bit);
            return;
        case 2:
            ansi.bold = false;
            if (fg > 8) console.set_text_color(fg - 8 + blink_bit);
            return;
        case 5:
        case 6:
            ansi.blink = true;
            console.set_text_attr(static_cast<std::uint8_t>(console.text_attr() + 128));
            return;
        default:
            break;
    }
    if (code >= 30 && code <= 37) {
        console.set_text_color(kPcColor[code - 30] + (ansi.bold ? 8 : 0) + (ansi.blink ? 128 : 0));
    } else if (code >= 40 && code <= 47) {
        console.set_text_background(kPcColor[code - 40]);
    }
}

// Only the first `length` bytes of the buffer are ever read: what a longer
// sequence left after them needs no wiping.
void clear_sequence() {
    ansi.length = 0;
    ansi.state = 0;
}

bool is_command(std::uint8_t ch) {
    static constexpr auto kTable = [] {
        std::array<bool, 256> t{};
        for (char c : kCommands) t[static_cast<std::uint8_t>(c)] = true;
        return t;
    }();
    return kTable[ch];
}

// Out of line: the byte loops that call it stay small.
[[gnu::noinline]] void ansi_execute(TextConsole& console) {
    // Up to 19 parameter characters, so at most 20 parameters.
    std::array<int, kMaxSequence + 1> p{};
    p[1] = 1;
    p[2] = 1;
    int current = 1;
    int digits = 0;
    const std::uint8_t command = ansi.buffer[ansi.length];
    for (int i = 1; i < ansi.length; ++i) {
        const std::uint8_t c = ansi.buffer[i];
        if (c >= '0' && c <= '9') {
            if (digits == 0) {
                p[current] = c - '0';
            } else if (digits == 1) {
                p[current] = p[current] * 10 + (c - '0');
            }
            if (digits < 2) ++digits;
        } else if (c == ';') {
            if (digits == 0) p[current] = 1;
            if (current < kMaxSequence) ++current;
            digits = 0;
        }
    }

    const int x = console.where_x();
    const int y = console.where_y();
    switch (command) {
        case 'A':
            console.goto_xy(x, y - p[1]);
            break;
        case 'B':
            console.goto_xy(x, y + p[1]);
            break;
        case 'C':
            console.goto_xy(x + p[1], y);
            break;
        case 'D':
            console.goto_xy(x - p[1], y);
            break;
        case 'H':
        case 'f':
            console.goto_xy(p[2], p[1]);
            break;
        case 'J':
            if (p[1] == 2) console.clear_window();
            break;
        case 'K':
            console.clear_eol();
            break;
        case 'm':
            for (int i = 1; i <= current; ++i) graphics_code(console, p[i]);
            break;
        case 's':
            ansi.saved_column = x;
            ansi.saved_row = y;
            break;
        case 'u':
            console.goto_xy(ansi.saved_column, ansi.saved_row);
            break;
        default:  // 'N' and anything else: nothing
            break;
    }
}

}  // namespace

void ansi_reset() {
    ansi = AnsiState{};
}

bool ansi_idle() {
    return ansi.state == 0;
}

bool ansi_graphics(TextConsole& console, std::span<const int> codes) {
    if (ansi.state != 0) return false;
    if (codes.size() == 3 && (codes[0] == 0 || codes[0] == 1) && codes[1] >= 30 && codes[1] <= 37 &&
        codes[2] >= 40 && codes[2] <= 47) {
        // A whole colour (normal or bright, then foreground, then background),
        // as the door sends them, in one step: what graphics_code() leaves
        // after the three. A reset (0) clears bold and blink; bold (1) keeps
        // the blink the sequence had, and the foreground sets both the colour
        // and the blink bit, so what came before counts for nothing else.
        const int fg = kPcColor[static_cast<std::size_t>(codes[1] - 30)];
        const int bg = kPcColor[static_cast<std::size_t>(codes[2] - 40)];
        if (codes[0] == 0) {
            ansi.bold = false;
            ansi.blink = false;
            console.set_text_attr(static_cast<std::uint8_t>(fg | bg << 4));
        } else {
            ansi.bold = true;
            console.set_text_attr(
                static_cast<std::uint8_t>((fg + 8) | (ansi.blink ? 0x80 : 0) | bg << 4));
        }
        return true;
    }
    for (int code : codes) graphics_code(console, code);
    return true;
}

void ansi_put_char(TextConsole& console, std::uint8_t ch) {
    if (ch == 27) {
        // A new ESC abandons a sequence still being collected, so its
        // leftovers cannot turn into parameters of the next one.
        ansi.length = 0;
        ansi.state = 1;
        return;
    }
    if (ch == '[' && ansi.state == 1) {
        ansi.state = 2;
        return;
    }
    if (ansi.state == 2) {
        ansi.buffer[++ansi.length] = ch;
        if (ansi.length < kMaxSequence) {
            if (is_command(ch)) {
                ansi_execute(console);
                clear_sequence();
            }
        } else {
            clear_sequence();
        }
        return;
    }
    console.put_char(ch);
}

void ansi_write(TextConsole& console, std::string_view bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Outside a sequence, the bytes up to the next ESC (or, right after
        // an ESC, the next "[") are plain text for the console in one run.
        if (ansi.state == 2 && bytes[i] != '\x1b') {
            // Collecting a sequence: the same steps as ansi_put_char().
            const auto ch = static_cast<std::uint8_t>(bytes[i++]);
            ansi.buffer[++ansi.length] = ch;
            if (ansi.length >= kMaxSequence) {
                clear_sequence();
            } else if (is_command(ch)) {
                ansi_execute(console);
                clear_sequence();
            }
            continue;
        }
        std::size_t j = i;
        if (ansi.state == 0) {
            const void* esc = std::memchr(bytes.data() + i, '\x1b', n - i);
            j = esc ? static_cast<std::size_t>(static_cast<const char*>(esc) - bytes.data()) : n;
        } else if (ansi.state == 1) {
            while (j < n && bytes[j] != '\x1b' && bytes[j] != '[') ++j;
        }
        if (j == i) {
            ansi_put_char(console, static_cast<std::uint8_t>(bytes[i++]));
            continue;
        }
        console.write(bytes.substr(i, j - i));
        i = j;
    }
}

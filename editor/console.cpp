#include "editor/console.h"

#include <limits>

#include "data/cp437_text.h"
#include "platform/program_exit.h"

namespace {

constexpr int kEnter = 13;
constexpr int kLineFeed = 10;
constexpr int kBackspace = 8;
constexpr int kDelete = 127;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

char upper(int key) {
    char c = static_cast<char>(key);
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The foreground a grave code selects, or 0 for a character that selects none.
int grave_color(char c) {
    if (c >= '1' && c <= '9') return c - '0';
    switch (c) {
        case '0':
            return 10;
        case '!':
            return 11;
        case '@':
            return 12;
        case '#':
            return 13;
        case '$':
            return 14;
        case '%':
            return 15;
        default:
            return 0;
    }
}

}  // namespace

std::optional<std::int32_t> editor_parse_word(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !is_blank(text[end])) ++end;
    std::string_view word = text.substr(i, end - i);
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    if (word.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string editor_strip_codes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '|') {
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string editor_fit_width(std::string_view text, std::size_t width) {
    std::string out(text);
    while (editor_strip_codes(out).size() > width && !out.empty()) out.pop_back();
    // A bar near the end swallows appended spaces, so this may take a few more
    // than the shortfall; each round still adds at most one visible column.
    while (editor_strip_codes(out).size() < width) out += ' ';
    return out;
}

std::string editor_upper_case(std::string_view text) {
    std::string out(text.substr(0, 80));
    for (char& c : out) c = upper(static_cast<unsigned char>(c));
    return out;
}

void EditorConsole::set_foreground(int color) {
    console_.set_text_attr(static_cast<std::uint8_t>((console_.text_attr() & 112) | color));
}

void EditorConsole::set_background(int color) {
    console_.set_text_attr(static_cast<std::uint8_t>((console_.text_attr() & 143) | (color * 16)));
}

void EditorConsole::write(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '|') {
            if (i + 2 >= text.size()) continue;  // too short: only the bar goes
            const int n = editor_parse_word(text.substr(i + 1, 2)).value_or(0);
            if (n >= 1 && n <= 15) {
                set_foreground(n);
            } else if (n >= 16 && n <= 23) {
                set_background(n - 16);
            }
            if (n != 0) i += 2;  // a pair that is no colour number stays visible
            continue;
        }
        if (c == '`') {
            if (i + 1 < text.size()) {
                if (int color = grave_color(text[i + 1])) set_foreground(color);
                ++i;
            }
            continue;
        }
        console_.put_char(static_cast<std::uint8_t>(c));
    }
}

void EditorConsole::write_stored(std::string_view text) {
    write(text);
    set_background(0);
}

void EditorConsole::write_line(std::string_view text) {
    write(text);
    console_.write("\r\n");
}

void EditorConsole::write_raw(std::string_view bytes) {
    console_.write(bytes);
}

int EditorConsole::wait_key() {
    for (;;) {
        backend_.present(console_);
        if (stop_requested) {
            while (!backend_.wait_key(200)) {
                if (stop_requested()) program_end(kEditorKeyboardGoneExit);
                // The terminal may have been resized meanwhile: presenting
                // takes on the new size and draws the screen again, so the
                // operator does not have to press a key to get it back.
                backend_.present(console_);
            }
        }
        int key = backend_.read_key();
        if (key < 0) program_end(kEditorKeyboardGoneExit);
        if (key == 0) {
            // An extended key (arrow, function key): its scan code follows and
            // neither counts as a key here.
            if (backend_.read_key() < 0) program_end(kEditorKeyboardGoneExit);
            last_was_cr_ = false;
            continue;
        }
        // Terminals that send CR LF for Enter give one Enter, not two.
        if (key == kLineFeed && last_was_cr_) {
            last_was_cr_ = false;
            continue;
        }
        last_was_cr_ = key == kEnter;
        return key;
    }
}

char EditorConsole::get_choice(std::string_view allowed) {
    for (;;) {
        const char key = upper(wait_key());
        if (allowed.find(key) != std::string_view::npos) return key;
    }
}

char EditorConsole::ask_yes_no(char default_answer) {
    write_raw(std::string_view(&default_answer, 1));
    char answer = 0;
    while (answer != 'Y' && answer != 'N') {
        const int key = wait_key();
        answer = (key == kEnter || key == kLineFeed) ? default_answer : upper(key);
    }
    write_line(answer == 'Y' ? "\b|09Yes" : "\b|09No");
    return answer;
}

void EditorConsole::press_any_key() {
    write("|15┌|11-|03- |15P|11r|03ess |15A|11n|03y |15K|11e|03y |15-|11-|03-"_cp);
    wait_key();
    for (int i = 0; i < 21; ++i) write_raw("\b<\b \b");
}

std::string EditorConsole::read_line() {
    std::string line;
    const int width = console_.window().width();
    const int start_x = console_.where_x();
    for (;;) {
        const int key = wait_key();
        if (key == kEnter || key == kLineFeed) {
            console_.write("\r\n");
            return line;
        }
        if (key == kBackspace || key == kDelete) {
            if (line.empty()) continue;
            line.pop_back();
            // The erased character stood in the window's last column: the
            // cursor is either still on it (deferred wrap) or at the start of
            // the next row.
            const bool in_last_column =
                (start_x - 1 + static_cast<int>(line.size())) % width == width - 1;
            if (in_last_column) {
                const int y =
                    console_.where_x() == width ? console_.where_y() : console_.where_y() - 1;
                console_.goto_xy(width, y);
                console_.put_char(' ');
                console_.goto_xy(width, y);
            } else {
                console_.write("\b \b");
            }
            continue;
        }
        if (key < 32 || key == kDelete || key > 255) continue;
        if (line.size() >= kEditorLineMax) continue;
        line += static_cast<char>(key);
        console_.put_char(static_cast<std::uint8_t>(key));
    }
}

std::string EditorConsole::read_text(std::size_t capacity) {
    std::string line = read_line();
    if (line.size() > capacity) line.resize(capacity);
    return line;
}

std::optional<std::int32_t> EditorConsole::read_number() {
    for (;;) {
        std::string line = read_line();
        bool blank = true;
        for (char c : line) blank = blank && is_blank(c);
        if (!blank) return editor_parse_word(line);
    }
}

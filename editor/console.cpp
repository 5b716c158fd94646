#include "editor/console.h"

#include "data/cp437_text.h"
#include "platform/program_exit.h"
#include "text/ascii.h"
#include "text/pipe_text.h"

namespace {

constexpr int kEnter = 13;
constexpr int kLineFeed = 10;
constexpr int kBackspace = 8;
constexpr int kDelete = 127;
// How long one wait for a key lasts: a terminal's ends early on a key, a
// signal or a resize; a backend looked at in slices ends at every slice.
constexpr int kIdleWaitMs = 60000;
constexpr int kSliceMs = 200;

char upper(int key) {
    return ascii_upper(static_cast<char>(key));
}

}  // namespace

std::string editor_upper_case(std::string_view text) {
    return ascii_upper(text.substr(0, 80));
}

void EditorConsole::set_foreground(int color) {
    console_.set_text_attr(static_cast<std::uint8_t>((console_.text_attr() & 112) | color));
}

void EditorConsole::set_background(int color) {
    console_.set_text_attr(static_cast<std::uint8_t>((console_.text_attr() & 143) | (color * 16)));
}

void EditorConsole::write(std::string_view text) {
    PipeTokenizer tokens(text, CodeGrammar::editor);
    for (PipeToken t; tokens.next(t);) {
        switch (t.kind) {
            case PipeToken::Kind::text:
                for (char c : t.source) console_.put_char(static_cast<std::uint8_t>(c));
                break;
            case PipeToken::Kind::foreground:
                set_foreground(t.color);
                break;
            case PipeToken::Kind::background:
                set_background(t.color);
                break;
            case PipeToken::Kind::clear_screen:  // not codes of the editor's grammar
            case PipeToken::Kind::new_line:
                break;
        }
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
            // A terminal whose input has ended without a hang-up signal (the
            // program was started with the signal ignored, or the terminal was
            // never its controlling one) ends the editor as a hang-up does.
            const auto gone = [this] {
                return stop_requested() || (backend_.input_ended() && !backend_.key_pressed());
            };
            if (gone()) program_end(kEditorKeyboardGoneExit);
            while (!backend_.wait_key(backend_.wakes_on_key() ? kIdleWaitMs : kSliceMs)) {
                if (gone()) program_end(kEditorKeyboardGoneExit);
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
        if (!trim_blanks(line).empty()) return parse_first_word(line);
    }
}

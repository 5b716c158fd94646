/*
 * Asks for the name of a caller in local mode and hands back a trimmed, non-empty one. With a
 * keyboard backend the name is edited key by key; without one, whole lines are pulled from the
 * line source until one yields a name. Both ways keep the same bytes and the same length limit,
 * and write the result only on success, so a false return leaves the caller's string as it was.
 */
#include "door/local_login.h"

#include <ostream>

#include "door/key_codes.h"
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/system.h"

namespace {

constexpr std::size_t kMaxName = 30;
constexpr int kKeyPollMs = 250;
constexpr int kLongKeyWaitMs = 60 * 1000;

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    // An all-space string must leave here: with no non-space byte, the length sum below has no
    // valid positions. For " Al " first is 1 and last is 2, giving length 2.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool is_name_byte(int key) {
    return key >= 32 && key <= 254 && key != kDelete;
}

void show(TextConsole* console, ConsoleBackend* keyboard) {
    if (console && keyboard) keyboard->present(*console);
}

void echo(TextConsole* console, std::string_view bytes) {
    if (console) console->write(bytes);
}

bool read_from_keyboard(TextConsole* console, ConsoleBackend& keyboard, std::string& name) {
    std::string typed;
    for (;;) {
        // Shows the prompt or the last key's echo before the wait, which may last a minute.
        show(console, &keyboard);
        // A keyboard that wakes on its own keys and on a hang-up or
        // termination signal is given a long wait; another is looked at often.
        const int wait_ms = keyboard.wakes_on_key() ? kLongKeyWaitMs : kKeyPollMs;
        // A terminal whose input ended without a hang-up signal ends the
        // name as a hang-up does, keys typed before the end taken first.
        const auto gone = [&keyboard] {
            return hangup_received() || terminate_received() ||
                   (keyboard.input_ended() && !keyboard.key_pressed());
        };
        // Checked before waiting too, so an end that has already come is not sat out for a whole
        // wait.
        if (gone()) return false;
        while (!keyboard.wait_key(wait_ms)) {
            if (gone()) return false;
        }
        const int key = keyboard.read_key();
        if (key == 0) {
            keyboard.read_key();  // an extended key's scan code: no part of a name
        } else if (key == kCr || key == kLf) {
            // Enter on a blank name is ignored and editing goes on, spaces included.
            if (!trimmed(typed).empty()) break;
        } else if (key == kBackspace || key == kDelete) {
            if (!typed.empty()) {
                typed.pop_back();
                echo(console, "\b \b");
            }
        } else if (is_name_byte(key) && typed.size() < kMaxName) {
            typed += static_cast<char>(key);
            echo(console, std::string(1, static_cast<char>(key)));
        }
    }
    echo(console, "\r\n");
    show(console, &keyboard);
    name = trimmed(typed);
    return true;
}

bool read_from_lines(TextConsole* console, const LineSource& next_line, std::string& name) {
    std::string line;
    while (next_line(line)) {
        std::string kept;
        for (char c : line) {
            // The cast keeps bytes above 127 from turning negative where char is signed, which
            // would fail the range test. Leading spaces count towards the 30, so a line starting
            // with 30 spaces is skipped as blank.
            if (is_name_byte(static_cast<unsigned char>(c)) && kept.size() < kMaxName) kept += c;
        }
        kept = trimmed(kept);
        if (kept.empty()) continue;
        echo(console, kept + "\r\n");
        name = kept;
        return true;
    }
    return false;
}

}  // namespace

bool read_local_name(TextConsole* console, ConsoleBackend* keyboard, const LineSource& next_line,
                     std::ostream* prompt_out, std::string& name) {
    static constexpr std::string_view kPrompt = "LOCAL MODE\r\n\r\nEnter your name: ";
    echo(console, kPrompt);
    if (keyboard) return read_from_keyboard(console, *keyboard, name);
    if (prompt_out) {
        *prompt_out << "LOCAL MODE\n\nEnter your name: ";
        // Flushed because the read that follows may block with the prompt still buffered.
        prompt_out->flush();
    }
    return read_from_lines(console, next_line, name);
}

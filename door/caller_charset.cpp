#include "door/caller_charset.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "door/key_codes.h"
#include "door/session.h"
#include "door/settings.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/file.h"
#include "text/ascii.h"

namespace {

// The control bytes a terminal acts on rather than draws.
bool acting_control(std::uint8_t b) {
    switch (b) {
        case 0:
        case 7:
        case 8:
        case 9:
        case kLf:
        case 12:
        case kCr:
        case kEscape:
            return true;
        default:
            return false;
    }
}

void send_raw(std::string_view bytes) {
    session.port->send_chars(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

void door_set_caller_charset(CallerCharset charset) {
    session.charset = charset;
    session.caller_keys.set_charset(charset);
}

std::optional<CharsetChoice> parse_charset_choice(std::string_view word) {
    word = trim_blanks_and_cr(word);
    if (equal_ignoring_case(word, "auto")) return CharsetChoice::automatic;
    if (equal_ignoring_case(word, "cp437")) return CharsetChoice::cp437;
    if (equal_ignoring_case(word, "utf8") || equal_ignoring_case(word, "utf-8"))
        return CharsetChoice::utf8;
    return std::nullopt;
}

CharsetChoice charset_choice_from_settings(std::string_view text) {
    // The last line that says something understood counts.
    CharsetChoice choice = CharsetChoice::automatic;
    for (const std::string& value : setting_values(text, "charset")) {
        if (auto understood = parse_charset_choice(value)) choice = *understood;
    }
    return choice;
}

CharsetChoice effective_charset_choice(CharsetChoice folder,
                                       std::optional<std::string_view> node_value) {
    if (node_value) {
        if (auto node = parse_charset_choice(*node_value)) return *node;
    }
    return folder;
}

void append_caller_bytes(std::uint8_t b, CallerCharset charset, std::string& out) {
    if (charset == CallerCharset::cp437 || (b >= 32 && b < kDelete) || acting_control(b)) {
        out.push_back(static_cast<char>(b));
        return;
    }
    append_utf8(out, cp437_to_unicode(b));
}

CallerCharset door_probe_caller_charset() {
    CallerPort& port = *session.port;
    Clock& clock = door_clock();
    CallerKeys& keys = session.caller_keys;
    // The bytes of one answer may come a little apart on a slow line.
    constexpr int kAnswerGapMs = 50;

    const auto ask = [&](std::string_view before) -> std::optional<CursorPosition> {
        send_raw(before);
        send_raw("\x1b[6n");
        port.flush_output();  // the question must go out before the wait
        std::uint64_t deadline = clock.monotonic_ms() + kProbeAnswerMs;
        for (;;) {
            while (keys.waiting() < kProbeBytesAhead && port.char_available()) {
                keys.receive(port.read_char());
                if (auto answer = keys.take_answer()) return answer;
            }
            const std::uint64_t now = clock.monotonic_ms();
            if (now >= deadline || keys.waiting() >= kProbeBytesAhead) {
                if (keys.answer_begun() && keys.waiting() < kProbeBytesAhead &&
                    port.wait_input(kAnswerGapMs))
                    continue;
                // The answer may still come, late; the key reading drops it.
                session.late_answer_until_ms = now + kLateAnswerMs;
                return std::nullopt;
            }
            if (!port.carrier()) return std::nullopt;
            const int wait = static_cast<int>(deadline - now);
            if (!port.wait_input(wait)) {
                // A driver that cannot wait (or woke early for nothing): the
                // rest of the time is slept, so the bound always holds.
                const std::uint64_t waited = clock.monotonic_ms() - now;
                if (waited < static_cast<std::uint64_t>(wait))
                    clock.sleep_ms(static_cast<int>(
                        std::min<std::uint64_t>(static_cast<std::uint64_t>(wait) - waited, 10)));
            }
        }
    };

    CallerCharset found = CallerCharset::cp437;
    std::optional<CursorPosition> start = ask("");
    // In the last two columns a code page 437 terminal's second byte would
    // stop at the edge and look like one column: the probe takes a new line.
    if (start && start->column >= 79) start = ask("\r\n");
    if (start) {
        const std::optional<CursorPosition> after = ask(kProbeCharacter);
        if (after && after->row == start->row && after->column == start->column + 1)
            found = CallerCharset::utf8;
        // Erase what the character drew, whatever the terminal made of it.
        send_raw("\x1b[" + std::to_string(start->row) + ";" + std::to_string(start->column) +
                 "H\x1b[K");
    }
    return found;
}

void door_choose_caller_charset() {
    door_set_caller_charset(CallerCharset::cp437);
    if (session.local_mode || !session.port) return;
    const CharsetChoice folder = charset_choice_from_settings(read_settings_file());
    const char* node = std::getenv(kCharsetVariable);
    const CharsetChoice choice = effective_charset_choice(
        folder, node ? std::optional<std::string_view>(node) : std::nullopt);
    switch (choice) {
        case CharsetChoice::cp437:
            break;
        case CharsetChoice::utf8:
            door_set_caller_charset(CallerCharset::utf8);
            break;
        case CharsetChoice::automatic:
            if (session.ansi_mode == 1) door_set_caller_charset(door_probe_caller_charset());
            break;
    }
}

void caller_send(std::uint8_t b) {
    if (session.charset == CallerCharset::cp437) {
        session.port->send_char(b);
        return;
    }
    std::string bytes;
    append_caller_bytes(b, session.charset, bytes);
    send_raw(bytes);
}

void caller_send_text(std::string_view text) {
    if (session.charset == CallerCharset::cp437) {
        send_raw(text);
        return;
    }
    std::string bytes;
    bytes.reserve(text.size());
    for (char c : text) append_caller_bytes(static_cast<std::uint8_t>(c), session.charset, bytes);
    send_raw(bytes);
}

void caller_receive() {
    CallerKeys& keys = session.caller_keys;
    while (!keys.key_ready() && session.port && session.port->char_available()) {
        keys.receive(session.port->read_char());
        if (keys.take_answer()) session.late_answer_until_ms = 0;  // the one owed has come
    }
}

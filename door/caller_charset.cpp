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

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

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

// The smallest code point each length may carry, to refuse overlong forms.
constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};

void send_raw(std::string_view bytes) {
    session.port->send_chars(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

void door_set_caller_charset(CallerCharset charset) {
    session.charset = charset;
    session.caller_keys.set_charset(charset);
}

std::optional<CharsetChoice> parse_charset_choice(std::string_view word) {
    word = trimmed(word);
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

std::optional<std::uint8_t> CallerKeyDecoder::multi_byte(std::uint8_t b) {
    if ((b & 0xC0) == 0x80 && missing_ > 0) {
        partial_ = (partial_ << 6) | (b & 0x3F);
        if (--missing_ > 0) return std::nullopt;
        const char32_t c = partial_;
        if (c < kSmallest[length_] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        // Only the characters of 128-255: a typed ☺ or ♪ must not become the
        // control key that shares its byte, nor ⌂ the Backspace DEL now is.
        if (auto cp = unicode_to_cp437(c); cp && *cp >= 0x80) return *cp;
        return std::nullopt;
    }
    missing_ = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        length_ = 2;
        partial_ = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length_ = 3;
        partial_ = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length_ = 4;
        partial_ = b & 0x07;
    } else {
        return std::nullopt;  // a stray continuation byte, or no UTF-8 at all
    }
    missing_ = length_ - 1;
    return std::nullopt;
}

std::optional<std::uint8_t> CallerKeyDecoder::feed(std::uint8_t b) {
    if (charset_ == CallerCharset::utf8 && b >= 0x80) {
        after_cr_ = false;
        return multi_byte(b);
    }
    // A character cut short by a plain byte is dropped; the byte counts.
    missing_ = 0;
    if (after_cr_) {
        after_cr_ = false;
        if (b == kLf || b == 0) return std::nullopt;
    }
    switch (b) {
        case kCr:
            after_cr_ = true;
            return kCr;
        case kLf:
            return kCr;
        case kDelete:
            return kBackspace;
        default:
            return b;
    }
}

std::optional<CursorPosition> PositionAnswerReader::feed(std::uint8_t b) {
    constexpr std::size_t kLongest = 16;  // ESC [ 9999 ; 9999 R and then some
    if (held_.empty()) {
        if (b == kEscape) {
            held_.push_back(static_cast<char>(b));
            row_ = column_ = 0;
            after_semicolon_ = false;
        } else {
            keys_.push_back(static_cast<char>(b));
        }
        return std::nullopt;
    }
    if (held_.size() == 1) {
        if (b == '[') {
            held_.push_back('[');
            return std::nullopt;
        }
        release();
        return feed(b);
    }
    int& number = after_semicolon_ ? column_ : row_;
    if (b >= '0' && b <= '9' && held_.size() < kLongest && number < 10000) {
        held_.push_back(static_cast<char>(b));
        number = number * 10 + (b - '0');
        return std::nullopt;
    }
    if (b == ';' && !after_semicolon_ && row_ > 0) {
        held_.push_back(';');
        after_semicolon_ = true;
        return std::nullopt;
    }
    if (b == 'R' && after_semicolon_ && column_ > 0) {
        held_.clear();
        return CursorPosition{row_, column_};
    }
    // No answer after all (a cursor key, an Alt key): the bytes are keys.
    if (b == kEscape) {
        release();
        return feed(b);
    }
    held_.push_back(static_cast<char>(b));
    release();
    return std::nullopt;
}

void PositionAnswerReader::release() {
    keys_ += held_;
    held_.clear();
}

std::string PositionAnswerReader::take_keys() {
    std::string keys;
    keys.swap(keys_);
    return keys;
}

CallerCharset door_probe_caller_charset() {
    CommPort& port = *session.port;
    Clock& clock = door_clock();
    PositionAnswerReader reader;
    // The bytes of one answer may come a little apart on a slow line.
    constexpr int kAnswerGapMs = 50;

    const auto ask = [&](std::string_view before) -> std::optional<CursorPosition> {
        send_raw(before);
        send_raw("\x1b[6n");
        port.flush_output();  // the question must go out before the wait
        std::uint64_t deadline = clock.monotonic_ms() + kProbeAnswerMs;
        for (;;) {
            while (port.char_available()) {
                if (auto answer = reader.feed(port.read_char())) return answer;
            }
            const std::uint64_t now = clock.monotonic_ms();
            if (now >= deadline) {
                if (reader.in_answer() && port.wait_input(kAnswerGapMs)) continue;
                reader.release();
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
    session.caller_pending += reader.take_keys();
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

namespace {

// The next byte from the caller: one read during the probe first, then the
// line's; nothing when neither has one now.
std::optional<std::uint8_t> next_raw_byte() {
    if (session.caller_pending_at < session.caller_pending.size()) {
        const auto raw =
            static_cast<std::uint8_t>(session.caller_pending[session.caller_pending_at++]);
        if (session.caller_pending_at == session.caller_pending.size()) {
            session.caller_pending.clear();
            session.caller_pending_at = 0;
        }
        return raw;
    }
    if (session.port && session.port->char_available()) return session.port->read_char();
    return std::nullopt;
}

// After an Escape: when the bytes already there complete a cursor-position
// answer (one that came after the probe gave up), they are dropped with the
// Escape, so that not even a look for a waiting key sees it. Anything else is
// put back, undecoded, to be read next.
bool drop_position_answer() {
    PositionAnswerReader reader;
    reader.feed(kEscape);
    std::string ahead;
    while (reader.in_answer()) {
        const std::optional<std::uint8_t> raw = next_raw_byte();
        if (!raw) break;
        ahead.push_back(static_cast<char>(*raw));
        if (reader.feed(*raw)) {
            session.late_answer_until_ms = 0;  // the one owed has come
            return true;
        }
    }
    if (!ahead.empty()) {
        session.caller_pending = ahead + session.caller_pending.substr(session.caller_pending_at);
        session.caller_pending_at = 0;
    }
    return false;
}

}  // namespace

bool caller_key_ready() {
    if (session.caller_key >= 0) return true;
    for (;;) {
        const std::optional<std::uint8_t> raw = next_raw_byte();
        if (!raw) return false;
        if (auto key = session.caller_keys.feed(*raw)) {
            if (*key == kEscape && drop_position_answer()) continue;
            session.caller_key = *key;
            return true;
        }
    }
}

std::optional<std::uint8_t> caller_take_key() {
    if (!caller_key_ready()) return std::nullopt;
    const auto key = static_cast<std::uint8_t>(session.caller_key);
    session.caller_key = -1;
    return key;
}

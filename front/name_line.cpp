/*
 * Edits one line of typed bytes and reduces it to a short printable name. The editor keeps its
 * text, key-sequence state and finished flag between calls, so input may be split at any byte.
 * After Enter it only collects bytes until it is cleared, while the finished text can go through
 * the cleaner.
 */
#include "front/name_line.h"

namespace front {

std::string clean_caller_name(std::string_view typed) {
    std::string out;
    for (const char c : typed) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b > 126) continue;
        if (b == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // The cut can expose a new trailing space, hence the second trim: 29 letters, a space and
    // another word are cut to 30 characters and end as 29.
    if (out.size() > NameLine::kMaxLength) out.resize(NameLine::kMaxLength);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void NameLine::clear() {
    text_.clear();
    rest_.clear();
    done_ = false;
    escape_ = Escape::none;
}

std::string NameLine::feed(std::string_view bytes) {
    std::string echo;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (done_) {
            rest_.push_back(bytes[i]);
            continue;
        }
        if (escape_ == Escape::start) {
            // ESC [ or ESC O begin a key sequence; any other byte is an
            // Alt-key and is dropped with the ESC.
            escape_ = (b == '[' || b == 'O') ? Escape::sequence : Escape::none;
            continue;
        }
        if (escape_ == Escape::sequence) {
            // A byte from 0x40 to 0x7E ends the sequence, so ESC [ 3 ~ vanishes whole, even when
            // split between calls.
            if (b >= 0x40 && b <= 0x7E) escape_ = Escape::none;
            continue;
        }
        if (b == 27) {
            escape_ = Escape::start;
        } else if (b == '\r') {
            done_ = true;
            echo += "\r\n";
        } else if (b == 8 || b == 127) {
            if (!text_.empty()) {
                text_.pop_back();
                // Steps back, overwrites the character with a space and steps back again.
                echo += "\b \b";
            }
        } else if (b >= 32 && b <= 126 && text_.size() < kMaxLength) {
            text_.push_back(static_cast<char>(b));
            echo.push_back(static_cast<char>(b));
        }
    }
    return echo;
}

}  // namespace front

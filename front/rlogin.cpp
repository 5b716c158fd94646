/*
 * Reads an RLogin start-up, then separates window-size messages from the caller's data, and picks
 * a game code out of the terminal field. The start-up reader stops right after its last NUL; the
 * bytes past the count it returns belong to the data reader. Both readers keep their progress in
 * members, so each needs one object per connection, fed in arrival order.
 */
#include "front/rlogin.h"

#include <cstring>

namespace {

constexpr unsigned char kMagic[4] = {0xff, 0xff, 's', 's'};
constexpr std::size_t kMessageLength = 12;
constexpr std::size_t kCodeMax = 16;

bool printable(unsigned char c) {
    return c >= 0x20 && c <= 0x7e;
}

std::uint16_t be16(const unsigned char* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

bool code_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

}  // namespace

void RloginStartupReader::fail(const char* why) {
    state_ = State::malformed;
    reason_ = why;
}

void RloginStartupReader::end_field() {
    switch (field_) {
        // Fields 0 and 1 are the two user names; the default case is the terminal field, the last
        // one, and it finishes the start-up.
        case 0:
            startup_.client_user = current_;
            break;
        case 1:
            startup_.server_user = current_;
            break;
        default: {
            const std::size_t slash = current_.find('/');
            startup_.terminal = current_.substr(0, slash);
            startup_.speed = 0;
            if (slash != std::string::npos) {
                const std::string digits = current_.substr(slash + 1);
                std::uint32_t speed = 0;
                // Nine digits at most keep the value under 2^32 (999999999 fits). "xterm/38400"
                // gives 38400, while "xterm/" and "xterm/38400/x" leave the speed at 0 without
                // making the start-up malformed.
                bool good = !digits.empty() && digits.size() <= 9;
                for (char c : digits) {
                    if (c < '0' || c > '9') good = false;
                    speed = speed * 10 + static_cast<std::uint32_t>(c - '0');
                }
                if (good) startup_.speed = speed;
            }
            state_ = State::done;
        }
    }
    current_.clear();
    ++field_;
}

std::size_t RloginStartupReader::feed(std::string_view bytes) {
    std::size_t used = 0;
    while (used < bytes.size() && state_ == State::reading) {
        // The byte is counted before it is judged, so on failure the returned count includes the
        // offending byte.
        const auto c = static_cast<unsigned char>(bytes[used++]);
        if (field_ < 0) {
            if (c != 0) {
                fail("the start-up does not begin with a NUL byte");
                break;
            }
            field_ = 0;
        } else if (c == 0) {
            // NUL is tested before the length, so a field of exactly 64 characters is accepted and
            // a 65th character fails.
            end_field();
        } else if (!printable(c)) {
            fail("a start-up field holds a control or eight-bit byte");
        } else if (current_.size() == kRloginFieldMax) {
            fail("a start-up field is too long");
        } else {
            current_.push_back(static_cast<char>(c));
        }
    }
    return used;
}

bool RloginInput::feed(std::string_view bytes, std::string& data) {
    bool resized = false;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // With the four magic bytes matched, the next eight are taken as they come, whatever their
        // value. Bytes 4 to 7 give rows and columns, so 00 18 00 50 is 24 rows by 80 columns; the
        // last four are consumed but not kept.
        if (matched_ >= sizeof kMagic) {
            message_[matched_++] = c;
            if (matched_ == kMessageLength) {
                window_.rows = be16(message_ + 4);
                window_.columns = be16(message_ + 6);
                matched_ = 0;
                resized = true;
            }
            continue;
        }
        message_[matched_++] = c;
        // Keep the longest tail of what is held that could still begin a
        // message; what falls off the front is data.
        std::size_t start = 0;
        // For FF FF FF 's' 's' the third FF breaks the match: one FF goes out as data and the
        // other two stay held as a possible start. Held bytes wait for later input, so a lone FF
        // at the end of a call is not yet in `data`.
        while (start < matched_ && std::memcmp(message_ + start, kMagic, matched_ - start) != 0)
            data.push_back(static_cast<char>(message_[start++]));
        if (start > 0) {
            std::memmove(message_, message_ + start, matched_ - start);
            matched_ -= start;
        }
    }
    return resized;
}

std::string rlogin_game_code(std::string_view terminal) {
    constexpr std::string_view kPrefix = "xtrn=";
    if (terminal.size() >= kPrefix.size()) {
        bool prefixed = true;
        for (std::size_t i = 0; i < kPrefix.size(); ++i) {
            char c = terminal[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != kPrefix[i]) prefixed = false;
        }
        if (prefixed) terminal.remove_prefix(kPrefix.size());
    }
    // The length is checked after the prefix is removed, so "XTRN=chess" gives "chess" and "xtrn="
    // alone gives nothing. A plain terminal type such as "vt100" also fits the rules for a bare
    // code and is returned as one.
    if (terminal.empty() || terminal.size() > kCodeMax) return {};
    for (char c : terminal)
        if (!code_char(c)) return {};
    return std::string(terminal);
}

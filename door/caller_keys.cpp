#include "door/caller_keys.h"

#include "door/key_codes.h"
#include "platform/cp437.h"

namespace {

// The smallest code point each length may carry, to refuse overlong forms.
constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};

// ESC [ 9999 ; 9999 R is the longest answer taken.
constexpr int kLargestNumber = 9999;
// The most bytes one sequence may have: a caller who sends the inside of one
// without end cannot keep the key wait from its checks (hang-up, time).
constexpr int kLongestSequence = 64;

bool final_byte(std::uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}
// Parameter and intermediate bytes of ESC [ ... final.
bool inner_byte(std::uint8_t b) {
    return b >= 0x20 && b <= 0x3F;
}

}  // namespace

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

// An escape key goes through the character-set stage as the Escape that
// began it: it cuts a character short and ends a line end, as any plain
// byte does.
std::optional<std::uint8_t> CallerKeys::decode(CallerKeyDecoder& stage, std::int16_t entry) {
    if (entry >= 0) return stage.feed(static_cast<std::uint8_t>(entry));
    stage.feed(kEscape);
    return entry == kEscapeKey ? kEscape : 0;
}

bool CallerKeys::key_ready() const {
    CallerKeyDecoder stage = charset_stage_;
    for (const std::int16_t entry : queue_) {
        if (decode(stage, entry)) return true;
    }
    return false;
}

std::optional<std::uint8_t> CallerKeys::take_key() {
    while (!queue_.empty()) {
        const std::int16_t entry = queue_.front();
        queue_.pop_front();
        if (auto key = decode(charset_stage_, entry)) return key;
    }
    return std::nullopt;
}

// Queues an entry. Past kKeylessKept waiting, the entries in front that
// make no key are decoded and let go now, as take_key would let them go:
// only the caller's own line ends after a CR taken and broken or unfinished
// UTF-8 make no key, and they make none in either character set, so nothing
// a key depends on is decided early.
void CallerKeys::push(std::int16_t entry) {
    queue_.push_back(entry);
    while (queue_.size() > kKeylessKept) {
        CallerKeyDecoder stage = charset_stage_;
        if (decode(stage, queue_.front())) break;
        charset_stage_ = stage;
        queue_.pop_front();
    }
}

void CallerKeys::end_escape(std::int16_t key) {
    escape_ = Escape::none;
    answer_shape_ = false;
    push(key);
}

void CallerKeys::csi_byte(std::uint8_t b) {
    if (final_byte(b)) {
        escape_ = Escape::none;
        if (b != 'R') {
            push(kSequenceKey);
        } else if (answer_shape_ && after_semicolon_ && column_ > 0) {
            answer_ = CursorPosition{row_, column_};
        }
        answer_shape_ = false;
        return;
    }
    if (answer_shape_) {
        int& number = after_semicolon_ ? column_ : row_;
        if (b >= '0' && b <= '9' && number * 10 + (b - '0') <= kLargestNumber) {
            number = number * 10 + (b - '0');
        } else if (b == ';' && !after_semicolon_ && row_ > 0) {
            after_semicolon_ = true;
        } else {
            answer_shape_ = false;
        }
    }
}

void CallerKeys::receive(std::uint8_t b) {
    switch (escape_) {
        case Escape::none:
            break;
        case Escape::escape:
            if (b == '[') {
                escape_ = Escape::csi;
                sequence_bytes_ = 2;
                answer_shape_ = true;
                after_semicolon_ = false;
                row_ = column_ = 0;
                return;
            }
            if (b == 'O') {
                escape_ = Escape::ss3;
                return;
            }
            end_escape(kEscapeKey);
            break;
        case Escape::csi:
            if (++sequence_bytes_ < kLongestSequence && (final_byte(b) || inner_byte(b))) {
                csi_byte(b);
                return;
            }
            end_escape(kSequenceKey);
            break;
        case Escape::ss3:
            end_escape(kSequenceKey);
            if (final_byte(b)) return;
            break;
    }
    // A byte on its own (or the one that ended a sequence it cannot belong to).
    if (b == kEscape) {
        escape_ = Escape::escape;
        return;
    }
    push(b);
}

void CallerKeys::line_silent() {
    if (escape_ == Escape::escape) {
        end_escape(kEscapeKey);
    } else if (escape_ != Escape::none) {
        end_escape(kSequenceKey);
    }
}

bool CallerKeys::answer_begun() const {
    return escape_ == Escape::escape || (escape_ == Escape::csi && answer_shape_);
}

std::optional<CursorPosition> CallerKeys::take_answer() {
    std::optional<CursorPosition> answer;
    answer.swap(answer_);
    return answer;
}

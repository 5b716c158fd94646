/*
 * Answers the key of a WebSocket handshake, builds outgoing frames and turns incoming bytes into
 * events. The incoming side is a state machine: FrameReader::feed walks the bytes through head,
 * optional long length, mask and payload, begin_payload checks the sizes once the mask is in, and
 * end_frame acts on the completed frame and appends its event. Its state lives in the reader
 * between calls, so a frame may be split at any byte. The kind, size and UTF-8 state of a
 * fragmented message are kept apart from the current frame, so a control frame between two
 * fragments leaves them alone.
 */
#include "front/websocket.h"

#include <algorithm>

#include "platform/hmac.h"

namespace websocket {
namespace {

constexpr std::string_view kAcceptSuffix = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes three bytes at a time as four 6-bit indexes; missing bytes count as zero and their
// characters become '='. A 20-byte SHA-1 digest gives 28 characters, the last one '='.
std::string base64(const std::uint8_t* bytes, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; i += 3) {
        const std::uint32_t chunk = (std::uint32_t{bytes[i]} << 16) |
                                    (i + 1 < n ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                    (i + 2 < n ? std::uint32_t{bytes[i + 2]} : 0);
        out += kBase64[(chunk >> 18) & 63];
        out += kBase64[(chunk >> 12) & 63];
        out += i + 1 < n ? kBase64[(chunk >> 6) & 63] : '=';
        out += i + 2 < n ? kBase64[chunk & 63] : '=';
    }
    return out;
}

// A key is 16 random bytes in base64: 22 characters of the alphabet, the
// last of them one whose low four bits are clear, then "==".
bool is_key(std::string_view key) {
    if (key.size() != 24 || key.substr(22) != "==") return false;
    for (std::size_t i = 0; i < 22; ++i) {
        const auto at = kBase64.find(key[i]);
        if (at == std::string_view::npos) return false;
        // The 22 characters hold 132 bits for a 128-bit key, so the last four must be zero: at
        // that place only A, Q, g and w (0, 16, 32, 48) pass.
        if (i == 21 && (at & 15) != 0) return false;
    }
    return true;
}

// Codes a close frame may carry. 1005 and 1006 are for local reporting and never travel, which
// lets end_frame use 1005 for a close without a code.
bool valid_close_code(std::uint16_t code) {
    if (code >= 3000 && code <= 4999) return true;
    return code >= 1000 && code <= 1011 && code != 1004 && code != 1005 && code != 1006;
}

bool is_control(Opcode op) {
    return static_cast<std::uint8_t>(op) >= 8;
}

bool known(std::uint8_t op) {
    return op <= 2 || (op >= 8 && op <= 10);
}

bool whole_utf8(std::string_view bytes) {
    Utf8Check check;
    return check.feed(bytes) && check.complete();
}

}  // namespace

std::string accept_key(std::string_view client_key) {
    if (!is_key(client_key)) return {};
    std::string joined(client_key);
    joined += kAcceptSuffix;
    Digest160 digest{};
    // A failed hash gives the same empty result as a malformed key, so a caller has one case to
    // test.
    if (!sha1(joined, digest)) return {};
    return base64(digest.data(), digest.size());
}

std::string frame(Opcode opcode, std::string_view payload) {
    std::string out;
    out += static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode));
    const std::uint64_t n = payload.size();
    // Lengths up to 125 fit in the second byte; 126 and 127 there announce a 2-byte or 8-byte
    // length, high byte first. A payload of 300 bytes is written as 126, 1, 44.
    if (n < 126) {
        out += static_cast<char>(n);
    } else if (n <= 0xFFFF) {
        out += static_cast<char>(126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    }
    out += payload;
    return out;
}

std::string close_frame(std::uint16_t code, std::string_view reason) {
    std::string payload;
    payload += static_cast<char>(code >> 8);
    payload += static_cast<char>(code & 0xFF);
    // Two bytes of code and 123 of reason make the 125 a control frame may hold.
    payload += reason.substr(0, 123);
    return frame(Opcode::close, payload);
}

// Setting finished_ stops the loop in feed, so this event is the last one the reader gives.
void FrameReader::fail(std::uint16_t code, std::vector<Event>& out) {
    finished_ = true;
    out.push_back(Event{Event::Kind::fail, {}, code});
}

bool Utf8Check::feed(std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (missing_ > 0) {
            // The narrowed range applies to the second byte alone and is widened again after it.
            // E0 80 is refused as overlong (low_ is A0) and ED A0 as a surrogate (high_ is 9F).
            if (b < low_ || b > high_) return false;
            low_ = 0x80;
            high_ = 0xBF;
            --missing_;
            continue;
        }
        if (b < 0x80) continue;
        // The first byte fixes how many follow and, for E0, ED, F0 and F4,
        // the range of the second.
        if (b >= 0xC2 && b <= 0xDF) {
            missing_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            missing_ = 2;
            if (b == 0xE0) low_ = 0xA0;
            if (b == 0xED) high_ = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            missing_ = 3;
            if (b == 0xF0) low_ = 0x90;
            if (b == 0xF4) high_ = 0x8F;
        } else {
            return false;
        }
    }
    return true;
}

// Runs before any payload byte is stored, so an oversized frame is refused on its announced
// length.
void FrameReader::begin_payload(std::vector<Event>& out) {
    if (is_control(opcode_) && length_ > 125) return fail(close_code::protocol_error, out);
    if (length_ > limits_.max_frame) return fail(close_code::too_big, out);
    // message_size_ holds the earlier fragments; control frames neither count towards it nor are
    // held to it.
    if (!is_control(opcode_) && message_size_ + length_ > limits_.max_message)
        return fail(close_code::too_big, out);
    payload_.clear();
    mask_at_ = 0;
    stage_ = Stage::payload;
    // An empty frame has to end here: the payload stage runs only when another byte arrives, so an
    // empty ping would otherwise wait for the next frame.
    if (length_ == 0) end_frame(out);
}

void FrameReader::end_frame(std::vector<Event>& out) {
    stage_ = Stage::head;
    switch (opcode_) {
        case Opcode::ping:
            out.push_back(Event{Event::Kind::ping, payload_, 0});
            return;
        case Opcode::pong:
            out.push_back(Event{Event::Kind::pong, {}, 0});
            return;
        case Opcode::close: {
            // A close body is either empty or starts with a two-byte code, so a single byte is
            // malformed.
            if (payload_.size() == 1) return fail(close_code::protocol_error, out);
            std::uint16_t code = 1005;  // the client named no code
            if (payload_.size() >= 2) {
                code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload_[0]) << 8) |
                                                  static_cast<std::uint8_t>(payload_[1]));
                if (!valid_close_code(code)) return fail(close_code::protocol_error, out);
                if (!whole_utf8(std::string_view(payload_).substr(2)))
                    return fail(close_code::bad_data, out);
            }
            finished_ = true;
            out.push_back(Event{Event::Kind::close, {}, code});
            return;
        }
        default:
            break;
    }
    // A continuation frame has the kind of the message it continues. In message_ itself,
    // continuation means that no message is open.
    const Opcode message = opcode_ == Opcode::continuation ? message_ : opcode_;
    if (message == Opcode::text && !text_.feed(payload_)) return fail(close_code::bad_data, out);
    message_size_ += payload_.size();
    if (final_) {
        // A character may be split between fragments, so an unfinished one is an error only at the
        // final frame.
        if (message == Opcode::text && !text_.complete()) return fail(close_code::bad_data, out);
        message_ = Opcode::continuation;
        message_size_ = 0;
    } else {
        message_ = message;
    }
    // Data goes out per frame, without a mark for the message's end; an empty frame gives no
    // event.
    if (!payload_.empty()) out.push_back(Event{Event::Kind::data, std::move(payload_), 0});
    payload_.clear();
}

void FrameReader::feed(std::string_view bytes, std::vector<Event>& out) {
    std::size_t i = 0;
    // Bytes after a close or a failure are dropped unread.
    while (i < bytes.size() && !finished_) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        switch (stage_) {
            case Stage::head:
                // The first two bytes arrive one at a time: the first sets
                // the opcode, the second the mask bit and the length.
                if (field_left_ == 0) {
                    ++i;
                    final_ = (b & 0x80) != 0;
                    if ((b & 0x70) != 0 || !known(b & 0x0F))
                        return fail(close_code::protocol_error, out);
                    opcode_ = static_cast<Opcode>(b & 0x0F);
                    if (is_control(opcode_) && !final_)
                        return fail(close_code::protocol_error, out);
                    // Control frames never change message_, so a ping between fragments does not
                    // disturb this check.
                    const bool in_message = message_ != Opcode::continuation;
                    if (opcode_ == Opcode::continuation && !in_message)
                        return fail(close_code::protocol_error, out);
                    if ((opcode_ == Opcode::text || opcode_ == Opcode::binary) && in_message)
                        return fail(close_code::protocol_error, out);
                    // In the head stage, field_left_ is 0 before the first byte and -1 before the
                    // second; the mask stage counts it back down to 0 for the next frame.
                    field_left_ = -1;  // the second byte is next
                } else {
                    ++i;
                    field_left_ = 0;
                    if ((b & 0x80) == 0) return fail(close_code::protocol_error, out);
                    length_ = b & 0x7F;
                    if (length_ == 126) {
                        // The marker is not part of the length, which the next stage builds up
                        // from zero.
                        length_ = 0;
                        field_left_ = 2;
                        stage_ = Stage::length16;
                    } else if (length_ == 127) {
                        length_ = 0;
                        field_left_ = 8;
                        stage_ = Stage::length64;
                    } else {
                        field_left_ = 4;
                        stage_ = Stage::mask;
                    }
                }
                break;
            case Stage::length16:
            case Stage::length64:
                ++i;
                length_ = (length_ << 8) | b;
                if (--field_left_ == 0) {
                    // The protocol requires the top bit of a 64-bit length to be clear.
                    if (length_ >> 63) return fail(close_code::protocol_error, out);
                    field_left_ = 4;
                    stage_ = Stage::mask;
                }
                break;
            case Stage::mask:
                ++i;
                // field_left_ runs from 4 down to 1, filling mask_[0] to mask_[3].
                mask_[4 - field_left_] = b;
                if (--field_left_ == 0) begin_payload(out);
                break;
            case Stage::payload: {
                // begin_payload has already held length_ to max_frame, so the cast loses nothing.
                const std::size_t want = static_cast<std::size_t>(length_) - payload_.size();
                const std::size_t take = std::min(want, bytes.size() - i);
                // mask_at_ carries on across calls, so a payload cut after five bytes resumes with
                // mask_[1].
                for (std::size_t k = 0; k < take; ++k)
                    payload_ += static_cast<char>(bytes[i + k] ^ mask_[mask_at_++ & 3]);
                i += take;
                if (payload_.size() == length_) end_frame(out);
                break;
            }
        }
    }
}

}  // namespace websocket

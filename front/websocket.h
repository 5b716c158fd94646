// The WebSocket protocol as a server speaks it to a browser: the handshake's
// accept key, the client frames read byte by byte, and the server's frames.
//
// A client's frames must be masked; extensions are never agreed, so the
// reserved bits must be clear. Control frames (close, ping, pong) may come
// between the fragments of a message and carry at most 125 bytes. A message
// is relayed frame by frame as it arrives, never gathered whole, and both a
// frame and a whole message are bounded. Any breach ends the connection with
// the close code the protocol names for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace websocket {

/// The handshake's Sec-WebSocket-Accept value for the client's
/// Sec-WebSocket-Key (base64 of the SHA-1 of the key and the protocol's
/// fixed suffix). Empty when the key is not the base64 of 16 bytes.
std::string accept_key(std::string_view client_key);

enum class Opcode : std::uint8_t {
    continuation = 0,
    text = 1,
    binary = 2,
    close = 8,
    ping = 9,
    pong = 10,
};

/// Close codes this server sends or checks.
namespace close_code {
inline constexpr std::uint16_t normal = 1000;
inline constexpr std::uint16_t going_away = 1001;
inline constexpr std::uint16_t protocol_error = 1002;
inline constexpr std::uint16_t bad_data = 1007;
inline constexpr std::uint16_t policy = 1008;
inline constexpr std::uint16_t too_big = 1009;
}  // namespace close_code

/// One server frame (never masked, always final).
std::string frame(Opcode opcode, std::string_view payload);

/// A close frame with `code` and a short reason (cut to fit a control frame).
std::string close_frame(std::uint16_t code, std::string_view reason = {});

struct Limits {
    std::size_t max_frame = 16 * 1024;    ///< payload bytes of one frame
    std::size_t max_message = 64 * 1024;  ///< payload bytes of one message
};

/// What a client's bytes amounted to, in order.
struct Event {
    enum class Kind : std::uint8_t {
        data,   ///< `payload`: the next bytes of a text or binary message
        ping,   ///< `payload`: answer with a pong carrying it
        pong,   ///< nothing to do
        close,  ///< the client closes: `code` (1005 when it gave none)
        fail,   ///< the client broke the protocol: close with `code`
    };
    Kind kind = Kind::data;
    std::string payload;
    std::uint16_t code = 0;
};

/// Checks that bytes, fed in pieces split anywhere, are UTF-8: no overlong
/// forms, no surrogates, nothing past U+10FFFF.
class Utf8Check {
  public:
    /// False at the first byte that cannot continue the text.
    bool feed(std::string_view bytes);
    /// True when no character is left half-sent.
    bool complete() const { return missing_ == 0; }

  private:
    int missing_ = 0;                        // continuation bytes the character still owes
    std::uint8_t low_ = 0x80, high_ = 0xBF;  // the range of the next one
};

/// Reads a client's frames from bytes split anywhere. After a close or a
/// failure it takes no more bytes.
class FrameReader {
  public:
    explicit FrameReader(Limits limits = {}) : limits_(limits) {}

    /// Appends to `out` the events the bytes complete.
    void feed(std::string_view bytes, std::vector<Event>& out);

    /// True once a close or a failure was read.
    bool finished() const { return finished_; }

  private:
    enum class Stage : std::uint8_t { head, length16, length64, mask, payload };

    void begin_payload(std::vector<Event>& out);
    void end_frame(std::vector<Event>& out);
    void fail(std::uint16_t code, std::vector<Event>& out);

    Limits limits_;
    Stage stage_ = Stage::head;
    bool finished_ = false;
    bool final_ = false;
    Opcode opcode_ = Opcode::continuation;
    std::uint64_t length_ = 0;
    int field_left_ = 0;  // bytes of the length or mask field still to come
    std::uint8_t mask_[4] = {};
    std::size_t mask_at_ = 0;
    std::string payload_;
    // The message being read: none, text or binary, and its size so far.
    Opcode message_ = Opcode::continuation;
    std::size_t message_size_ = 0;
    Utf8Check text_;  // a text message's characters, across its frames
};

}  // namespace websocket

// RLogin as a server speaks it: the caller's start-up, the server's one-byte
// answer, and the window-size messages in the caller's data.
//
// A client opens with four NUL-ended strings: an empty one, the user on the
// client's side, the user it asks for on the server, and its terminal type
// with the line speed after a slash ("xterm/38400"). The server answers one
// NUL byte, and may then send the urgent byte 0x80 (kRloginAskWindow) to ask
// for the window size; the client sends it in band, now and at every resize,
// as twelve bytes: FF FF 's' 's', then rows, columns, width and height in
// pixels, each two bytes, most significant first.
//
// Both readers are byte-at-a-time state machines over whatever the socket
// gave, so a start-up or a window message split at any byte reads the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// The server's answer to a good start-up.
inline constexpr char kRloginAccept = '\0';
/// The urgent byte that asks the client for its window size.
inline constexpr unsigned char kRloginAskWindow = 0x80;
/// Longest client user, server user or terminal field kept; a longer one
/// makes the start-up malformed.
inline constexpr std::size_t kRloginFieldMax = 64;

struct RloginStartup {
    std::string client_user;
    std::string server_user;
    std::string terminal;     ///< before the slash
    std::uint32_t speed = 0;  ///< after the slash; 0 when none or not a number
};

/// Reads the start-up. Each field holds printable ASCII only (a control or
/// eight-bit byte, a missing leading NUL or a field past kRloginFieldMax is
/// malformed); the bytes after the fourth NUL are the caller's first data.
class RloginStartupReader {
  public:
    enum class State { reading, done, malformed };

    /// Takes the next bytes; returns how many it used (all of them while
    /// reading, up to and with the last NUL once done, none after).
    std::size_t feed(std::string_view bytes);
    State state() const { return state_; }
    /// Complete once state() is done.
    const RloginStartup& startup() const { return startup_; }
    /// Why the start-up is malformed, for the log.
    const char* reason() const { return reason_; }

  private:
    void fail(const char* why);
    void end_field();

    State state_ = State::reading;
    int field_ = -1;  // -1: the leading NUL
    std::string current_;
    RloginStartup startup_;
    const char* reason_ = "";
};

struct RloginWindow {
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
};

/// Takes window-size messages out of the caller's data. A FF that does not
/// start one (FF FF 's' 's') is passed on as data, so a caller's byte 255
/// reaches the door.
class RloginInput {
  public:
    /// Appends the data of `bytes` to `data`; returns true when a window
    /// message ended in them (the last one is in window()).
    bool feed(std::string_view bytes, std::string& data);
    const RloginWindow& window() const { return window_; }

  private:
    std::size_t matched_ = 0;  // bytes of the message seen so far
    unsigned char message_[12] = {};
    RloginWindow window_;
};

/// The game code the terminal field names: "xtrn=CODE" (the prefix in any
/// case) or the bare code; the code is 1 to 16 letters, digits, '_' or '-'.
/// Empty when the field names no code.
std::string rlogin_game_code(std::string_view terminal);

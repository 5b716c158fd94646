// The telnet protocol as the door speaks it: the byte-at-a-time decoder of
// what a caller's client sends, and the escaping of what the door sends.
//
// The decoder keeps its state between calls, so a command, a sub-negotiation
// or an Enter split across two receives is handled exactly as if it had
// arrived whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace telnet {
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;

constexpr std::uint8_t kOptBinary = 0;
constexpr std::uint8_t kOptEcho = 1;
constexpr std::uint8_t kOptSuppressGoAhead = 3;
constexpr std::uint8_t kOptTerminalType = 24;
constexpr std::uint8_t kOptWindowSize = 31;
constexpr std::uint8_t kOptNewEnviron = 39;

/// What the door announces at the start of a session: it echoes, sends
/// eight-bit data and never sends go-ahead.
constexpr std::array<std::uint8_t, 9> kAnnouncement = {
    kIac, kWill, kOptEcho, kIac, kWill, kOptBinary, kIac, kWill, kOptSuppressGoAhead};
}  // namespace telnet

class TelnetDecoder {
  public:
    TelnetDecoder() { reset(); }

    /// Decodes `count` received bytes. The caller's data bytes are appended to
    /// `data`; the protocol answers the door owes the client (whole three-byte
    /// commands) are appended to `replies`.
    ///
    /// Data: IAC IAC is one byte 255; Enter (CR LF, CR NUL, bare CR, or a
    /// lone LF) becomes one CR. Removed: every command and every
    /// sub-negotiation (IAC SB ... IAC SE, however long: nothing of it is
    /// ever data, so a reply that is never closed keeps the rest of the
    /// connection out of the keys rather than turning into them). Answers: DO for echo, binary or
    /// suppress-go-ahead gets WILL, any other DO gets WONT, DONT gets WONT;
    /// the client's WILL binary or suppress-go-ahead gets DO, any other WILL
    /// (window size, terminal type, environment, ...) gets DONT, WONT gets
    /// DONT. An answer is sent only when it differs from the last one sent
    /// for that option, so two eager peers can never loop.
    void feed(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& data,
              std::vector<std::uint8_t>& replies);

    /// Forgets any partial command and every answer given.
    void reset();

    /// True while a command or sub-negotiation is only partly received.
    bool in_command() const { return state_ != State::data; }

  private:
    enum class State { data, iac, option, sub, sub_iac };

    void answer(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& replies);
    void data_byte(std::uint8_t byte, std::vector<std::uint8_t>& data);

    State state_ = State::data;
    std::uint8_t verb_ = 0;
    bool after_cr_ = false;
    // The last answer sent for each option: our side (WILL/WONT) and the
    // client's side (DO/DONT); 0 for none yet.
    std::array<std::uint8_t, 256> our_answer_{};
    std::array<std::uint8_t, 256> their_answer_{};
};

/// Appends `count` bytes to `out` with every 255 doubled; returns the number
/// of bytes appended.
std::size_t telnet_escape(const std::uint8_t* bytes, std::size_t count,
                          std::vector<std::uint8_t>& out);

// MemoryFossil: an in-memory interrupt 14h for tests. It answers like a
// loaded FOSSIL driver (or like none), records every call with the registers
// going in and coming out, and lets a test feed the caller's input, hold the
// output back and drop the carrier.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/fossil.h"

class MemoryFossil : public Int14 {
  public:
    struct Call {
        Registers in;   // the registers as the caller loaded them
        Registers out;  // as the driver left them
        /// The bytes of the ES:DI block that went in (for 19h: the data sent).
        std::string block_in;
    };

    static constexpr std::uint16_t input_size = 1024;
    static constexpr std::uint16_t output_size = 1024;
    static constexpr FarPointer ident_pointer{0xC800, 0x0010};
    static constexpr const char* ident_text = "Memory FOSSIL for tests";

    /// Whether function 04h answers 1954h (a driver is loaded).
    bool loaded = true;
    bool carrier = true;
    /// How many more bytes 19h accepts before the output is held back;
    /// negative: no limit.
    std::int64_t output_room = -1;
    /// Called after every call, with the call just recorded (it may change
    /// the state, say release the output after a few attempts).
    std::function<void(MemoryFossil&, const Call&)> after_call;

    /// Queues bytes as if the caller typed them.
    void feed(std::string_view bytes);
    /// Everything the caller was sent.
    const std::string& sent() const { return sent_; }
    const std::vector<Call>& calls() const { return calls_; }
    void clear_calls() { calls_.clear(); }
    /// How many calls of function `ah` were made.
    std::size_t count(std::uint8_t ah) const;
    std::size_t input_left() const { return input_.size(); }

    // Last values set by the caller.
    std::uint8_t line_parameters = 0;
    bool line_set = false;
    bool dtr = true;
    std::uint8_t flow_bits = 0;
    bool initialised = false;

    void call(Registers& regs) override;
    std::string read_far_string(FarPointer where, std::size_t max) override;

  private:
    void perform(Registers& regs);
    std::uint16_t status_word() const;

    std::deque<std::uint8_t> input_;
    std::string sent_;
    std::vector<Call> calls_;
};

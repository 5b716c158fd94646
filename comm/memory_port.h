// MemoryPort: a CallerPort in memory, for tests. It records every byte the
// caller is sent, feeds scripted input and can drop the carrier.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "comm/caller_port.h"

class MemoryPort : public CallerPort {
  public:
    /// Queues bytes as if the caller typed them.
    void feed(std::string_view bytes);
    /// Everything sent to the caller so far.
    const std::string& sent() const { return sent_; }
    /// Returns and forgets what was sent so far.
    std::string take_sent();
    void set_carrier(bool on) { carrier_ = on; }
    /// Called when the door asks for input while none is queued; it may feed
    /// more (or drop the carrier).
    std::function<void(MemoryPort&)> on_empty;

    std::size_t input_left() const { return input_.size(); }
    bool was_closed() const { return closed_; }
    CommHandle opened_handle() const { return handle_; }

    /// Records the handle it was given (opened_handle()).
    void open_handle(CommHandle handle) { handle_ = handle; }

    bool carrier() override { return carrier_; }
    bool char_available() override;
    /// The next queued byte; 0 when none is queued even after on_empty.
    std::uint8_t read_char() override;
    /// Looks once: nothing arrives while the door waits.
    bool wait_input(int) override { return char_available(); }
    bool send_char(std::uint8_t ch) override {
        sent_ += static_cast<char>(ch);
        return true;
    }
    /// Every byte is "sent" at once.
    std::int32_t output_pending() override { return 0; }
    CommHandle get_handle() override { return handle_; }
    void close() override { closed_ = true; }

  private:
    std::deque<std::uint8_t> input_;
    std::string sent_;
    bool carrier_ = true;
    bool closed_ = false;
    CommHandle handle_ = -1;
};

// MemoryPort: a CommPort in memory, for tests. It records every byte the
// caller is sent, feeds scripted input and can drop the carrier.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "comm/comm_port.h"

class MemoryPort : public CommPort {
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

    void open_handle(CommHandle handle) override { handle_ = handle; }
    bool open(int port, std::int32_t, int, char, int) override {
        handle_ = port;
        return true;
    }
    bool open_port(int port) override {
        handle_ = port;
        return true;
    }
    void get_modem_status(std::uint8_t& line_status, std::uint8_t& modem_status) override;
    void set_line(std::int32_t, char, int, int) override {}
    std::int32_t get_rate() override { return 115200; }
    void get_buffer_status(std::int32_t& input_free, std::int32_t& output_free,
                           std::int32_t& input_used, std::int32_t& output_used) override;
    void set_dtr(bool on) override {
        if (!on) carrier_ = false;
    }
    bool char_available() override;
    bool carrier() override { return carrier_; }
    bool ready_to_send(std::int32_t) override { return true; }
    std::uint8_t read_char() override;
    bool send_char(std::uint8_t ch) override {
        sent_ += static_cast<char>(ch);
        return true;
    }
    CommHandle get_handle() override { return handle_; }
    void close() override { closed_ = true; }
    void send_block(const std::uint8_t* data, std::int32_t count, std::int32_t& written) override;
    void read_block(std::uint8_t* data, std::int32_t count, std::int32_t& read) override;
    void purge_output() override {}
    void purge_input() override { input_.clear(); }
    bool wait_input(int) override { return char_available(); }

  private:
    std::deque<std::uint8_t> input_;
    std::string sent_;
    bool carrier_ = true;
    bool closed_ = false;
    CommHandle handle_ = -1;
};

// ForwardingPort: a CallerPort that passes every operation to another port it
// does not own. A session owns and destroys its driver when it ends; test and
// fuzzing harnesses hand it one of these over a MemoryPort they keep, so what
// the caller got can still be read after the session "ended".
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "comm/caller_port.h"

class ForwardingPort : public CallerPort {
  public:
    explicit ForwardingPort(CallerPort& inner) : p_(inner) {}

    bool carrier() override { return p_.carrier(); }
    bool char_available() override { return p_.char_available(); }
    std::uint8_t read_char() override { return p_.read_char(); }
    bool wait_input(int timeout_ms) override { return p_.wait_input(timeout_ms); }
    bool wakes_on_input() const override { return p_.wakes_on_input(); }
    bool wait_input_or(std::intptr_t other, int timeout_ms) override {
        return p_.wait_input_or(other, timeout_ms);
    }
    bool send_char(std::uint8_t ch) override { return p_.send_char(ch); }
    void send_chars(const std::uint8_t* data, std::size_t count) override {
        p_.send_chars(data, count);
    }
    void flush_output() override { p_.flush_output(); }
    std::int32_t output_pending() override { return p_.output_pending(); }
    void set_send_stall_proc(SendStallProc proc) override {
        p_.set_send_stall_proc(std::move(proc));
    }
    bool output_abandoned() override { return p_.output_abandoned(); }
    CommHandle get_handle() override { return p_.get_handle(); }
    void close() override { p_.close(); }

  private:
    CallerPort& p_;
};

// ForwardingPort: a CommPort that passes every operation to another port it
// does not own. A session owns and destroys its driver when it ends; test and
// fuzzing harnesses hand it one of these over a MemoryPort they keep, so what
// the caller got can still be read after the session "ended".
#pragma once

#include <string>
#include <utility>

#include "comm/comm_port.h"

class ForwardingPort : public CommPort {
  public:
    explicit ForwardingPort(CommPort& inner) : p_(inner) {}

    void open_handle(CommHandle handle) override { p_.open_handle(handle); }
    bool open(int port, std::int32_t rate, int data_bits, char parity, int stop_bits) override {
        return p_.open(port, rate, data_bits, parity, stop_bits);
    }
    bool open_port(int port) override { return p_.open_port(port); }
    void get_modem_status(std::uint8_t& line_status, std::uint8_t& modem_status) override {
        p_.get_modem_status(line_status, modem_status);
    }
    void set_line(std::int32_t rate, char parity, int data_bits, int stop_bits) override {
        p_.set_line(rate, parity, data_bits, stop_bits);
    }
    std::int32_t get_rate() override { return p_.get_rate(); }
    void get_buffer_status(std::int32_t& input_free, std::int32_t& output_free,
                           std::int32_t& input_used, std::int32_t& output_used) override {
        p_.get_buffer_status(input_free, output_free, input_used, output_used);
    }
    void set_dtr(bool on) override { p_.set_dtr(on); }
    bool char_available() override { return p_.char_available(); }
    bool carrier() override { return p_.carrier(); }
    bool ready_to_send(std::int32_t count) override { return p_.ready_to_send(count); }
    std::uint8_t read_char() override { return p_.read_char(); }
    bool send_char(std::uint8_t ch) override { return p_.send_char(ch); }
    void send_chars(const std::uint8_t* data, std::size_t count) override {
        p_.send_chars(data, count);
    }
    std::string get_driver_info() override { return p_.get_driver_info(); }
    CommHandle get_handle() override { return p_.get_handle(); }
    bool is_ok() override { return p_.is_ok(); }
    void close() override { p_.close(); }
    void send_block(const std::uint8_t* data, std::int32_t count, std::int32_t& written) override {
        p_.send_block(data, count, written);
    }
    void read_block(std::uint8_t* data, std::int32_t count, std::int32_t& read) override {
        p_.read_block(data, count, read);
    }
    void purge_output() override { p_.purge_output(); }
    void purge_input() override { p_.purge_input(); }
    void send_string(const std::string& text) override { p_.send_string(text); }
    bool wait_input(int timeout_ms) override { return p_.wait_input(timeout_ms); }
    void set_send_stall_proc(SendStallProc proc) override {
        p_.set_send_stall_proc(std::move(proc));
    }
    bool output_abandoned() override { return p_.output_abandoned(); }

  private:
    CommPort& p_;
};

// CommPort: the FOSSIL driver's whole slot table, and the adapter that shows
// it to the door as a CallerPort.
//
// FossilPort (the DOS-style profile's driver) offers every operation of a
// resident FOSSIL driver as one virtual slot, in a fixed order; tests drive
// each slot on its own. The door needs only what CallerPort has, and gets a
// FossilPort through SlotTablePort. The other drivers are CallerPorts of
// their own, without this table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/caller_port.h"

/// A procedure a waiting driver may call to give time away.
using SliceProc = std::function<void()>;

class CommPort {
  public:
    CommPort() = default;
    /// Frees the object without closing anything (closing is close()).
    virtual ~CommPort() = default;
    CommPort(const CommPort&) = delete;
    CommPort& operator=(const CommPort&) = delete;

    /* 0 */ virtual void open_handle(CommHandle handle) = 0;
    /* 1 */ virtual bool open(int port, std::int32_t rate, int data_bits, char parity,
                              int stop_bits) = 0;
    /* 2 */ virtual bool open_port(int port) = 0;
    /* 3 */ virtual void get_modem_status(std::uint8_t& line_status,
                                          std::uint8_t& modem_status) = 0;
    /* 4 */ virtual void set_line(std::int32_t rate, char parity, int data_bits, int stop_bits) = 0;
    /* 5 */ virtual std::int32_t get_rate() = 0;
    /* 6 */ virtual void get_buffer_status(std::int32_t& input_free, std::int32_t& output_free,
                                           std::int32_t& input_used, std::int32_t& output_used) = 0;
    /* 7 */ virtual void set_dtr(bool on) = 0;
    /* 8 */ virtual bool char_available() = 0;
    /* 9 */ virtual bool carrier() = 0;
    /* 10 */ virtual bool ready_to_send(std::int32_t count) = 0;
    /* 11 */ virtual std::uint8_t read_char() = 0;
    /* 12 */ virtual bool send_char(std::uint8_t ch) = 0;
    /* 13 */ virtual std::string get_driver_info() { return {}; }
    /* 14 */ virtual CommHandle get_handle() = 0;
    /* 15 */ virtual bool is_ok() { return !open_failed; }
    /* 16 */ virtual void close() = 0;
    /* 17 */ virtual void send_block(const std::uint8_t* data, std::int32_t count,
                                     std::int32_t& written) = 0;
    /* 18 */ virtual void send_block_wait(const std::uint8_t* data, std::int32_t count,
                                          std::int32_t& written, const SliceProc& slice) {
        (void)slice;
        send_block(data, count, written);
    }
    /* 19 */ virtual void read_block(std::uint8_t* data, std::int32_t count,
                                     std::int32_t& read) = 0;
    /* 20 */ virtual void purge_output() = 0;
    /* 21 */ virtual void purge_input() = 0;
    /* 22 */ virtual void suspend(bool close_too) { (void)close_too; }
    /* 23 */ virtual void resume(bool reopen) { (void)reopen; }
    /* 24 */ virtual void wait_output_drained(const SliceProc& slice);
    /* 25 */ virtual void send_string(const std::string& text);
    /* 26 */ virtual void set_flow_control(bool software_send, bool software_receive,
                                           bool hardware) {
        (void)software_send, (void)software_receive, (void)hardware;
    }

    // Beyond the fixed slots.
    /// Waits at most `timeout_ms` for a received byte or a change of carrier;
    /// true when a byte is available.
    virtual bool wait_input(int timeout_ms) = 0;
    /// As CallerPort::set_send_stall_proc(): what send_block_wait() asks
    /// while the driver takes none of its bytes.
    void set_send_stall_proc(SendStallProc proc) { stall_.set(std::move(proc)); }
    /// True once the stall procedure gave the caller up.
    bool output_abandoned() const { return stall_.abandoned(); }

    bool open_failed = false;

  protected:
    /// See SendStall::gives_up().
    bool send_stall_gives_up(std::uint64_t stalled_ms) { return stall_.gives_up(stalled_ms); }

  private:
    SendStall stall_;
};

/// A CommPort as the door sees a driver: each CallerPort operation is the
/// slot (or slots) that does it. The adapter owns the port.
class SlotTablePort final : public CallerPort {
  public:
    explicit SlotTablePort(std::unique_ptr<CommPort> port) : port_(std::move(port)) {}

    /// The slot table behind the adapter.
    CommPort& slots() { return *port_; }

    bool carrier() override { return port_->carrier(); }
    bool char_available() override { return port_->char_available(); }
    std::uint8_t read_char() override { return port_->read_char(); }
    bool wait_input(int timeout_ms) override { return port_->wait_input(timeout_ms); }
    bool send_char(std::uint8_t ch) override { return port_->send_char(ch); }
    /// Output used of the buffer status (slot 6).
    std::int32_t output_pending() override;
    void set_send_stall_proc(SendStallProc proc) override {
        port_->set_send_stall_proc(std::move(proc));
    }
    bool output_abandoned() override { return port_->output_abandoned(); }
    CommHandle get_handle() override { return port_->get_handle(); }
    void close() override { port_->close(); }

  private:
    std::unique_ptr<CommPort> port_;
};

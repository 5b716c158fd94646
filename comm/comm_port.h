// CommPort: the byte channel to a remote caller.
//
// One driver object exists per remote session: SerialPort (a serial line),
// TelnetPort (a telnet socket) or FossilPort (the DOS-style FOSSIL driver).
// The virtual operations keep a fixed slot order, shared by every driver.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

/// A procedure a waiting driver may call to give time away.
using SliceProc = std::function<void()>;

/// What a send that waits for room in the output queue asks now and then
/// while nothing it queued moves on: `stalled_ms` is how long the line has
/// taken no byte (since the wait began, or since it last took one). True
/// gives the caller up (see CommPort::output_abandoned()).
using SendStallProc = std::function<bool(std::uint64_t stalled_ms)>;

/// Native handle of a driver: a descriptor, a Windows handle or a port index.
using CommHandle = std::intptr_t;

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

    // Beyond the fixed slots: what lets the door's key wait sleep until a byte
    // arrives instead of polling. The default sleeps for the time given.
    /// Waits at most `timeout_ms` for a received byte or a change of carrier;
    /// true when a byte is available.
    virtual bool wait_input(int timeout_ms);
    /// True when wait_input() sleeps until a byte, a carrier change or a
    /// signal the program handles ends it, so that the key wait may give it
    /// the whole time until its next piece of work. A driver that can only
    /// look now and then leaves it false and is waited on in short slices.
    virtual bool wakes_on_input() const { return false; }
    /// As wait_input(), and also ends when `other` (a descriptor or handle
    /// of the platform, such as the operator's keyboard) is ready; false
    /// then. Without a way to wait on both, it waits for input alone.
    virtual bool wait_input_or(std::intptr_t other, int timeout_ms) {
        (void)other;
        return wait_input(timeout_ms);
    }
    /// Sends what the driver holds back for a bigger write, now (before the
    /// door pauses without waiting for a key).
    virtual void flush_output() {}
    /// Sends `count` bytes exactly as that many send_char() calls would (the
    /// same queueing, gathering and waiting for room), in one call.
    virtual void send_chars(const std::uint8_t* data, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) send_char(data[i]);
    }

    /// Sets what a send asks while the line takes none of its bytes (see
    /// SendStallProc); unset, such a send waits as long as the carrier holds.
    virtual void set_send_stall_proc(SendStallProc proc) { send_stall_ = std::move(proc); }
    /// True once the stall procedure gave the caller up: every send since
    /// returns at once, dropping what finds no room, as for a lost line,
    /// while carrier() still tells whether the caller is connected.
    virtual bool output_abandoned() { return output_abandoned_; }

    bool open_failed = false;

  protected:
    /// For a driver's send wait, each slice while no byte moved: asks the
    /// stall procedure and remembers a give-up. True when the send is to
    /// stop waiting (given up now or before).
    bool send_stall_gives_up(std::uint64_t stalled_ms) {
        if (!output_abandoned_ && send_stall_ && send_stall_(stalled_ms)) output_abandoned_ = true;
        return output_abandoned_;
    }

  private:
    SendStallProc send_stall_;
    // Set and read by the thread that sends (the game's); atomic for the
    // drain of a driver letting go of its line.
    std::atomic<bool> output_abandoned_{false};
};

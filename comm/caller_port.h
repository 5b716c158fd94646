// CallerPort: the byte channel to a remote caller, as the door uses it.
//
// This is all the door, the game and the data layer see of a driver: the
// caller's bytes and the waits for them, the door's bytes and whether they
// got out, and the line itself. Each driver adds what its own kind of line
// needs (adopting a descriptor, a serial line's settings, the queues'
// counts) for its own creator and tests. The DOS-style profile's FOSSIL
// driver keeps the wide slot table of CommPort to itself and reaches the
// door through an adapter (comm/comm_port.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

/// What a send that waits for room in the output queue asks now and then
/// while nothing it queued moves on: `stalled_ms` is how long the line has
/// taken no byte (since the wait began, or since it last took one). True
/// gives the caller up (see CallerPort::output_abandoned()).
using SendStallProc = std::function<bool(std::uint64_t stalled_ms)>;

/// Native handle of a driver: a descriptor, a Windows handle or a port index.
using CommHandle = std::intptr_t;

/// A driver's memory of the stall procedure: the procedure, and whether it
/// gave the caller up.
class SendStall {
  public:
    void set(SendStallProc proc) { proc_ = std::move(proc); }
    /// For a driver's send wait, each slice while no byte moved: asks the
    /// procedure and remembers a give-up. True when the send is to stop
    /// waiting (given up now or before).
    bool gives_up(std::uint64_t stalled_ms) {
        if (!abandoned_ && proc_ && proc_(stalled_ms)) abandoned_ = true;
        return abandoned_;
    }
    bool abandoned() const { return abandoned_; }

  private:
    SendStallProc proc_;
    // Set and read by the thread that sends (the game's); atomic for the
    // drain of a driver letting go of its line.
    std::atomic<bool> abandoned_{false};
};

class CallerPort {
  public:
    CallerPort() = default;
    /// Frees the object without closing the line (closing is close()).
    virtual ~CallerPort() = default;
    CallerPort(const CallerPort&) = delete;
    CallerPort& operator=(const CallerPort&) = delete;

    // The caller's bytes.
    /// True while the caller is connected.
    virtual bool carrier() = 0;
    /// True when a received byte is waiting.
    virtual bool char_available() = 0;
    /// The next received byte (a driver that has none may wait for one).
    virtual std::uint8_t read_char() = 0;
    /// Waits at most `timeout_ms` for a received byte or a change of carrier;
    /// true when a byte is available.
    virtual bool wait_input(int timeout_ms) = 0;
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

    // The door's bytes.
    /// Sends one byte (queued or at once); false when it found no room.
    virtual bool send_char(std::uint8_t ch) = 0;
    /// Sends `count` bytes exactly as that many send_char() calls would (the
    /// same queueing, gathering and waiting for room), in one call.
    virtual void send_chars(const std::uint8_t* data, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) send_char(data[i]);
    }
    /// Sends what the driver holds back for a bigger write, now (before the
    /// door pauses without waiting for a key).
    virtual void flush_output() {}
    /// Bytes sent that the line has not taken yet (held back ones included).
    virtual std::int32_t output_pending() = 0;
    /// Sets what a send asks while the line takes none of its bytes (see
    /// SendStallProc); unset, such a send waits as long as the carrier holds.
    virtual void set_send_stall_proc(SendStallProc proc) { stall_.set(std::move(proc)); }
    /// True once the stall procedure gave the caller up: every send since
    /// returns at once, dropping what finds no room, as for a lost line,
    /// while carrier() still tells whether the caller is connected.
    virtual bool output_abandoned() { return stall_.abandoned(); }

    // The line.
    /// The descriptor, handle or port index the driver serves.
    virtual CommHandle get_handle() = 0;
    /// Ends the driver's use of the line: its workers stop, and it closes
    /// what its own kind of line says (each driver tells).
    virtual void close() = 0;

  protected:
    /// See SendStall::gives_up().
    bool send_stall_gives_up(std::uint64_t stalled_ms) { return stall_.gives_up(stalled_ms); }

  private:
    SendStall stall_;
};

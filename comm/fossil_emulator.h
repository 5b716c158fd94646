// The emulated resident FOSSIL driver: what answers interrupt 14h for the
// DOS-style profile. It keeps an input and an output buffer, the modem
// status and the line settings, and moves bytes between its buffers and the
// caller's line on every call, the way a real driver's interrupt handler
// would between calls.
//
// On POSIX the line is the standard input and output the BBS handed the door
// (the caller on a pseudo-terminal or a pipe). End of file, an I/O error or a
// hang-up signal is lost carrier. Without a usable line the driver is not
// loaded: no call is answered, so function 04h never returns 1954h.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "comm/fossil.h"
#include "platform/clock.h"

/// The wire under the emulated driver: never blocks except in wait().
class FossilLine {
  public:
    virtual ~FossilLine() = default;
    /// Takes the line for the session (a terminal goes to raw, non-blocking
    /// mode). Called by function 04h.
    virtual void activate() = 0;
    /// Gives the line back exactly as it was found. Safe to call twice.
    virtual void release() = 0;
    /// Reads what has arrived: the count (0 when nothing), -1 when the line
    /// is gone (end of file, error, hang-up).
    virtual int receive(std::uint8_t* buf, int max) = 0;
    /// Writes what the line takes now: the count (0 when it is full), -1
    /// when the line is gone.
    virtual int transmit(const std::uint8_t* buf, int count) = 0;
    /// Waits at most `timeout_ms` until input arrives, the line goes away,
    /// or (when `want_output`) the line can take more output.
    virtual void wait(int timeout_ms, bool want_output) = 0;
    /// Flow control bits of function 0Fh.
    virtual void set_flow_control(std::uint8_t bits) = 0;
};

class FossilEmulator : public Int14 {
  public:
    static constexpr std::uint16_t input_capacity = 4096;
    static constexpr std::uint16_t output_capacity = 4096;
    static constexpr FarPointer ident_pointer{0xF1E5, 0x0000};
    static constexpr const char* ident_text = "Zepboard FOSSIL line emulation, revision 5";
    /// How long closing (05h) and the end of the program wait for buffered
    /// output to reach the caller.
    static constexpr int drain_limit_ms = 3000;

    /// A driver serving `line`; nullptr makes a driver that is not loaded.
    /// `clock` times the waits; it must outlive the driver.
    FossilEmulator(std::unique_ptr<FossilLine> line, Clock& clock);
    ~FossilEmulator() override;
    FossilEmulator(const FossilEmulator&) = delete;
    FossilEmulator& operator=(const FossilEmulator&) = delete;

    void call(Registers& regs) override;
    std::string read_far_string(FarPointer where, std::size_t max) override;

    /// True when a line is present (the driver answers calls).
    bool loaded() const { return line_ != nullptr; }
    /// True between 04h and 05h while the carrier holds.
    bool active() const { return line_ && initialised_ && carrier_; }
    /// Gives the processor away until input arrives, buffered output can
    /// move, or `timeout_ms` pass; returns at once when not active.
    void wait_for_activity(int timeout_ms);
    /// Sends what is still buffered (for at most `timeout_ms`) and gives the
    /// line back. Used by 05h and at the end of the program.
    void shut_down(int timeout_ms);

  private:
    /// Moves bytes between the buffers and the line, as far as it goes.
    void pump(bool with_input = true);
    void lose_carrier();
    std::uint16_t status_word() const;
    void fill_info_block(Registers& regs) const;

    std::unique_ptr<FossilLine> line_;
    Clock& clock_;
    std::deque<std::uint8_t> input_;
    std::deque<std::uint8_t> output_;
    bool initialised_ = false;
    bool carrier_ = true;
    std::uint8_t line_parameters_ = 0x23;  // 38400 8N1 until told otherwise
};

/// The line on descriptors `in_fd` / `out_fd` (POSIX), or nullptr when
/// either is closed, /dev/null, a plain file or a directory, or not open in
/// the direction needed.
std::unique_ptr<FossilLine> open_stream_line(int in_fd, int out_fd);

/// The program's resident driver on the standard streams, made on first use
/// (not loaded when they are not a usable line). Its line is given back at
/// the end of the program.
FossilEmulator& resident_fossil();

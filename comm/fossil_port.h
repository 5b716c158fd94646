// FossilPort: the driver of the DOS-style profile, with the whole CommPort
// slot table (the door sees it through SlotTablePort). Every operation is one
// or a few interrupt-14h calls to a resident FOSSIL driver, which keeps the
// buffers; the port has no threads or queues of its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "comm/comm_port.h"
#include "comm/fossil.h"
#include "platform/clock.h"

/// The line parameter byte of function 00h: rate code in bits 7-5 (1200,
/// 2400, 4800, 9600, 19200; any other rate gives the 38400 code 20h), parity
/// in bits 4-3 ('O' odd, 'E' even, anything else none), two stop bits in
/// bit 2, data bits 6/7/8 in bits 1-0 (any other count gives 00b).
std::uint8_t fossil_line_parameters(std::int32_t rate, char parity, int data_bits, int stop_bits);

class FossilPort : public CommPort {
  public:
    /// A port that calls `driver`; `clock` times the wait for output room.
    /// Both must outlive the port.
    FossilPort(Int14& driver, Clock& clock);

    /// What send_char and send_block_wait do between attempts when the caller
    /// gave no slice procedure (the profile's idle call). Unset: a 1 ms sleep.
    void set_idle(SliceProc idle) { idle_ = std::move(idle); }
    /// How long send_block_wait waits without the driver taking a single byte
    /// before it gives up (the caller's terminal has stopped reading).
    void set_stall_limit_ms(std::int64_t ms) { stall_limit_ms_ = ms; }
    static constexpr std::int64_t default_stall_limit_ms = 180'000;

    void open_handle(CommHandle handle) override;
    bool open(int port, std::int32_t rate, int data_bits, char parity, int stop_bits) override;
    bool open_port(int port) override;
    void get_modem_status(std::uint8_t& line_status, std::uint8_t& modem_status) override;
    void set_line(std::int32_t rate, char parity, int data_bits, int stop_bits) override;
    /// Always 115200: the FOSSIL interface does not report the line's rate.
    std::int32_t get_rate() override { return 115200; }
    void get_buffer_status(std::int32_t& input_free, std::int32_t& output_free,
                           std::int32_t& input_used, std::int32_t& output_used) override;
    void set_dtr(bool on) override;
    bool char_available() override;
    bool carrier() override;
    /// Whether the driver's output buffer has room (the count is not looked at).
    bool ready_to_send(std::int32_t count) override;
    /// Waits inside the driver until a byte arrives (or the carrier is lost).
    std::uint8_t read_char() override;
    /// send_block_wait of one byte; true when it went out.
    bool send_char(std::uint8_t ch) override;
    /// The driver's identification string.
    std::string get_driver_info() override;
    /// The 0-based port index.
    CommHandle get_handle() override { return port_index_; }
    void close() override;
    void send_block(const std::uint8_t* data, std::int32_t count, std::int32_t& written) override;
    /// Offers the bytes to the driver until all are taken, the carrier is
    /// gone, or the driver has taken nothing for the stall limit or for as
    /// long as the stall procedure (CommPort) allows; between
    /// attempts it calls `slice` (or the idle call). Once a wait has hit the
    /// stall limit, later calls make one attempt each until a byte is taken
    /// again, so a dead terminal costs one limit, not one per byte.
    void send_block_wait(const std::uint8_t* data, std::int32_t count, std::int32_t& written,
                         const SliceProc& slice) override;
    void read_block(std::uint8_t* data, std::int32_t count, std::int32_t& read) override;
    void purge_output() override;
    void purge_input() override;
    void set_flow_control(bool software_send, bool software_receive, bool hardware) override;
    /// Waits with the idle call (at most `timeout_ms` of the clock) for input.
    bool wait_input(int timeout_ms) override;

  private:
    /// Sets AH (and DX to the port) and raises the interrupt.
    void call(std::uint8_t function);
    /// 03h: AH line status, AL modem status.
    std::uint16_t status();
    bool initialise();
    using InfoBlock = std::array<std::uint8_t, fossil::info_request_size>;
    /// 1Bh: the driver's information block.
    InfoBlock info_block();
    void pause(const SliceProc& slice);

    Int14& driver_;
    Clock& clock_;
    SliceProc idle_;
    std::int64_t stall_limit_ms_ = default_stall_limit_ms;
    bool stalled_ = false;
    std::uint16_t port_index_ = 0;
    Registers regs_;
};

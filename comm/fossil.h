// Interrupt 14h as a resident FOSSIL serial driver answers it.
//
// FossilPort makes every call through an Int14, exactly as a DOS program
// loads the registers and raises the interrupt. Two Int14s exist: the
// emulated resident driver that serves the caller (fossil_emulator.h) and an
// in-memory one for tests (memory_fossil.h).
#pragma once

#include <cstdint>
#include <string>

#include "comm/registers.h"

namespace fossil {

// Function numbers (AH).
constexpr std::uint8_t set_line = 0x00;
constexpr std::uint8_t receive_wait = 0x02;
constexpr std::uint8_t status = 0x03;
constexpr std::uint8_t initialise = 0x04;
constexpr std::uint8_t deinitialise = 0x05;
constexpr std::uint8_t dtr = 0x06;
constexpr std::uint8_t purge_output = 0x09;
constexpr std::uint8_t purge_input = 0x0A;
constexpr std::uint8_t flow_control = 0x0F;
constexpr std::uint8_t read_block = 0x18;
constexpr std::uint8_t write_block = 0x19;
constexpr std::uint8_t driver_info = 0x1B;

/// BX for function 04h, and the AX a FOSSIL driver answers it with.
constexpr std::uint16_t init_request = 0x4F50;
constexpr std::uint16_t init_answer = 0x1954;

// Line status (AH of function 03h).
constexpr std::uint8_t line_data_ready = 0x01;
constexpr std::uint8_t line_output_room = 0x20;
constexpr std::uint8_t line_output_empty = 0x40;
constexpr std::uint8_t line_timeout = 0x80;
// Modem status (AL of function 03h).
constexpr std::uint8_t modem_always_set = 0x08;
constexpr std::uint8_t modem_carrier = 0x80;

// Flow-control bits (AL of function 0Fh).
constexpr std::uint8_t flow_xon_transmit = 0x01;
constexpr std::uint8_t flow_cts_rts = 0x02;
constexpr std::uint8_t flow_xon_receive = 0x08;

/// Bytes of the information block of function 1Bh that FossilPort asks for.
constexpr std::uint16_t info_request_size = 21;
// Offsets in the information block.
constexpr int info_struct_size = 0;   // word
constexpr int info_version = 2;       // byte
constexpr int info_revision = 3;      // byte
constexpr int info_ident = 4;         // far pointer: offset word, segment word
constexpr int info_input_size = 8;    // word
constexpr int info_input_free = 10;   // word
constexpr int info_output_size = 12;  // word
constexpr int info_output_free = 14;  // word
constexpr int info_screen_width = 16;
constexpr int info_screen_height = 17;
constexpr int info_rate_code = 18;
/// The block the emulated driver fills (offsets 0 .. 18).
constexpr int info_block_size = 19;

}  // namespace fossil

/// Raising interrupt 14h with a register block.
class Int14 {
  public:
    virtual ~Int14() = default;
    /// Performs the function in regs.ah() for the port in regs.dx; results
    /// come back in the registers (and in the ES:DI buffer). A call nothing
    /// answers leaves the registers as they were.
    virtual void call(Registers& regs) = 0;
    /// Reads the zero-terminated string at a far pointer the driver handed
    /// out (at most `max` bytes); "" when the pointer names nothing.
    virtual std::string read_far_string(FarPointer where, std::size_t max) = 0;
};

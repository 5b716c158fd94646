/*
 * Turns each port operation into register loads followed by an interrupt call to the FOSSIL
 * driver, then decodes what comes back. One register block is kept for the life of the port and
 * reused by every operation, so arguments go in just before a call and results must be taken out
 * before the next one overwrites them. Opening chooses the port index that later calls put in DX.
 * Block transfers lend the driver a buffer for a single call, and the waiting operations are loops
 * of such calls with a pause between attempts.
 */
#include "comm/fossil_port.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::int32_t max_transfer = 0xFFFF;  // CX is one word

// Low byte first: bytes 00h, 10h give 1000h, which is 4096. The caller must keep offset + 1 inside
// the block.
std::uint16_t word_at(const std::uint8_t* block, int offset) {
    return static_cast<std::uint16_t>(block[offset] | (block[offset + 1] << 8));
}

// A negative count becomes 0 and 70000 becomes 65535. One call therefore may cover only part of a
// request; send_block_wait loops over the rest, while send_block and read_block leave that to
// their caller.
std::uint16_t transfer_count(std::int32_t count) {
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(count, 0, max_transfer));
}

}  // namespace

// The fields occupy separate bits, so they can simply be ORed together. For example 9600, 'E', 7
// data bits and 1 stop bit give E0h | 18h | 02h = FAh.
std::uint8_t fossil_line_parameters(std::int32_t rate, char parity, int data_bits, int stop_bits) {
    std::uint8_t b = 0;
    switch (rate) {
        case 1200:
            b = 0x80;
            break;
        case 2400:
            b = 0xA0;
            break;
        case 4800:
            b = 0xC0;
            break;
        case 9600:
            b = 0xE0;
            break;
        case 19200:
            b = 0x00;
            break;
        default:
            b = 0x20;
            break;  // 38400, and every rate the table lacks
    }
    if (parity == 'O') b |= 0x08;
    if (parity == 'E') b |= 0x18;
    if (stop_bits == 2) b |= 0x04;
    switch (data_bits) {
        case 6:
            b |= 0x01;
            break;
        case 7:
            b |= 0x02;
            break;
        case 8:
            b |= 0x03;
            break;
        default:
            break;
    }
    return b;
}

FossilPort::FossilPort(Int14& driver, Clock& clock) : driver_(driver), clock_(clock) {}

void FossilPort::call(std::uint8_t function) {
    regs_.set_ah(function);
    regs_.dx = port_index_;
    driver_.call(regs_);
}

std::uint16_t FossilPort::status() {
    call(fossil::status);
    return regs_.ax;
}

FossilPort::InfoBlock FossilPort::info_block() {
    InfoBlock block{};  // a driver that does not answer leaves it zero
    regs_.cx = fossil::info_request_size;
    regs_.es_di = block.data();
    regs_.es_di_size = block.size();
    call(fossil::driver_info);
    // The block is a local array, so the pointer must not stay in the registers after the return.
    regs_.es_di = nullptr;
    regs_.es_di_size = 0;
    return block;
}

bool FossilPort::initialise() {
    regs_.bx = fossil::init_request;
    call(fossil::initialise);
    // If nothing answers, AH still holds the function number 04h, so AX cannot match 1954h by
    // accident.
    const bool answered = regs_.ax == fossil::init_answer;
    open_failed = !answered;
    return answered;
}

void FossilPort::open_handle(CommHandle handle) {
    // Callers count ports from 1 and the driver from 0: handle 1 selects index 0. get_handle
    // returns the 0-based index, so its result is not a valid argument here.
    port_index_ = static_cast<std::uint16_t>(handle - 1);
    initialise();
}

bool FossilPort::open(int port, std::int32_t rate, int data_bits, char parity, int stop_bits) {
    port_index_ = static_cast<std::uint16_t>(port - 1);
    const bool answered = initialise();
    set_line(rate, parity, data_bits, stop_bits);
    return answered;
}

bool FossilPort::open_port(int port) {
    port_index_ = static_cast<std::uint16_t>(port - 1);
    return initialise();
}

void FossilPort::get_modem_status(std::uint8_t& line_status, std::uint8_t& modem_status) {
    // The returned word is not needed, because both halves are still in the registers.
    status();
    line_status = regs_.ah();
    modem_status = regs_.al();
}

void FossilPort::set_line(std::int32_t rate, char parity, int data_bits, int stop_bits) {
    regs_.set_al(fossil_line_parameters(rate, parity, data_bits, stop_bits));
    call(fossil::set_line);
}

void FossilPort::get_buffer_status(std::int32_t& input_free, std::int32_t& output_free,
                                   std::int32_t& input_used, std::int32_t& output_used) {
    const InfoBlock block = info_block();
    const std::int32_t in_size = word_at(block.data(), fossil::info_input_size);
    const std::int32_t in_free = word_at(block.data(), fossil::info_input_free);
    const std::int32_t out_size = word_at(block.data(), fossil::info_output_size);
    const std::int32_t out_free = word_at(block.data(), fossil::info_output_free);
    input_free = in_free;
    // The driver reports size and free space only; a size of 4096 with 4000 free means 96 bytes
    // are waiting.
    input_used = in_size - in_free;
    output_free = out_free;
    output_used = out_size - out_free;
}

void FossilPort::set_dtr(bool on) {
    regs_.set_al(on ? 1 : 0);
    call(fossil::dtr);
}

bool FossilPort::char_available() {
    return (status() >> 8) & fossil::line_data_ready;
}

bool FossilPort::carrier() {
    return status() & fossil::modem_carrier;
}

bool FossilPort::ready_to_send(std::int32_t count) {
    (void)count;
    return (status() >> 8) & fossil::line_output_room;
}

std::uint8_t FossilPort::read_char() {
    call(fossil::receive_wait);
    return regs_.al();
}

bool FossilPort::send_char(std::uint8_t ch) {
    std::int32_t written = 0;
    send_block_wait(&ch, 1, written, nullptr);
    return written == 1;
}

std::string FossilPort::get_driver_info() {
    const InfoBlock block = info_block();
    // The segment word lies after the offset word in the block but comes first in FarPointer.
    const FarPointer ident{word_at(block.data(), fossil::info_ident + 2),
                           word_at(block.data(), fossil::info_ident)};
    return driver_.read_far_string(ident, 255);
}

void FossilPort::close() {
    call(fossil::deinitialise);
}

void FossilPort::send_block(const std::uint8_t* data, std::int32_t count, std::int32_t& written) {
    const std::uint16_t n = transfer_count(count);
    regs_.cx = n;
    // The driver only reads the block for function 19h.
    regs_.es_di = const_cast<std::uint8_t*>(data);
    regs_.es_di_size = n;
    call(fossil::write_block);
    regs_.es_di = nullptr;
    regs_.es_di_size = 0;
    // Capping at n keeps the loop in send_block_wait from counting more bytes than it offered.
    written = std::min<std::int32_t>(regs_.ax, n);
}

void FossilPort::pause(const SliceProc& slice) {
    if (slice) {
        slice();
    } else if (idle_) {
        idle_();
    } else {
        clock_.sleep_ms(1);
    }
}

void FossilPort::send_block_wait(const std::uint8_t* data, std::int32_t count,
                                 std::int32_t& written, const SliceProc& slice) {
    const std::int32_t total = std::max<std::int32_t>(count, 0);
    std::int32_t remaining = total;
    std::uint64_t last_progress = clock_.monotonic_ms();
    while (remaining > 0) {
        std::int32_t accepted = 0;
        // Resumes after what was already taken: of 5000 bytes with 4096 accepted, the next attempt
        // offers 904 starting at offset 4096.
        send_block(data + (total - remaining), remaining, accepted);
        remaining -= accepted;
        if (accepted > 0) {
            stalled_ = false;
            // Progress restarts the stall time, so a slow caller may take longer than the limit in
            // total as long as bytes keep moving.
            last_progress = clock_.monotonic_ms();
        }
        // Tested after the attempt, so every non-empty call offers its bytes at least once, even
        // while stalled_ is set. An accepted byte clears the flag above and brings normal waiting
        // back.
        if (remaining == 0 || stalled_ || output_abandoned() || !carrier()) break;
        if (accepted == 0) {
            // The session may give the caller up first (CommPort).
            const std::uint64_t still = clock_.monotonic_ms() - last_progress;
            if (send_stall_gives_up(still)) break;
            if (static_cast<std::int64_t>(still) >= stall_limit_ms_) {
                stalled_ = true;
                break;
            }
        }
        pause(slice);
    }
    // After an early exit this is the part the driver took, which may be 0; a negative count also
    // gives 0.
    written = total - remaining;
}

void FossilPort::read_block(std::uint8_t* data, std::int32_t count, std::int32_t& read) {
    const std::uint16_t n = transfer_count(count);
    regs_.cx = n;
    regs_.es_di = data;
    regs_.es_di_size = n;
    call(fossil::read_block);
    regs_.es_di = nullptr;
    regs_.es_di_size = 0;
    read = std::min<std::int32_t>(regs_.ax, n);
}

void FossilPort::purge_output() {
    call(fossil::purge_output);
}

void FossilPort::purge_input() {
    call(fossil::purge_input);
}

void FossilPort::set_flow_control(bool software_send, bool software_receive, bool hardware) {
    std::uint8_t bits = 0;
    if (software_send) bits |= fossil::flow_xon_transmit;
    if (hardware) bits |= fossil::flow_cts_rts;
    if (software_receive) bits |= fossil::flow_xon_receive;
    regs_.set_al(bits);
    call(fossil::flow_control);
}

bool FossilPort::wait_input(int timeout_ms) {
    const std::uint64_t start = clock_.monotonic_ms();
    for (;;) {
        // Input is tested before the carrier, so bytes the driver still holds are reported after a
        // hang-up. A timeout of 0 makes one check without pausing.
        if (char_available()) return true;
        if (!carrier()) return false;
        if (static_cast<std::int64_t>(clock_.monotonic_ms() - start) >= timeout_ms) return false;
        pause(nullptr);
    }
}

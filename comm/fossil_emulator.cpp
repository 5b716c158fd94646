/*
 * Answers interrupt 14h calls from two byte queues and moves bytes between those queues and the
 * caller's line. Function 04h takes the line and 05h drains and releases it; bytes move only
 * between the two, while the carrier holds. Calls other than a block write first pump both
 * directions, so their answers reflect what the line has just delivered or accepted. A failed
 * receive or transmit ends the carrier, and nothing here raises it again, not even another 04h.
 */
#include "comm/fossil_emulator.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/program_exit.h"

namespace {

constexpr int chunk = 512;

// What a line that has no data to move waits per pass inside 02h.
constexpr int receive_wait_ms = 100;

}  // namespace

// The line is not touched here; it is first taken by function 04h.
FossilEmulator::FossilEmulator(std::unique_ptr<FossilLine> line, Clock& clock)
    : line_(std::move(line)), clock_(clock) {}

// Releases without draining, so output still queued is dropped; shut_down() must run first if it
// matters.
FossilEmulator::~FossilEmulator() {
    if (line_) line_->release();
}

// Queued output can no longer be delivered, but input_ is kept, so bytes received before the loss
// can still be read.
void FossilEmulator::lose_carrier() {
    carrier_ = false;
    output_.clear();
}

void FossilEmulator::pump(bool with_input) {
    if (!active()) return;
    std::array<std::uint8_t, chunk> buf{};
    while (with_input && input_.size() < input_capacity) {
        // Capping the request keeps input_ within its capacity: with 4000 bytes held, only 96 are
        // asked for and the rest waits in the line.
        const int want = std::min<int>(chunk, input_capacity - static_cast<int>(input_.size()));
        const int n = line_->receive(buf.data(), want);
        if (n < 0) {
            lose_carrier();
            return;
        }
        if (n == 0) break;
        input_.insert(input_.end(), buf.begin(), buf.begin() + n);
    }
    while (!output_.empty()) {
        const int n = std::min<int>(chunk, static_cast<int>(output_.size()));
        std::copy_n(output_.begin(), n, buf.begin());
        const int sent = line_->transmit(buf.data(), n);
        if (sent < 0) {
            lose_carrier();
            return;
        }
        if (sent == 0) break;
        // Only what the line took is removed, so a partial write keeps its order: 700 queued bytes
        // go as 512, then 188.
        output_.erase(output_.begin(), output_.begin() + sent);
    }
}

// Line status goes in the high byte, modem status in the low: both queues empty with carrier gives
// 60B8h, and without carrier 6008h.
std::uint16_t FossilEmulator::status_word() const {
    std::uint8_t line = 0;
    if (!input_.empty()) line |= fossil::line_data_ready;
    if (output_.size() < output_capacity) line |= fossil::line_output_room;
    if (output_.empty()) line |= fossil::line_output_empty;
    std::uint8_t modem = fossil::modem_always_set;
    if (carrier_) modem |= fossil::modem_carrier | 0x30;  // with DSR and CTS
    return static_cast<std::uint16_t>((line << 8) | modem);
}

void FossilEmulator::fill_info_block(Registers& regs) const {
    std::array<std::uint8_t, fossil::info_block_size> block{};
    // Words are stored low byte first: a capacity of 4096 (1000h) becomes 00h, 10h.
    auto put_word = [&block](int at, std::size_t v) {
        block[at] = static_cast<std::uint8_t>(v & 0xFF);
        block[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    };
    put_word(fossil::info_struct_size, fossil::info_block_size);
    block[fossil::info_version] = 5;
    block[fossil::info_revision] = 1;
    put_word(fossil::info_ident, ident_pointer.offset);
    put_word(fossil::info_ident + 2, ident_pointer.segment);
    put_word(fossil::info_input_size, input_capacity);
    put_word(fossil::info_input_free, input_capacity - input_.size());
    put_word(fossil::info_output_size, output_capacity);
    put_word(fossil::info_output_free, output_capacity - output_.size());
    block[fossil::info_screen_width] = 80;
    block[fossil::info_screen_height] = 25;
    block[fossil::info_rate_code] = line_parameters_;
    // The smallest limit wins, so a request for 21 bytes gets the 19 the block has, and AX reports
    // 19.
    std::size_t n = std::min<std::size_t>({regs.cx, regs.es_di_size, block.size()});
    if (!regs.es_di) n = 0;
    if (n > 0) std::memcpy(regs.es_di, block.data(), n);
    regs.ax = static_cast<std::uint16_t>(n);
}

void FossilEmulator::call(Registers& regs) {
    if (!line_) return;  // not loaded: nothing answers interrupt 14h
    if (regs.ah() != fossil::write_block) pump();
    switch (regs.ah()) {
        case fossil::set_line:
            line_parameters_ = regs.al();
            regs.ax = status_word();
            break;
        case fossil::receive_wait:
            // Waits for a byte as a real driver does, but a lost carrier ends
            // the wait (a real driver would hang the machine here).
            while (input_.empty() && active()) {
                line_->wait(receive_wait_ms, !output_.empty());
                pump();
            }
            if (input_.empty()) {
                // Reached when the carrier is gone or 04h has not run; AX is then 8000h, with no
                // character in AL.
                regs.ax = static_cast<std::uint16_t>(fossil::line_timeout << 8);
            } else {
                const std::uint8_t ch = input_.front();
                input_.pop_front();
                // The status is taken after the pop, so the data-ready bit tells whether more
                // input remains.
                regs.ax = static_cast<std::uint16_t>((status_word() & 0xFF00) | ch);
            }
            break;
        case fossil::status:
            regs.ax = status_word();
            break;
        case fossil::initialise:
            // A repeated 04h gets the same answer without taking the line twice; after 05h it is
            // taken afresh.
            if (!initialised_) {
                line_->activate();
                initialised_ = true;
            }
            regs.ax = fossil::init_answer;
            regs.bx = 0x051B;  // revision 5, highest function 1Bh
            break;
        case fossil::deinitialise:
            shut_down(drain_limit_ms);
            break;
        case fossil::dtr:
            // Dropping DTR makes the modem hang up: the call is over.
            if (!(regs.al() & 1)) lose_carrier();
            regs.ax = status_word();
            break;
        case fossil::purge_output:
            output_.clear();
            break;
        case fossil::purge_input:
            // The pump above has already fetched waiting bytes, so those that fitted in the queue
            // are discarded too.
            input_.clear();
            break;
        case fossil::flow_control:
            line_->set_flow_control(regs.al());
            break;
        case fossil::read_block: {
            std::size_t n = std::min<std::size_t>({regs.cx, regs.es_di_size, input_.size()});
            if (!regs.es_di) n = 0;
            std::copy_n(input_.begin(), n, regs.es_di);
            input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
            regs.ax = static_cast<std::uint16_t>(n);
            break;
        }
        case fossil::write_block: {
            std::size_t n =
                std::min<std::size_t>({regs.cx, regs.es_di_size, output_capacity - output_.size()});
            if (!regs.es_di || !carrier_) n = 0;
            output_.insert(output_.end(), regs.es_di, regs.es_di + n);
            // AX counts bytes queued, not sent. With 4000 queued, a request for 200 accepts 96,
            // and the door must offer the other 104 again.
            regs.ax = static_cast<std::uint16_t>(n);
            // The door writes byte by byte: only the output moves here, so
            // each byte costs one write and no read.
            pump(false);
            break;
        }
        case fossil::driver_info:
            fill_info_block(regs);
            break;
        default:
            break;  // functions this driver lacks are not answered
    }
}

std::string FossilEmulator::read_far_string(FarPointer where, std::size_t max) {
    if (!line_ || where.segment != ident_pointer.segment || where.offset != ident_pointer.offset) {
        return {};
    }
    return std::string(ident_text).substr(0, max);
}

void FossilEmulator::wait_for_activity(int timeout_ms) {
    if (!active()) return;
    pump();
    // Input already queued must end the wait at once, and the pump may just have lost the carrier.
    if (!input_.empty() || !active()) return;
    line_->wait(timeout_ms, !output_.empty());
    pump();
}

void FossilEmulator::shut_down(int timeout_ms) {
    // Makes a second call harmless, as when 05h is followed by the exit handler.
    if (!line_ || !initialised_) return;
    const std::uint64_t start = clock_.monotonic_ms();
    pump();
    while (!output_.empty() && active() &&
           static_cast<std::int64_t>(clock_.monotonic_ms() - start) < timeout_ms) {
        // Short waits let the loop recheck the time limit when the caller stops reading.
        line_->wait(50, true);
        pump();
    }
    output_.clear();
    line_->release();
    initialised_ = false;
}

FossilEmulator& resident_fossil() {
    // Function-local statics create the driver and register its exit handler once, on first use.
    static FossilEmulator driver(open_stream_line(0, 1), system_clock());
    static const bool registered = [] {
        // The terminal is given back on every way out, the fatal report too.
        exit_chain_add([] { driver.shut_down(FossilEmulator::drain_limit_ms); });
        return true;
    }();
    (void)registered;
    return driver;
}

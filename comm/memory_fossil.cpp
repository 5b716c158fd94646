/*
 * Plays the driver's side of interrupt 14h from memory: call() copies the incoming registers, lets
 * perform() answer in place, records the result and then runs the test's hook. Fed bytes wait in a
 * queue that the receive functions drain from the front, and accepted output collects in one
 * string. The public fields for the driver's presence, the carrier and the output room steer the
 * answers, so a test can change them between calls or from the hook.
 */
#include "comm/memory_fossil.h"

#include <algorithm>
#include <cstring>

void MemoryFossil::feed(std::string_view bytes) {
    for (char c : bytes) input_.push_back(static_cast<std::uint8_t>(c));
}

// Counts since the last clear_calls(), including requests made while no driver was loaded, since
// those are recorded too.
std::size_t MemoryFossil::count(std::uint8_t ah) const {
    return static_cast<std::size_t>(std::count_if(calls_.begin(), calls_.end(),
                                                  [ah](const Call& c) { return c.in.ah() == ah; }));
}

std::uint16_t MemoryFossil::status_word() const {
    std::uint8_t line = 0;
    if (!input_.empty()) line |= fossil::line_data_ready;
    // Only exactly 0 holds the output back; a negative room means no limit and so reports room as
    // well.
    if (output_room != 0) line |= fossil::line_output_room | fossil::line_output_empty;
    std::uint8_t modem = fossil::modem_always_set;
    if (carrier) modem |= fossil::modem_carrier;
    return static_cast<std::uint16_t>((line << 8) | modem);
}

void MemoryFossil::call(Registers& regs) {
    Call c;
    c.in = regs;
    // The data is copied now because the registers keep only a pointer to the caller's buffer,
    // which may be gone when a test looks at the record.
    if (regs.es_di && regs.ah() == fossil::write_block) {
        c.block_in.assign(reinterpret_cast<const char*>(regs.es_di),
                          std::min<std::size_t>(regs.cx, regs.es_di_size));
    }
    // Without a driver the registers come back untouched, so AX still holds the request instead of
    // the initialise answer.
    if (loaded) perform(regs);
    c.out = regs;
    calls_.push_back(c);
    // The hook receives a reference into calls_, so clearing the list or making another call from
    // inside it can invalidate that reference.
    if (after_call) after_call(*this, calls_.back());
}

void MemoryFossil::perform(Registers& regs) {
    switch (regs.ah()) {
        case fossil::set_line:
            line_parameters = regs.al();
            line_set = true;
            regs.ax = status_word();
            break;
        case fossil::receive_wait:
            // An empty queue answers with a timeout at once instead of waiting, so a test on one
            // thread cannot hang here.
            if (input_.empty()) {
                regs.ax = static_cast<std::uint16_t>(fossil::line_timeout << 8);
            } else {
                regs.ax = input_.front();
                input_.pop_front();
            }
            break;
        case fossil::status:
            regs.ax = status_word();
            break;
        case fossil::initialise:
            initialised = true;
            regs.ax = fossil::init_answer;
            regs.bx = 0x051B;  // revision 5, highest function 1Bh
            break;
        case fossil::deinitialise:
            initialised = false;
            break;
        case fossil::dtr:
            dtr = regs.al() & 1;
            regs.ax = status_word();
            break;
        case fossil::purge_output:
            break;  // nothing is ever left unsent here
        case fossil::purge_input:
            input_.clear();
            break;
        case fossil::flow_control:
            flow_bits = regs.al();
            break;
        case fossil::read_block: {
            // Bytes leave the queue only as they are copied, so a short or missing buffer loses no
            // input.
            std::size_t n = std::min<std::size_t>({regs.cx, regs.es_di_size, input_.size()});
            if (!regs.es_di) n = 0;
            for (std::size_t i = 0; i < n; ++i) {
                regs.es_di[i] = input_.front();
                input_.pop_front();
            }
            regs.ax = static_cast<std::uint16_t>(n);
            break;
        }
        case fossil::write_block: {
            std::size_t n = std::min<std::size_t>(regs.cx, regs.es_di_size);
            if (!regs.es_di) n = 0;
            // With room for 10, an offer of 25 stores 10, returns AX = 10 and leaves room 0; later
            // writes then return 0 until a test raises it. A negative room is never counted down.
            if (output_room >= 0)
                n = std::min<std::size_t>(n, static_cast<std::size_t>(output_room));
            if (n > 0) sent_.append(reinterpret_cast<const char*>(regs.es_di), n);
            if (output_room >= 0) output_room -= static_cast<std::int64_t>(n);
            regs.ax = static_cast<std::uint16_t>(n);
            break;
        }
        case fossil::driver_info: {
            std::uint8_t block[fossil::info_block_size] = {};
            auto put_word = [&block](int at, std::uint16_t v) {
                block[at] = static_cast<std::uint8_t>(v & 0xFF);
                block[at + 1] = static_cast<std::uint8_t>(v >> 8);
            };
            // The minimum is taken in 64 bits before narrowing, so a room of 65536 reports 1024
            // free rather than 0.
            const std::uint16_t out_free =
                output_room < 0
                    ? output_size
                    : static_cast<std::uint16_t>(std::min<std::int64_t>(output_room, output_size));
            put_word(fossil::info_struct_size, fossil::info_block_size);
            block[fossil::info_version] = 5;
            put_word(fossil::info_ident, ident_pointer.offset);
            put_word(fossil::info_ident + 2, ident_pointer.segment);
            put_word(fossil::info_input_size, input_size);
            // 24 queued bytes leave 1000 free. A test may feed more than the nominal size, and the
            // cap then gives 0 instead of wrapping round.
            put_word(fossil::info_input_free,
                     static_cast<std::uint16_t>(input_size -
                                                std::min<std::size_t>(input_.size(), input_size)));
            put_word(fossil::info_output_size, output_size);
            put_word(fossil::info_output_free, out_free);
            block[fossil::info_screen_width] = 80;
            block[fossil::info_screen_height] = 25;
            // A request for fewer bytes gets the front part of the block, and AX tells how many
            // were copied.
            std::size_t n = std::min<std::size_t>({regs.cx, regs.es_di_size, sizeof block});
            if (!regs.es_di) n = 0;
            if (n > 0) std::memcpy(regs.es_di, block, n);
            regs.ax = static_cast<std::uint16_t>(n);
            break;
        }
        default:
            break;  // unknown functions are not answered
    }
}

std::string MemoryFossil::read_far_string(FarPointer where, std::size_t max) {
    // Only the exact pointer given out in the information block resolves; any other address reads
    // as an empty string.
    if (!loaded || where.segment != ident_pointer.segment || where.offset != ident_pointer.offset) {
        return {};
    }
    return std::string(ident_text).substr(0, max);
}

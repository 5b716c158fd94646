/*
 * Default slot bodies and the adapter's pending count, built on the driver's own buffer status and
 * block send.
 */
#include "comm/comm_port.h"

void CommPort::wait_output_drained(const SliceProc& slice) {
    for (;;) {
        std::int32_t in_free = 0, out_free = 0, in_used = 0, out_used = 0;
        get_buffer_status(in_free, out_free, in_used, out_used);
        // A count of 1 already passes as drained, 2 keeps waiting; lost carrier ends the wait
        // whatever is queued.
        if (out_used <= 1 || !carrier()) return;
        if (slice) slice();
    }
}

void CommPort::send_string(const std::string& text) {
    std::int32_t written = 0;
    send_block(reinterpret_cast<const std::uint8_t*>(text.data()),
               static_cast<std::int32_t>(text.size()), written);
}

std::int32_t SlotTablePort::output_pending() {
    std::int32_t in_free = 0, out_free = 0, in_used = 0, out_used = 0;
    port_->get_buffer_status(in_free, out_free, in_used, out_used);
    return out_used;
}

/*
 * Default waiting and text sending for drivers that don't override them, built on the driver's own
 * virtual operations.
 */
#include "comm/comm_port.h"

#include <chrono>
#include <thread>

void CommPort::wait_output_drained(const SliceProc& slice) {
    for (;;) {
        std::int32_t in_free = 0, out_free = 0, in_used = 0, out_used = 0;
        get_buffer_status(in_free, out_free, in_used, out_used);
        // One byte still queued counts as drained; a lost carrier ends the wait too, since that
        // output might never leave.
        if (out_used <= 1 || !carrier()) return;
        if (slice) slice();
    }
}

void CommPort::send_string(const std::string& text) {
    std::int32_t written = 0;
    send_block(reinterpret_cast<const std::uint8_t*>(text.data()),
               static_cast<std::int32_t>(text.size()), written);
}

bool CommPort::wait_input(int timeout_ms) {
    if (char_available()) return true;
    // Sleeps the full time even if a byte arrives early.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return char_available();
}

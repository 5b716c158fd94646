/*
 * Keeps the queued bytes in one unbroken run starting at read_pos_, so each copy in or out is a
 * single block that never wraps.
 */
#include "comm/ring_buffer.h"

#include <algorithm>
#include <cstring>

RingBuffer::RingBuffer(std::int32_t capacity)
    : capacity_(capacity > 0 ? capacity : 1),
      data_(static_cast<std::size_t>(capacity_), 0),
      scratch_(static_cast<std::size_t>(capacity_), 0) {}

std::int32_t RingBuffer::put(const std::uint8_t* data, std::int32_t count) {
    if (count <= 0 || data == nullptr) return 0;
    const std::int32_t n = std::min(count, free());
    if (n == 0) return 0;
    // With capacity 10, read position 6, 3 bytes used and 4 to add, 6 + 3 + 4 = 13 passes the end,
    // so the 3 bytes move to the front and the new ones follow at index 3. Source and target may
    // overlap, hence memmove.
    if (read_pos_ + used_ + n > capacity_) {
        std::memmove(data_.data(), data_.data() + read_pos_, static_cast<std::size_t>(used_));
        read_pos_ = 0;
    }
    std::memcpy(data_.data() + read_pos_ + used_, data, static_cast<std::size_t>(n));
    used_ += n;
    return n;
}

std::int32_t RingBuffer::peek(std::int32_t count, std::uint8_t* destination) const {
    if (count <= 0) return 0;
    const std::int32_t n = std::min(count, used_);
    if (destination != nullptr && n > 0) {
        std::memcpy(destination, data_.data() + read_pos_, static_cast<std::size_t>(n));
    }
    return n;
}

std::int32_t RingBuffer::take(std::int32_t count, std::uint8_t* destination) {
    const std::int32_t n = peek(count, destination);
    read_pos_ += n;
    used_ -= n;
    if (used_ == 0) read_pos_ = 0;
    return n;
}

void RingBuffer::clear() {
    read_pos_ = 0;
    used_ = 0;
}

// RingBuffer: the byte queue between a driver's worker threads and the game.
//
// A linear buffer with a read position: take() advances the read position and
// an emptied queue starts again at the front; when added bytes would not fit
// behind the present contents, the contents move to the front first. The
// queue is not locked itself; callers that share it hold its lock.
#pragma once

#include <cstdint>
#include <vector>

class RingBuffer {
  public:
    static constexpr std::int32_t kCapacity = 32768;

    /// A queue of `capacity` bytes, with a scratch area of the same size.
    explicit RingBuffer(std::int32_t capacity = kCapacity);

    std::int32_t capacity() const { return capacity_; }
    std::int32_t used() const { return used_; }
    std::int32_t free() const { return capacity_ - used_; }

    /// Appends up to `count` bytes; returns how many fit (at most free()).
    std::int32_t put(const std::uint8_t* data, std::int32_t count);
    /// Copies up to `count` of the oldest bytes to `destination` without
    /// removing them; returns the number copied (at most used()).
    std::int32_t peek(std::int32_t count, std::uint8_t* destination) const;
    /// As peek(), and removes the copied bytes. A null destination only drops.
    std::int32_t take(std::int32_t count, std::uint8_t* destination);
    void clear();

    /// A work area of capacity() bytes for moving data to and from a device.
    std::uint8_t* scratch() { return scratch_.data(); }

    /// Where the oldest byte sits in the linear area (tests).
    std::int32_t read_position() const { return read_pos_; }

  private:
    std::int32_t capacity_;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint8_t> scratch_;
    std::int32_t read_pos_ = 0;
    std::int32_t used_ = 0;
};

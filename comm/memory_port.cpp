/*
 * Moves scripted input through a byte queue to the reads and gathers sent bytes in a string; every
 * read goes through char_available(), which gives on_empty its chance to refill.
 */
#include "comm/memory_port.h"

void MemoryPort::feed(std::string_view bytes) {
    for (char c : bytes) input_.push_back(static_cast<std::uint8_t>(c));
}

std::string MemoryPort::take_sent() {
    std::string s;
    s.swap(sent_);
    return s;
}

void MemoryPort::get_modem_status(std::uint8_t& line_status, std::uint8_t& modem_status) {
    (void)line_status;
    // Keeps the low four bits, clears bits 4 to 6 and puts the carrier in bit 7: 0x35 becomes 0x85
    // with carrier, 0x05 without.
    modem_status = static_cast<std::uint8_t>((modem_status & 0x0F) | (carrier_ ? 128 : 0));
}

void MemoryPort::get_buffer_status(std::int32_t& input_free, std::int32_t& output_free,
                                   std::int32_t& input_used, std::int32_t& output_used) {
    input_used = static_cast<std::int32_t>(input_.size());
    input_free = 32768 - input_used;
    output_used = 0;
    output_free = 32768;
}

bool MemoryPort::char_available() {
    // The callback may feed bytes, so the queue is checked again afterwards.
    if (input_.empty() && on_empty) on_empty(*this);
    return !input_.empty();
}

std::uint8_t MemoryPort::read_char() {
    // An empty queue gives 0, just like a queued zero byte.
    if (!char_available()) return 0;
    std::uint8_t c = input_.front();
    input_.pop_front();
    return c;
}

void MemoryPort::send_block(const std::uint8_t* data, std::int32_t count, std::int32_t& written) {
    sent_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
    written = count;
}

void MemoryPort::read_block(std::uint8_t* data, std::int32_t count, std::int32_t& read) {
    // Ends short once on_empty adds nothing: 3 bytes queued and count 5 give read 3.
    read = 0;
    while (read < count && char_available()) data[read++] = read_char();
}

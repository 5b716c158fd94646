// The register block of a software-interrupt call, as the DOS-style drivers
// and services take it. A buffer pointer and its length stand for ES:DI.
#pragma once

#include <cstddef>
#include <cstdint>

struct Registers {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    /// ES:DI: the caller's memory for block transfers (nullptr when unused).
    std::uint8_t* es_di = nullptr;
    /// How many bytes es_di may be read or written.
    std::size_t es_di_size = 0;

    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
    void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
    void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
};

/// A far pointer (segment:offset) handed out by a resident driver.
struct FarPointer {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

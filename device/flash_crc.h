#pragma once
// The CRC-16 of the firmware images: polynomial 1021h, not reflected, no final XOR, fed by
// 32-bit little-endian words nibble by nibble from the highest.
#include <cstdint>
#include <span>

namespace kmp {

[[nodiscard]] std::uint16_t Crc16Word(std::uint16_t crc, std::uint32_t word);
// Whole 4-byte groups only; a remainder of fewer than 4 bytes is not fed.
[[nodiscard]] std::uint16_t Crc16Block(std::span<const std::uint8_t> data, std::uint16_t initial);

}  // namespace kmp

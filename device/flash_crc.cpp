/*
 * Computes the firmware CRC-16: Crc16Block assembles little-endian words and threads the running
 * value through Crc16Word.
 */
#include "device/flash_crc.h"

namespace kmp {

std::uint16_t Crc16Word(std::uint16_t crc, std::uint32_t word) {
    std::uint32_t c = crc;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const std::uint32_t n = (word >> shift) & 0xF;
        const std::uint32_t x = ((c >> 12) ^ n) & 0xF;
        // x carries the polynomial's terms: from crc 0, word 1 stays 0 for seven nibbles, then
        // gives 1021h.
        c = ((c << 4) ^ (x << 12) ^ (x << 5) ^ x) & 0xFFFF;
    }
    return static_cast<std::uint16_t>(c);
}

std::uint16_t Crc16Block(std::span<const std::uint8_t> data, std::uint16_t initial) {
    std::uint16_t crc = initial;
    // Empty input returns `initial`, so blocks of whole words can be chained.
    for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
        const std::uint32_t word = static_cast<std::uint32_t>(data[i]) | static_cast<std::uint32_t>(data[i + 1]) << 8 |
                                   static_cast<std::uint32_t>(data[i + 2]) << 16 |
                                   static_cast<std::uint32_t>(data[i + 3]) << 24;
        crc = Crc16Word(crc, word);
    }
    return crc;
}

}  // namespace kmp

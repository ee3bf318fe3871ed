/*
 * Fills the header and standby fields of a block and seals them with two CRCs, the second of which
 * covers the first and so must come last.
 */
#include "device/iup0.h"

namespace kmp {

std::uint16_t Iup0Crc16(std::span<const std::uint8_t> data) {
    if (data.empty()) return 0;
    std::uint16_t reg = 0xFFFF;
    for (const std::uint8_t byte : data) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            const bool differs = ((reg ^ (byte >> bit)) & 1u) != 0;
            reg = static_cast<std::uint16_t>(reg >> 1);
            // D008h is 100Bh with its 16 bits mirrored, to suit a register that shifts right.
            if (differs) reg ^= 0xD008;
        }
    }
    std::uint16_t reversed = 0;
    for (unsigned i = 0; i < 16; ++i) reversed = static_cast<std::uint16_t>(reversed | (((reg >> i) & 1u) << (15 - i)));
    return reversed;
}

void BuildIup0Block(std::span<std::uint8_t, kIup0BlockSize> block, std::int64_t minutes, bool standbyOption) {
    block[0] = 'I';
    block[1] = 'U';
    block[2] = 'P';
    block[3] = '0';
    block[7] = 0x0C;
    std::uint32_t time = ClampStandbyMinutes(minutes) * 600u;
    // Decided before a zero time turns into 600, so 0 minutes leaves the flag at 0.
    block[16] = standbyOption && time > 0 ? 1 : 0;
    if (time == 0) time = 600;
    // High byte first, unlike the CRCs: 10 minutes is 6000, stored as 00 00 17 70.
    for (std::size_t i = 0; i < 4; ++i) block[20 + i] = static_cast<std::uint8_t>(time >> (24 - 8 * i));
    // Covers bytes 12-23, including those not set here, so the caller must fill them beforehand.
    const std::uint16_t body = Iup0Crc16(std::span<const std::uint8_t>(block.data() + 12, 12));
    block[8] = static_cast<std::uint8_t>(body);
    block[9] = static_cast<std::uint8_t>(body >> 8);
    const std::uint16_t head = Iup0Crc16(std::span<const std::uint8_t>(block.data(), 10));
    block[10] = static_cast<std::uint8_t>(head);
    block[11] = static_cast<std::uint8_t>(head >> 8);
}

}  // namespace kmp

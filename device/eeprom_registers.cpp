/*
 * Reads single bridge registers and IDENTIFY data and reduces each to the small value the callers
 * need. Failed reads become 0, so callers get no separate error.
 */
#include "device/eeprom_registers.h"

#include <array>

#include "device/vendor_commands.h"

namespace kmp {
namespace {

inline constexpr std::size_t kWord106 = 106 * 2;  // little-endian word in IDENTIFY data

}  // namespace

int GetReg70C8Bit3(const std::string& path) {
    std::array<std::uint8_t, 1> value{};
    // A failed read looks the same as a clear bit.
    if (ReadBridgeMemory(path, value, bridge_reg::kOption70C8) != 1) return 0;
    return (value[0] >> 3) & 1;
}

int GetReg702BBit2(const std::string& path) {
    std::array<std::uint8_t, 1> value{};
    if (ReadBridgeMemory(path, value, bridge_reg::kPresence702B) != 1) return 0;
    return (value[0] >> 2) & 1;
}

std::uint8_t GetReg703BMode(const std::string& path) {
    std::array<std::uint8_t, 1> value{};
    if (ReadBridgeMemory(path, value, bridge_reg::kOption703B) != 1) return 0;
    // A register value of 5 gives 50h | 89h = D9h. The fixed 89h keeps a successful result from
    // being 0.
    return static_cast<std::uint8_t>(((value[0] & 0x07) << 4) | 0x89);
}

bool IdentifyShowsLargeSector(std::span<const std::uint8_t, kIdentifySize> identify) {
    // Bytes 212 and 213: 00h and 60h form 6000h, whose bit 13 passes the mask.
    const unsigned word = static_cast<unsigned>(identify[kWord106]) | static_cast<unsigned>(identify[kWord106 + 1]) << 8;
    return (word & 0x3000u) != 0;
}

int IsLargeSectorDisk(const std::string& path, bool useSat) {
    std::array<std::uint8_t, kIdentifySize> identify{};
    if (IdentifyDevice(path, identify, useSat) != 1) return 0;
    return IdentifyShowsLargeSector(identify) ? 1 : 0;
}

}  // namespace kmp

/*
 * Sets bit 4 in two bridge registers by read-modify-write, stopping at the first failed command,
 * and offers a separate read of the second register that reports only success.
 */
#include "device/flash_registers.h"

#include <array>
#include <cstdint>

#include "device/vendor_commands.h"

namespace kmp {
namespace {

int SetBit4(const std::string& path, std::uint16_t address) {
    std::array<std::uint8_t, 4> value{};
    if (!ReadBridgeMemory(path, value, address)) return 0;
    // OR changes bit 4 alone, so 03h becomes 13h; the other three bytes are written back as read.
    value[0] = static_cast<std::uint8_t>(value[0] | 0x10);
    return WriteBridgeMemory(path, value, address);
}

}  // namespace

int SetReg5000Bit4(const std::string& path) {
    if (!SetBit4(path, bridge_reg::kUsb3Check5000)) return 0;
    return SetBit4(path, bridge_reg::kUsb3Check5008);
}

int ReadReg5008(const std::string& path) {
    std::array<std::uint8_t, 4> value{};
    return ReadBridgeMemory(path, value, bridge_reg::kUsb3Check5008);
}

}  // namespace kmp

#include "production/port_selection.h"

#include <array>

#include "device/vendor_commands.h"

namespace kmp {

namespace {

// Bit 2 of register 702Bh; clear when the read fails.
bool Presence702BBit2(const std::string& path) {
    std::array<std::uint8_t, 1> value{};
    return ReadBridgeMemory(path, value, bridge_reg::kPresence702B) == 1 && (value[0] & 0x04) != 0;
}

}  // namespace

bool PortTakesPart(const PortData& port) {
    switch (port.ChipCode) {
        case 0: return false;
        case 25: return Presence702BBit2(port.DiskPath);
        default: return true;
    }
}

}  // namespace kmp

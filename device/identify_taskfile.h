#pragma once
// The taskfile of an IDENTIFY (or IDENTIFY PACKET) DEVICE to one drive behind the bridge.
#include <cstdint>

#include "device/standard_commands.h"
#include "device/vendor_commands.h"

namespace kmp {

[[nodiscard]] inline AtaTaskfile IdentifyTaskfile(std::uint8_t device, std::uint8_t command) {
    AtaTaskfile identify;
    identify.dataIn = true;
    identify.length = kIdentifySize;
    identify.device = device;
    identify.command = command;
    return identify;
}

}  // namespace kmp

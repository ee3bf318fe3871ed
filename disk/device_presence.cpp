#include "disk/device_presence.h"

#include "platform/services.h"
#include "platform/transport.h"

namespace kmp {

bool DeviceGone(const std::string& devicePath) {
    if (devicePath.empty()) return false;
    return platform::GetTransport().Open(devicePath, platform::Access::None) == nullptr;
}

}  // namespace kmp

#pragma once
// Whether a port's device is still on the bus. Retries wait for a device that is slow; once
// its own device path no longer opens, the bridge has left and no retry can bring it back.
#include <string>

namespace kmp {

// True when `devicePath` is given and no longer opens. An empty path is never gone (the
// caller has no device to ask about, so its retries stand).
[[nodiscard]] bool DeviceGone(const std::string& devicePath);

}  // namespace kmp

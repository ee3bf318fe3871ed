#pragma once
// The pass-through transport and the disk and volume requests on real devices. Every open is a
// fresh handle on the path as given (an interface path or "\\.\X:"), closed when the handle
// object goes: our own cached handle would make volume locks fail and veto removal.
#include "platform/transport.h"

namespace kmp::platform::win32 {

class Win32Transport final : public Transport {
public:
    std::unique_ptr<DeviceHandle> Open(const std::string& path, Access access) override;
};

// True for a volume path "\\.\X:", which is opened unbuffered.
[[nodiscard]] bool IsVolumePath(const std::string& path);

}  // namespace kmp::platform::win32

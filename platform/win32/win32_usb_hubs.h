#pragma once
// USB hub queries through the hub driver's requests on an open hub.
#include "platform/usb_hubs.h"

namespace kmp::platform::win32 {

class Win32UsbHubs final : public UsbHubs {
public:
    // Write access and write sharing, as the hub driver asks for.
    UsbHubOpen Open(const std::string& path) override;
};

}  // namespace kmp::platform::win32

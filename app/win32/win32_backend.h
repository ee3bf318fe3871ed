#pragma once
// The services the Windows program runs on when no bench is asked for: the Windows backend,
// with the firmware folder beside the program for the images the program file does not hold.
#include "platform/services.h"
#include "platform/win32/win32_backend.h"
#include "resources/firmware_resources.h"

namespace kmp::app::win32 {

class InstalledBackend {
public:
    InstalledBackend();
    [[nodiscard]] platform::Services AsServices() const { return backend_.AsServices(); }

private:
    resources::FolderResources folder_;
    platform::win32::Win32Backend backend_;
};

}  // namespace kmp::app::win32

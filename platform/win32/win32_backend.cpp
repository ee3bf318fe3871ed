#include "platform/win32/win32_backend.h"

#include "platform/host_defaults.h"
#include "platform/win32/win32_device_notices.h"
#include "platform/win32/win32_device_side.h"
#include "platform/win32/win32_resources.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_system_tools.h"
#include "platform/win32/windows_api.h"

namespace kmp::platform::win32 {

void PrepareProcess() { ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

struct Win32Backend::Pieces {
    explicit Pieces(Resources& fallback) : resources(fallback) {}
    HostClock clock;
    Win32System system;
    Win32SystemTools systemTools;
    Win32Resources resources;
    Win32DeviceNotices deviceNotices;
    Win32DeviceSide deviceSide;
};

Win32Backend::Win32Backend(Resources& fallbackResources) : pieces_(std::make_unique<Pieces>(fallbackResources)) {}
Win32Backend::~Win32Backend() = default;

Services Win32Backend::AsServices() const {
    Services services;
    services.clock = &pieces_->clock;
    services.system = &pieces_->system;
    services.systemTools = &pieces_->systemTools;
    services.resources = &pieces_->resources;
    services.deviceNotices = &pieces_->deviceNotices;
    pieces_->deviceSide.Fill(services);
    return services;
}

}  // namespace kmp::platform::win32

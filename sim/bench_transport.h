#pragma once
// The bench's pass-through transport: routes each path to its bridge, applies the bridge's
// fault rules and service time on bench time, runs the command and logs it.
#include "platform/transport.h"
#include "sim/command_log.h"
#include "sim/path_registry.h"
#include "sim/virtual_clock.h"

namespace kmp::sim {

class SimDisks;

// Last-error values the bench reports, as the original platform numbers them.
inline constexpr std::uint32_t kErrorGenFailure = 31;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorSemTimeout = 121;
inline constexpr std::uint32_t kErrorDeviceNotConnected = 1167;

inline constexpr std::uint32_t kDeviceTypeCdrom = 2;
inline constexpr std::uint32_t kDeviceTypeDisk = 7;

class BenchTransport final : public platform::Transport {
public:
    BenchTransport(VirtualClock& clock, PathRegistry& paths, CommandLog& log);
    std::unique_ptr<platform::DeviceHandle> Open(const std::string& path,
                                                 platform::Access access) override;
    // The disk stack that answers the disk and volume requests of open handles.
    void SetDisks(SimDisks* disks) { disks_ = disks; }

private:
    VirtualClock& clock_;
    PathRegistry& paths_;
    CommandLog& log_;
    SimDisks* disks_ = nullptr;
};

}  // namespace kmp::sim

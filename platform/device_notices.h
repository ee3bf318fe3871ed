#pragma once
// Device notices: arrivals and removals of the devices of one interface class, as the system
// posts them to a window that registered for them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/device_tree.h"

namespace kmp::platform {

enum class DeviceNoticeEvent { Arrival, RemoveComplete };
// What the notice's header says it is about.
enum class DeviceNoticeType { DeviceInterface, Volume, Port, DeviceNode };

struct DeviceNotice {
    DeviceNoticeEvent event = DeviceNoticeEvent::Arrival;
    DeviceNoticeType type = DeviceNoticeType::DeviceInterface;
    std::string interfacePath;  // the device interface the notice names, when it names one
};

using DeviceNoticeHandle = std::uint64_t;
// Called on any thread: hand the notice on to the thread that owns what it touches, and do
// not unregister from inside it.
using DeviceNoticeCallback = std::function<void(const DeviceNotice&)>;

class DeviceNotices {
public:
    virtual ~DeviceNotices() = default;
    // Notices of devices of `interfaceClass`; nullopt when the registration fails.
    virtual std::optional<DeviceNoticeHandle> Register(InterfaceClass interfaceClass, DeviceNoticeCallback callback) = 0;
    // Once it returns, the callback is not running and is never called again.
    virtual void Unregister(DeviceNoticeHandle handle) = 0;
};

// Registers and never notifies.
class SilentDeviceNotices final : public DeviceNotices {
public:
    std::optional<DeviceNoticeHandle> Register(InterfaceClass, DeviceNoticeCallback) override { return ++last_; }
    void Unregister(DeviceNoticeHandle) override {}

private:
    std::atomic<DeviceNoticeHandle> last_{0};
};

}  // namespace kmp::platform

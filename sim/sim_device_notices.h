#pragma once
// The bench's device notices: what the topology sends when a bridge is attached to or
// detached from a hub port, and what a removal request that succeeds sends, reaches every
// registration of the disk interface class; a volume's notice reaches every registration, as
// the system broadcasts it to every top-level window.
#include <map>
#include <mutex>

#include "platform/device_notices.h"

namespace kmp::sim {

class SimDeviceNotices final : public platform::DeviceNotices {
public:
    std::optional<platform::DeviceNoticeHandle> Register(platform::InterfaceClass interfaceClass,
                                                         platform::DeviceNoticeCallback callback) override;
    void Unregister(platform::DeviceNoticeHandle handle) override;

    // Delivered on the caller's thread to the registrations of `interfaceClass`.
    void Send(platform::InterfaceClass interfaceClass, const platform::DeviceNotice& notice);
    // Delivered on the caller's thread to every registration.
    void Broadcast(const platform::DeviceNotice& notice);
    // Registrations now held.
    [[nodiscard]] std::size_t Registrations() const;
    // The next registration fails.
    void FailNextRegistration();

private:
    struct Entry {
        platform::InterfaceClass interfaceClass;
        platform::DeviceNoticeCallback callback;
    };
    // Held while delivering, so that Unregister waits for a callback that runs.
    mutable std::mutex mutex_;
    std::map<platform::DeviceNoticeHandle, Entry> entries_;
    platform::DeviceNoticeHandle next_ = 1;
    bool failNext_ = false;
};

}  // namespace kmp::sim

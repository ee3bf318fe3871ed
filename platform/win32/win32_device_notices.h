#pragma once
// Device notices on Windows: one thread of the backend's own owns a hidden top-level window
// (volume notices are broadcast to top-level windows only; a message-only window never sees
// them) registered with RegisterDeviceNotification for each interface class asked for. The
// window procedure copies each notice and posts it to the window itself; the callbacks run
// when that posted message is handled, on the window's thread.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/device_notices.h"

namespace kmp::platform::win32 {

class Win32DeviceNotices final : public DeviceNotices {
public:
    Win32DeviceNotices();
    ~Win32DeviceNotices() override;
    Win32DeviceNotices(const Win32DeviceNotices&) = delete;
    Win32DeviceNotices& operator=(const Win32DeviceNotices&) = delete;

    std::optional<DeviceNoticeHandle> Register(InterfaceClass interfaceClass, DeviceNoticeCallback callback) override;
    void Unregister(DeviceNoticeHandle handle) override;

    // The hidden window (an HWND), null when it could not be made.
    [[nodiscard]] void* Window() const { return window_; }

    // What the caller and the window's thread share.
    struct Shared;

private:
    std::unique_ptr<Shared> shared_;
    std::thread thread_;
    void* window_ = nullptr;
};

}  // namespace kmp::platform::win32

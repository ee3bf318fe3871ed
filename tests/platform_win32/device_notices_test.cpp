// Device notices: a notice the system sends to the hidden window reaches the callback of its
// class on the window's thread, copied; unregistering stops it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/win32_device_notices.h"
#include "platform/win32/windows_api.h"
// After windows.h: the broadcast records need its types.
#include <dbt.h>

namespace kmp {
namespace {

using platform::DeviceNotice;
using platform::InterfaceClass;

const GUID kDiskClass = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
const GUID kHubClass = {0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};

// Sends the window a device-interface record as the system does, and scribbles over the record
// once the send returns: what the callback sees must be a copy.
void SendInterfaceNotice(void* window, WPARAM event, const GUID& interfaceClass, const std::wstring& path) {
    std::vector<std::uint8_t> record(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + path.size() * sizeof(wchar_t));
    auto* named = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(record.data());
    named->dbcc_size = static_cast<DWORD>(record.size());
    named->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    named->dbcc_classguid = interfaceClass;
    std::copy(path.begin(), path.end(), named->dbcc_name);
    ::SendMessageW(static_cast<HWND>(window), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record.data()));
    std::fill(record.begin(), record.end(), std::uint8_t{0xCC});
}

void SendVolumeNotice(void* window, WPARAM event) {
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1u << 4;  // E:
    ::SendMessageW(static_cast<HWND>(window), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume));
}

struct Received {
    std::mutex mutex;
    std::vector<DeviceNotice> notices;
    std::vector<DWORD> threads;
    void Add(const DeviceNotice& notice) {
        std::lock_guard lock(mutex);
        notices.push_back(notice);
        threads.push_back(::GetCurrentThreadId());
    }
    bool WaitFor(std::size_t count) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex);
                if (notices.size() >= count) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST(Win32DeviceNotices, ANoticeReachesItsClassOnTheWindowsThreadAndStopsAtUnregister) {
    platform::win32::Win32DeviceNotices notices;
    ASSERT_NE(notices.Window(), nullptr);
    Received disk;
    Received hubs;
    const auto diskHandle = notices.Register(InterfaceClass::Disk, [&](const DeviceNotice& n) { disk.Add(n); });
    const auto hubHandle = notices.Register(InterfaceClass::UsbHub, [&](const DeviceNotice& n) { hubs.Add(n); });
    ASSERT_TRUE(diskHandle && hubHandle);

    const std::wstring path = L"\\\\?\\usbstor#disk&ven_kmp#0001#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    SendInterfaceNotice(notices.Window(), DBT_DEVICEARRIVAL, kDiskClass, path);
    SendVolumeNotice(notices.Window(), DBT_DEVICEREMOVECOMPLETE);
    SendInterfaceNotice(notices.Window(), DBT_DEVICEQUERYREMOVE, kDiskClass, path);  // neither kind: dropped
    ASSERT_TRUE(disk.WaitFor(2));
    ASSERT_TRUE(hubs.WaitFor(1));
    {
        std::lock_guard lock(disk.mutex);
        ASSERT_EQ(disk.notices.size(), 2u);
        EXPECT_EQ(disk.notices[0].event, platform::DeviceNoticeEvent::Arrival);
        EXPECT_EQ(disk.notices[0].type, platform::DeviceNoticeType::DeviceInterface);
        EXPECT_EQ(disk.notices[0].interfacePath, std::filesystem::path(path).string());
        EXPECT_EQ(disk.notices[1].event, platform::DeviceNoticeEvent::RemoveComplete);
        EXPECT_EQ(disk.notices[1].type, platform::DeviceNoticeType::Volume);
        const DWORD windowThread = ::GetWindowThreadProcessId(static_cast<HWND>(notices.Window()), nullptr);
        EXPECT_EQ(disk.threads[0], windowThread);
        EXPECT_NE(disk.threads[0], ::GetCurrentThreadId());
    }
    {
        std::lock_guard lock(hubs.mutex);
        ASSERT_EQ(hubs.notices.size(), 1u);  // the volume notice only: the disk one is not its class
        EXPECT_EQ(hubs.notices[0].type, platform::DeviceNoticeType::Volume);
    }

    notices.Unregister(*diskHandle);
    SendInterfaceNotice(notices.Window(), DBT_DEVICEARRIVAL, kHubClass, L"\\\\?\\usb#root_hub#1#{f18a0e88}");
    ASSERT_TRUE(hubs.WaitFor(2));
    std::lock_guard lock(disk.mutex);
    EXPECT_EQ(disk.notices.size(), 2u);
}

}  // namespace
}  // namespace kmp

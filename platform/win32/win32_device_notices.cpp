#include "platform/win32/win32_device_notices.h"

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"
// After windows.h: the broadcast headers need its types.
#include <dbt.h>

namespace kmp::platform::win32 {
namespace {

constexpr UINT kNoticeCopied = WM_APP + 1;
constexpr UINT kRegisterRequest = WM_APP + 2;
constexpr wchar_t kWindowClass[] = L"KmpDeviceNoticeWindow";

GUID InterfaceGuid(InterfaceClass interfaceClass) {
    switch (interfaceClass) {
        case InterfaceClass::Disk: return {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
        case InterfaceClass::Cdrom: return {0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
        case InterfaceClass::UsbHub: return {0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};
    }
    return {};
}

// What the window procedure keeps of a notice before it returns.
struct CopiedNotice {
    DeviceNotice notice;
    bool interfaceNotice = false;
    GUID interfaceClass{};
};

std::optional<CopiedNotice> CopyNotice(WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return std::nullopt;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr) return std::nullopt;
    CopiedNotice copy;
    copy.notice.event = event == DBT_DEVICEARRIVAL ? DeviceNoticeEvent::Arrival : DeviceNoticeEvent::RemoveComplete;
    switch (header->dbch_devicetype) {
        case DBT_DEVTYP_DEVICEINTERFACE: {
            copy.notice.type = DeviceNoticeType::DeviceInterface;
            const auto* named = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
            copy.interfaceNotice = true;
            copy.interfaceClass = named->dbcc_classguid;
            // The name runs to the end of the record the header sizes.
            const std::size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
            if (header->dbch_size > nameOffset) {
                const std::size_t room = (header->dbch_size - nameOffset) / sizeof(wchar_t);
                std::wstring_view name(named->dbcc_name, room);
                name = name.substr(0, name.find(L'\0'));
                copy.notice.interfacePath = Narrow(name);
            }
            break;
        }
        case DBT_DEVTYP_VOLUME: copy.notice.type = DeviceNoticeType::Volume; break;
        case DBT_DEVTYP_PORT: copy.notice.type = DeviceNoticeType::Port; break;
        default: copy.notice.type = DeviceNoticeType::DeviceNode; break;
    }
    return copy;
}

}  // namespace

struct Win32DeviceNotices::Shared {
    struct Registration {
        GUID interfaceClass{};
        DeviceNoticeCallback callback;
        HDEVNOTIFY notify = nullptr;
    };
    std::mutex mutex;  // held while a callback runs, so Unregister waits for it
    std::map<DeviceNoticeHandle, Registration> registrations;
    DeviceNoticeHandle last = 0;

    // The window thread's start-up handshake.
    std::mutex startMutex;
    std::condition_variable started;
    bool ready = false;
    HWND window = nullptr;

    void Deliver(const CopiedNotice& copy) {
        std::lock_guard lock(mutex);
        for (const auto& [handle, registration] : registrations) {
            // Volume notices reach every registration; interface notices those of their class.
            if (copy.interfaceNotice && !IsEqualGUID(copy.interfaceClass, registration.interfaceClass)) continue;
            registration.callback(copy.notice);
        }
    }
};

namespace {

LRESULT CALLBACK NoticeWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* shared = reinterpret_cast<Win32DeviceNotices::Shared*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_DEVICECHANGE && shared != nullptr) {
        // Copied now: the record is gone once this returns. Posted, never sent on.
        if (auto copy = CopyNotice(wParam, lParam)) {
            auto owned = std::make_unique<CopiedNotice>(std::move(*copy));
            if (::PostMessageW(window, kNoticeCopied, 0, reinterpret_cast<LPARAM>(owned.get()))) owned.release();
        }
        return TRUE;
    }
    if (message == kNoticeCopied && shared != nullptr) {
        const std::unique_ptr<CopiedNotice> copy(reinterpret_cast<CopiedNotice*>(lParam));
        shared->Deliver(*copy);
        return 0;
    }
    if (message == kRegisterRequest) {
        // Registered from the window's own thread, which owns the window.
        auto* filter = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
        return reinterpret_cast<LRESULT>(::RegisterDeviceNotificationW(window, filter, DEVICE_NOTIFY_WINDOW_HANDLE));
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void RunNoticeWindow(Win32DeviceNotices::Shared& shared) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &NoticeWindowProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass);  // fails harmlessly when a second instance registers it again
    // Top-level and never shown: no WS_VISIBLE, no message-only parent.
    HWND window = ::CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                    windowClass.hInstance, nullptr);
    if (window != nullptr) ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&shared));
    {
        std::lock_guard lock(shared.startMutex);
        shared.window = window;
        shared.ready = true;
    }
    shared.started.notify_all();
    if (window == nullptr) return;
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // Notices still queued are freed unread.
    while (::PeekMessageW(&message, window, kNoticeCopied, kNoticeCopied, PM_REMOVE)) {
        delete reinterpret_cast<CopiedNotice*>(message.lParam);
    }
    ::DestroyWindow(window);
}

}  // namespace

Win32DeviceNotices::Win32DeviceNotices() : shared_(std::make_unique<Shared>()) {
    thread_ = std::thread([shared = shared_.get()] { RunNoticeWindow(*shared); });
    std::unique_lock lock(shared_->startMutex);
    shared_->started.wait(lock, [this] { return shared_->ready; });
    window_ = shared_->window;
}

Win32DeviceNotices::~Win32DeviceNotices() {
    {
        std::lock_guard lock(shared_->mutex);
        for (auto& [handle, registration] : shared_->registrations) {
            if (registration.notify != nullptr) ::UnregisterDeviceNotification(registration.notify);
        }
        shared_->registrations.clear();
    }
    DWORD threadId = 0;
    if (window_ != nullptr) threadId = ::GetWindowThreadProcessId(static_cast<HWND>(window_), nullptr);
    if (threadId != 0) ::PostThreadMessageW(threadId, WM_QUIT, 0, 0);
    if (thread_.joinable()) thread_.join();
}

std::optional<DeviceNoticeHandle> Win32DeviceNotices::Register(InterfaceClass interfaceClass,
                                                               DeviceNoticeCallback callback) {
    if (window_ == nullptr) return std::nullopt;
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = InterfaceGuid(interfaceClass);
    auto notify = reinterpret_cast<HDEVNOTIFY>(
        ::SendMessageW(static_cast<HWND>(window_), kRegisterRequest, 0, reinterpret_cast<LPARAM>(&filter)));
    if (notify == nullptr) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    const DeviceNoticeHandle handle = ++shared_->last;
    shared_->registrations.emplace(handle, Shared::Registration{filter.dbcc_classguid, std::move(callback), notify});
    return handle;
}

void Win32DeviceNotices::Unregister(DeviceNoticeHandle handle) {
    std::lock_guard lock(shared_->mutex);
    const auto found = shared_->registrations.find(handle);
    if (found == shared_->registrations.end()) return;
    if (found->second.notify != nullptr) ::UnregisterDeviceNotification(found->second.notify);
    shared_->registrations.erase(found);
}

}  // namespace kmp::platform::win32

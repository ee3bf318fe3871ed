#include "platform/win32/win32_usb_hubs.h"

#include <algorithm>
#include <vector>

#include "platform/win32/layouts/hub_answers.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

#include <winioctl.h>
#include <usbioctl.h>

namespace kmp::platform::win32 {
namespace {

// The system declares this request only for Windows 8 and later; older systems answer it with
// an error, which the caller handles as for any hub that cannot tell.
#ifndef IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2
constexpr DWORD kConnectionInformationExV2 =
    CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, METHOD_BUFFERED, FILE_ANY_ACCESS);
#else
constexpr DWORD kConnectionInformationExV2 = IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2;
#endif

class Win32UsbHub final : public UsbHub {
public:
    explicit Win32UsbHub(UniqueHandle handle) : handle_(std::move(handle)) {}

    std::optional<UsbNodeInformation> NodeInformation() override {
        std::vector<std::uint8_t> buffer(kNodeInformationSize, 0);
        if (!Ask(IOCTL_USB_GET_NODE_INFORMATION, buffer)) return std::nullopt;
        return ParseNodeInformation(buffer);
    }

    std::optional<UsbConnectionInformation> ConnectionInformation(std::uint32_t port) override {
        std::vector<std::uint8_t> buffer = ConnectionRequest(port, kConnectionInformationBufferSize);
        if (!Ask(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, buffer)) return std::nullopt;
        return ParseConnectionInformation(buffer);
    }

    std::optional<UsbConnectionInformationEx> ConnectionInformationEx(std::uint32_t port) override {
        std::vector<std::uint8_t> buffer = ConnectionRequest(port, kConnectionInformationExBufferSize);
        if (!Ask(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, buffer)) return std::nullopt;
        return ParseConnectionInformationEx(buffer);
    }

    std::optional<UsbConnectionInformationExV2> ConnectionInformationExV2(std::uint32_t port,
                                                                          std::uint32_t supportedProtocols) override {
        std::vector<std::uint8_t> buffer = ConnectionInformationExV2Request(port, supportedProtocols);
        if (!Ask(kConnectionInformationExV2, buffer)) return std::nullopt;
        return ParseConnectionInformationExV2(buffer);
    }

    std::optional<std::u16string> ConnectionName(std::uint32_t port) override {
        return Name(IOCTL_USB_GET_NODE_CONNECTION_NAME, port, kConnectionNameBufferSize);
    }

    std::optional<std::u16string> DriverKeyName(std::uint32_t port) override {
        return Name(IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, port, kNameRecordMinimumSize);
    }

    std::optional<std::vector<std::uint8_t>> DescriptorFromConnection(std::uint32_t port,
                                                                      const UsbSetupPacket& setup) override {
        std::vector<std::uint8_t> buffer = DescriptorRequest(port, setup);
        const auto returned = Ask(IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, buffer);
        if (!returned) return std::nullopt;
        return DescriptorData(buffer, *returned, setup.wLength);
    }

    std::uint32_t LastError() const override { return lastError_; }

private:
    // The request's record goes in and comes back in the same buffer; the bytes returned, or
    // nullopt with the system's error kept.
    std::optional<std::size_t> Ask(DWORD code, std::vector<std::uint8_t>& buffer) {
        DWORD returned = 0;
        const auto size = static_cast<DWORD>(buffer.size());
        if (!DeviceIoControl(handle_.Get(), code, buffer.data(), size, buffer.data(), size, &returned, nullptr)) {
            lastError_ = GetLastError();
            return std::nullopt;
        }
        return std::size_t{returned};
    }

    std::optional<std::u16string> Name(DWORD code, std::uint32_t port, std::size_t firstSize) {
        return AskName(firstSize, [&](std::size_t size) -> std::optional<std::vector<std::uint8_t>> {
            std::vector<std::uint8_t> buffer = ConnectionRequest(port, size);
            const auto returned = Ask(code, buffer);
            if (!returned) return std::nullopt;
            buffer.resize(std::min(*returned, buffer.size()));
            return buffer;
        });
    }

    UniqueHandle handle_;
    std::uint32_t lastError_ = 0;
};

}  // namespace

UsbHubOpen Win32UsbHubs::Open(const std::string& path) {
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof(security);
    security.bInheritHandle = FALSE;
    HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, &security, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return UsbHubOpen{nullptr, static_cast<std::uint32_t>(GetLastError())};
    return UsbHubOpen{std::make_unique<Win32UsbHub>(UniqueHandle(handle)), 0};
}

}  // namespace kmp::platform::win32

#pragma once
// USB hub queries on an open hub: node information, the connection information of a port
// (plain, EX and EX V2), the connection name of a downstream hub, the driver key name of a
// device, and descriptor requests sent through a port. Our own records, not the system's
// layouts. Hub interfaces themselves are listed by the device tree (InterfaceClass::UsbHub).
// Every answer is outside input: names may be empty or over-long, descriptors short or bad.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kmp::platform {

// Connection status of a hub port, in the system's numbering. A hub may report other values.
enum class UsbConnectionStatus : std::uint32_t {
    NoDeviceConnected = 0,
    DeviceConnected = 1,
    DeviceFailedEnumeration = 2,
    DeviceGeneralFailure = 3,
    DeviceCausedOvercurrent = 4,
    DeviceNotEnoughPower = 5,
};

// The Speed byte of the EX connection information.
inline constexpr std::uint8_t kUsbSpeedLow = 0;
inline constexpr std::uint8_t kUsbSpeedFull = 1;
inline constexpr std::uint8_t kUsbSpeedHigh = 2;
inline constexpr std::uint8_t kUsbSpeedSuper = 3;

// Protocol bits of the EX V2 request and answer.
inline constexpr std::uint32_t kUsbProtocol110 = 0x1;
inline constexpr std::uint32_t kUsbProtocol200 = 0x2;
inline constexpr std::uint32_t kUsbProtocol300 = 0x4;
// Flag bits of the EX V2 answer.
inline constexpr std::uint32_t kV2OperatingAtSuperSpeedOrHigher = 0x1;
inline constexpr std::uint32_t kV2SuperSpeedCapableOrHigher = 0x2;
inline constexpr std::uint32_t kV2OperatingAtSuperSpeedPlusOrHigher = 0x4;
inline constexpr std::uint32_t kV2SuperSpeedPlusCapableOrHigher = 0x8;

inline constexpr std::size_t kUsbDeviceDescriptorSize = 18;
using UsbDeviceDescriptor = std::array<std::uint8_t, kUsbDeviceDescriptorSize>;

// What the node information of a hub says (from its hub descriptor).
struct UsbNodeInformation {
    std::uint8_t portCount = 0;  // bNumberOfPorts
    bool busPowered = false;
};

// The connection information of one port (plain form).
struct UsbConnectionInformation {
    std::uint32_t connectionIndex = 0;
    UsbDeviceDescriptor deviceDescriptor{};  // zero when nothing is connected
    std::uint8_t currentConfigurationValue = 0;
    bool deviceIsHub = false;
    std::uint16_t deviceAddress = 0;
    std::uint32_t numberOfOpenPipes = 0;
    UsbConnectionStatus connectionStatus = UsbConnectionStatus::NoDeviceConnected;
};

// The EX form adds the link speed.
struct UsbConnectionInformationEx {
    UsbConnectionInformation base;
    std::uint8_t speed = kUsbSpeedLow;
};

// The EX V2 form: protocols the port supports and how the device operates.
struct UsbConnectionInformationExV2 {
    std::uint32_t connectionIndex = 0;
    std::uint32_t supportedUsbProtocols = 0;
    std::uint32_t flags = 0;
};

// A control transfer's setup packet, as the descriptor request carries it.
struct UsbSetupPacket {
    std::uint8_t bmRequest = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;
};

// An open hub. Closing is destruction. Each failing query sets LastError().
class UsbHub {
public:
    virtual ~UsbHub() = default;
    virtual std::optional<UsbNodeInformation> NodeInformation() = 0;
    virtual std::optional<UsbConnectionInformation> ConnectionInformation(std::uint32_t port) = 0;
    virtual std::optional<UsbConnectionInformationEx> ConnectionInformationEx(std::uint32_t port) = 0;
    // `supportedProtocols`: the protocol bits the caller asks about.
    virtual std::optional<UsbConnectionInformationExV2> ConnectionInformationExV2(
        std::uint32_t port, std::uint32_t supportedProtocols) = 0;
    // The downstream hub's name (its interface path without the "\\?\" or "\\.\" prefix).
    virtual std::optional<std::u16string> ConnectionName(std::uint32_t port) = 0;
    // The driver key of the device on the port; nullopt while it has none.
    virtual std::optional<std::u16string> DriverKeyName(std::uint32_t port) = 0;
    // The data phase of a descriptor request sent to the device on the port: at most wLength
    // bytes, as the device answered them.
    virtual std::optional<std::vector<std::uint8_t>> DescriptorFromConnection(
        std::uint32_t port, const UsbSetupPacket& setup) = 0;
    // The system's error code of the last failed query on this hub.
    virtual std::uint32_t LastError() const = 0;
};

// A hub open: the hub, or the system's error code.
struct UsbHubOpen {
    std::unique_ptr<UsbHub> hub;
    std::uint32_t lastError = 0;
};

class UsbHubs {
public:
    virtual ~UsbHubs() = default;
    // Opens a hub by its device path (an interface path or "\\.\" + a connection name).
    virtual UsbHubOpen Open(const std::string& path) = 0;
};

// The hubs where nothing is installed: no path opens.
class NoUsbHubs final : public UsbHubs {
public:
    static constexpr std::uint32_t kErrorFileNotFound = 2;
    UsbHubOpen Open(const std::string&) override { return UsbHubOpen{nullptr, kErrorFileNotFound}; }
};

}  // namespace kmp::platform

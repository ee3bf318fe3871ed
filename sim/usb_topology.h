#pragma once
// The bench's USB topology: host controllers with their root hubs, external hubs on hub
// ports (any depth), and on any port a bridge of the bench or a plain USB device (a mouse, a
// keyboard). It answers the hub queries of the platform seam by the USB standard's
// descriptors, and keeps the device tree's hub and device nodes where the topology puts
// them. A bridge that restarts leaves its port for its away time and comes back connected but
// without a driver key for a while, then with the instance ID its identity gives.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/device_tree.h"
#include "platform/usb_hubs.h"
#include "sim/sim_bridge.h"
#include "sim/usb_descriptors.h"
#include "sim/virtual_clock.h"

namespace kmp::sim {

class SimDeviceTree;
class SimDeviceNotices;

using HubId = std::size_t;

inline constexpr std::string_view kUsbHubInterfaceClass = "{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
inline constexpr std::uint32_t kErrorFileNotFound = 2;

// Faults of one hub port.
struct PortFaults {
    bool connectionInformationFails = false;
    // A connection status the port reports instead of its own (e.g. overcurrent).
    std::optional<platform::UsbConnectionStatus> status;
    bool driverKeyMissing = false;   // connected, its driver not bound
    bool instanceIdMissing = false;  // the driver key leads to a device whose ID cannot be read
    bool speedQueryFails = false;    // the EX query fails
    bool speedV2Fails = false;       // the EX V2 query fails (an older system)
    bool connectionNameFails = false;
};

// Faults of one hub.
struct HubFaults {
    bool openFails = false;
    bool nodeInformationFails = false;
};

class UsbTopology final : public platform::UsbHubs {
public:
    UsbTopology(VirtualClock& clock, SimDeviceTree& tree);
    ~UsbTopology() override;
    UsbTopology(const UsbTopology&) = delete;
    UsbTopology& operator=(const UsbTopology&) = delete;

    // A host controller with its root hub; `rootHubName` goes into the hub's interface path
    // ("root_hub30", "root_hub20", "asmediausbd_hub", ...).
    HubId AddHostController(std::string_view rootHubName = "root_hub30", std::uint8_t ports = 4);
    // An external hub on a port of `parent`.
    HubId AddHub(HubId parent, std::uint32_t port, std::uint8_t ports = 4);
    void AttachBridge(HubId hub, std::uint32_t port, SimBridge& bridge);
    void AttachDevice(HubId hub, std::uint32_t port, PlainUsbDevice device);
    // The port shows a hub whose connection name leads back to `target` (a topology that loops).
    void AttachLoop(HubId hub, std::uint32_t port, HubId target);
    void Detach(HubId hub, std::uint32_t port);
    // Where attaching a bridge sends an arrival of its disk interface and detaching it a
    // removal (none when unset).
    void SetDeviceNotices(SimDeviceNotices* notices);
    // The hub port a bridge is attached to.
    std::optional<std::pair<HubId, std::uint32_t>> PortOf(const SimBridge& bridge) const;

    void SetPortFaults(HubId hub, std::uint32_t port, const PortFaults& faults);
    void SetHubFaults(HubId hub, const HubFaults& faults);
    // Bench time a bridge that came back shows connected without a driver key (default 500 ms).
    void SetDriverBindDelayMs(std::uint32_t ms);

    // The hub's interface path ("\\?\usb#...#{f18a0e88-...}").
    std::string HubPath(HubId hub) const;
    platform::DevInst HubNode(HubId hub) const;
    std::size_t HubCount() const;

    platform::UsbHubOpen Open(const std::string& path) override;

    // ---- Used by the open hubs ----
    struct Port;
    struct Hub;
    std::optional<platform::UsbNodeInformation> NodeInformation(HubId hub);
    // `exForm`: the EX query (its own fault), else the plain one.
    std::optional<platform::UsbConnectionInformationEx> Connection(HubId hub, std::uint32_t port, bool exForm);
    std::optional<platform::UsbConnectionInformationExV2> ConnectionV2(HubId hub, std::uint32_t port,
                                                                       std::uint32_t protocols);
    std::optional<std::u16string> ConnectionName(HubId hub, std::uint32_t port);
    std::optional<std::u16string> DriverKey(HubId hub, std::uint32_t port);
    std::optional<std::vector<std::uint8_t>> Descriptor(HubId hub, std::uint32_t port,
                                                        const platform::UsbSetupPacket& setup);

private:
    Port* FindPortLocked(HubId hub, std::uint32_t port);
    Port& PortLocked(HubId hub, std::uint32_t port);
    bool ConnectedLocked(Port& port);
    HubId NewHubLocked(std::optional<HubId> parent, std::string id, std::string interfaceName,
                       platform::DevInst parentNode, std::uint8_t ports);

    VirtualClock& clock_;
    SimDeviceTree& tree_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Hub>> hubs_;
    std::uint32_t bindDelayMs_ = 500;
    std::uint32_t nextInstance_ = 1;
    SimDeviceNotices* notices_ = nullptr;
};

// The serial text of a Type-C power fixture: the maker's vendor ID in four upper-case
// hexadecimal digits, "60768", then `suffix`.
std::string FixtureSerial(std::string_view suffix = "0001");

}  // namespace kmp::sim

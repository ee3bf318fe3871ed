/*
 * Keeps a USB tree of hubs and ports in memory and answers hub queries from it. Setup calls add
 * hubs and fill ports, entering hubs and plain devices in the device tree as well; opening a hub
 * path gives a handle that holds only a hub id and sends its queries back here. A hub id is an
 * index into the hub list, and detaching a hub leaves its entry there, so ids stay valid. One
 * mutex guards the hubs and ports; arrival and removal notices go out after it is released.
 */
#include "sim/usb_topology.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "platform/build_settings.h"
#include "sim/sim_device_notices.h"
#include "sim/sim_device_tree.h"

namespace kmp::sim {
namespace {

using platform::UsbConnectionStatus;

constexpr std::string_view kUsbClassKey = "{36fc9e60-c465-11cf-8056-444553540000}";
// Hubs on ports show these ids both in their instance ids and in their descriptors.
constexpr std::uint16_t kHubVendorId = 0xF1A0;
constexpr std::uint16_t kHubProductId = 0x0101;

// The digit count is a minimum: 5 with four digits gives "0005", while a larger value is not cut.
std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string KeyOf(std::string_view path) {
    if (path.size() >= 4 && path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') &&
        path[3] == '\\') {
        path.remove_prefix(4);
    }
    std::string key(path);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

// Goes through KeyOf, so it would also drop a leading "\\?\"; the texts passed here have none.
std::string Lower(std::string text) { return KeyOf(text); }

// Widens char by char, which is right only for ASCII such as interface names and driver keys;
// texts in UTF-8 need Utf8ToUtf16.
std::u16string ToU16(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// This form of the speed has nothing above SuperSpeed, so SuperPlus looks the same as Super here
// and is told apart only by the flags of V2FlagsOf.
std::uint8_t ExSpeedOf(UsbLinkSpeed speed) {
    switch (speed) {
        case UsbLinkSpeed::Low: return platform::kUsbSpeedLow;
        case UsbLinkSpeed::Full: return platform::kUsbSpeedFull;
        case UsbLinkSpeed::High: return platform::kUsbSpeedHigh;
        case UsbLinkSpeed::Super:
        case UsbLinkSpeed::SuperPlus: return platform::kUsbSpeedSuper;
    }
    return platform::kUsbSpeedLow;
}

std::uint32_t V2FlagsOf(UsbLinkSpeed speed) {
    switch (speed) {
        case UsbLinkSpeed::Low:
        case UsbLinkSpeed::Full:
        case UsbLinkSpeed::High: return 0;
        case UsbLinkSpeed::Super: return platform::kV2OperatingAtSuperSpeedOrHigher | platform::kV2SuperSpeedCapableOrHigher;
        case UsbLinkSpeed::SuperPlus:
            return platform::kV2OperatingAtSuperSpeedOrHigher | platform::kV2SuperSpeedCapableOrHigher |
                   platform::kV2OperatingAtSuperSpeedPlusOrHigher | platform::kV2SuperSpeedPlusCapableOrHigher;
    }
    return 0;
}

// An open hub: every query goes to the topology, so a hub that changes while open answers
// what it is now.
class SimUsbHub final : public platform::UsbHub {
public:
    SimUsbHub(UsbTopology& topology, HubId hub) : topology_(topology), hub_(hub) {}

    std::optional<platform::UsbNodeInformation> NodeInformation() override {
        return Fail(topology_.NodeInformation(hub_));
    }
    std::optional<platform::UsbConnectionInformation> ConnectionInformation(std::uint32_t port) override {
        // Asks in the plain form, so a speedQueryFails fault breaks the extended query but leaves
        // this one working.
        auto ex = Fail(topology_.Connection(hub_, port, false));
        if (!ex) return std::nullopt;
        return ex->base;
    }
    std::optional<platform::UsbConnectionInformationEx> ConnectionInformationEx(std::uint32_t port) override {
        return Fail(topology_.Connection(hub_, port, true));
    }
    std::optional<platform::UsbConnectionInformationExV2> ConnectionInformationExV2(
        std::uint32_t port, std::uint32_t supportedProtocols) override {
        return Fail(topology_.ConnectionV2(hub_, port, supportedProtocols));
    }
    std::optional<std::u16string> ConnectionName(std::uint32_t port) override {
        return Fail(topology_.ConnectionName(hub_, port));
    }
    std::optional<std::u16string> DriverKeyName(std::uint32_t port) override {
        return Fail(topology_.DriverKey(hub_, port));
    }
    std::optional<std::vector<std::uint8_t>> DescriptorFromConnection(
        std::uint32_t port, const platform::UsbSetupPacket& setup) override {
        return Fail(topology_.Descriptor(hub_, port, setup));
    }
    std::uint32_t LastError() const override { return lastError_; }

private:
    // Passes an answer through and records 0 for success or the general failure code for nullopt.
    // A new query has to return through it too, or LastError would still speak of the call before.
    template <typename T>
    std::optional<T> Fail(std::optional<T> answer) {
        lastError_ = answer ? 0 : kErrorGenFailure;
        return answer;
    }

    static constexpr std::uint32_t kErrorGenFailure = 31;
    UsbTopology& topology_;
    HubId hub_;
    std::uint32_t lastError_ = 0;
};

}  // namespace

// What one hub port holds. The kind decides which other fields count: bridge, generation and
// boundAtUs for a bridge, device, deviceNode and deviceKey for a plain device, child for a hub or
// loop. Assigning a fresh Port empties it.
struct UsbTopology::Port {
    enum class Kind { Empty, Bridge, Device, Hub, Loop };
    Kind kind = Kind::Empty;
    SimBridge* bridge = nullptr;  // not owned: bridges live as long as the bench
    PlainUsbDevice device;
    platform::DevInst deviceNode = platform::kNoDevInst;
    std::string deviceKey;
    HubId child = 0;  // the hub on the port (Hub) or the hub it leads back to (Loop)
    PortFaults faults;
    // Re-enumeration of a bridge.
    bool away = false;
    // The bridge's generation when last attached or seen back; a different one means it left and
    // returned between two queries.
    std::uint32_t generation = 0;
    // Bench time before which the driver key is withheld; 0 after an attach, so no wait applies
    // then.
    std::uint64_t boundAtUs = 0;
};

struct UsbTopology::Hub {
    std::string instanceId;
    std::string interfaceName;  // the interface path without "\\?\"
    std::string driverKey;
    platform::DevInst node = platform::kNoDevInst;
    std::vector<Port> ports;
    HubFaults faults;
};

UsbTopology::UsbTopology(VirtualClock& clock, SimDeviceTree& tree) : clock_(clock), tree_(tree) {}
UsbTopology::~UsbTopology() = default;

// The caller holds the mutex and has already advanced nextInstance_, so instance n gets driver key
// number 1000 + n + 1. Plain devices count from 2000 and controllers from 3000, which keeps the
// keys apart until the shared counter nears a thousand.
HubId UsbTopology::NewHubLocked(std::optional<HubId> parent, std::string id, std::string interfaceName,
                                platform::DevInst parentNode, std::uint8_t ports) {
    (void)parent;
    auto hub = std::make_unique<Hub>();
    hub->instanceId = std::move(id);
    hub->interfaceName = std::move(interfaceName);
    hub->driverKey = std::string(kUsbClassKey) + "\\" + std::to_string(1000 + nextInstance_);
    hub->node = tree_.AddNode(parentNode, hub->instanceId, hub->driverKey);
    hub->ports.resize(ports);
    // The interface refers to the hub's node, so the node has to be added first.
    tree_.AddInterface(platform::InterfaceClass::UsbHub, "\\\\?\\" + hub->interfaceName, hub->node);
    hubs_.push_back(std::move(hub));
    return hubs_.size() - 1;
}

// Adds two nodes, a PCI controller below the tree's root and the root hub below that controller.
// The instance number n goes into both ids to keep them unique: n = 1 gives a controller
// "DEV_0001" and a hub instance "4&1A2B3C01&0&0".
HubId UsbTopology::AddHostController(std::string_view rootHubName, std::uint8_t ports) {
    std::lock_guard lock(mutex_);
    const std::uint32_t n = nextInstance_++;
    const platform::DevInst controller =
        tree_.AddNode(tree_.RootNode(), "PCI\\VEN_1D6A&DEV_0" + Hex(n, 3) + "\\3&2B8E0B4B&0&" + Hex(n, 2),
                      std::string(kUsbClassKey) + "\\" + std::to_string(3000 + n));
    const std::string instance = "4&" + Hex(0x1A2B3C00 + n, 8) + "&0&0";
    // The instance id carries the name in upper case, while the interface path keeps it as given.
    std::string upperName(rootHubName);
    std::transform(upperName.begin(), upperName.end(), upperName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return NewHubLocked(std::nullopt, "USB\\" + upperName + "\\" + instance,
                        "usb#" + std::string(rootHubName) + "#" + Lower(instance) + "#" + std::string(kUsbHubInterfaceClass),
                        controller, ports);
}

HubId UsbTopology::AddHub(HubId parent, std::uint32_t port, std::uint8_t ports) {
    std::lock_guard lock(mutex_);
    // Looked up before anything is created, so a wrong parent or port throws without leaving a
    // stray node, and hubs_[parent] below is known to exist.
    Port& slot = PortLocked(parent, port);
    const std::uint32_t n = nextInstance_++;
    const std::string instance = "6&" + Hex(0x2C4D5E00 + n, 8) + "&0&" + std::to_string(port);
    const std::string ids = "VID_" + Hex(kHubVendorId, 4) + "&PID_" + Hex(kHubProductId, 4);
    const platform::DevInst parentNode = hubs_[parent]->node;
    const HubId id = NewHubLocked(parent, "USB\\" + ids + "\\" + instance,
                                  Lower("usb#" + ids + "#" + instance + "#") + std::string(kUsbHubInterfaceClass),
                                  parentNode, ports);
    Port& again = PortLocked(parent, port);  // the hub list grew: look the port up again
    (void)slot;
    again = Port{};
    again.kind = Port::Kind::Hub;
    again.child = id;
    return id;
}

void UsbTopology::AttachBridge(HubId hub, std::uint32_t port, SimBridge& bridge) {
    SimDeviceNotices* notices = nullptr;
    {
        std::lock_guard lock(mutex_);
        Port& slot = PortLocked(hub, port);
        // Replaces whatever the port held, its faults included, so SetPortFaults has to come after
        // the attach.
        slot = Port{};
        slot.kind = Port::Kind::Bridge;
        slot.bridge = &bridge;
        // Taking the current generation keeps the attach itself from counting as a re-enumeration.
        // Only a bridge found absent, or with a newer generation, at a later query goes through
        // the driver bind delay.
        slot.generation = bridge.Generation();
        tree_.SetUsbParent(bridge, hubs_[hub]->node);
        // Copied while locked, because the pointer is used after the lock is released.
        notices = notices_;
    }
    // Outside the lock: a receiver may query the hubs at once.
    if (notices != nullptr) {
        notices->Send(platform::InterfaceClass::Disk,
                      {platform::DeviceNoticeEvent::Arrival, platform::DeviceNoticeType::DeviceInterface,
                       bridge.InterfacePath()});
    }
}

// Unlike AttachBridge, this sends no arrival notice; the notices here concern the disk interface
// of a bridge.
void UsbTopology::AttachDevice(HubId hub, std::uint32_t port, PlainUsbDevice device) {
    std::lock_guard lock(mutex_);
    Port& slot = PortLocked(hub, port);
    slot = Port{};
    slot.kind = Port::Kind::Device;
    const std::uint32_t n = nextInstance_++;
    // A non-empty serial becomes the last part of the instance id. Otherwise one is made up from
    // the instance number and port: n = 5 on port 2 gives "7&3E5F6005&0&2".
    const std::string tail = device.serial && !device.serial->empty() ? *device.serial
                                                                      : "7&" + Hex(0x3E5F6000 + n, 8) + "&0&" + std::to_string(port);
    slot.deviceKey = std::string(kUsbClassKey) + "\\" + std::to_string(2000 + n);
    slot.deviceNode = tree_.AddNode(hubs_[hub]->node,
                                    "USB\\VID_" + Hex(device.vendorId, 4) + "&PID_" + Hex(device.productId, 4) + "\\" + tail,
                                    slot.deviceKey);
    // Moved last, since the ids above are still built from the device's fields.
    slot.device = std::move(device);
}

// Makes a port lead back to an existing hub, even to its own. A walk that follows connection names
// can then go round without end unless it remembers the hubs it has visited.
void UsbTopology::AttachLoop(HubId hub, std::uint32_t port, HubId target) {
    std::lock_guard lock(mutex_);
    // Checked before the port is touched, so an unknown target leaves the port as it was.
    if (target >= hubs_.size()) throw std::out_of_range("no such hub");
    Port& slot = PortLocked(hub, port);
    slot = Port{};
    slot.kind = Port::Kind::Loop;
    slot.child = target;
}

void UsbTopology::Detach(HubId hub, std::uint32_t port) {
    std::optional<std::string> removed;
    SimDeviceNotices* notices = nullptr;
    {
        std::lock_guard lock(mutex_);
        Port& slot = PortLocked(hub, port);
        // Must be read before the slot is cleared, which forgets the bridge. For an empty port, a
        // plain device or a hub it stays unset and no notice is sent.
        if (slot.kind == Port::Kind::Bridge && slot.bridge != nullptr) removed = slot.bridge->InterfacePath();
        slot = Port{};
        notices = notices_;
    }
    if (notices != nullptr && removed) {
        notices->Send(platform::InterfaceClass::Disk,
                      {platform::DeviceNoticeEvent::RemoveComplete, platform::DeviceNoticeType::DeviceInterface,
                       *removed});
    }
}

void UsbTopology::SetDeviceNotices(SimDeviceNotices* notices) {
    std::lock_guard lock(mutex_);
    notices_ = notices;
}

// Compares addresses, not contents, and returns the first match in hub order. The list index is
// turned into a port number, so index 0 is port 1.
std::optional<std::pair<HubId, std::uint32_t>> UsbTopology::PortOf(const SimBridge& bridge) const {
    std::lock_guard lock(mutex_);
    for (HubId hub = 0; hub < hubs_.size(); ++hub) {
        const auto& ports = hubs_[hub]->ports;
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (ports[i].kind == Port::Kind::Bridge && ports[i].bridge == &bridge) {
                return std::pair{hub, static_cast<std::uint32_t>(i + 1)};
            }
        }
    }
    return std::nullopt;
}

void UsbTopology::SetPortFaults(HubId hub, std::uint32_t port, const PortFaults& faults) {
    std::lock_guard lock(mutex_);
    Port& slot = PortLocked(hub, port);
    slot.faults = faults;
    // A missing instance id shows up in the device tree rather than in a hub query, so this fault
    // is passed on at once; the others are read from the slot when a query comes. Faults with the
    // flag clear undo it.
    if (slot.kind == Port::Kind::Bridge) tree_.SetDeviceIdFails(SimDeviceTree::UsbNodeOf(*slot.bridge), faults.instanceIdMissing);
    if (slot.kind == Port::Kind::Device) tree_.SetDeviceIdFails(slot.deviceNode, faults.instanceIdMissing);
}

void UsbTopology::SetHubFaults(HubId hub, const HubFaults& faults) {
    std::lock_guard lock(mutex_);
    hubs_.at(hub)->faults = faults;
}

// Counts from the next re-enumeration that is noticed; a bind time already worked out stays.
void UsbTopology::SetDriverBindDelayMs(std::uint32_t ms) {
    std::lock_guard lock(mutex_);
    bindDelayMs_ = ms;
}

std::string UsbTopology::HubPath(HubId hub) const {
    std::lock_guard lock(mutex_);
    return "\\\\?\\" + hubs_.at(hub)->interfaceName;
}

platform::DevInst UsbTopology::HubNode(HubId hub) const {
    std::lock_guard lock(mutex_);
    return hubs_.at(hub)->node;
}

std::size_t UsbTopology::HubCount() const {
    std::lock_guard lock(mutex_);
    return hubs_.size();
}

// Matches without regard to case or to the "\\?\" prefix, so a name from ConnectionName can be
// opened as it is. An unknown path and an openFails fault give the same error. The handle refers
// to this topology and must not outlive it.
platform::UsbHubOpen UsbTopology::Open(const std::string& path) {
    std::lock_guard lock(mutex_);
    const std::string key = KeyOf(path);
    for (HubId id = 0; id < hubs_.size(); ++id) {
        if (Lower(hubs_[id]->interfaceName) != key) continue;
        if (hubs_[id]->faults.openFails) return {nullptr, kErrorFileNotFound};
        return {std::make_unique<SimUsbHub>(*this, id), 0};
    }
    return {nullptr, kErrorFileNotFound};
}

// Ports are numbered from 1, so 0, a number past the last port and an unknown hub all give null.
UsbTopology::Port* UsbTopology::FindPortLocked(HubId hub, std::uint32_t port) {
    if (hub >= hubs_.size() || port == 0 || port > hubs_[hub]->ports.size()) return nullptr;
    return &hubs_[hub]->ports[port - 1];
}

// For setup calls, where a wrong port is a mistake and throws; queries use FindPortLocked and
// answer nullopt instead.
UsbTopology::Port& UsbTopology::PortLocked(HubId hub, std::uint32_t port) {
    Port* found = FindPortLocked(hub, port);
    if (found == nullptr) throw std::out_of_range("no such hub port");
    return *found;
}

// Says whether the port has something on the bus, and for a bridge also updates the port's
// re-enumeration state. Nothing watches a bridge between queries: leaving and returning are
// noticed here, when some query asks.
bool UsbTopology::ConnectedLocked(Port& port) {
    switch (port.kind) {
        case Port::Kind::Empty: return false;
        case Port::Kind::Device:
        case Port::Kind::Hub:
        case Port::Kind::Loop: return true;
        case Port::Kind::Bridge: break;
    }
    if (!port.bridge->Present()) {
        port.away = true;
        return false;
    }
    const std::uint32_t generation = port.bridge->Generation();
    // The away flag covers an absence that a query saw; the generation covers one that fell
    // between two queries.
    if (port.away || generation != port.generation) {
        // Back on the bus: enumerated, its driver not bound yet.
        port.away = false;
        port.generation = generation;
        // The delay runs from the query that first sees the bridge back: seen at 2,000,000 us with
        // a delay of 500 ms, the driver is bound at 2,500,000 us.
        port.boundAtUs = clock_.NowUs() + std::uint64_t{bindDelayMs_} * 1000;
    }
    return true;
}

std::optional<platform::UsbNodeInformation> UsbTopology::NodeInformation(HubId hub) {
    std::lock_guard lock(mutex_);
    // An unknown hub looks to the caller just like one whose query fails.
    if (hub >= hubs_.size() || hubs_[hub]->faults.nodeInformationFails) return std::nullopt;
    return platform::UsbNodeInformation{static_cast<std::uint8_t>(hubs_[hub]->ports.size()), false};
}

std::optional<platform::UsbConnectionInformationEx> UsbTopology::Connection(HubId hub, std::uint32_t index,
                                                                           bool exForm) {
    std::lock_guard lock(mutex_);
    Port* port = FindPortLocked(hub, index);
    if (port == nullptr || port->faults.connectionInformationFails) return std::nullopt;
    if (exForm && port->faults.speedQueryFails) return std::nullopt;
    platform::UsbConnectionInformationEx info;
    info.base.connectionIndex = index;
    // A port with nothing connected still gets a successful answer, with its index set and the
    // other fields left at their defaults.
    const bool connected = ConnectedLocked(*port);
    if (connected) {
        info.base.connectionStatus = UsbConnectionStatus::DeviceConnected;
        info.base.currentConfigurationValue = 1;
        // Hub 0 port 1 gives 2 and hub 1 port 2 gives 19; addresses stay distinct while hubs have
        // at most 16 ports.
        info.base.deviceAddress = static_cast<std::uint16_t>(hub * 16 + index + 1);
        switch (port->kind) {
            case Port::Kind::Bridge: {
                // Read afresh at each query, so a changed identity or speed shows at once.
                const UsbIdentity usb = port->bridge->Usb();
                info.base.deviceDescriptor = BridgeDeviceDescriptor(usb);
                info.base.numberOfOpenPipes = 2;
                info.speed = ExSpeedOf(usb.speed);
                break;
            }
            case Port::Kind::Device:
                info.base.deviceDescriptor = PlainDeviceDescriptor(port->device);
                info.base.numberOfOpenPipes = 1;
                info.speed = ExSpeedOf(port->device.speed);
                break;
            case Port::Kind::Hub:
            case Port::Kind::Loop:
                info.base.deviceDescriptor = HubDeviceDescriptor(kHubVendorId, kHubProductId);
                info.base.deviceIsHub = true;
                info.base.numberOfOpenPipes = 1;
                info.speed = platform::kUsbSpeedHigh;
                break;
            case Port::Kind::Empty: break;
        }
    }
    // Applied last, so a faulty status replaces the real one while the descriptor of a connected
    // device stays filled in.
    if (port->faults.status) info.base.connectionStatus = *port->faults.status;
    return info;
}

std::optional<platform::UsbConnectionInformationExV2> UsbTopology::ConnectionV2(HubId hub, std::uint32_t index,
                                                                               std::uint32_t protocols) {
    std::lock_guard lock(mutex_);
    Port* port = FindPortLocked(hub, index);
    if (port == nullptr || port->faults.speedV2Fails) return std::nullopt;
    platform::UsbConnectionInformationExV2 info;
    info.connectionIndex = index;
    // Echoes the caller's protocol bits, limited to the three known ones.
    info.supportedUsbProtocols =
        protocols & (platform::kUsbProtocol110 | platform::kUsbProtocol200 | platform::kUsbProtocol300);
    if (ConnectedLocked(*port)) {
        // Hubs and loops keep the default flags, as does a bridge that is off the bus.
        if (port->kind == Port::Kind::Bridge) info.flags = V2FlagsOf(port->bridge->Usb().speed);
        if (port->kind == Port::Kind::Device) info.flags = V2FlagsOf(port->device.speed);
    }
    return info;
}

std::optional<std::u16string> UsbTopology::ConnectionName(HubId hub, std::uint32_t index) {
    std::lock_guard lock(mutex_);
    Port* port = FindPortLocked(hub, index);
    if (port == nullptr || port->faults.connectionNameFails) return std::nullopt;
    // Only a port that leads to a hub has a name. It comes without the "\\?\" prefix and, for a
    // loop, is that of the hub it leads back to.
    if (port->kind != Port::Kind::Hub && port->kind != Port::Kind::Loop) return std::nullopt;
    return ToU16(hubs_[port->child]->interfaceName);
}

std::optional<std::u16string> UsbTopology::DriverKey(HubId hub, std::uint32_t index) {
    std::lock_guard lock(mutex_);
    Port* port = FindPortLocked(hub, index);
    // ConnectedLocked has to run before boundAtUs is read below, since it may have just set a new
    // bind time.
    if (port == nullptr || port->faults.driverKeyMissing || !ConnectedLocked(*port)) return std::nullopt;
    switch (port->kind) {
        case Port::Kind::Bridge:
            // While the driver is being bound the answer is the same as for a missing key, so a
            // caller has to ask again later.
            if (clock_.NowUs() < port->boundAtUs) return std::nullopt;
            return ToU16(UsbDriverKey(*port->bridge));
        case Port::Kind::Device: return ToU16(port->deviceKey);
        case Port::Kind::Hub:
        case Port::Kind::Loop: return ToU16(hubs_[port->child]->driverKey);
        case Port::Kind::Empty: break;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> UsbTopology::Descriptor(HubId hub, std::uint32_t index,
                                                                 const platform::UsbSetupPacket& setup) {
    std::lock_guard lock(mutex_);
    Port* port = FindPortLocked(hub, index);
    // Descriptors do not wait for the driver: a bridge that is back on the bus answers here even
    // while DriverKey still gives nothing. An absent device and a stalled request both come out as
    // nullopt.
    if (port == nullptr || !ConnectedLocked(*port)) return std::nullopt;
    switch (port->kind) {
        case Port::Kind::Bridge: return AnswerDescriptorRequest(BridgeDescriptorSet(port->bridge->Usb()), setup);
        case Port::Kind::Device: return AnswerDescriptorRequest(PlainDescriptorSet(port->device), setup);
        case Port::Kind::Hub:
        case Port::Kind::Loop:
            return AnswerDescriptorRequest(HubDescriptorSet(kHubVendorId, kHubProductId), setup);
        case Port::Kind::Empty: break;
    }
    return std::nullopt;
}

// The vendor id is padded to four hex digits, so a 16-bit id gives a fixed part of nine characters
// before the suffix.
std::string FixtureSerial(std::string_view suffix) {
    return Hex(build::kMakerVendorId, 4) + "60768" + std::string(suffix);
}

}  // namespace kmp::sim

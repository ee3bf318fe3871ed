#pragma once
// The bench's device tree. Every present bridge shows as a USB device node (under the bench's
// root hub unless moved) with its disk or CD-ROM drive node below it, that drive in its setup
// class and its interface path in its interface class; instance IDs follow the system's forms
// ("USB\VID_xxxx&PID_yyyy\serial", the drive's ID derived from its interface path). Tests add
// nodes of their own (internal controllers, foreign devices, broken entries) and can make the
// listings fail.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_tree.h"

namespace kmp::sim {

class Bench;
class SimBridge;

// "USB\VID_3A9B&PID_5A01\serial" as the bridge shows it now.
std::string UsbInstanceId(const SimBridge& bridge);
// The driver key name of the bridge's USB device (what the hub reports for its connection).
std::string UsbDriverKey(const SimBridge& bridge);
// The drive's instance ID from its interface path: "\\?\usbstor#disk&ven_x#0123&0#{guid}" gives
// "USBSTOR\DISK&VEN_X\0123&0". Empty when the path has no such form.
std::string DriveInstanceIdFromPath(std::string_view interfacePath);

class SimDeviceTree final : public platform::DeviceTree {
public:
    explicit SimDeviceTree(Bench& bench);

    std::optional<std::vector<platform::DeviceInterface>> ListInterfaces(platform::InterfaceClass interfaceClass) override;
    std::optional<std::vector<platform::DevInst>> ListClassDevices(platform::SetupClass setupClass) override;
    std::optional<std::string> DeviceId(platform::DevInst device) override;
    std::optional<platform::DevInst> Root() override;
    std::optional<platform::DevInst> Parent(platform::DevInst device) override;
    std::optional<platform::DevInst> Child(platform::DevInst device) override;
    std::optional<platform::DevInst> Sibling(platform::DevInst device) override;
    std::optional<std::string> Property(platform::DevInst device, platform::DeviceProperty property) override;
    // A present bridge's USB device node (or its drive node, for an internal disk) is removable:
    // the bridge leaves its hub port, unless it is held.
    platform::RemovalResult QueryAndRemoveSubTree(platform::DevInst device) override;
    platform::RemovalResult RequestDeviceEject(platform::DevInst device) override;

    // ---- Building the tree ----
    platform::DevInst RootNode() const { return kRootDevInst; }
    // The host controller's root hub that bridges hang from by default.
    platform::DevInst RootHubNode() const { return rootHub_; }
    // A node of the test's own under `parent` (kNoDevInst: under the root); its ID is kept as
    // given, even when empty or over-long.
    platform::DevInst AddNode(platform::DevInst parent, std::string deviceId, std::string driverKey = {});
    void AddInterface(platform::InterfaceClass interfaceClass, std::string path, platform::DevInst device);
    void AddToSetupClass(platform::SetupClass setupClass, platform::DevInst device);
    void SetProperty(platform::DevInst device, platform::DeviceProperty property, std::string value);

    // Nodes of a bridge (stable for the bench's life; present only while the bridge is).
    static platform::DevInst UsbNodeOf(const SimBridge& bridge);
    static platform::DevInst DriveNodeOf(const SimBridge& bridge);
    // Hangs a bridge's USB device under another node (a downstream hub of the topology).
    void SetUsbParent(const SimBridge& bridge, platform::DevInst parent);
    // Makes a bridge an internal disk: no USB device node, its drive hangs from `controller`.
    void SetInternal(const SimBridge& bridge, platform::DevInst controller);
    bool IsInternal(const SimBridge& bridge) const;

    // ---- Removal ----
    // The device is held open by `holder`: removal requests (either call) are vetoed with that
    // name; with `freeAfter`, the requests after that many vetoes succeed.
    void HoldDevice(platform::DevInst device, std::string holder, std::optional<std::uint32_t> freeAfter = std::nullopt);
    // Removal requests that reached the device, vetoed or not.
    std::uint32_t RemovalRequests(platform::DevInst device) const;

    // ---- Faults ----
    void SetInterfaceListFails(platform::InterfaceClass interfaceClass, bool fails);
    void SetClassListFails(platform::SetupClass setupClass, bool fails);
    // The interface listing ends at this index, as when the system cannot read its detail.
    void SetInterfaceDetailFailsAt(platform::InterfaceClass interfaceClass, std::optional<std::size_t> index);
    // The device's ID read fails.
    void SetDeviceIdFails(platform::DevInst device, bool fails);
    // The device reports no parent.
    void SetParentMissing(platform::DevInst device, bool missing);

private:
    static constexpr platform::DevInst kRootDevInst = 1;

    struct Node {
        platform::DevInst parent = platform::kNoDevInst;
        std::string deviceId;
        std::map<platform::DeviceProperty, std::string> properties;
    };
    struct Snapshot {
        std::map<platform::DevInst, Node> nodes;
        std::vector<platform::DevInst> order;  // insertion order: children are listed in it
        std::vector<std::pair<platform::InterfaceClass, platform::DeviceInterface>> interfaces;
        std::vector<std::pair<platform::SetupClass, platform::DevInst>> classMembers;
    };

    // The static nodes plus every present bridge's nodes. Caller holds mutex_.
    Snapshot TakeSnapshotLocked() const;
    std::optional<platform::DevInst> NextInOrder(const Snapshot& snapshot, platform::DevInst parent,
                                                 std::optional<platform::DevInst> after) const;

    Bench& bench_;
    mutable std::mutex mutex_;
    platform::DevInst nextStatic_ = kRootDevInst + 1;
    platform::DevInst rootHub_ = platform::kNoDevInst;
    Snapshot static_;
    std::map<std::uint32_t, platform::DevInst> usbParents_;
    std::map<std::uint32_t, platform::DevInst> internal_;
    std::set<platform::InterfaceClass> interfaceListFails_;
    std::set<platform::SetupClass> classListFails_;
    std::map<platform::InterfaceClass, std::size_t> detailFailsAt_;
    std::set<platform::DevInst> idFails_;
    std::set<platform::DevInst> parentMissing_;
    struct Hold {
        std::string holder;
        std::optional<std::uint32_t> freeAfter;
        std::uint32_t vetoes = 0;
    };
    std::map<platform::DevInst, Hold> holds_;
    std::map<platform::DevInst, std::uint32_t> removalRequests_;

    platform::RemovalResult RemoveBridgeOf(platform::DevInst device);
};

}  // namespace kmp::sim

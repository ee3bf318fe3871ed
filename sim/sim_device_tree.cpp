/*
 * Answers device queries from a snapshot that joins the fixed nodes with nodes worked out from the
 * bridges present at that moment. Because the snapshot is built again for each lookup, plugging or
 * unplugging a bridge needs no update here. Bridge node numbers are computed from the bridge's
 * number, so they stay the same across a replug. A removal request finds its bridge and unplugs it
 * under the mutex, then sends the notices after releasing it, so that a callback may query the
 * tree.
 */
#include "sim/sim_device_tree.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "sim/bench.h"

namespace kmp::sim {
namespace {

using platform::DeviceProperty;
using platform::DevInst;
using platform::InterfaceClass;
using platform::SetupClass;

// Fixed nodes are numbered upwards from 2 and bridge nodes from here, so the two ranges stay apart
// while the fixed numbers remain below 0x10000.
constexpr DevInst kBridgeBase = 0x10000;
constexpr std::string_view kUsbDriverClass = "{36fc9e60-c465-11cf-8056-444553540000}";
constexpr std::string_view kDiskDriverClass = "{4d36e967-e325-11ce-bfc1-08002be10318}";
constexpr std::string_view kCdromDriverClass = "{4d36e965-e325-11ce-bfc1-08002be10318}";

std::string Upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char above 0x7F may have.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string Hex4(std::uint16_t value) {
    char text[8];
    // Pads to four upper-case digits, so 0x5A becomes "005A"; a 16-bit value cannot need more, and
    // the buffer holds them with the terminator.
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

std::string DriverKey(std::string_view classGuid, std::uint32_t index) {
    char text[8];
    // The modulo keeps the index to four digits, which the buffer needs: 16 gives "0016", and
    // 10016 gives the same.
    std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(index % 10000));
    return std::string(classGuid) + "\\" + text;
}

}  // namespace

std::string UsbInstanceId(const SimBridge& bridge) {
    const UsbIdentity usb = bridge.Usb();
    return "USB\\VID_" + Hex4(usb.vendorId) + "&PID_" + Hex4(usb.productId) + "\\" + usb.serial;
}

// The offset of 16 keeps bridges clear of indexes 0 and 1, which the constructor uses in the same
// class for the controller and the root hub.
std::string UsbDriverKey(const SimBridge& bridge) { return DriverKey(kUsbDriverClass, 16 + bridge.Number()); }

std::string DriveInstanceIdFromPath(std::string_view path) {
    for (std::string_view prefix : {std::string_view(R"(\\?\)"), std::string_view(R"(\\.\)")}) {
        if (path.starts_with(prefix)) {
            path.remove_prefix(prefix.size());
            break;
        }
    }
    // Searching from the end cuts off only the trailing class GUID, even if "#{" also occurs
    // earlier in the path.
    const std::size_t classStart = path.rfind("#{");
    if (classStart == std::string_view::npos) return {};
    path = path.substr(0, classStart);
    const std::size_t enumeratorEnd = path.find('#');
    // Without a '#', or with nothing in front of it, there is no enumerator name and the result is
    // empty.
    if (enumeratorEnd == std::string_view::npos || enumeratorEnd == 0) return {};
    std::string rest(path.substr(enumeratorEnd + 1));
    // Only the first '#' after the enumerator becomes a backslash, as it parts the device from its
    // instance; a later one is kept as it is.
    if (auto hash = rest.find('#'); hash != std::string::npos) rest[hash] = '\\';
    return Upper(path.substr(0, enumeratorEnd)) + "\\" + Upper(rest);
}

// The root is stored by hand because its number is fixed, while AddNode hands out the numbers
// after it: the controller becomes 2 and the root hub 3. The bench is only stored here and not
// called.
SimDeviceTree::SimDeviceTree(Bench& bench) : bench_(bench) {
    static_.nodes[kRootDevInst] = Node{platform::kNoDevInst, "HTREE\\ROOT\\0", {}};
    static_.order.push_back(kRootDevInst);
    const DevInst controller = AddNode(kRootDevInst, "PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10\\3&11583659&0&A0",
                                       DriverKey(kUsbDriverClass, 0));
    rootHub_ = AddNode(controller, "USB\\ROOT_HUB30\\4&2F1B2C3D&0&0", DriverKey(kUsbDriverClass, 1));
}

DevInst SimDeviceTree::AddNode(DevInst parent, std::string deviceId, std::string driverKey) {
    std::lock_guard lock(mutex_);
    const DevInst device = nextStatic_++;
    // The parent is not checked. A node under an unknown number is stored, but Parent reports
    // nothing for it until a node with that number is in the snapshot.
    Node node{parent == platform::kNoDevInst ? kRootDevInst : parent, std::move(deviceId), {}};
    // An empty key leaves the property out, so that Property returns nullopt for it instead of an
    // empty string.
    if (!driverKey.empty()) node.properties[DeviceProperty::Driver] = std::move(driverKey);
    static_.nodes[device] = std::move(node);
    static_.order.push_back(device);
    return device;
}

void SimDeviceTree::AddInterface(InterfaceClass interfaceClass, std::string path, DevInst device) {
    std::lock_guard lock(mutex_);
    static_.interfaces.push_back({interfaceClass, platform::DeviceInterface{std::move(path), device}});
}

void SimDeviceTree::AddToSetupClass(SetupClass setupClass, DevInst device) {
    std::lock_guard lock(mutex_);
    static_.classMembers.push_back({setupClass, device});
}

void SimDeviceTree::SetProperty(DevInst device, DeviceProperty property, std::string value) {
    std::lock_guard lock(mutex_);
    // Only fixed nodes are held in static_. A bridge's properties are made anew in each snapshot,
    // so a call with a bridge node's number changes nothing.
    if (auto it = static_.nodes.find(device); it != static_.nodes.end()) it->second.properties[property] = std::move(value);
}

// Each bridge has a block of four numbers, of which two are used: bridge 3 has its USB node at
// 0x1000C and its drive node at 0x1000D.
DevInst SimDeviceTree::UsbNodeOf(const SimBridge& bridge) { return kBridgeBase + bridge.Number() * 4; }
DevInst SimDeviceTree::DriveNodeOf(const SimBridge& bridge) { return kBridgeBase + bridge.Number() * 4 + 1; }

void SimDeviceTree::SetUsbParent(const SimBridge& bridge, DevInst parent) {
    std::lock_guard lock(mutex_);
    // Takes effect with the next snapshot and replaces the root hub as parent. It has no influence
    // while the bridge is internal, since no USB node is made then.
    usbParents_[bridge.Number()] = parent;
}

void SimDeviceTree::SetInternal(const SimBridge& bridge, DevInst controller) {
    std::lock_guard lock(mutex_);
    internal_[bridge.Number()] = controller;
}

bool SimDeviceTree::IsInternal(const SimBridge& bridge) const {
    std::lock_guard lock(mutex_);
    return internal_.contains(bridge.Number());
}

void SimDeviceTree::SetInterfaceListFails(InterfaceClass interfaceClass, bool fails) {
    std::lock_guard lock(mutex_);
    if (fails) interfaceListFails_.insert(interfaceClass); else interfaceListFails_.erase(interfaceClass);
}

void SimDeviceTree::SetClassListFails(SetupClass setupClass, bool fails) {
    std::lock_guard lock(mutex_);
    if (fails) classListFails_.insert(setupClass); else classListFails_.erase(setupClass);
}

void SimDeviceTree::SetInterfaceDetailFailsAt(InterfaceClass interfaceClass, std::optional<std::size_t> index) {
    std::lock_guard lock(mutex_);
    // Index 0 gives an empty but successful listing, unlike SetInterfaceListFails, which makes the
    // listing return nullopt. Passing nullopt removes the cut.
    if (index) detailFailsAt_[interfaceClass] = *index; else detailFailsAt_.erase(interfaceClass);
}

void SimDeviceTree::SetDeviceIdFails(DevInst device, bool fails) {
    std::lock_guard lock(mutex_);
    if (fails) idFails_.insert(device); else idFails_.erase(device);
}

void SimDeviceTree::SetParentMissing(DevInst device, bool missing) {
    std::lock_guard lock(mutex_);
    if (missing) parentMissing_.insert(device); else parentMissing_.erase(device);
}

void SimDeviceTree::HoldDevice(DevInst device, std::string holder, std::optional<std::uint32_t> freeAfter) {
    std::lock_guard lock(mutex_);
    // A new hold replaces an earlier one on the device and starts the count of vetoes from zero.
    holds_[device] = Hold{std::move(holder), freeAfter, 0};
}

std::uint32_t SimDeviceTree::RemovalRequests(DevInst device) const {
    std::lock_guard lock(mutex_);
    const auto it = removalRequests_.find(device);
    return it == removalRequests_.end() ? 0 : it->second;
}

platform::RemovalResult SimDeviceTree::QueryAndRemoveSubTree(DevInst device) { return RemoveBridgeOf(device); }
platform::RemovalResult SimDeviceTree::RequestDeviceEject(DevInst device) { return RemoveBridgeOf(device); }

platform::RemovalResult SimDeviceTree::RemoveBridgeOf(DevInst device) {
    SimBridge* target = nullptr;
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < bench_.BridgeCount() && target == nullptr; ++i) {
            SimBridge& bridge = bench_.Bridge(i);
            if (!bridge.Present()) continue;
            const bool internal = internal_.contains(bridge.Number());
            // One node per bridge accepts removal: the drive node of an internal disk, the USB
            // node of any other. A request for the drive node of a USB bridge therefore ends as no
            // such device.
            if (device == (internal ? DriveNodeOf(bridge) : UsbNodeOf(bridge))) target = &bridge;
        }
        if (target == nullptr) return {};  // no such device (already gone, or not removable here)
        // Counted before the hold is looked at, so vetoed requests are included, while those that
        // found no device are not.
        ++removalRequests_[device];
        if (auto hold = holds_.find(device); hold != holds_.end()) {
            Hold& h = hold->second;
            // With freeAfter 2 the first two requests are vetoed and raise the count to 2, and the
            // third passes. The hold stays stored with its count, so later requests pass too;
            // without freeAfter it vetoes each time.
            if (!h.freeAfter || h.vetoes < *h.freeAfter) {
                ++h.vetoes;
                return platform::RemovalResult{false, true, h.holder};
            }
        }
        // Unplugging under the same lock as the search keeps another tree query or removal request
        // from running between the check and the removal.
        target->Unplug();
    }
    // Outside the lock, as a real removal sends them: each volume of the disk, then the disk.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const auto volume = bench_.Volumes().Volume(letter);
        // One broadcast goes out per lettered volume of this bridge; a disk without letters sends
        // only the disk notice below.
        if (!volume || volume->bridge != target) continue;
        bench_.Notices().Broadcast({platform::DeviceNoticeEvent::RemoveComplete, platform::DeviceNoticeType::Volume, {}});
    }
    bench_.Notices().Send(platform::InterfaceClass::Disk,
                          {platform::DeviceNoticeEvent::RemoveComplete, platform::DeviceNoticeType::DeviceInterface,
                           target->InterfacePath()});
    return platform::RemovalResult{true, false, {}};
}

// Builds nodes and order with the fixed ones first and the bridges after them in bench order, so a
// fixed child of the root hub is listed before the bridges. The result is a full copy and stays
// unchanged when the tree changes later.
SimDeviceTree::Snapshot SimDeviceTree::TakeSnapshotLocked() const {
    Snapshot snapshot;
    snapshot.nodes = static_.nodes;
    snapshot.order = static_.order;
    for (std::size_t i = 0; i < bench_.BridgeCount(); ++i) {
        SimBridge& bridge = bench_.Bridge(i);
        if (!bridge.Present()) continue;
        const bool cdrom = bridge.IsCdrom();
        const DevInst drive = DriveNodeOf(bridge);
        DevInst driveParent = platform::kNoDevInst;
        // An internal disk gets no USB node; its drive hangs straight from the controller given to
        // SetInternal.
        if (auto internal = internal_.find(bridge.Number()); internal != internal_.end()) {
            driveParent = internal->second;
        } else {
            const DevInst usb = UsbNodeOf(bridge);
            const auto moved = usbParents_.find(bridge.Number());
            Node node{moved != usbParents_.end() ? moved->second : rootHub_, UsbInstanceId(bridge), {}};
            node.properties[DeviceProperty::Driver] = UsbDriverKey(bridge);
            node.properties[DeviceProperty::DeviceDescription] = "USB Mass Storage Device";
            snapshot.nodes[usb] = std::move(node);
            snapshot.order.push_back(usb);
            driveParent = usb;
        }
        Node driveNode{driveParent, DriveInstanceIdFromPath(bridge.InterfacePath()), {}};
        driveNode.properties[DeviceProperty::Driver] =
            DriverKey(cdrom ? kCdromDriverClass : kDiskDriverClass, bridge.Number());
        snapshot.nodes[drive] = std::move(driveNode);
        snapshot.order.push_back(drive);
        snapshot.interfaces.push_back({cdrom ? InterfaceClass::Cdrom : InterfaceClass::Disk,
                                       platform::DeviceInterface{bridge.InterfacePath(), drive}});
        snapshot.classMembers.push_back({cdrom ? SetupClass::CdromDrive : SetupClass::DiskDrive, drive});
    }
    // Here the fixed entries come after those of the bridges, which matters for the index given to
    // SetInterfaceDetailFailsAt: it counts the present bridges of that class first.
    snapshot.interfaces.insert(snapshot.interfaces.end(), static_.interfaces.begin(), static_.interfaces.end());
    snapshot.classMembers.insert(snapshot.classMembers.end(), static_.classMembers.begin(), static_.classMembers.end());
    return snapshot;
}

std::optional<std::vector<platform::DeviceInterface>> SimDeviceTree::ListInterfaces(InterfaceClass interfaceClass) {
    std::lock_guard lock(mutex_);
    if (interfaceListFails_.contains(interfaceClass)) return std::nullopt;
    const Snapshot snapshot = TakeSnapshotLocked();
    std::vector<platform::DeviceInterface> out;
    for (const auto& [cls, item] : snapshot.interfaces) {
        if (cls == interfaceClass) out.push_back(item);
    }
    // With three interfaces and index 1, one is kept; an index of 3 or more changes nothing.
    if (auto cut = detailFailsAt_.find(interfaceClass); cut != detailFailsAt_.end() && cut->second < out.size()) {
        out.resize(cut->second);
    }
    return out;
}

std::optional<std::vector<DevInst>> SimDeviceTree::ListClassDevices(SetupClass setupClass) {
    std::lock_guard lock(mutex_);
    if (classListFails_.contains(setupClass)) return std::nullopt;
    const Snapshot snapshot = TakeSnapshotLocked();
    std::vector<DevInst> out;
    for (const auto& [cls, device] : snapshot.classMembers) {
        if (cls == setupClass) out.push_back(device);
    }
    return out;
}

std::optional<std::string> SimDeviceTree::DeviceId(DevInst device) {
    std::lock_guard lock(mutex_);
    if (idFails_.contains(device)) return std::nullopt;
    const Snapshot snapshot = TakeSnapshotLocked();
    const auto it = snapshot.nodes.find(device);
    if (it == snapshot.nodes.end()) return std::nullopt;
    // An ID stored as empty is returned as an empty string; nullopt means that the device is
    // unknown or its read was made to fail.
    return it->second.deviceId;
}

std::optional<DevInst> SimDeviceTree::Root() { return kRootDevInst; }

std::optional<DevInst> SimDeviceTree::Parent(DevInst device) {
    std::lock_guard lock(mutex_);
    if (parentMissing_.contains(device) || device == kRootDevInst) return std::nullopt;
    const Snapshot snapshot = TakeSnapshotLocked();
    const auto it = snapshot.nodes.find(device);
    // The parent must be in the snapshot too. A fixed node placed under a bridge's node thus
    // reports no parent while that bridge is unplugged.
    if (it == snapshot.nodes.end() || !snapshot.nodes.contains(it->second.parent)) return std::nullopt;
    return it->second.parent;
}

// Finds the first node below `parent` that follows `after` in insertion order, or the first of all
// without `after`. With the order 1, 2, 3, 0x10000, 0x10001, 0x10004 and bridges under hub 3, the
// first child is 0x10000; its sibling is 0x10004, because 0x10001 has another parent.
std::optional<DevInst> SimDeviceTree::NextInOrder(const Snapshot& snapshot, DevInst parent,
                                                  std::optional<DevInst> after) const {
    auto from = snapshot.order.begin();
    if (after) {
        from = std::find(snapshot.order.begin(), snapshot.order.end(), *after);
        if (from == snapshot.order.end()) return std::nullopt;
        ++from;
    }
    for (auto it = from; it != snapshot.order.end(); ++it) {
        const auto node = snapshot.nodes.find(*it);
        // The root carries kNoDevInst as its parent, so without this test a search for that parent
        // could return the root itself.
        if (*it != kRootDevInst && node != snapshot.nodes.end() && node->second.parent == parent) return *it;
    }
    return std::nullopt;
}

std::optional<DevInst> SimDeviceTree::Child(DevInst device) {
    std::lock_guard lock(mutex_);
    const Snapshot snapshot = TakeSnapshotLocked();
    if (!snapshot.nodes.contains(device)) return std::nullopt;
    return NextInOrder(snapshot, device, std::nullopt);
}

std::optional<DevInst> SimDeviceTree::Sibling(DevInst device) {
    std::lock_guard lock(mutex_);
    const Snapshot snapshot = TakeSnapshotLocked();
    const auto it = snapshot.nodes.find(device);
    if (it == snapshot.nodes.end() || device == kRootDevInst) return std::nullopt;
    // Uses the stored parent and not Parent(), so a device marked by SetParentMissing still takes
    // part in child and sibling walks.
    return NextInOrder(snapshot, it->second.parent, device);
}

std::optional<std::string> SimDeviceTree::Property(DevInst device, DeviceProperty property) {
    std::lock_guard lock(mutex_);
    const Snapshot snapshot = TakeSnapshotLocked();
    const auto it = snapshot.nodes.find(device);
    if (it == snapshot.nodes.end()) return std::nullopt;
    const auto value = it->second.properties.find(property);
    // An unknown device and a known device without this property give the same nullopt.
    if (value == it->second.properties.end()) return std::nullopt;
    return value->second;
}

}  // namespace kmp::sim

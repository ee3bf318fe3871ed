/*
 * Fills the port table by walking the USB hubs. A scan empties the table, builds the disk list and
 * then walks from the root hubs; `GetPortData` and `WalkDownstreamHub` call each other to descend,
 * and `TakeDevice` decides whether a device gets a record. The order matters: free slots are
 * recognised by `Present` being 0, and the filter for foreign disks needs the finished disk list.
 * `HubWalk` carries the table, the disks and the hubs already walked through the whole recursion.
 */
#include "production/port_scan.h"
#include "production/operator_messages.h"

#include <algorithm>
#include <cstdio>

#include "device/chip_identification.h"
#include "device/hub_walk.h"
#include "platform/build_settings.h"
#include "platform/device_tree.h"
#include "platform/operator_dialogs.h"
#include "platform/services.h"

namespace kmp {
namespace {

void ShowLimitMessage(std::string_view format, int limit, const char* caption, platform::MessageIcon icon) {
    // The texts carry one "%d" for the limit.
    std::string text(format);
    // Only the first "%d" is replaced; a text without one is shown unchanged.
    if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(limit));
    ShowSystemMessage(caption, text, icon);
}

// A hub's identity for the walked list: its name without the path prefix, in lower case, so
// that a root hub's interface path and a connection name that leads back to it compare equal.
std::string HubKey(std::string_view path) {
    // The size test comes first so that the four characters can be indexed. A path without either
    // prefix is compared whole.
    if (path.size() >= 4 && path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') &&
        path[3] == '\\') {
        path.remove_prefix(4);
    }
    return LowerCaseId(path);
}

// Marks a hub walked; false when it was walked already.
bool MarkWalked(HubWalk& walk, std::string_view path) {
    std::string key = HubKey(path);
    if (std::find(walk.walkedHubs.begin(), walk.walkedHubs.end(), key) != walk.walkedHubs.end()) return false;
    // The key is stored before the hub is opened, so a hub that fails to open is not tried again
    // in the same walk.
    walk.walkedHubs.push_back(std::move(key));
    return true;
}

// The lowest slot index whose record is not present; nullopt when all 16 are taken.
std::optional<std::size_t> LowestFreeSlot(PortTable& table) {
    for (std::size_t i = 0; i < kPortSlotCount; ++i) {
        // `Present` is the only mark of a taken slot, so a record stored without it would be
        // overwritten by the next device.
        if (table.Slot(i).Snapshot().Present == 0) return i;
    }
    return std::nullopt;
}

void WalkDownstreamHub(platform::UsbHub& hub, std::uint32_t port, int depth, int& slotCounter, HubWalk& walk) {
    const auto name = hub.ConnectionName(port);
    if (!name || name->empty()) return;
    const std::string path = "\\\\.\\" + UsbTextToAnsi(*name);
    // Ports of a root hub have depth 0, so a hub at depth 7 is still walked and one at depth 8 is
    // not. The depth test comes first, so a hub that is too deep is not marked as walked.
    if (depth + 1 > kMaxHubDepth || !MarkWalked(walk, path)) return;
    platform::UsbHubOpen child = platform::GetUsbHubs().Open(path);
    if (!child.hub) return;
    const auto node = child.hub->NodeInformation();
    if (!node) return;
    GetPortData(*child.hub, node->portCount, depth + 1, path, slotCounter, walk);
}

// True when the device matches one of the walk's disk records and that bridge answers no
// chip code: it is a USB disk but not of the family.
bool IsForeignDisk(const std::string& deviceId, const HubWalk& walk) {
    for (const DiskRecord& disk : walk.disks.first(std::min(walk.disks.size(), kWalkDiskWindow))) {
        // The first matching disk record decides. A device that matches none is not foreign and
        // keeps its slot, so devices without a disk stay in the table.
        if (SameUsbId(deviceId, disk.parentId)) return GetChipCode(disk.interfacePath) == kNoChip;
    }
    return false;
}

// The record is built locally and stored only at the end, so an early return leaves the slot free
// for the next device.
void TakeDevice(platform::UsbHub& hub, std::uint32_t port, std::size_t slotIndex, const std::string& hubPath,
                const std::string& driverKey, const platform::UsbDeviceDescriptor& descriptor, HubWalk& walk) {
    PortData record;
    record.DriverKeyName = driverKey;
    // Without an instance ID the device is still processed, with an empty `DeviceId`.
    if (auto id = GetDeviceIdByDriverKey(driverKey)) record.DeviceId = std::move(*id);
    record.Present = 1;
    record.HubPath = hubPath;
    record.SlotNumber = static_cast<std::int32_t>(slotIndex + 1);
    record.HubPort = static_cast<std::int32_t>(port);
    DisplayDeviceDescriptor(hub, port, record, 0, descriptor);

    // No serial-number string: not a device the line can tell apart.
    if (record.SerialNumber == std::string_view("?")) return;

    // Tested before the foreign-disk check, so the fixture is kept whatever its disk answers.
    if (FixtureWalkFlag.load() && IsFixtureSerial(record.SerialNumber.View())) {
        // The fixture always sits in slot 16; the slot it took is free for the next device.
        record.SlotNumber = static_cast<std::int32_t>(kPortSlotCount);
        walk.table.ReplaceSlot(kPortSlotCount - 1, std::move(record));
        return;
    }

    record.DeviceId = LowerCaseId(record.DeviceId);
    if (IsForeignDisk(record.DeviceId, walk)) return;
    walk.table.ReplaceSlot(slotIndex, std::move(record));
}

}  // namespace

bool IsRootHubPath(std::string_view path) {
    return std::any_of(std::begin(kRootHubPatterns), std::end(kRootHubPatterns),
                       [path](std::string_view pattern) { return path.find(pattern) != std::string_view::npos; });
}

std::string FixtureSerialPrefix() {
    // The buffer has room to spare: even eight hexadecimal digits, the five fixed ones and the
    // terminator take 14 bytes.
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%04X60768", static_cast<unsigned>(build::kMakerVendorId));
    return prefix;
}

bool IsFixtureSerial(std::string_view serial) { return serial.starts_with(FixtureSerialPrefix()); }

std::uint16_t DisplayDeviceDescriptor(platform::UsbHub& hub, std::uint32_t port, PortData& record,
                                      std::uint16_t languageId, const platform::UsbDeviceDescriptor& descriptor) {
    DeviceStrings strings;
    // The language ID passed in is replaced by the one the string reading returns, and that goes
    // back to the caller.
    languageId = ReadDeviceStrings(hub, port, languageId, descriptor, strings);
    record.VendorId = strings.vendorId;
    record.ProductId = strings.productId;
    record.Manufacturer = strings.manufacturer;
    record.Product = strings.product;
    record.SerialNumber = strings.serialNumber;
    return languageId;
}

void GetPortData(platform::UsbHub& hub, std::uint32_t portCount, int depth, const std::string& hubPath,
                 int& slotCounter, HubWalk& walk) {
    for (std::uint32_t port = 1; port <= portCount; ++port) {
        const auto connection = hub.ConnectionInformation(port);
        if (!connection || connection->connectionStatus != platform::UsbConnectionStatus::DeviceConnected) continue;

        // Looked up afresh for each connected port, since a downstream hub may have filled several
        // slots and a dropped device none. If the device offered index 4 is dropped, the next one
        // is offered index 4 again.
        const auto slot = LowestFreeSlot(walk.table);
        if (!slot) {
            ShowLimitMessage(kPortIndexExceededText, static_cast<int>(kPortSlotCount), "Error",
                             platform::MessageIcon::Error);
            return;  // the rest of this hub is not visited
        }
        if (connection->deviceIsHub) {
            WalkDownstreamHub(hub, port, depth, slotCounter, walk);
            continue;
        }
        const auto driverKey = GetDriverKeyName(hub, port);
        // A device without a driver key name is passed over and not counted.
        if (!driverKey) continue;
        // Counts devices handed to `TakeDevice`, including those it drops; the slot index does not
        // come from this counter.
        ++slotCounter;
        TakeDevice(hub, port, *slot, hubPath, *driverKey, connection->deviceDescriptor, walk);
    }
}

std::uint32_t WalkRootHub(const std::string& path, int& slotCounter, HubWalk& walk) {
    // A hub walked before also returns 0, so 0 does not prove that this call visited its ports.
    if (!MarkWalked(walk, path)) return 0;
    platform::UsbHubOpen opened = platform::GetUsbHubs().Open(path);
    if (!opened.hub) return opened.lastError;
    const auto node = opened.hub->NodeInformation();
    // Once the hub is open, the error code comes from the hub object and no longer from the open
    // result.
    if (!node) return opened.hub->LastError();
    GetPortData(*opened.hub, node->portCount, 0, path, slotCounter, walk);
    return 0;
}

int EnumUsbHubs(PortTable& table, std::span<const DiskRecord> disks) {
    const auto hubs = platform::GetDeviceTree().ListInterfaces(platform::InterfaceClass::UsbHub);
    if (!hubs) return 0;
    HubWalk walk{table, disks, {}};
    int slotCounter = 0;
    int visited = 0;
    for (std::size_t index = 0; index < hubs->size(); ++index) {
        // Counts each listed interface, root hub or not, so the result is no count of root hubs.
        ++visited;
        const std::string& path = (*hubs)[index].path;
        // Other hubs are reached through the hub they hang on.
        if (IsRootHubPath(path)) (void)WalkRootHub(path, slotCounter, walk);
        // Index 63 is the 64th interface: it is still visited, then the warning appears and the
        // loop ends.
        if (index + 1 == kMaxHubInterfaces) {
            ShowLimitMessage(kRootCountExceededText, static_cast<int>(kMaxHubInterfaces), "WARNING",
                             platform::MessageIcon::Warning);
            break;
        }
    }
    return visited;
}

int EnumUsbHubs() {
    DiskList& list = ProcessDiskList();
    // Only the first `count` records belong to the current list, and `first` requires that `count`
    // not exceed the number of records.
    return EnumUsbHubs(PortDataTable(), std::span<const DiskRecord>(list.records).first(list.count));
}

int ScanDevices(std::int32_t supportODD, PortTable& table, DiskList& disks) {
    table.ClearAll();
    // Goes in as the capacity of the record list and comes back as the number of disks; a return
    // of 0 is treated as an empty list.
    std::size_t count = disks.records.size();
    if (EnumDiskDevices(disks.records, &count) == 0) count = 0;
    if (supportODD != 0) {
        std::size_t withCdroms = count;
        // The drives join behind the disks already listed. The new count is taken only on success,
        // so a failed listing leaves the disks as they were.
        if (EnumCdromDevices(disks.records, count, &withCdroms) != 0) count = withCdroms;
    }
    // Capped because taking more records than the span holds is undefined behaviour.
    disks.count = std::min(count, disks.records.size());
    EnumUsbHubs(table, std::span<const DiskRecord>(disks.records).first(disks.count));
    return static_cast<int>(disks.count);
}

int ScanDevices(std::int32_t supportODD) { return ScanDevices(supportODD, PortDataTable(), ProcessDiskList()); }

}  // namespace kmp

// Re-reading one port after its device was re-enumerated, and finding its disk again.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "device/chip_identification.h"
#include "device/disk_list.h"
#include "device/disk_queries.h"
#include "device/hub_walk.h"
#include "platform/clock.h"
#include "platform/services.h"
#include "production/port_scan.h"

namespace kmp {
namespace {

// Slept before each candidate is compared, the first included, so a match on the third disk costs
// 3000 ms of waiting.
constexpr std::uint32_t kCompareWaitMs = 1000;
// While fixture mode is on, a disk with this chip code is recorded in the slot but does not count
// as relinked.
constexpr ChipCode kFixtureChipCode = 6;

// The disk-list fields the re-link compares and copies, taken while the list is held.
struct DiskCandidate {
    std::string parentId;
    std::string interfacePath;
    platform::DevInst diskInstance = platform::kNoDevInst;
    platform::DevInst parentInstance = platform::kNoDevInst;
};

// Refills the shared list under the lock and returns copies, so the waits and device queries in
// IdentifyPortDisk run after the lock is released.
std::vector<DiskCandidate> RebuildDiskList(std::mutex& relinkLock, std::int32_t supportODD) {
    std::unique_lock<std::mutex> lock(relinkLock, std::defer_lock);
    platform::LockCountedAsBlocked(lock, platform::GetClock());
    DiskList& list = ProcessDiskList();
    std::size_t count = list.records.size();
    // A zero return discards any count the call left behind, so the optical drives then start at
    // entry 0.
    if (EnumDiskDevices(list.records, &count) == 0) count = 0;
    if (supportODD != 0) {
        // A separate variable keeps the disk count intact when the optical-drive pass returns 0.
        std::size_t withCdroms = count;
        if (EnumCdromDevices(list.records, count, &withCdroms) != 0) count = withCdroms;
    }
    // Keeps the loop below inside the record storage: with 64 records and a count of 70, the list
    // ends at 64.
    list.count = std::min(count, list.records.size());
    std::vector<DiskCandidate> candidates;
    candidates.reserve(list.count);
    for (std::size_t i = 0; i < list.count; ++i) {
        const DiskRecord& r = list.records[i];
        candidates.push_back({r.parentId, r.interfacePath, r.diskInstance, r.parentInstance});
    }
    return candidates;
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, while 1000 stays 1000.
std::int32_t ClampToInt32(std::uint64_t value) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Fills `record` from what the hub reports for the port, but writes the descriptor strings to the
// table's slot instead. After an early return `record` is untouched, so Present keeps the caller's
// value.
void GetOnePortData(const std::string& hubPath, std::uint32_t port, PortData& record, std::int32_t slot,
                    PortTable& table) {
    platform::UsbHubOpen opened = platform::GetUsbHubs().Open(hubPath);
    if (!opened.hub) return;
    const auto connection = opened.hub->ConnectionInformation(port);
    if (!connection || connection->connectionStatus != platform::UsbConnectionStatus::DeviceConnected ||
        connection->deviceIsHub) {
        return;
    }
    // A missing driver key or device ID does not end the read: the port still counts as present,
    // only with DeviceId left as it was.
    if (const auto key = GetDriverKeyName(*opened.hub, port)) {
        record.DriverKeyName = *key;
        if (auto id = GetDeviceIdByDriverKey(*key)) {
            record.DeviceId = std::move(*id);
        } else {
            char line[256];
            std::snprintf(line, sizeof line,
                          "Oskel in GetOnePortData: Error - deviceDesc = NULL driverKeyName=%s nCurrentIdx=%d.",
                          record.DriverKeyName.Str().c_str(), static_cast<int>(slot));
            platform::GetSystem().DebugOutput(line);
        }
    }
    record.Present = 1;
    record.HubPath = hubPath;

    // Collected in a local record first, so the slot is updated once, after the descriptor
    // queries, and only in these five fields.
    PortData strings;
    DisplayDeviceDescriptor(*opened.hub, port, strings, 0, connection->deviceDescriptor);
    if (PortSlot* target = table.SlotByNumber(slot)) {
        target->Update([&strings](PortData& r) {
            r.VendorId = strings.VendorId;
            r.ProductId = strings.ProductId;
            r.Manufacturer = strings.Manufacturer;
            r.Product = strings.Product;
            r.SerialNumber = strings.SerialNumber;
        });
    }
}

// Matches the device on this port to a disk by parent ID and stores the result in the slot. The
// return value is the number of disks listed, not success: four disks without a match return 4
// with Relinked at 0.
int IdentifyPortDisk(PortTable& table, std::size_t slotIndex, bool fixtureMode, std::mutex& relinkLock,
                     std::int32_t supportODD) {
    PortSlot& slot = table.Slot(slotIndex);
    const PortData port = slot.Snapshot();
    PortData scratch;
    // A negative port is raised to 0 first, since -1 converted to unsigned would be 4294967295.
    GetOnePortData(port.HubPath, static_cast<std::uint32_t>(std::max(port.HubPort, 0)), scratch, port.SlotNumber,
                   table);

    const std::vector<DiskCandidate> disks = RebuildDiskList(relinkLock, supportODD);
    const int count = static_cast<int>(disks.size());
    if (disks.empty() || scratch.Present == 0) {
        // Only the flag changes here; the disk path and the other disk fields keep their earlier
        // values.
        slot.Update([](PortData& r) { r.Relinked = 0; });
        return count;
    }

    const std::string deviceId = LowerCaseId(scratch.DeviceId);
    platform::Clock& clock = platform::GetClock();
    for (const DiskCandidate& disk : disks) {
        clock.SleepMs(kCompareWaitMs);
        if (!SameUsbId(disk.parentId, deviceId)) continue;

        const ChipCode chip = GetChipCode(disk.interfacePath);
        const std::int32_t capacity = ClampToInt32(GetCapacityMB(disk.interfacePath, chip));
        std::string version;
        (void)GetFirmwareVersionText(chip, disk.interfacePath, version);
        const int hasFirmware = HasFlashFirmware(disk.interfacePath, chip, version);
        const bool relinked = chip != kNoChip && !(fixtureMode && chip == kFixtureChipCode);
        // All queries are finished before this update, so the slot takes the new disk's fields
        // together. The first matching disk ends the search.
        slot.Update([&](PortData& r) {
            r.DiskPath = disk.interfacePath;
            r.DeviceId = deviceId;
            r.DiskDevInst = disk.diskInstance;
            r.ParentDevInst = disk.parentInstance;
            r.ChipCode = chip;
            r.CapacityMB = capacity;
            r.FirmwareVersion = version;
            r.HasFirmware = hasFirmware;
            r.Relinked = relinked ? 1 : 0;
        });
        return count;
    }
    slot.Update([](PortData& r) { r.Relinked = 0; });
    return count;
}

}  // namespace kmp

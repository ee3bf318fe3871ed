/*
 * Builds the disk list in two passes over the system's device interfaces. EnumDiskDevices fills
 * records from the start of the list, asks each bridge for its drives, then joins USB parents and
 * drive letters. EnumCdromDevices appends behind those records and joins again with the CD-ROM
 * parents. Both work on the caller's span, and the count carries the state from the first pass to
 * the second.
 */
#include "device/disk_list.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "device/disk_parent_map.h"
#include "device/drive_letters.h"
#include "device/enumeration_lock.h"
#include "device/identify_taskfile.h"
#include "device/transport.h"
#include "device/vendor_commands.h"
#include "platform/services.h"

namespace kmp {
namespace {

int IdentifyTo(const std::string& path, std::uint8_t device, bool atapi,
               std::array<std::uint8_t, kIdentifySize>& into) {
    return SendTaskfile(path, IdentifyTaskfile(device, atapi ? kAtaIdentifyPacketDevice : kAtaIdentifyDevice), into);
}

// Register 720Fh and the IDENTIFY data of each drive it shows; what fails stays zero. Sent to
// every interface taken, bridge of the family or not.
void ReadDriveFlags(DiskRecord& record) {
    std::array<std::uint8_t, 1> presence{};
    // A failed read leaves both drives marked absent, and no IDENTIFY is sent.
    if (ReadBridgeMemory(record.interfacePath, presence, bridge_reg::kDrivePresence) != 1) return;
    const std::uint8_t bits = presence[0];
    // The ATAPI bits count only beside their presence bit. 45h, for example, means an ATAPI master
    // and a slave that is not ATAPI.
    if ((bits & kMasterPresentBit) != 0) {
        record.masterPresent = true;
        record.masterAtapi = (bits & kMasterAtapiBit) != 0;
        IdentifyTo(record.interfacePath, kAtaDeviceMaster, record.masterAtapi, record.masterIdentify);
    }
    if ((bits & kSlavePresentBit) != 0) {
        record.slavePresent = true;
        record.slaveAtapi = (bits & kSlaveAtapiBit) != 0;
        IdentifyTo(record.interfacePath, kAtaDeviceSlave, record.slaveAtapi, record.slaveIdentify);
    }
}

}  // namespace

DiskList& ProcessDiskList() {
    static DiskList list;
    return list;
}

int EnumDiskDevices(std::span<DiskRecord> list, std::size_t* count) {
    if (count == nullptr) return 0;
    std::lock_guard<platform::NamedMutex> lock(EnumerationLock());

    // On entry *count is the caller's limit: 300 with a list of 256 gives 256. Records past the
    // limit are neither cleared nor filled.
    const std::size_t capacity = std::min(*count, list.size());
    std::fill_n(list.begin(), capacity, DiskRecord{});

    const auto interfaces = platform::GetDeviceTree().ListInterfaces(platform::InterfaceClass::Disk);
    if (!interfaces) {
        *count = 0;
        return 0;
    }
    std::size_t filled = 0;
    for (const platform::DeviceInterface& item : *interfaces) {
        if (filled >= capacity) break;
        const bool usbstor = ContainsIgnoringCase(item.path, "usbstor");
        // A path holding both words counts as usbstor, so foundThroughScsi stays false for it.
        const bool scsi = !usbstor && ContainsIgnoringCase(item.path, "scsi");
        if (!usbstor && !scsi) continue;
        DiskRecord& record = list[filled++];
        if (item.path.empty()) continue;
        record.interfacePath = item.path;
        record.foundThroughScsi = scsi;
        ReadDriveFlags(record);
        platform::DeviceNumber number;
        // Stored only on success, so that an unread number stays absent and cannot pass for device
        // 0.
        if (GetDeviceNumber(record.interfacePath, number) == 1) record.deviceNumber = number;
    }
    *count = filled;

    if (filled > 0) {
        const std::span<DiskRecord> records = list.first(filled);
        JoinParents(records, BuildParentMap(platform::SetupClass::DiskDrive));
        AssignDriveLetters(records);
    }
    return 1;
}

int EnumCdromDevices(std::span<DiskRecord> list, std::size_t firstFree, std::size_t* count) {
    if (count == nullptr) return 0;
    const auto interfaces = platform::GetDeviceTree().ListInterfaces(platform::InterfaceClass::Cdrom);
    // *count keeps its entry value here, unlike in EnumDiskDevices, so the disk records already
    // found remain counted.
    if (!interfaces) return 0;

    std::size_t next = firstFree;
    std::size_t appended = 0;
    for (const platform::DeviceInterface& item : *interfaces) {
        // The bound is the list's size, because *count holds the records so far and not a limit.
        if (next >= list.size()) break;
        if (!ContainsIgnoringCase(item.path, "usbstor")) continue;
        DiskRecord& record = list[next++];
        ++appended;
        // The slot may lie beyond what EnumDiskDevices cleared, so old contents are dropped first.
        record = DiskRecord{};
        if (item.path.empty()) continue;
        record.interfacePath = item.path;
        SendCdromVendorCommand(record.interfacePath);
    }
    *count += appended;
    if (appended == 0) return 1;

    // With 3 disks and 2 CD-ROMs, next and *count are both 5, so the join covers the disks too.
    // They keep their parents unless a CD-ROM item matches, since JoinParents writes only on a
    // match.
    const std::size_t joined = std::min(std::max(next, *count), list.size());
    JoinParents(list.first(joined), BuildParentMap(platform::SetupClass::CdromDrive));
    return 1;
}

}  // namespace kmp

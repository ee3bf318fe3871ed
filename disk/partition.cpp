/*
 * Puts a new partition on a disk in one of three ways. Both MBR routines start with OpenAndPlan,
 * which opens the disk and turns its geometry into a checked plan, and both write that plan
 * through PutFirstEntry. The GPT routine leaves the work to three diskpart runs and uses its own
 * handle to identify and refresh the disk. Nothing is rolled back, so a result of 0 can leave a
 * disk that is already changed.
 */
#include "disk/partition.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "disk/diskpart.h"
#include "disk/mbr_boot_code.h"
#include "platform/services.h"
#include "platform/transport.h"

namespace kmp {
namespace {

constexpr int kZeroWriteTries = 5;
constexpr std::uint32_t kZeroWriteRetryMs = 300;

// Tests by division before it multiplies, so the product cannot wrap. On false the value is
// unchanged.
bool MultiplyInto(std::uint64_t& value, std::uint64_t factor) {
    if (factor != 0 && value > std::numeric_limits<std::uint64_t>::max() / factor) return false;
    value *= factor;
    return true;
}

// The one entry both MBR forms write.
platform::PartitionInformation MbrEntry(const MbrPartitionPlan& plan) {
    platform::PartitionInformation entry;
    entry.style = platform::PartitionStyle::Mbr;
    // PlanMbrPartition keeps the disk size within the signed range, so these casts preserve the
    // values.
    entry.startingOffset = static_cast<std::int64_t>(plan.startingOffset);
    entry.partitionLength = static_cast<std::int64_t>(plan.length);
    entry.partitionNumber = 1;
    // Marks the entry as changed, so that Windows writes it.
    entry.rewritePartition = true;
    entry.mbr.partitionType = platform::kMbrTypeNtfsExfat;
    entry.mbr.bootIndicator = false;
    entry.mbr.recognizedPartition = true;
    entry.mbr.hiddenSectors = 0;
    return entry;
}

void PutFirstEntry(platform::DriveLayout& layout, const MbrPartitionPlan& plan) {
    // Only an empty list is resized; further entries of the layout stay as they were read.
    if (layout.entries.empty()) layout.entries.resize(1);
    layout.entries.front() = MbrEntry(plan);
}

struct OpenedDisk {
    std::unique_ptr<platform::DeviceHandle> handle;
    MbrPartitionPlan plan;
    std::uint32_t bytesPerSector = 0;
};

// The handle is owned by the result, so each early return also closes the disk.
std::optional<OpenedDisk> OpenAndPlan(const std::string& devicePath) {
    OpenedDisk disk;
    disk.handle = platform::GetTransport().Open(devicePath, platform::Access::ReadWrite);
    if (!disk.handle) return std::nullopt;
    const auto geometry = disk.handle->DriveGeometry();
    if (!geometry) return std::nullopt;
    const auto plan = PlanMbrPartition(*geometry);
    if (!plan) return std::nullopt;
    // A geometry that claims more than the disk holds would lay a table past its end.
    const auto whole = disk.handle->GetPartitionInfo();
    // Number 0 stands for the whole disk, and only then is the length the disk's size. If the
    // query fails or describes something else, the geometry is taken as it is.
    if (whole && whole->partitionNumber == 0 && whole->partitionLength > 0 &&
        plan->diskBytes > static_cast<std::uint64_t>(whole->partitionLength)) {
        return std::nullopt;
    }
    disk.plan = *plan;
    disk.bytesPerSector = geometry->bytesPerSector;
    return disk;
}

std::string SelectDisk(std::int64_t diskNumber) { return "select disk " + std::to_string(diskNumber) + "\r\n"; }

}  // namespace

std::optional<MbrPartitionPlan> PlanMbrPartition(const platform::DiskGeometry& geometry) {
    if (geometry.cylinders <= 0 || geometry.tracksPerCylinder == 0 || geometry.sectorsPerTrack == 0 ||
        geometry.bytesPerSector == 0) {
        return std::nullopt;
    }
    std::uint64_t diskBytes = static_cast<std::uint64_t>(geometry.cylinders);
    // For example, 100 cylinders x 255 tracks x 63 sectors x 512 bytes give 822528000 bytes.
    if (!MultiplyInto(diskBytes, geometry.tracksPerCylinder) || !MultiplyInto(diskBytes, geometry.sectorsPerTrack) ||
        !MultiplyInto(diskBytes, geometry.bytesPerSector)) {
        return std::nullopt;
    }
    // The partition structures hold offsets and lengths as signed 64-bit numbers.
    if (diskBytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    const std::uint64_t start = std::uint64_t{kMbrPartitionStartSector} * geometry.bytesPerSector;
    // The disk must reach beyond the start sector, or the subtraction below would wrap.
    if (diskBytes <= start) return std::nullopt;
    const std::uint64_t length = diskBytes - start;
    // An MBR entry counts sectors in 32 bits, which ends just below 2 TiB with 512-byte sectors.
    if (length / geometry.bytesPerSector > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return MbrPartitionPlan{diskBytes, start, length};
}

int CreateMbrPartition(const std::string& devicePath) {
    auto disk = OpenAndPlan(devicePath);
    if (!disk) return 0;
    platform::DeviceHandle& handle = *disk->handle;

    // Clears the first sector of the partition about to be made, so no old boot sector shows
    // through. One whole sector, so that 4096-byte-sector disks take it too; the step goes on
    // whether or not a write went through.
    const std::vector<std::uint8_t> zeros(disk->bytesPerSector, 0);
    // Five tries with 300 ms between them and none after the last, so at most 1.2 seconds of
    // waiting.
    for (int attempt = 0; attempt < kZeroWriteTries; ++attempt) {
        const platform::IoResult written = handle.WriteAt(disk->plan.startingOffset, zeros);
        if (written.ok && written.transferred == zeros.size()) break;
        if (attempt + 1 < kZeroWriteTries) platform::GetClock().SleepMs(kZeroWriteRetryMs);
    }

    if (!handle.CreateDisk(platform::CreateDiskRequest{})) return 0;
    // Read only after CreateDisk, so the entry goes into the layout of the fresh disk and not of
    // the old one.
    auto layout = handle.GetDriveLayout(platform::LayoutForm::Extended, platform::kLayoutBufferEntries);
    if (!layout) return 0;
    layout->style = platform::PartitionStyle::Mbr;
    PutFirstEntry(*layout, disk->plan);
    if (!handle.SetDriveLayout(platform::LayoutForm::Extended, *layout)) return 0;
    // Both refreshes are stored before they are combined; a direct && would skip the second when
    // the first fails.
    const bool first = handle.UpdateProperties().ok;
    const bool second = handle.UpdateProperties().ok;
    return first && second ? 1 : 0;
}

int CreateMbrPartitionOld(const std::string& devicePath) {
    auto disk = OpenAndPlan(devicePath);
    if (!disk) return 0;
    platform::DeviceHandle& handle = *disk->handle;

    // The record fills the first 512 bytes of sector 0; a larger sector is written whole.
    std::vector<std::uint8_t> sector(std::max<std::uint32_t>(disk->bytesPerSector, 512), 0);
    const auto record = OldMasterBootRecord();
    std::copy(record.begin(), record.end(), sector.begin());
    const platform::IoResult written = handle.WriteAt(0, sector);
    // Unlike the clearing write in CreateMbrPartition, this one must succeed, since the layout
    // read next builds on the new record.
    if (!written.ok || written.transferred != sector.size()) return 0;

    auto layout = handle.GetDriveLayout(platform::LayoutForm::Legacy, platform::kLayoutBufferEntries);
    if (!layout) return 0;
    PutFirstEntry(*layout, disk->plan);
    return handle.SetDriveLayout(platform::LayoutForm::Legacy, *layout).ok ? 1 : 0;
}

// Each script runs in its own diskpart process and a selection does not outlast it, so each one
// selects the disk again.
std::string GptCleanScript(std::int64_t diskNumber) { return SelectDisk(diskNumber) + "clean\r\n"; }
std::string GptCreateScript(std::int64_t diskNumber) {
    return SelectDisk(diskNumber) + "Convert GPT\r\ncreate partition Primary\r\n";
}
std::string GptAssignScript(std::int64_t diskNumber) {
    // Converting to GPT normally creates a reserved partition first, which makes the new primary
    // partition number 2.
    return SelectDisk(diskNumber) + "select partition 2\r\nassign\r\n";
}

int CreateGptPartition(const std::string& devicePath) {
    auto handle = platform::GetTransport().Open(devicePath, platform::Access::ReadWrite);
    if (!handle) return 0;
    if (!DiskpartPresent()) return 0;
    const auto number = handle->QueryDeviceNumber();
    // A disk without a number becomes -1 and falls under the same refusal as disk 0.
    const std::int64_t diskNumber = number ? std::int64_t{number->deviceNumber} : -1;
    // "clean" goes to no disk we cannot name, and never to the system disk.
    if (diskNumber <= 0) return 0;

    const auto name = DiskpartScriptName::Make();
    if (!name) return 0;
    // The order is fixed: clean, then convert and create, then assign a letter. A failed run or a
    // nonzero exit code stops the series, so nothing is created on a disk that was not cleaned.
    for (const std::string& script :
         {GptCleanScript(diskNumber), GptCreateScript(diskNumber), GptAssignScript(diskNumber)}) {
        std::uint32_t exitCode = 0;
        if (RunDiskpartScript(*name, script, true, exitCode) == 0 || exitCode != 0) return 0;
    }
    const bool first = handle->UpdateProperties().ok;
    const bool second = handle->UpdateProperties().ok;
    return first && second ? 1 : 0;
}

}  // namespace kmp

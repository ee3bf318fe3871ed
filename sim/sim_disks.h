#pragma once
// The bench's disk stack: the disk-layout and volume requests on a bridge's disk image, and the
// volumes the system finds on it. When the system re-reads a disk (a properties update, a
// rescan) its partitions are read from the image: MBR partitions get a drive letter by
// themselves, GPT data partitions only on `assign`, each after a settable delay of bench time.
// Found volumes answer label, file system and free space from the image; their files lie in a
// folder of the bench's work directory ("volumes/<letter>"), emptied when the letter goes to
// another partition.
//
// Hand-placed volumes (SimVolumes::AddVolume by a test or the demo) keep their set answers
// until the system re-reads their bridge's disk: from then on that bridge's volumes are the
// partitions found on it. Found volumes never take a letter in use.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/disk_layout.h"
#include "sim/fault_injection.h"
#include "sim/partition_tables.h"

namespace kmp::sim {

class Bench;
class SimBridge;
class AtaDrive;

// Requests a test can make fail on one bridge's disk.
enum class DiskRequest { Geometry, PartitionInfo, SetPartitionInfo, CreateDisk, GetLayout, SetLayout,
                         UpdateProperties, Lock, Dismount, Unlock, Read, Write };

// A handle's place: the whole disk (partition 0) or one partition (volume path).
struct DiskTarget {
    SimBridge* bridge = nullptr;
    std::uint32_t partitionNumber = 0;
    const void* owner = nullptr;  // the handle, for volume locks
};

class SimDisks {
public:
    explicit SimDisks(Bench& bench);

    // The ATA disk behind a bridge (null for none or only an ATAPI drive).
    static AtaDrive* DiskOf(SimBridge& bridge);

    std::optional<platform::DiskGeometry> Geometry(const DiskTarget& target);
    std::optional<platform::PartitionInformation> PartitionInfo(const DiskTarget& target);
    platform::RequestResult SetPartitionInfo(const DiskTarget& target, const platform::PartitionInfoUpdate& update);
    platform::RequestResult CreateDisk(const DiskTarget& target, const platform::CreateDiskRequest& request);
    std::optional<platform::DriveLayout> GetLayout(const DiskTarget& target, platform::LayoutForm form,
                                                   std::uint32_t maxEntries);
    platform::RequestResult SetLayout(const DiskTarget& target, platform::LayoutForm form,
                                      const platform::DriveLayout& layout);
    platform::RequestResult UpdateProperties(const DiskTarget& target);
    platform::RequestResult Lock(const DiskTarget& target);
    platform::RequestResult Dismount(const DiskTarget& target);
    platform::RequestResult Unlock(const DiskTarget& target);
    platform::RequestResult Verify(const DiskTarget& target, std::uint64_t offset, std::uint64_t length);
    platform::IoResult ReadAt(const DiskTarget& target, std::uint64_t offset, std::span<std::uint8_t> data);
    platform::IoResult WriteAt(const DiskTarget& target, std::uint64_t offset, std::span<const std::uint8_t> data);
    // A handle closes: its volume locks go.
    void Release(const void* owner);

    // diskpart's "clean": the first and last MiB zeroed, every volume of the disk gone.
    bool Clean(SimBridge& bridge);
    // A partition was formatted: the files of its volume's folder go.
    void ClearVolumeFolder(SimBridge& bridge, std::uint32_t partitionNumber);
    // The system re-reads one disk, or all of them.
    void Rescan(SimBridge& bridge);
    void RescanAll();
    // A GPT data partition (or any found partition) gets a letter after the delay; false when
    // there is no such partition or it cannot hold a volume (the reserved partition).
    bool Assign(SimBridge& bridge, std::uint32_t partitionNumber);
    // Found partitions whose delay has passed get their letters. Every volume query calls it.
    void Settle();
    // The disk's partitions as last read by the system.
    DiskTable LastRead(SimBridge& bridge);
    // Where a found volume lies on its disk; nullopt for other letters.
    std::optional<FoundPartition> PartitionOfLetter(char letter);

    void SetLetterDelayMs(std::uint32_t ms);
    // The geometry the disk reports instead of the one its capacity gives (nullopt: its own).
    void SetGeometry(SimBridge& bridge, std::optional<platform::DiskGeometry> geometry);
    // The next `times` requests of that kind on the bridge's disk fail (-1: every one).
    void FailRequest(SimBridge& bridge, DiskRequest request, int times = -1);
    // Requests of that kind meet the fault (see TransferFault); nullopt takes it away.
    void SetFault(SimBridge& bridge, DiskRequest request, std::optional<TransferFault> fault);

private:
    struct DiskState {
        DiskTable table;
        std::map<std::uint32_t, std::uint64_t> pendingUs;  // partition -> bench time its letter comes
        std::set<std::uint32_t> assigned;                  // GPT partitions given letters
        std::map<std::uint32_t, char> letters;
        std::map<std::uint32_t, const void*> locks;
        std::map<DiskRequest, std::optional<TransferFault>> faults;
        std::optional<platform::DiskGeometry> geometry;
    };
    struct LetterOwner {
        const SimBridge* bridge = nullptr;
        std::uint32_t number = 0;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        friend bool operator==(const LetterOwner&, const LetterOwner&) = default;
    };

    // The request meets a fault that makes it fail (a slow one is met by TimesOut).
    bool FailsLocked(SimBridge& bridge, DiskRequest request);
    // A slow fault: the request takes its bench time (outside the lock) and then fails.
    bool TimesOut(const DiskTarget& target, DiskRequest request);
    std::optional<FoundPartition> PartitionLocked(SimBridge& bridge, std::uint32_t number);
    // The byte range a target addresses: the disk, or its partition.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> RangeLocked(const DiskTarget& target);
    void RescanLocked(SimBridge& bridge, std::vector<char>& gone);
    std::uint64_t ServiceUs(const SimBridge& bridge, std::size_t bytes) const;
    // A read's or a write's checks and service time around `sectors(disk, firstSector)`.
    template <typename Sectors>
    platform::IoResult TransferAt(const DiskTarget& target, std::uint64_t offset, std::size_t bytes,
                                  DiskRequest request, std::uint32_t faultError, Sectors sectors);

    Bench& bench_;
    std::mutex mutex_;
    std::uint32_t letterDelayMs_ = 1000;
    std::map<const SimBridge*, DiskState> disks_;
    std::map<char, LetterOwner> folderOwners_;
    std::map<std::pair<const SimBridge*, std::uint32_t>, char> lastLetters_;
};

}  // namespace kmp::sim

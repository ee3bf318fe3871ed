/*
 * Answers disk, partition and volume requests by decoding and encoding the partition tables on
 * each bridge's simulated drive. Each bridge also has a cached table from the last rescan, and
 * requests aimed at a partition look it up there. CreateDisk and SetLayout write only the medium,
 * so a rescan, for example through UpdateProperties, must follow before new partitions can be
 * addressed. A rescan also drops the letters of changed partitions and queues new ones, which
 * Settle hands out once they are due. The shared state is guarded by one mutex, and simulated
 * waiting takes place outside it.
 */
#include "sim/sim_disks.h"

#include "sim/bench_transport.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "sim/bench.h"
#include "sim/bench_transport.h"

namespace kmp::sim {
namespace {

// The same two values go into the reported geometry and into each MBR that is encoded here, so
// both describe one and the same disk shape.
constexpr std::uint32_t kTracksPerCylinder = 255;
constexpr std::uint32_t kSectorsPerTrack = 63;
constexpr std::uint32_t kMediaRemovable = 11;
constexpr std::uint32_t kMediaFixed = 12;

platform::RequestResult Ok() { return platform::RequestResult::Success(); }
platform::RequestResult Fail(std::uint32_t error) { return platform::RequestResult::Failure(error); }

// Decides whether a partition can get a drive letter. On GPT only the basic data type can; on MBR
// the listed types cannot and each other type can, so an unfamiliar type counts as a volume.
bool HoldsVolume(const FoundPartition& p) {
    if (p.style == platform::PartitionStyle::Gpt) return p.gptType == platform::kGptBasicDataType;
    switch (p.mbrType) {
        case 0x00: case 0x05: case 0x0F: case 0x85: case platform::kMbrTypeGptProtective: return false;
        default: return true;
    }
}

// Turns a cached or freshly read partition into the platform's answer. The MBR fields are filled
// only for that style; a GPT entry carries its type, and its other GPT fields keep their defaults.
platform::PartitionInformation InfoOf(const FoundPartition& p) {
    platform::PartitionInformation info;
    info.style = p.style;
    info.startingOffset = static_cast<std::int64_t>(p.offset);
    info.partitionLength = static_cast<std::int64_t>(p.length);
    info.partitionNumber = p.number;
    if (p.style == platform::PartitionStyle::Mbr) {
        info.mbr.partitionType = p.mbrType;
        info.mbr.recognizedPartition = HoldsVolume(p);
        info.mbr.hiddenSectors = p.hiddenSectors;
    } else {
        info.gpt.partitionType = p.gptType;
    }
    return info;
}

}  // namespace

SimDisks::SimDisks(Bench& bench) : bench_(bench) {}

// The master is preferred over the slave and ATAPI devices are passed over. Callers must handle
// nullptr, which is the answer for a bridge that has no plain disk.
AtaDrive* SimDisks::DiskOf(SimBridge& bridge) {
    for (AtaDrive* drive : {bridge.Master(), bridge.Slave()}) {
        if (drive != nullptr && !drive->Config().atapi) return drive;
    }
    return nullptr;
}

// A Slow fault is left alone here because TimesOut deals with it. Any other kind, once met, makes
// the request fail. MeetFault is the last operand, so that it runs only for a fault of the right
// kind. Caller holds mutex_.
bool SimDisks::FailsLocked(SimBridge& bridge, DiskRequest request) {
    auto& armed = disks_[&bridge].faults[request];
    return armed && armed->kind != TransferFaultKind::Slow && MeetFault(armed).has_value();
}

// Must be called before the caller locks mutex_, as it takes that mutex itself. True means that a
// Slow fault was met and its time has passed on the bench's clock; the caller then reports a
// timeout without doing the work.
bool SimDisks::TimesOut(const DiskTarget& target, DiskRequest request) {
    std::uint32_t ms = 0;
    {
        std::lock_guard lock(mutex_);
        // An absent bridge does not touch the fault, and the caller goes on to report the missing
        // device itself.
        if (!target.bridge->Present()) return false;
        auto& armed = disks_[target.bridge].faults[request];
        if (!armed || armed->kind != TransferFaultKind::Slow) return false;
        const auto met = MeetFault(armed);
        if (!met) return false;
        ms = met->serviceMs;
    }
    // Sleeps after the lock is released, so other requests can run meanwhile. Widening first keeps
    // the product from wrapping, which in 32 bits would happen above 4,294,967 ms.
    bench_.Clock().SleepUs(std::uint64_t{ms} * 1000);
    return true;
}

// Searches the cached table and not the medium, so a partition just written by SetLayout is not
// found before a rescan. Caller holds mutex_.
std::optional<FoundPartition> SimDisks::PartitionLocked(SimBridge& bridge, std::uint32_t number) {
    const auto& parts = disks_[&bridge].table.partitions;
    const auto it = std::find_if(parts.begin(), parts.end(), [&](const FoundPartition& p) { return p.number == number; });
    if (it == parts.end()) return std::nullopt;
    return *it;
}

// Gives the start and the length in bytes, not start and end. Partition number 0 stands for the
// whole disk; a partition that the last rescan did not find gives nullopt.
std::optional<std::pair<std::uint64_t, std::uint64_t>> SimDisks::RangeLocked(const DiskTarget& target) {
    AtaDrive* disk = DiskOf(*target.bridge);
    if (disk == nullptr) return std::nullopt;
    if (target.partitionNumber == 0) return std::pair<std::uint64_t, std::uint64_t>{0, disk->CapacityBytes()};
    const auto part = PartitionLocked(*target.bridge, target.partitionNumber);
    if (!part) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{part->offset, part->length};
}

std::uint64_t SimDisks::ServiceUs(const SimBridge& bridge, std::size_t bytes) const {
    const ServiceModel& model = bridge.Config().service;
    std::uint64_t us = model.perCommandUs;
    // With 100 us per command and 32768 bytes per ms, a transfer of 65536 bytes takes 100 + 2000 =
    // 2100 us. A rate of 0 means that only the command time counts, which also avoids dividing by
    // zero.
    if (model.bytesPerMs != 0) us += std::uint64_t{bytes} * 1000 / model.bytesPerMs;
    return us;
}

std::optional<platform::DiskGeometry> SimDisks::Geometry(const DiskTarget& target) {
    if (TimesOut(target, DiskRequest::Geometry)) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!target.bridge->Present() || FailsLocked(*target.bridge, DiskRequest::Geometry)) return std::nullopt;
    AtaDrive* disk = DiskOf(*target.bridge);
    if (disk == nullptr) return std::nullopt;
    // A geometry set by SetGeometry replaces the computed one, but only after the presence, fault
    // and disk checks have passed.
    if (const auto& set = disks_[target.bridge].geometry) return *set;
    const std::uint32_t bytesPerSector = disk->Config().logicalSectorSize;
    platform::DiskGeometry geometry;
    // Rounds down to whole cylinders. With 512-byte sectors a cylinder holds 8,225,280 bytes, so a
    // disk of 1,000,000,000 bytes reports 121 and the rest is not covered.
    geometry.cylinders = static_cast<std::int64_t>(disk->CapacityBytes() /
                                                   (std::uint64_t{kTracksPerCylinder} * kSectorsPerTrack * bytesPerSector));
    // The media kind follows from the interface path, compared in lower case. Settle uses the same
    // test for the drive type, so the two answers agree and should be changed together.
    geometry.mediaType = target.bridge->InterfacePath().find("usbstor") != std::string::npos ? kMediaRemovable
                                                                                             : kMediaFixed;
    geometry.tracksPerCylinder = kTracksPerCylinder;
    geometry.sectorsPerTrack = kSectorsPerTrack;
    geometry.bytesPerSector = bytesPerSector;
    return geometry;
}

std::optional<platform::PartitionInformation> SimDisks::PartitionInfo(const DiskTarget& target) {
    if (TimesOut(target, DiskRequest::PartitionInfo)) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!target.bridge->Present() || FailsLocked(*target.bridge, DiskRequest::PartitionInfo)) return std::nullopt;
    AtaDrive* disk = DiskOf(*target.bridge);
    if (disk == nullptr) return std::nullopt;
    // For the whole disk the style is read from the medium now, while a single partition is
    // answered from the last rescan. The two can differ between a table write and the rescan after
    // it.
    if (target.partitionNumber == 0) {
        platform::PartitionInformation whole;
        const DiskTable table = ReadDiskTable(*disk);
        whole.style = table.style;
        whole.partitionLength = static_cast<std::int64_t>(disk->CapacityBytes());
        return whole;
    }
    const auto part = PartitionLocked(*target.bridge, target.partitionNumber);
    if (!part) return std::nullopt;
    return InfoOf(*part);
}

platform::RequestResult SimDisks::SetPartitionInfo(const DiskTarget& target, const platform::PartitionInfoUpdate& update) {
    if (TimesOut(target, DiskRequest::SetPartitionInfo)) return Fail(kErrorSemTimeout);
    std::lock_guard lock(mutex_);
    if (!target.bridge->Present()) return Fail(kErrorDeviceNotConnected);
    if (FailsLocked(*target.bridge, DiskRequest::SetPartitionInfo)) return Fail(platform::kErrorWriteFault);
    AtaDrive* disk = DiskOf(*target.bridge);
    // Without a disk the result is nullopt as well, so the check on the next line also guarantees
    // that `disk` is not null further down.
    const auto part = disk ? PartitionLocked(*target.bridge, target.partitionNumber) : std::nullopt;
    if (!part || update.style != part->style) return Fail(kErrorInvalidParameter);
    const std::uint32_t size = disk->Config().logicalSectorSize;
    if (part->style == platform::PartitionStyle::Mbr) {
        std::vector<std::uint8_t> sector0(size);
        // The sector is read before it is encoded, so that bytes which EncodeMbr leaves alone go
        // back unchanged.
        if (!disk->ReadSectors(0, sector0)) return Fail(platform::kErrorReadFault);
        auto mbr = DecodeMbr(sector0);
        if (!mbr) return Fail(platform::kErrorInvalidData);
        for (MbrSlot& slot : mbr->slots) {
            // The slot is matched by its start byte: first sector 2048 of 512 bytes matches offset
            // 1048576. Widening before the product keeps starts beyond 4 GiB from wrapping, and an
            // unused slot never matches.
            if (std::uint64_t{slot.firstLba} * size == part->offset && slot.type != 0) slot.type = update.mbrPartitionType;
        }
        EncodeMbr(sector0, *mbr, kTracksPerCylinder, kSectorsPerTrack);
        if (!disk->WriteSectors(0, sector0)) return Fail(platform::kErrorWriteFault);
    } else {
        auto gpt = ReadGpt(*disk);
        if (!gpt) return Fail(platform::kErrorInvalidData);
        for (GptEntry& e : gpt->entries) {
            // Type, ID, attributes and name are replaced together, so the caller has to supply the
            // values it wants kept. The entry's place on the disk stays as it was.
            if (e.firstLba * size == part->offset) {
                e.type = update.gpt.partitionType;
                e.id = update.gpt.partitionId;
                e.attributes = update.gpt.attributes;
                e.name = update.gpt.name;
            }
        }
        if (!WriteGpt(*disk, *gpt)) return Fail(platform::kErrorWriteFault);
    }
    // The cached entry is changed only after the write succeeded, so PartitionInfo shows the new
    // type without a rescan. Number and place are the same, so a letter already given is kept.
    auto& parts = disks_[target.bridge].table.partitions;
    for (FoundPartition& p : parts) {
        if (p.number == part->number) {
            p.mbrType = update.mbrPartitionType;
            if (p.style == platform::PartitionStyle::Gpt) p.gptType = update.gpt.partitionType;
        }
    }
    return Ok();
}

// Changes only the medium: the cached partitions and their letters remain until the next rescan.
// It applies to the whole disk, so a target that names a partition is refused.
platform::RequestResult SimDisks::CreateDisk(const DiskTarget& target, const platform::CreateDiskRequest& request) {
    if (TimesOut(target, DiskRequest::CreateDisk)) return Fail(kErrorSemTimeout);
    std::lock_guard lock(mutex_);
    if (!target.bridge->Present()) return Fail(kErrorDeviceNotConnected);
    if (target.partitionNumber != 0) return Fail(platform::kErrorInvalidFunction);
    if (FailsLocked(*target.bridge, DiskRequest::CreateDisk)) return Fail(platform::kErrorWriteFault);
    AtaDrive* disk = DiskOf(*target.bridge);
    // The MBR path writes sectors 0, 1 and the last one, which this lower limit keeps distinct.
    if (disk == nullptr || disk->Config().sectors < 4) return Fail(kErrorInvalidParameter);
    const std::uint32_t size = disk->Config().logicalSectorSize;
    const std::uint64_t sectors = disk->Config().sectors;
    if (request.style == platform::PartitionStyle::Gpt) {
        GptTable table = EmptyGpt(sectors, size, request.gptDiskId);
        return WriteGpt(*disk, table) ? Ok() : Fail(platform::kErrorWriteFault);
    }
    if (request.style != platform::PartitionStyle::Mbr) return Fail(kErrorInvalidParameter);
    // A new MBR: empty table, the signature asked for; GPT headers of an earlier layout go.
    std::vector<std::uint8_t> sector(size, 0);
    std::vector<std::uint8_t> sector0(size);
    if (!disk->ReadSectors(0, sector0)) return Fail(platform::kErrorReadFault);
    MbrTable empty;
    empty.signature = request.mbrSignature;
    EncodeMbr(sector0, empty, kTracksPerCylinder, kSectorsPerTrack);
    // Sector 1 and the last sector are where GPT keeps its primary and backup headers. The chain
    // stops at the first failed write, and sectors written before it keep their new contents.
    const bool ok = disk->WriteSectors(0, sector0) && disk->WriteSectors(1, sector) && disk->WriteSectors(sectors - 1, sector);
    return ok ? Ok() : Fail(platform::kErrorWriteFault);
}

std::optional<platform::DriveLayout> SimDisks::GetLayout(const DiskTarget& target, platform::LayoutForm form,
                                                         std::uint32_t maxEntries) {
    if (TimesOut(target, DiskRequest::GetLayout)) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!target.bridge->Present() || FailsLocked(*target.bridge, DiskRequest::GetLayout)) return std::nullopt;
    AtaDrive* disk = DiskOf(*target.bridge);
    if (disk == nullptr) return std::nullopt;
    const std::uint32_t size = disk->Config().logicalSectorSize;
    std::vector<std::uint8_t> sector0(size);
    if (!disk->ReadSectors(0, sector0)) return std::nullopt;
    const DiskTable table = ReadDiskTable(*disk);
    platform::DriveLayout layout;
    if (table.style == platform::PartitionStyle::Gpt) {
        // The older form cannot express a GPT, so the request fails instead of showing a partial
        // layout.
        if (form == platform::LayoutForm::Legacy) return std::nullopt;
        layout.style = platform::PartitionStyle::Gpt;
        layout.gptDiskId = table.gpt->diskId;
        layout.gptStartingUsableOffset = static_cast<std::int64_t>(table.gpt->firstUsableLba * size);
        // The last usable sector belongs to the range, hence the added 1: sectors 34 to 100 are 67
        // sectors, or 34304 bytes of 512-byte sectors.
        layout.gptUsableLength =
            static_cast<std::int64_t>((table.gpt->lastUsableLba - table.gpt->firstUsableLba + 1) * size);
        layout.gptMaxPartitionCount = table.gpt->entryCount;
        for (const FoundPartition& p : table.partitions) layout.entries.push_back(InfoOf(p));
    } else {
        // MBR (or a raw disk in the older form): the four slots as they are.
        const auto mbr = DecodeMbr(sector0);
        // A disk without a valid MBR is Raw with no entries in the extended form. The older form
        // instead gets the MBR style, signature 0 and four unused entries.
        if (!mbr && form == platform::LayoutForm::Extended) {
            layout.style = platform::PartitionStyle::Raw;
        } else {
            layout.style = platform::PartitionStyle::Mbr;
            layout.mbrSignature = mbr ? mbr->signature : 0;
            std::uint32_t number = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                platform::PartitionInformation entry;
                entry.style = platform::PartitionStyle::Mbr;
                if (mbr && mbr->slots[i].type != 0) {
                    const MbrSlot& slot = mbr->slots[i];
                    entry.startingOffset = static_cast<std::int64_t>(std::uint64_t{slot.firstLba} * size);
                    entry.partitionLength = static_cast<std::int64_t>(std::uint64_t{slot.sectorCount} * size);
                    // Numbers count the slots in use, not the slot positions: if slots 0 and 2 are
                    // used, they get numbers 1 and 2. Unused slots still add an entry, so the list
                    // always has four.
                    entry.partitionNumber = ++number;
                    entry.mbr.partitionType = slot.type;
                    entry.mbr.bootIndicator = slot.status == 0x80;
                    entry.mbr.recognizedPartition = true;
                    entry.mbr.hiddenSectors = slot.firstLba;
                }
                layout.entries.push_back(entry);
            }
        }
    }
    // Too little room fails the request and nothing is cut short. An MBR disk needs room for four
    // entries even when it holds a single partition.
    if (layout.entries.size() > maxEntries) return std::nullopt;
    return layout;
}

// Refusals for bad parameters all come before the write, so a refused layout leaves the medium as
// it was. The cached table is not changed here; a rescan has to pick up the new partitions.
platform::RequestResult SimDisks::SetLayout(const DiskTarget& target, platform::LayoutForm form,
                                            const platform::DriveLayout& layout) {
    if (TimesOut(target, DiskRequest::SetLayout)) return Fail(kErrorSemTimeout);
    std::lock_guard lock(mutex_);
    if (!target.bridge->Present()) return Fail(kErrorDeviceNotConnected);
    if (target.partitionNumber != 0) return Fail(platform::kErrorInvalidFunction);
    if (FailsLocked(*target.bridge, DiskRequest::SetLayout)) return Fail(platform::kErrorWriteFault);
    AtaDrive* disk = DiskOf(*target.bridge);
    if (disk == nullptr) return Fail(kErrorInvalidParameter);
    const std::uint64_t size = disk->Config().logicalSectorSize;
    const std::uint64_t capacity = disk->CapacityBytes();

    // Every entry in use must lie on whole sectors inside the disk, after sector 0, apart from
    // the others; the system refuses the whole layout otherwise.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const auto& e : layout.entries) {
        const bool used = layout.style == platform::PartitionStyle::Gpt ? e.gpt.partitionType != platform::Guid{}
                                                                         : e.mbr.partitionType != 0;
        if (!used) continue;
        // Checked while still signed, because the casts below would turn a negative value into a
        // very large positive one.
        if (e.startingOffset <= 0 || e.partitionLength <= 0) return Fail(kErrorInvalidParameter);
        const auto start = static_cast<std::uint64_t>(e.startingOffset);
        const auto length = static_cast<std::uint64_t>(e.partitionLength);
        // The length is compared with the capacity first, so that `capacity - length` cannot wrap.
        // Writing the test as start plus length could overflow for large values.
        if (start % size != 0 || length % size != 0 || start < size || length > capacity || start > capacity - length) {
            return Fail(kErrorInvalidParameter);
        }
        for (const auto& r : ranges) {
            // Ranges are kept as start and end with the end outside, so neighbours may touch: 1 to
            // 2 MiB followed by 2 to 3 MiB passes, while 1 to 2 MiB and 1.5 to 3 MiB is refused.
            if (start < r.second && r.first < start + length) return Fail(kErrorInvalidParameter);
        }
        ranges.emplace_back(start, start + length);
    }

    if (layout.style == platform::PartitionStyle::Mbr) {
        // Also keeps the index into the four slots below in range.
        if (layout.entries.size() > 4) return Fail(kErrorInvalidParameter);
        std::vector<std::uint8_t> sector0(size);
        if (!disk->ReadSectors(0, sector0)) return Fail(platform::kErrorReadFault);
        const auto old = DecodeMbr(sector0);
        MbrTable table;
        table.signature = layout.mbrSignature;
        for (std::size_t i = 0; i < layout.entries.size(); ++i) {
            const auto& e = layout.entries[i];
            // An entry not marked for rewriting keeps the slot that is on the disk at the same
            // position, whatever values it carries. If sector 0 holds no valid MBR there is
            // nothing to keep, and the entry is used as given.
            if (!e.rewritePartition && old) {
                table.slots[i] = old->slots[i];
                continue;
            }
            if (e.mbr.partitionType == 0) continue;
            const std::uint64_t first = static_cast<std::uint64_t>(e.startingOffset) / size;
            const std::uint64_t count = static_cast<std::uint64_t>(e.partitionLength) / size;
            // MBR slots store start and length as 32-bit sector numbers. With 512-byte sectors
            // that ends near 2 TiB, and larger values would be cut off by the casts below.
            if (first > 0xFFFFFFFFu || count > 0xFFFFFFFFu) return Fail(kErrorInvalidParameter);
            table.slots[i] = MbrSlot{static_cast<std::uint8_t>(e.mbr.bootIndicator ? 0x80 : 0x00), e.mbr.partitionType,
                                     static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count)};
        }
        EncodeMbr(sector0, table, kTracksPerCylinder, kSectorsPerTrack);
        return disk->WriteSectors(0, sector0) ? Ok() : Fail(platform::kErrorWriteFault);
    }
    if (layout.style != platform::PartitionStyle::Gpt || form == platform::LayoutForm::Legacy) {
        return Fail(kErrorInvalidParameter);
    }
    // A GPT already on the disk keeps its disk ID and usable range, and only its entries are
    // replaced. The ID in the layout is used only when no GPT can be read and a new one is made.
    auto gpt = ReadGpt(*disk);
    if (!gpt) gpt = EmptyGpt(disk->Config().sectors, static_cast<std::uint32_t>(size), layout.gptDiskId);
    gpt->entries.clear();
    std::uint32_t slot = 0;
    for (const auto& e : layout.entries) {
        if (e.gpt.partitionType == platform::Guid{}) continue;
        GptEntry entry;
        // Slots are packed: if the first and third entries of the layout are in use, they land in
        // slots 0 and 1.
        entry.slot = slot++;
        entry.type = e.gpt.partitionType;
        entry.id = e.gpt.partitionId == platform::Guid{} ? RandomGuid() : e.gpt.partitionId;
        entry.firstLba = static_cast<std::uint64_t>(e.startingOffset) / size;
        // The last sector belongs to the partition, hence the subtraction: a start at sector 2048
        // with 2048 sectors ends at 4095. The earlier check for a positive whole-sector length
        // keeps this from going below the start.
        entry.lastLba = entry.firstLba + static_cast<std::uint64_t>(e.partitionLength) / size - 1;
        // Stricter than the capacity check above, because the sectors outside the usable range
        // hold the GPT's own headers and entries.
        if (entry.firstLba < gpt->firstUsableLba || entry.lastLba > gpt->lastUsableLba) return Fail(kErrorInvalidParameter);
        entry.attributes = e.gpt.attributes;
        entry.name = e.gpt.name;
        gpt->entries.push_back(entry);
    }
    return WriteGpt(*disk, *gpt) ? Ok() : Fail(platform::kErrorWriteFault);
}

platform::RequestResult SimDisks::UpdateProperties(const DiskTarget& target) {
    if (TimesOut(target, DiskRequest::UpdateProperties)) return Fail(kErrorSemTimeout);
    {
        std::lock_guard lock(mutex_);
        if (!target.bridge->Present()) return Fail(kErrorDeviceNotConnected);
        if (FailsLocked(*target.bridge, DiskRequest::UpdateProperties)) return Fail(platform::kErrorInvalidFunction);
    }
    // Runs after the block above has released the mutex, because Rescan locks it again and
    // std::mutex cannot be taken twice by one thread.
    Rescan(*target.bridge);
    return Ok();
}

platform::RequestResult SimDisks::Lock(const DiskTarget& target) {
    if (TimesOut(target, DiskRequest::Lock)) return Fail(kErrorSemTimeout);
    std::lock_guard lock(mutex_);
    if (!target.bridge->Present()) return Fail(kErrorDeviceNotConnected);
    if (FailsLocked(*target.bridge, DiskRequest::Lock)) return Fail(platform::kErrorAccessDenied);
    auto& locks = disks_[target.bridge].locks;
    const auto it = locks.find(target.partitionNumber);
    // The same owner may lock again, but locks are not counted, so one Unlock frees the partition.
    // Number 0 is a key of its own, so a lock on the whole disk and one on a partition do not
    // exclude each other.
    if (it != locks.end() && it->second != target.owner) return Fail(platform::kErrorAccessDenied);
    locks[target.partitionNumber] = target.owner;
    return Ok();
}

platform::RequestResult SimDisks::Dismount(const DiskTarget& target) {
    if (TimesOut(target, DiskRequest::Dismount)) return Fail(kErrorSemTimeout);
    std::lock_guard lock(mutex_);
    if (!target.bridge->Present()) return Fail(kErrorDeviceNotConnected);
    if (FailsLocked(*target.bridge, DiskRequest::Dismount)) return Fail(platform::kErrorAccessDenied);
    return Ok();  // the volume's answers come from the image afresh on every query
}

platform::RequestResult SimDisks::Unlock(const DiskTarget& target) {
    if (TimesOut(target, DiskRequest::Unlock)) return Fail(kErrorSemTimeout);
    std::lock_guard lock(mutex_);
    if (!target.bridge->Present()) return Fail(kErrorDeviceNotConnected);
    if (FailsLocked(*target.bridge, DiskRequest::Unlock)) return Fail(platform::kErrorNotSupported);
    auto& locks = disks_[target.bridge].locks;
    const auto it = locks.find(target.partitionNumber);
    // A partition that is not locked and one locked by another owner give the same error, and the
    // other owner's lock stays.
    if (it == locks.end() || it->second != target.owner) return Fail(platform::kErrorNotSupported);
    locks.erase(it);
    return Ok();
}

// Checks only that the range lies inside the disk or partition and reads nothing from the medium.
// The length is compared first so that the subtraction cannot wrap; a range that ends exactly at
// the limit passes.
platform::RequestResult SimDisks::Verify(const DiskTarget& target, std::uint64_t offset, std::uint64_t length) {
    std::lock_guard lock(mutex_);
    if (!target.bridge->Present()) return Fail(kErrorDeviceNotConnected);
    const auto range = RangeLocked(target);
    if (!range || length > range->second || offset > range->second - length) return Fail(kErrorInvalidParameter);
    return Ok();
}

// The common path of reads and writes: it checks the target, applies an armed fault, and leaves
// the actual move to `sectors`, which gets the drive, the absolute first sector, the byte count
// and whether to spoil the data. A failure reported by `sectors` becomes `faultError`, the
// caller's read or write error.
template <typename Sectors>
platform::IoResult SimDisks::TransferAt(const DiskTarget& target, std::uint64_t offset, std::size_t bytes,
                                        DiskRequest request, std::uint32_t faultError, Sectors sectors) {
    if (TimesOut(target, request)) return {false, kErrorSemTimeout, 0};
    std::uint64_t serviceUs = 0;
    platform::IoResult result;
    {
        std::lock_guard lock(mutex_);
        if (!target.bridge->Present()) return {false, kErrorDeviceNotConnected, 0};
        const auto fault = MeetFault(disks_[target.bridge].faults[request]);
        if (fault && fault->kind == TransferFaultKind::Fails) return {false, faultError, 0};
        AtaDrive* disk = DiskOf(*target.bridge);
        // The range comes from the cached table, so a partition that vanished in the last rescan
        // is answered like a missing device.
        const auto range = RangeLocked(target);
        if (disk == nullptr || !range) return {false, kErrorDeviceNotConnected, 0};
        const std::uint64_t size = disk->Config().logicalSectorSize;
        // Unbuffered: whole sectors at sector offsets, inside the disk or partition.
        if (offset % size != 0 || bytes % size != 0 || bytes > range->second || offset > range->second - bytes) {
            return {false, kErrorInvalidParameter, 0};
        }
        // A short transfer moves the whole sectors that fit in the bytes it allows.
        std::size_t moved = bytes;
        // With 512-byte sectors an allowance of 1000 bytes moves 512, and one below 512 moves
        // nothing. The result is still a success, so the caller must look at the moved count.
        if (fault && fault->kind == TransferFaultKind::Short) moved = std::min<std::size_t>(bytes, fault->bytes / size * size);
        const bool wrongBytes = fault && fault->kind == TransferFaultKind::WrongBytes;
        // The sector number is absolute on the disk: a partition at 1 MiB and offset 4096 give
        // sector 2056 with 512-byte sectors. A transfer of zero bytes skips the drive.
        if (moved != 0 && !sectors(*disk, (range->first + offset) / size, moved, wrongBytes)) {
            return {false, faultError, 0};
        }
        result = {true, 0, moved};
        // Based on the bytes moved, not those asked for. Failed transfers return earlier and take
        // no service time.
        serviceUs = ServiceUs(*target.bridge, moved);
    }
    // Waits without the mutex, so a slow transfer on one bridge does not hold up requests to
    // another.
    if (serviceUs != 0) bench_.Clock().SleepUs(serviceUs);
    return result;
}

platform::IoResult SimDisks::ReadAt(const DiskTarget& target, std::uint64_t offset, std::span<std::uint8_t> data) {
    return TransferAt(target, offset, data.size(), DiskRequest::Read, platform::kErrorReadFault,
                      [data](AtaDrive& disk, std::uint64_t sector, std::size_t moved, bool wrongBytes) {
                          if (!disk.ReadSectors(sector, data.first(moved))) return false;
                          // The bytes are changed in the caller's buffer after the read, so the
                          // medium keeps the right data and a later read without the fault returns
                          // it.
                          if (wrongBytes) ChangeBytes(data.first(moved));
                          return true;
                      });
}

platform::IoResult SimDisks::WriteAt(const DiskTarget& target, std::uint64_t offset, std::span<const std::uint8_t> data) {
    return TransferAt(target, offset, data.size(), DiskRequest::Write, platform::kErrorWriteFault,
                      [data](AtaDrive& disk, std::uint64_t sector, std::size_t moved, bool wrongBytes) {
                          if (!wrongBytes) return disk.WriteSectors(sector, data.first(moved));
                          // The caller's data is read-only, so a copy is changed and stored. The
                          // write reports success, and the wrong bytes stay on the medium for
                          // later reads to find.
                          std::vector<std::uint8_t> stored(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(moved));
                          ChangeBytes(stored);
                          return disk.WriteSectors(sector, stored);
                      });
}

// Drops the owner's locks on all bridges at once, whether or not a bridge is still present; locks
// of other owners stay.
void SimDisks::Release(const void* owner) {
    std::lock_guard lock(mutex_);
    for (auto& [bridge, state] : disks_) {
        std::erase_if(state.locks, [&](const auto& entry) { return entry.second == owner; });
    }
}

// Compares the table on the medium with the cached one and brings letters into line. Letters to be
// removed are only collected in `gone`; the caller removes those volumes after releasing mutex_,
// which must be held here.
void SimDisks::RescanLocked(SimBridge& bridge, std::vector<char>& gone) {
    AtaDrive* disk = DiskOf(bridge);
    auto& state = disks_[&bridge];
    const DiskTable before = state.table;
    // An unplugged bridge gets an empty table, so each of its former partitions counts as gone
    // below and loses its letter.
    state.table = disk != nullptr && bridge.Present() ? ReadDiskTable(*disk) : DiskTable{};

    // The bridge's hand-placed volumes give way once its disk holds a partition table.
    for (char letter = 'A'; letter <= 'Z' && state.table.style != platform::PartitionStyle::Raw; ++letter) {
        const auto volume = bench_.Volumes().Volume(letter);
        if (volume && volume->bridge == &bridge && !volume->fromImage) gone.push_back(letter);
    }
    // A partition that changed place or went loses its volume.
    const auto same = [](const FoundPartition& a, const FoundPartition& b) {
        // The type is not compared, so a partition that only changed its type keeps its letter. A
        // changed length is enough to lose it.
        return a.number == b.number && a.offset == b.offset && a.length == b.length && a.style == b.style;
    };
    for (const FoundPartition& old : before.partitions) {
        const bool kept = std::any_of(state.table.partitions.begin(), state.table.partitions.end(),
                                      [&](const FoundPartition& p) { return same(p, old); });
        if (kept) continue;
        if (const auto it = state.letters.find(old.number); it != state.letters.end()) {
            gone.push_back(it->second);
            state.letters.erase(it);
        }
        state.pendingUs.erase(old.number);
        // Forgetting the assignment means that a GPT partition made anew under the same number
        // needs another call to Assign before it gets a letter.
        state.assigned.erase(old.number);
    }
    const std::uint64_t due = bench_.Clock().NowUs() + std::uint64_t{letterDelayMs_} * 1000;
    for (const FoundPartition& p : state.table.partitions) {
        // Partitions already waiting are skipped, so repeated rescans do not push back their due
        // time.
        if (!HoldsVolume(p) || state.letters.contains(p.number) || state.pendingUs.contains(p.number)) continue;
        // MBR partitions are queued for a letter on their own, while GPT partitions wait until
        // Assign has named them.
        if (p.style == platform::PartitionStyle::Gpt && !state.assigned.contains(p.number)) continue;
        state.pendingUs[p.number] = due;
    }
}

bool SimDisks::Clean(SimBridge& bridge) {
    AtaDrive* disk = DiskOf(bridge);
    if (disk == nullptr || !bridge.Present()) return false;
    const std::uint64_t size = disk->Config().logicalSectorSize;
    const std::uint64_t sectors = disk->Config().sectors;
    // Covers the first and last MiB, where the partition tables lie: 2048 sectors of 512 bytes
    // each. On a disk smaller than that, the span is the whole disk and both writes cover the same
    // sectors.
    const std::uint64_t span = std::min<std::uint64_t>(sectors, (1u << 20) / size);
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(span * size), 0);
    if (!disk->WriteSectors(0, zeros) || !disk->WriteSectors(sectors - span, zeros)) return false;
    std::vector<char> gone;
    {
        std::lock_guard lock(mutex_);
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            const auto volume = bench_.Volumes().Volume(letter);
            if (volume && volume->bridge == &bridge) gone.push_back(letter);
        }
        auto& state = disks_[&bridge];
        // Cleared before the rescan so that the letters already collected above are not added to
        // `gone` a second time. The memory of former letters in lastLetters_ stays, so a new
        // partition with the same number may get its old letter back.
        state.letters.clear();
        state.pendingUs.clear();
        state.assigned.clear();
        RescanLocked(bridge, gone);
    }
    for (char letter : gone) bench_.Volumes().RemoveVolume(letter);
    return true;
}

void SimDisks::ClearVolumeFolder(SimBridge& bridge, std::uint32_t partitionNumber) {
    std::optional<char> letter;
    {
        std::lock_guard lock(mutex_);
        const auto& letters = disks_[&bridge].letters;
        if (const auto it = letters.find(partitionNumber); it != letters.end()) letter = it->second;
    }
    // Without a letter there is no folder to empty. The files are deleted outside the mutex; the
    // folder itself stays, only its contents go.
    if (!letter) return;
    const auto folder = bench_.Volumes().VolumeFolder(*letter);
    if (!folder) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(*folder, ec)) std::filesystem::remove_all(entry.path(), ec);
}

void SimDisks::Rescan(SimBridge& bridge) {
    std::vector<char> gone;
    {
        std::lock_guard lock(mutex_);
        RescanLocked(bridge, gone);
    }
    for (char letter : gone) bench_.Volumes().RemoveVolume(letter);
}

void SimDisks::RescanAll() {
    for (std::size_t i = 0; i < bench_.BridgeCount(); ++i) {
        SimBridge& bridge = bench_.Bridge(i);
        // Bridges that show a CD-ROM or have no plain disk are left out, as they hold no partition
        // table to follow.
        if (DiskOf(bridge) != nullptr && !bridge.IsCdrom()) Rescan(bridge);
    }
}

bool SimDisks::Assign(SimBridge& bridge, std::uint32_t partitionNumber) {
    std::lock_guard lock(mutex_);
    const auto part = PartitionLocked(bridge, partitionNumber);
    // The partition must be known from the last rescan and be of a kind that holds a volume, so a
    // new layout needs a rescan before this call succeeds.
    if (!part || !HoldsVolume(*part)) return false;
    auto& state = disks_[&bridge];
    state.assigned.insert(partitionNumber);
    // The request is remembered even if a letter is held or on its way; in that case nothing new
    // is queued and the earlier due time stands.
    if (!state.letters.contains(partitionNumber) && !state.pendingUs.contains(partitionNumber)) {
        state.pendingUs[partitionNumber] = bench_.Clock().NowUs() + std::uint64_t{letterDelayMs_} * 1000;
    }
    return true;
}

// Letters are given out only here, so a partition whose delay has passed stays without one until
// this is called. New volumes are gathered under the mutex and registered after it is released.
void SimDisks::Settle() {
    std::vector<SimVolume> added;
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t now = bench_.Clock().NowUs();
        // Letters go out in the order the partitions fell due, then by disk number: never in
        // the order of the bridges' addresses, which differs from run to run.
        struct Due {
            std::uint64_t atUs;
            std::uint32_t disk;
            std::uint32_t partition;
            SimBridge* bridge;
        };
        std::vector<Due> due;
        for (auto& [bridgeKey, state] : disks_) {
            auto* bridge = const_cast<SimBridge*>(bridgeKey);
            for (auto it = state.pendingUs.begin(); it != state.pendingUs.end();) {
                if (it->second > now) {
                    ++it;
                    continue;
                }
                due.push_back({it->second, bridge->DiskNumber(), it->first, bridge});
                // The entry leaves the queue here, and the iterator returned by erase carries the
                // loop on.
                it = state.pendingUs.erase(it);
            }
        }
        std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
            return std::tie(a.atUs, a.disk, a.partition) < std::tie(b.atUs, b.disk, b.partition);
        });
        for (const Due& d : due) {
            SimBridge* bridge = d.bridge;
            DiskState& state = disks_[bridge];
            {
                const auto part = PartitionLocked(*bridge, d.partition);
                if (!part) continue;
                const auto taken = [&](char letter) {
                    if (bench_.Volumes().Volume(letter)) return true;
                    // Volumes chosen in this pass are not registered yet, so they are checked
                    // separately; otherwise two partitions due together could both get D.
                    return std::any_of(added.begin(), added.end(), [&](const SimVolume& v) { return v.letter == letter; });
                };
                char letter = 0;
                const auto last = lastLetters_.find({bridge, part->number});
                // A partition gets its former letter back if that is free, so one that had F
                // returns as F even while D is free. Otherwise the first free letter from D on is
                // used.
                if (last != lastLetters_.end() && !taken(last->second)) {
                    letter = last->second;
                } else {
                    for (char c = 'D'; c <= 'Z'; ++c) {
                        if (!taken(c)) {
                            letter = c;
                            break;
                        }
                    }
                }
                // The partition has already left the queue, so it waits for a later rescan or
                // Assign to queue it again.
                if (letter == 0) continue;  // no letter left
                state.letters[part->number] = letter;
                lastLetters_[{bridge, part->number}] = letter;
                SimVolume volume;
                volume.letter = letter;
                volume.type = bridge->InterfacePath().find("usbstor") != std::string::npos ? platform::DriveType::Removable
                                                                                           : platform::DriveType::Fixed;
                volume.bridge = bridge;
                volume.partitionNumber = part->number;
                volume.fromImage = true;
                volume.fileSystemName.clear();
                added.push_back(volume);

                const LetterOwner owner{bridge, part->number, part->offset, part->length};
                const std::filesystem::path folder = bench_.WorkDir() / "volumes" / std::string(1, letter);
                std::error_code ec;
                const auto previous = folderOwners_.find(letter);
                // The folder holds the volume's files. They are kept when the same partition of
                // the same bridge returns at the same place and size, as after a replug, and
                // removed when the letter passes to another partition.
                if (previous == folderOwners_.end() || !(previous->second == owner)) {
                    std::filesystem::remove_all(folder, ec);
                    folderOwners_[letter] = owner;
                }
            }
        }
    }
    for (const SimVolume& volume : added) {
        bench_.Volumes().AddVolume(volume);
        bench_.Volumes().SetVolumeFolder(volume.letter, bench_.WorkDir() / "volumes" / std::string(1, volume.letter));
    }
}

// Returns a copy of the table as of the last rescan; the medium may have changed since.
DiskTable SimDisks::LastRead(SimBridge& bridge) {
    std::lock_guard lock(mutex_);
    return disks_[&bridge].table;
}

// Only letters handed out by Settle are known here, so a hand-placed volume gives nullopt.
std::optional<FoundPartition> SimDisks::PartitionOfLetter(char letter) {
    std::lock_guard lock(mutex_);
    for (auto& [bridge, state] : disks_) {
        for (const auto& [number, held] : state.letters) {
            if (held != letter) continue;
            const auto& parts = state.table.partitions;
            const auto it = std::find_if(parts.begin(), parts.end(), [&](const FoundPartition& p) { return p.number == number; });
            if (it != parts.end()) return *it;
        }
    }
    return std::nullopt;
}

void SimDisks::SetLetterDelayMs(std::uint32_t ms) {
    std::lock_guard lock(mutex_);
    // Applies to partitions queued from now on; those already waiting keep their due time.
    letterDelayMs_ = ms;
}

void SimDisks::SetGeometry(SimBridge& bridge, std::optional<platform::DiskGeometry> geometry) {
    std::lock_guard lock(mutex_);
    disks_[&bridge].geometry = geometry;
}

void SimDisks::FailRequest(SimBridge& bridge, DiskRequest request, int times) {
    SetFault(bridge, request, TransferFault{.kind = TransferFaultKind::Fails, .times = times});
}

void SimDisks::SetFault(SimBridge& bridge, DiskRequest request, std::optional<TransferFault> fault) {
    std::lock_guard lock(mutex_);
    // One fault is held per bridge and request kind, so a new one replaces the old, including one
    // armed by FailRequest, and nullopt disarms it.
    disks_[&bridge].faults[request] = fault;
}

}  // namespace kmp::sim

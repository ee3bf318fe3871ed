#pragma once
// The partition step: one partition over the whole disk, as an MBR layout made by the disk-
// layout requests (the current form, or the older one with its own master boot record), or as
// a GPT layout made by diskpart. Each takes the disk's device path; 1 success, 0 failure.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/volumes.h"

namespace kmp {

inline constexpr std::uint32_t kMbrPartitionStartSector = 63;

// Where the one MBR partition lies, in bytes.
struct MbrPartitionPlan {
    std::uint64_t diskBytes = 0;
    std::uint64_t startingOffset = 0;
    std::uint64_t length = 0;
};

// Disk bytes = cylinders x tracks x sectors x bytes per sector; the partition runs from sector
// 63 to the end. nullopt for a geometry that describes no disk (a zero or negative field, a
// product that overflows 64 bits), a disk not larger than 63 sectors, or a partition whose
// sector count does not fit the MBR's 32-bit fields (past 2 TiB on 512-byte sectors).
[[nodiscard]] std::optional<MbrPartitionPlan> PlanMbrPartition(const platform::DiskGeometry& geometry);

int CreateMbrPartition(const std::string& devicePath);
int CreateMbrPartitionOld(const std::string& devicePath);
// Three diskpart scripts (clean; Convert GPT and create partition Primary; select partition 2
// and assign) under RelinkLock. Never cleans disk 0, nor a disk whose number cannot be read.
int CreateGptPartition(const std::string& devicePath);

// The script texts of the GPT layout, for the disk number given.
std::string GptCleanScript(std::int64_t diskNumber);
std::string GptCreateScript(std::int64_t diskNumber);
std::string GptAssignScript(std::int64_t diskNumber);

}  // namespace kmp

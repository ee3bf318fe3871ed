#pragma once
// Partition tables as the system's disk-layout requests see them: the partition information of
// one partition, the layout of a whole disk (MBR or GPT), the create-disk request, and the
// result of a request on an open handle. Every answer read from a disk is outside input.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/request_result.h"
#include "platform/volumes.h"

namespace kmp::platform {

enum class PartitionStyle : std::uint32_t { Mbr = 0, Gpt = 1, Raw = 2 };

// A GUID in its on-disk byte order (the first three fields little-endian).
using Guid = std::array<std::uint8_t, 16>;

// GPT type GUIDs the system uses for the layouts made here.
inline constexpr Guid kGptReservedType = {0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D,
                                          0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE};
inline constexpr Guid kGptBasicDataType = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                           0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

// MBR partition types.
inline constexpr std::uint8_t kMbrTypeNtfsExfat = 0x07;
inline constexpr std::uint8_t kMbrTypeFat32Lba = 0x0C;
inline constexpr std::uint8_t kMbrTypeGptProtective = 0xEE;

struct MbrPartitionFields {
    std::uint8_t partitionType = 0;
    bool bootIndicator = false;
    bool recognizedPartition = false;
    std::uint32_t hiddenSectors = 0;
};

struct GptPartitionFields {
    Guid partitionType{};
    Guid partitionId{};
    std::uint64_t attributes = 0;
    std::string name;  // up to 36 characters, stored as UTF-16 on the disk
};

// One partition: its place in bytes and its style's fields. On a whole-disk handle the
// partition information is the disk itself (number 0).
struct PartitionInformation {
    PartitionStyle style = PartitionStyle::Mbr;
    std::int64_t startingOffset = 0;
    std::int64_t partitionLength = 0;
    std::uint32_t partitionNumber = 0;
    bool rewritePartition = false;
    MbrPartitionFields mbr;
    GptPartitionFields gpt;
};

// The set-partition-information request: the MBR form changes the type, the GPT form the fields.
struct PartitionInfoUpdate {
    PartitionStyle style = PartitionStyle::Mbr;
    std::uint8_t mbrPartitionType = 0;
    GptPartitionFields gpt;
};

// A disk's layout. For MBR the entries are the four table slots (an empty slot has type 0); for
// GPT the used entries only. The layout's entry count is entries.size().
struct DriveLayout {
    PartitionStyle style = PartitionStyle::Mbr;
    std::uint32_t mbrSignature = 0;
    Guid gptDiskId{};
    std::int64_t gptStartingUsableOffset = 0;
    std::int64_t gptUsableLength = 0;
    std::uint32_t gptMaxPartitionCount = 0;
    std::vector<PartitionInformation> entries;
};

// The two forms of the drive-layout requests: the older one knows MBR only.
enum class LayoutForm { Legacy, Extended };

// Room for this many entries in the layout buffers the program passes (168 bytes in the older
// form, 768 bytes in the extended one); a layout with more entries does not fit.
inline constexpr std::uint32_t kLayoutBufferEntries = 5;

// The create-disk request; all zero is an MBR disk with signature 0.
struct CreateDiskRequest {
    PartitionStyle style = PartitionStyle::Mbr;
    std::uint32_t mbrSignature = 0;
    Guid gptDiskId{};
    std::uint32_t gptMaxPartitionCount = 0;
};

}  // namespace kmp::platform

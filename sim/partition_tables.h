#pragma once
// MBR and GPT on a disk image, as the bench's disk-layout requests and its diskpart stand-in
// read and write them. Reading treats the image as outside input: a table whose fields point
// outside the disk, a GPT whose checksums fail or whose entry array is absurd is not a table.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/disk_layout.h"

namespace kmp::sim {

class AtaDrive;

std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

struct MbrSlot {
    std::uint8_t status = 0;
    std::uint8_t type = 0;
    std::uint32_t firstLba = 0;
    std::uint32_t sectorCount = 0;
    friend bool operator==(const MbrSlot&, const MbrSlot&) = default;
};

struct MbrTable {
    std::uint32_t signature = 0;
    std::array<MbrSlot, 4> slots{};
};

// The table of sector 0; nullopt without the 55h AAh boot signature.
std::optional<MbrTable> DecodeMbr(std::span<const std::uint8_t> sector0);
// Writes signature, slots (with CHS fields from the geometry, capped at 1023/254/63) and 55h AAh
// into sector 0; the boot code before offset 440 stays.
void EncodeMbr(std::span<std::uint8_t> sector0, const MbrTable& table, std::uint32_t heads,
               std::uint32_t sectorsPerTrack);

struct GptEntry {
    std::uint32_t slot = 0;  // 0-based index in the entry array
    platform::Guid type{};
    platform::Guid id{};
    std::uint64_t firstLba = 0;
    std::uint64_t lastLba = 0;
    std::uint64_t attributes = 0;
    std::string name;
};

struct GptTable {
    platform::Guid diskId{};
    std::uint64_t firstUsableLba = 0;
    std::uint64_t lastUsableLba = 0;
    std::uint32_t entryCount = 128;
    std::vector<GptEntry> entries;  // used slots, in slot order
};

// The usable range of a fresh GPT on a disk of `sectors` sectors (128 entries of 128 bytes).
GptTable EmptyGpt(std::uint64_t sectors, std::uint32_t sectorSize, const platform::Guid& diskId);

// The primary GPT; nullopt when sector 0 is no protective MBR, or the header or entry array
// fails its checks.
std::optional<GptTable> ReadGpt(const AtaDrive& drive);
// Protective MBR, primary header and entries, backup entries and header.
bool WriteGpt(AtaDrive& drive, const GptTable& table);

// One partition as the system numbers them: MBR slots in use from 1, GPT used entries from 1.
struct FoundPartition {
    std::uint32_t number = 0;
    platform::PartitionStyle style = platform::PartitionStyle::Mbr;
    std::uint64_t offset = 0;  // bytes
    std::uint64_t length = 0;
    std::uint8_t mbrType = 0;
    platform::Guid gptType{};
    std::uint32_t hiddenSectors = 0;
};

struct DiskTable {
    platform::PartitionStyle style = platform::PartitionStyle::Raw;
    std::uint32_t mbrSignature = 0;
    std::optional<GptTable> gpt;
    std::vector<FoundPartition> partitions;
};

// The disk's table as the system would read it: GPT behind a protective MBR, else the MBR's
// slots that lie inside the disk, else raw. MBR slots and GPT entries that overlap an earlier
// one or leave the disk (the GPT's usable range) are not partitions.
DiskTable ReadDiskTable(const AtaDrive& drive);

// A fresh random GUID (version 4).
platform::Guid RandomGuid();

}  // namespace kmp::sim

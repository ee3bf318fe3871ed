#pragma once
// What the FAT32 writer needs of an open volume: lock, geometry, partition, writes at byte
// offsets of the volume, the MBR type byte, dismount, unlock, and the disk's own commands for
// the root label entry. The platform's volume handle provides it; tests give their own.
#include <cstdint>
#include <optional>
#include <span>

#include "platform/transport.h"
#include "platform/volumes.h"

namespace kmp {

struct Fat32Partition {
    bool gpt = false;
    std::uint64_t startingOffset = 0;  // bytes from the start of the disk
    std::uint64_t length = 0;          // bytes
    std::uint32_t hiddenSectors = 0;   // MBR only
};

class Fat32Volume {
public:
    virtual ~Fat32Volume() = default;
    virtual bool Lock() = 0;
    virtual std::optional<platform::DiskGeometry> Geometry() = 0;
    virtual std::optional<Fat32Partition> Partition() = 0;
    // Writes all of data at a byte offset of the volume; false on any error or short write.
    virtual bool Write(std::uint64_t byteOffset, std::span<const std::uint8_t> data) = 0;
    // MBR partitions only: the partition's type byte.
    virtual bool SetMbrPartitionType(std::uint8_t type) = 0;
    // The handle the disk's READ(10)/WRITE(10) go through (LBAs of the whole disk).
    virtual platform::DeviceHandle& Device() = 0;
    virtual bool Dismount() = 0;
    virtual bool Unlock() = 0;
};

}  // namespace kmp

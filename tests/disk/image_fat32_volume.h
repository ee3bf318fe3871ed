/*
 * Two fakes share one image descriptor: ImageFat32Volume takes partition-relative writes and adds
 * the partition offset, while the ImageDiskHandle it returns from Device() decodes SCSI command
 * blocks and addresses the image from byte 0. Named steps and writes are logged before their
 * outcome is decided, so a failed one still shows in the logs. Tests choose failures by step name
 * or write index. Neither class closes the descriptor, so the caller must keep it open while the
 * fakes are in use.
 */
#pragma once
// A volume on a host image file for the FAT32 writer: the partition is a byte range of the
// image, the disk's READ CAPACITY(10)/READ(10)/WRITE(10) serve the whole image, and each step
// can be made to fail.
#include <algorithm>
#include <cstdint>
#include <string>
#include <optional>
#include <set>
#include <vector>

#include "disk/fat32_volume.h"
#include "disk_image.h"

namespace kmp::test {

class ImageDiskHandle final : public platform::DeviceHandle {
public:
    ImageDiskHandle(int fd, std::uint64_t diskBytes, std::uint32_t blockSize)
        : fd_(fd), diskBytes_(diskBytes), blockSize_(blockSize) {}

    platform::CommandResult Execute(const platform::CommandRequest& request) override {
        platform::CommandResult result;
        const auto& cdb = request.cdb;
        if (cdb.empty()) return result;
        // From here on the request counts as delivered; a command that fails says so through
        // scsiStatus 0x02 (CHECK CONDITION) instead, so callers have to look at both fields.
        result.requestOk = true;
        if (cdb[0] == 0x25) {  // READ CAPACITY(10)
            // The answer carries the last block address, not the block count: 1,048,576 bytes in
            // 512-byte blocks give 2047. The disk must hold at least one block.
            const auto last = static_cast<std::uint32_t>(diskBytes_ / blockSize_ - 1);
            const std::uint8_t answer[8] = {std::uint8_t(last >> 24), std::uint8_t(last >> 16), std::uint8_t(last >> 8),
                                            std::uint8_t(last),       std::uint8_t(blockSize_ >> 24),
                                            std::uint8_t(blockSize_ >> 16), std::uint8_t(blockSize_ >> 8),
                                            std::uint8_t(blockSize_)};
            const std::size_t n = std::min<std::size_t>(8, request.data.size());
            std::copy_n(answer, n, request.data.begin());
            result.transferred = static_cast<std::uint32_t>(n);
            return result;
        }
        if ((cdb[0] == 0x28 || cdb[0] == 0x2A) && cdb.size() >= 10) {
            // The block address sits in bytes 2 to 5 and the block count in bytes 7 and 8, high
            // byte first. A count of 00 08 with 512-byte blocks asks for 4096 bytes, and the
            // buffer must be exactly that long.
            const std::uint64_t lba = (std::uint64_t{cdb[2]} << 24) | (std::uint64_t{cdb[3]} << 16) |
                                      (std::uint64_t{cdb[4]} << 8) | cdb[5];
            const std::size_t bytes = ((std::size_t{cdb[7]} << 8) | cdb[8]) * blockSize_;
            // Logged ahead of the checks, so refused commands appear in the list too.
            lbas.push_back(lba);
            const bool write = cdb[0] == 0x2A;
            // The limit is the whole disk, not the partition, so sector 0 and other sectors
            // outside the partition can be reached.
            if (failLabelCommands || bytes != request.data.size() || (lba * blockSize_ + bytes) > diskBytes_) {
                result.scsiStatus = 0x02;
                return result;
            }
            const bool ok = write ? PWriteAll(fd_, request.data.data(), bytes, lba * blockSize_)
                                  : PReadAll(fd_, request.data.data(), bytes, lba * blockSize_);
            if (!ok) result.scsiStatus = 0x02;
            result.transferred = ok ? static_cast<std::uint32_t>(bytes) : 0;
            return result;
        }
        result.scsiStatus = 0x02;
        return result;
    }
    std::optional<platform::DeviceNumber> QueryDeviceNumber() override { return platform::DeviceNumber{7, 1, 1}; }

    std::vector<std::uint64_t> lbas;  // READ(10)/WRITE(10) addresses in order
    bool failLabelCommands = false;

private:
    int fd_;
    std::uint64_t diskBytes_;
    std::uint32_t blockSize_;
};

struct ImageVolumeSetup {
    std::uint32_t bytesPerSector = 512;
    // This is in bytes and does not follow bytesPerSector: at 4096 bytes the default 32,256 would
    // come out as 7 hidden sectors, so larger sectors need both fields set.
    std::uint64_t partitionOffset = 63 * 512;
    std::uint64_t partitionBytes = 0;
    bool gpt = false;
    std::uint64_t diskBytes = 0;  // 0: partition end
};

class ImageFat32Volume final : public Fat32Volume {
public:
    // A sector size of 0 lets Geometry() report a bad value, while the disk handle falls back to
    // 512 because it divides by its block size.
    ImageFat32Volume(int fd, const ImageVolumeSetup& setup)
        : fd_(fd),
          setup_(setup),
          disk_(fd, setup.diskBytes != 0 ? setup.diskBytes : setup.partitionOffset + setup.partitionBytes,
                setup.bytesPerSector == 0 ? 512 : setup.bytesPerSector) {}

    bool Lock() override { return step("lock"); }
    std::optional<platform::DiskGeometry> Geometry() override {
        if (!step("geometry")) return std::nullopt;
        return platform::DiskGeometry{1000, 12, 255, 63, setup_.bytesPerSector};
    }
    std::optional<Fat32Partition> Partition() override {
        if (!step("partition")) return std::nullopt;
        Fat32Partition p;
        p.gpt = setup_.gpt;
        p.startingOffset = setup_.partitionOffset;
        p.length = setup_.partitionBytes;
        // GPT partitions report no hidden sectors, and the zero test keeps a bad sector size out
        // of the division. An offset of 32,256 with 512-byte sectors gives 63.
        p.hiddenSectors = setup_.gpt || setup_.bytesPerSector == 0
                              ? 0
                              : static_cast<std::uint32_t>(setup_.partitionOffset / setup_.bytesPerSector);
        return p;
    }
    bool Write(std::uint64_t byteOffset, std::span<const std::uint8_t> data) override {
        // Taken before the record is added, so the first write has index 0 and refused writes use
        // up an index as well.
        const std::size_t index = writes.size();
        writes.push_back({byteOffset, data.size()});
        if (failWrites.count(index) != 0) return false;
        // A write may end exactly at the partition's end. This comes before the zero shortcut, so
        // zeros past the end still fail.
        if (byteOffset + data.size() > setup_.partitionBytes) return false;
        if (skipZeroWrites && std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; })) return true;
        return PWriteAll(fd_, data.data(), data.size(), setup_.partitionOffset + byteOffset);
    }
    bool SetMbrPartitionType(std::uint8_t type) override {
        // Kept even when the "type" step is set to fail, so a test can see which type was asked
        // for.
        partitionType = type;
        return step("type");
    }
    platform::DeviceHandle& Device() override { return disk_; }
    bool Dismount() override { return step("dismount"); }
    bool Unlock() override { return step("unlock"); }

    struct WriteRecord {
        std::uint64_t offset;
        std::size_t size;
    };
    std::vector<WriteRecord> writes;
    std::set<std::size_t> failWrites;  // indices of writes that fail
    std::set<std::string> failSteps;   // "lock", "geometry", "partition", "type", "dismount", "unlock"
    std::vector<std::string> steps;
    // On a fresh sparse image zero writes change nothing; skipping them keeps the image sparse.
    bool skipZeroWrites = false;
    std::optional<std::uint8_t> partitionType;
    ImageDiskHandle& disk() { return disk_; }

private:
    // A name in failSteps fails on each call until the test removes it.
    bool step(const std::string& name) {
        steps.push_back(name);
        return failSteps.count(name) == 0;
    }

    int fd_;
    ImageVolumeSetup setup_;
    ImageDiskHandle disk_;
};

}  // namespace kmp::test

/*
 * Stands in for a real volume by serving two routes to the same image: WriteAt counts from the
 * partition's start, while the disk commands in Execute count blocks from the start of the image.
 * Requests are recorded as they arrive, before the configured failures are looked up, so a test
 * also sees the attempts that failed. Failure sets and flags have to be filled before the code
 * under test runs, and the image must be as large as the setup says.
 */
#pragma once
// A volume handle on a host image file: the partition is a byte range of the image, byte-offset
// writes land inside it, the disk's READ CAPACITY(10)/READ(10)/WRITE(10) serve the whole image,
// and each request can be made to fail.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "disk_image.h"
#include "platform/transport.h"

namespace kmp::test {

// partitionOffset is in bytes and does not follow bytesPerSector: the default is sector 63 only
// with 512-byte sectors, so a test with 4096-byte sectors has to set both.
struct ImageVolumeSetup {
    std::uint32_t bytesPerSector = 512;
    std::uint64_t partitionOffset = 63 * 512;
    std::uint64_t partitionBytes = 0;
    platform::PartitionStyle style = platform::PartitionStyle::Mbr;
    std::uint64_t diskBytes = 0;  // 0: the partition's end
    std::uint32_t answeredBlockSize = 0;  // what READ CAPACITY(10) claims; 0: the sector size
};

class ImageVolumeHandle final : public platform::DeviceHandle {
public:
    // The image is borrowed and must outlive the handle. A sector size of 0 is still reported by
    // DriveGeometry, but blockSize_ falls back to 512 so that the disk commands never divide by
    // zero.
    ImageVolumeHandle(platform::PositionalFile* image, const ImageVolumeSetup& setup)
        : fd_(image),
          setup_(setup),
          diskBytes_(setup.diskBytes != 0 ? setup.diskBytes : setup.partitionOffset + setup.partitionBytes),
          blockSize_(setup.bytesPerSector == 0 ? 512 : setup.bytesPerSector) {}

    platform::CommandResult Execute(const platform::CommandRequest& request) override {
        platform::CommandResult result;
        const auto& cdb = request.cdb;
        if (cdb.empty()) return result;
        result.requestOk = true;
        if (cdb[0] == 0x25) {  // READ CAPACITY(10)
            // READ CAPACITY(10) reports the last block's address, not the number of blocks: a disk
            // of 66644 sectors answers 66643.
            const auto last = static_cast<std::uint32_t>(diskBytes_ / blockSize_ - 1);
            const std::uint32_t answered = setup_.answeredBlockSize != 0 ? setup_.answeredBlockSize : blockSize_;
            const std::uint8_t answer[8] = {std::uint8_t(last >> 24),       std::uint8_t(last >> 16),
                                            std::uint8_t(last >> 8),        std::uint8_t(last),
                                            std::uint8_t(answered >> 24),   std::uint8_t(answered >> 16),
                                            std::uint8_t(answered >> 8),    std::uint8_t(answered)};
            const std::size_t n = std::min<std::size_t>(8, request.data.size());
            std::copy_n(answer, n, request.data.begin());
            result.transferred = static_cast<std::uint32_t>(n);
            return result;
        }
        if ((cdb[0] == 0x28 || cdb[0] == 0x2A) && cdb.size() >= 10) {
            // The address is big-endian in bytes 2 to 5 and the block count in bytes 7 and 8.
            // Address bytes 00 00 04 5F give 4 * 256 + 95 = 1119.
            const std::uint64_t lba = (std::uint64_t{cdb[2]} << 24) | (std::uint64_t{cdb[3]} << 16) |
                                      (std::uint64_t{cdb[4]} << 8) | cdb[5];
            const std::size_t bytes = ((std::size_t{cdb[7]} << 8) | cdb[8]) * blockSize_;
            // Recorded ahead of the checks, so a command that is then refused still leaves its
            // address for the test.
            diskLbas.push_back(lba);
            if (failDiskCommands || bytes != request.data.size() || lba * blockSize_ + bytes > diskBytes_) {
                result.scsiStatus = 0x02;
                return result;
            }
            const bool ok = cdb[0] == 0x2A ? PWriteAll(fd_, request.data.data(), bytes, lba * blockSize_)
                                           : PReadAll(fd_, request.data.data(), bytes, lba * blockSize_);
            if (!ok) result.scsiStatus = 0x02;
            result.transferred = ok ? static_cast<std::uint32_t>(bytes) : 0;
            return result;
        }
        // Other opcodes count as delivered, with requestOk true, but end in the SCSI status CHECK
        // CONDITION.
        result.scsiStatus = 0x02;
        return result;
    }
    std::optional<platform::DeviceNumber> QueryDeviceNumber() override { return platform::DeviceNumber{7, 1, 1}; }

    std::optional<platform::DiskGeometry> DriveGeometry() override {
        if (!Step("geometry")) return std::nullopt;
        // Only the sector size follows the setup. The other figures are fixed, so the volume's
        // size has to be taken from GetPartitionInfo.
        return platform::DiskGeometry{1000, 12, 255, 63, setup_.bytesPerSector};
    }
    std::optional<platform::PartitionInformation> GetPartitionInfo() override {
        if (!Step("partition")) return std::nullopt;
        platform::PartitionInformation p;
        p.style = setup_.style;
        p.startingOffset = static_cast<std::int64_t>(setup_.partitionOffset);
        p.partitionLength = static_cast<std::int64_t>(setup_.partitionBytes);
        p.partitionNumber = 1;
        // For GPT or a sector size of 0 the MBR fields keep their defaults; the second condition
        // also guards the division below.
        if (setup_.style == platform::PartitionStyle::Mbr && setup_.bytesPerSector != 0) {
            p.mbr.partitionType = 0x07;
            p.mbr.hiddenSectors = static_cast<std::uint32_t>(setup_.partitionOffset / setup_.bytesPerSector);
        }
        return p;
    }
    platform::RequestResult SetPartitionInfo(const platform::PartitionInfoUpdate& update) override {
        // Kept even when the "type" step is set to fail. The image itself is not changed by an
        // update.
        partitionUpdates.push_back(update);
        return Result("type");
    }
    platform::RequestResult LockVolume() override { return Result("lock"); }
    platform::RequestResult DismountVolume() override { return Result("dismount"); }
    platform::RequestResult UnlockVolume() override { return Result("unlock"); }
    platform::RequestResult VerifyRange(std::uint64_t offset, std::uint64_t length) override {
        verified.push_back({offset, static_cast<std::size_t>(length)});
        return Result("verify");
    }
    platform::IoResult WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        // The number of earlier writes is this write's zero-based index, the key used in
        // failWrites and shortWrites.
        const std::size_t index = writes.size();
        writes.push_back({offset, data.size()});
        if (failWrites.count(index) != 0) return {false, platform::kErrorWriteFault, 0};
        // A short write claims success with half the byte count, and nothing reaches the image.
        if (shortWrites.count(index) != 0) return {true, 0, data.size() / 2};
        if (offset + data.size() > setup_.partitionBytes) return {false, platform::kErrorWriteFault, 0};
        // Comes after the recording and the range check, so skipped zeros are still listed and
        // still have to fit the partition.
        if (skipZeroWrites && std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; })) {
            return {true, 0, data.size()};
        }
        if (!PWriteAll(fd_, data.data(), data.size(), setup_.partitionOffset + offset)) {
            return {false, platform::kErrorWriteFault, 0};
        }
        return {true, 0, data.size()};
    }

    struct Range {
        std::uint64_t offset;
        std::size_t size;
    };
    std::vector<Range> writes;
    std::vector<Range> verified;
    std::set<std::size_t> failWrites;   // indices of writes that fail
    std::set<std::size_t> shortWrites;  // indices of writes that report half the bytes
    std::set<std::string> failSteps;    // "lock", "geometry", "partition", "type", "dismount", "unlock", "verify"
    std::vector<std::string> steps;
    std::vector<platform::PartitionInfoUpdate> partitionUpdates;
    std::vector<std::uint64_t> diskLbas;  // READ(10)/WRITE(10) addresses in order
    bool failDiskCommands = false;
    // On a fresh sparse image zero writes change nothing; skipping them keeps the image sparse.
    bool skipZeroWrites = false;

private:
    // Notes the step before looking up its failure, so steps shows the order of the requests,
    // failed ones included.
    bool Step(const std::string& name) {
        steps.push_back(name);
        return failSteps.count(name) == 0;
    }
    platform::RequestResult Result(const std::string& name) {
        return Step(name) ? platform::RequestResult::Success() : platform::RequestResult::Failure(31);
    }

    platform::PositionalFile* fd_;  // the image file
    ImageVolumeSetup setup_;
    std::uint64_t diskBytes_;
    std::uint32_t blockSize_;
};

}  // namespace kmp::test

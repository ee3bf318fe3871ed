#pragma once
// An ATA disk or ATAPI drive behind a bridge: its IDENTIFY data, SMART status and sectors.
// Sectors live in a sparse file, so a large disk costs only what is written.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/positional_file.h"

namespace kmp::sim {

struct AtaDriveConfig {
    bool atapi = false;
    std::string model = "KESTRIN SIM DISK";
    std::string serial = "SIM0000000001";
    std::string firmware = "1.00";
    std::uint64_t sectors = 64ull * 1024 * 1024 / 512;  // logical sectors
    std::uint32_t logicalSectorSize = 512;               // 512 or 4096
    bool lba48 = true;
    bool smartThresholdExceeded = false;
    // What READ CAPACITY reports as the block length when set (a drive that reports nonsense).
    std::optional<std::uint32_t> reportedBlockLength = std::nullopt;
};

using IdentifyData = std::array<std::uint8_t, 512>;

// LBA mid / high of a SMART RETURN STATUS answer.
struct SmartSignature {
    std::uint8_t lbaMid = 0;
    std::uint8_t lbaHigh = 0;
};

class AtaDrive {
public:
    // Creates (or truncates) the sparse image file at `imageFile`.
    AtaDrive(AtaDriveConfig config, std::filesystem::path imageFile);
    ~AtaDrive();
    AtaDrive(const AtaDrive&) = delete;
    AtaDrive& operator=(const AtaDrive&) = delete;

    const AtaDriveConfig& Config() const { return config_; }
    const std::filesystem::path& ImageFile() const { return imageFile_; }
    std::uint64_t CapacityBytes() const;

    // IDENTIFY DEVICE for an ATA disk, IDENTIFY PACKET DEVICE for an ATAPI drive.
    IdentifyData Identify() const;
    SmartSignature SmartStatus() const;
    void SetSmartThresholdExceeded(bool exceeded);
    // IDENTIFY reports this many sectors instead of the configured count (a bridge hiding the
    // end of the disk); the sectors themselves stay reachable.
    void SetReportedSectors(std::optional<std::uint64_t> sectors);

    // Whole logical sectors; false when out of range or the file fails.
    bool ReadSectors(std::uint64_t lba, std::span<std::uint8_t> out) const;
    bool WriteSectors(std::uint64_t lba, std::span<const std::uint8_t> in);

private:
    AtaDriveConfig config_;
    std::filesystem::path imageFile_;
    std::unique_ptr<platform::PositionalFile> image_;
    std::optional<std::uint64_t> reportedSectors_;
};

// ATA text field: blank padded, two characters per word with the first in the high byte.
void PutAtaString(std::span<std::uint8_t> identify, std::size_t wordOffset, std::size_t words,
                  std::string_view text);

}  // namespace kmp::sim

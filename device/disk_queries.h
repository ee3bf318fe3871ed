#pragma once
// Per-disk queries on a device path: its drive letter, its size from the drive geometry, its
// capacity from IDENTIFY, the free space on its letter, and the file system and label of a
// drive letter.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "device/standard_commands.h"

namespace kmp {

// The first drive letter (A..Z, the Windows directory's letter left out) whose volume leads
// to the same disk as `path`. 1 and an upper-case letter; 0 (letter untouched) when none.
int GetDiskLetter(const std::string& path, char& letter);

// Disk size in MiB from the drive geometry (cylinders x tracks x sectors x bytes per sector,
// rounded down, cut to 32 bits); 0 when the path cannot be opened or the request fails.
std::uint32_t GetDiskSizeMB(const std::string& path);

// The chip codes whose capacity is read through SAT (19, 20, 21, 22, 25-29).
[[nodiscard]] constexpr bool CapacityReadUsesSat(std::uint8_t chipCode) {
    switch (chipCode) {
        case 19: case 20: case 21: case 22: case 25: case 26: case 27: case 28: case 29:
            return true;
        default:
            return false;
    }
}

// Sector count of IDENTIFY data: words 60-61, or the 40 bits of words 100-102 when words
// 60-61 read 0FFFFFFFh.
[[nodiscard]] std::uint64_t IdentifySectorCount(std::span<const std::uint8_t, kIdentifySize> identify);

// Logical sectors per 512 bytes: (words 117-118) x 2 / 512 when word 106 & F00Fh is 5000h or
// 6000h, else 1. Never below 1, so a drive that leaves words 117-118 empty is not 0 MB.
[[nodiscard]] std::uint64_t IdentifyLogicalSectorFactor(std::span<const std::uint8_t, kIdentifySize> identify);

// Capacity in MB (2^20 bytes) from IDENTIFY data.
[[nodiscard]] std::uint64_t CapacityMBFromIdentify(std::span<const std::uint8_t, kIdentifySize> identify);

// Capacity in MB from IDENTIFY (through SAT for the chip codes above, else the bridge's
// taskfile command); the geometry size when IDENTIFY fails (0 when that fails too).
// ATAPI drives answer IDENTIFY PACKET data and report 0.
std::uint64_t GetCapacityMB(const std::string& path, std::uint8_t chipCode);

// Free bytes for the caller on the disk's drive letter; 0 without a letter or when the
// query fails.
std::uint64_t GetFreeSpace(const std::string& path);

inline constexpr int kFileSystemFat32 = 1;
inline constexpr int kFileSystemNtfs = 0;
inline constexpr int kFileSystemOther = -1;
inline constexpr std::size_t kMaxVolumeTextLength = 255;
inline constexpr std::uint32_t kErrorBadLength = 24;

// File system of the volume whose drive letter is the first character of `drive`: type 1
// FAT32, 0 NTFS, -1 other; `label` receives the volume label. Both are cleared first; a
// failed query leaves type -1 and an empty label. Returns the system's error code after the
// query (0 on success).
std::uint32_t GetFileSystemType(std::string_view drive, std::string& label, int& type);

}  // namespace kmp

#pragma once
// The program's own FAT32 writer: clears the system area of a volume and writes boot sector,
// FSInfo, their backups, the FAT heads, the FAT32 partition type and the root label entry.
// Every failed write of the system area fails the try, so that the caller tries again.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "disk/fat32_layout.h"
#include "platform/transport.h"

namespace kmp {

struct Fat32Options {
    std::uint32_t clusterBytes = 0;        // 0: by partition size
    std::array<char, 12> label{};          // up to 11 characters, zero-terminated; all zero: none
};

// Options from a cluster size and a label (its first 11 characters).
[[nodiscard]] Fat32Options MakeFat32Options(std::uint32_t clusterBytes, std::string_view label);

// One device block at a disk LBA read with READ(10), its first 12 bytes replaced by the label
// blank-padded to 11 bytes and the volume-label attribute, written back with WRITE(10). 1 when
// both commands succeeded.
int WriteRootLabelEntry(platform::DeviceHandle& handle, std::string_view label, std::uint64_t diskLba);

// The writer on an open volume handle ("\\.\X:"): lock, geometry, partition, the system area
// at byte offsets of the volume, the MBR type, the label entry through the disk's own
// commands, dismount, unlock. 1 for a written volume, 0 for failure.
int FormatFat32Volume(platform::DeviceHandle& volume, char driveLetter, const Fat32Options& options, int quick);

// Verifies a byte range of the volume; where that fails and the split length is at least
// 20002h, the two halves in turn with half the split length. Always reports success.
int VerifyRange(platform::DeviceHandle& volume, std::uint64_t offset, std::uint64_t length, std::uint64_t splitLength);

// Opens "\\.\X:" (g_nHDDAccessRetry opens, 1000 ms apart) and writes it. 1 or 0. The opens
// stop at once when the disk's own device path (if given) no longer opens.
int FormatFat32(char driveLetter, const Fat32Options& options, int quick, const std::string& devicePath = {});

}  // namespace kmp

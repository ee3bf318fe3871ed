#pragma once
// The sectors the FAT32 writer puts on a volume: boot sector, FSInfo, the first sector of a FAT
// and the volume-label entry of the root directory. Byte builders only; writing is elsewhere.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "disk/fat32_layout.h"
#include "platform/system.h"

namespace kmp {

using Fat32Label = std::array<char, 11>;

// The label blank-padded (or cut) to 11 bytes; an empty label gives "NO NAME    ".
[[nodiscard]] Fat32Label MakeFat32Label(std::string_view label);

// Low half (month x 256 + day) + (second x 256 + ms / 10), high half (hour x 256 + minute) +
// year, each modulo 65536.
[[nodiscard]] std::uint32_t MakeVolumeSerial(const platform::LocalTime& now);

// One sector of layout.bytesPerSector bytes each.
[[nodiscard]] std::vector<std::uint8_t> BuildFat32BootSector(const Fat32Layout& layout, std::uint32_t serial,
                                                             const Fat32Label& label);
[[nodiscard]] std::vector<std::uint8_t> BuildFat32FsInfo(const Fat32Layout& layout);
[[nodiscard]] std::vector<std::uint8_t> BuildFat32FirstFatSector(const Fat32Layout& layout);

inline constexpr std::uint8_t kFatAttributeVolumeLabel = 0x08;

// The first 12 bytes of a root-directory block: the label and the volume-label attribute.
// False (nothing changed) when the block is shorter than one directory entry.
bool PatchRootLabelEntry(std::span<std::uint8_t> block, const Fat32Label& label);

}  // namespace kmp

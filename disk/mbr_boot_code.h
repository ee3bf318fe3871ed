#pragma once
// The master boot record the older MBR layout writes: real-mode boot code that loads the
// active partition's first sector, with the three classic error texts, disk signature
// B1732E49h, an empty partition table and the boot signature.
#include <array>
#include <cstdint>

namespace kmp {

inline constexpr std::uint32_t kOldMbrDiskSignature = 0xB1732E49;

// The 512 bytes of that record.
std::array<std::uint8_t, 512> OldMasterBootRecord();

}  // namespace kmp

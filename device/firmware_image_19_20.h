#pragma once
// The one flash image of chip codes 19 and 20: firmware 0000h-BFFFh with its CRC-16 at
// BFFEh (big-endian, over 0000h-BFFBh), the port's 256-byte configuration block at C000h,
// the rest of the firmware after it. Programmed from address 0 by the DF flash engine.
// A firmware switch needs a loaded file of at least C000h bytes (checked before anything is
// read or erased); image bytes that neither the file nor the kept flash window supply are FFh.
#include <cstdint>
#include <span>
#include <string>

#include "device/eeprom_image.h"

namespace kmp {

inline constexpr std::size_t kConfigBlockAddress = 0xC000;
inline constexpr std::size_t kConfigWindowSize = 4096;
inline constexpr std::size_t kImageCrcCovered = 0xBFFC;
inline constexpr std::size_t kImageCrcOffset = 0xBFFE;
inline constexpr std::size_t kMinimumFile19And20 = 0xC000;
inline constexpr std::size_t kMinimumImage19 = 0xC100;
inline constexpr std::size_t kMinimumImage20 = 0xC200;
// Chip code 20: file bytes that replace the kept configuration window's.
inline constexpr std::size_t kChip20FileDataBegin = 0xC100;
inline constexpr std::size_t kChip20FileDataEnd = 0xC300;

// Puts the image CRC-16 (Crc16Block over 0000h-BFFBh, initial 0) at BFFEh-BFFFh, high byte first.
void SealImage19And20(std::span<std::uint8_t> image);

int UpdateFirmwareD186(const std::string& path, bool configuration, bool firmware,
                       std::span<const std::uint8_t, kConfigBlockSize> block);
int UpdateFirmwareD318(const std::string& path, bool configuration, bool firmware,
                       std::span<const std::uint8_t, kConfigBlockSize> block);

}  // namespace kmp

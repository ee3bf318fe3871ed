#pragma once
// The chip's fixed bytes applied to the image, and the 256-byte block built around it, from the
// firmware file (`BuildEEPROMMap`) or from a read-back of the device (the `MergeEEPROMMap` family).
#include <cstdint>
#include <span>

#include "device/eeprom_image.h"

namespace kmp {

// The firmware file's configuration area of the chip counts when the firmware update is on, a
// file is loaded and the area's guard position holds the guard bytes. `firmware` is the loaded
// file; bytes past its end read as 0, as in the zero-padded firmware buffer.
bool FirmwareConfigAreaPresent(std::uint8_t chipCode, bool useFirmware, std::span<const std::uint8_t> firmware);

// Chip codes 13, 19, 20 and 25-29: each fixed position of the chip's table takes the area's byte
// when the area is present, else the table's value. 19, 20 and 25-29 then get a fresh block:
// the image, then the area's bytes 128-255, or "HD" at 224, "BC" at 240 and the guard bytes at
// 254 without an area. Other chip codes: nothing changes. Result 1.
int BuildEEPROMMap(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block, bool useFirmware,
                   std::span<const std::uint8_t> firmware);

// The same with the process-wide firmware buffer as the file.
int BuildEEPROMMap(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block, bool useFirmware);

// The same from the device's own configuration, for an EEPROM-only update: the fixed positions
// take the source's bytes and the block is the image plus the source's 128 bytes of tail.
// Chip 20: 64 KB of flash from address 0 (positions at C000h, tail at C080h-C0FFh).
// Chips 25-29: the 512 bytes of the configuration area (positions at 0, tail at 128-255).
// 20, 25 and 26 change nothing for another chip code. A source too short for what it must give
// changes nothing and gives 0; else 1.
int MergeEEPROMMap20(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block,
                     std::span<const std::uint8_t> source);
int MergeEEPROMMap25(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block,
                     std::span<const std::uint8_t> source);
int MergeEEPROMMap26(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block,
                     std::span<const std::uint8_t> source);
int MergeEEPROMMap27(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block,
                     std::span<const std::uint8_t> source);
int MergeEEPROMMap28(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block,
                     std::span<const std::uint8_t> source);
// Chip code 29 merges as chip code 28.
int MergeEEPROMMap29(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block,
                     std::span<const std::uint8_t> source);

}  // namespace kmp

#pragma once
// The bridge's configuration image (128 bytes) and the 256-byte block of the chips that keep
// their configuration beside the firmware, with the constants every EEPROM layout shares.
#include <array>
#include <cstddef>
#include <cstdint>

#include "device/process_values.h"

namespace kmp {

inline constexpr std::size_t kEEPROMImageSize = 128;
inline constexpr std::size_t kConfigBlockSize = 256;

using EEPROMImage = std::array<std::uint8_t, kEEPROMImageSize>;
using ConfigBlock = std::array<std::uint8_t, kConfigBlockSize>;

// Entry of a template or mask table: below 256 a fixed byte, kKeepByte leaves the byte as it is.
inline constexpr std::uint16_t kKeepByte = 4095;
using EEPROMByteTable = std::array<std::uint16_t, kEEPROMImageSize>;

// The two guard bytes as they sit at 126-127 of an image and 254-255 of a block.
inline constexpr std::array<std::uint8_t, 2> kGuardPair = {
    static_cast<std::uint8_t>(GuardBytes2[0]), static_cast<std::uint8_t>(GuardBytes2[1])};

// The 745 family's own mark at 126-127: the maker's first letter, then the third letter of the
// three-byte form, so that the mark is told apart from the guard bytes.
inline constexpr std::array<std::uint8_t, 2> kChip745Mark = {
    static_cast<std::uint8_t>(GuardBytes3[0]), static_cast<std::uint8_t>(GuardBytes3[2])};
static_assert(kChip745Mark[0] == kGuardPair[0] && kChip745Mark[1] != kGuardPair[1],
              "the 745 mark shares the first guard byte and differs in the second");

// The string-descriptor type byte that follows every bLength.
inline constexpr std::uint8_t kStringDescriptorType = 0x03;

}  // namespace kmp

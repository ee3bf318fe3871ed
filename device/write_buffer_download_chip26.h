#pragma once
// What the chip-26 update decides before its driver runs (ROM state, large image, where the
// configuration sector goes) and the second firmware area of a large image, which goes to the
// flash directly. The ROM-state rule of the other 1K-piece chips is here as well.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device/chip_codes.h"
#include "device/flash_type_codes.h"
#include "device/vendor_commands.h"

namespace kmp {

inline constexpr std::size_t kChip26LargeImageLength = 0x10600;

// Chip codes 25, 27-29 and chip 26 of a revision other than 2: ROM state when the info block
// cannot be read, has no mark, or its byte 6 is 0. Chip 26 revision 2: when byte 7 is FFh.
[[nodiscard]] bool RomState1K(ChipCode chip, const std::optional<InfoBlock>& info, std::uint8_t revision);

struct Chip26Plan {
    bool romState = false;
    bool largeImage = false;
    std::uint32_t sectorAddress = 0xD000;
    std::uint8_t infoByte7 = 0;
};
// `loadedLength` is the loaded firmware file's length (0 when none is loaded).
[[nodiscard]] Chip26Plan PlanChip26(const InfoBlock& info, std::uint8_t revision, std::size_t loadedLength,
                                    bool firmwareSwitch);

// The file's bytes C600h-105FFh to flash 10000h-13FFFh in pieces of the flash type's sector,
// each after a ready wait, read back; then the flash's firmware in file order compared with
// the file's 0-C3FFh (200h-3FFh left out). 0 on any failure or a file short of 10600h.
int WriteChip26SecondArea(const std::string& path, std::span<const std::uint8_t> firmware, FlashTypeCode flashType);

}  // namespace kmp

#pragma once
// Per-chip fixed bytes of the image and where the firmware file carries the chip's own
// configuration area. Only chip codes 13, 19, 20 and 25-29 have a table.
#include <array>
#include <cstdint>

#include "device/chip_codes.h"
#include "device/eeprom_byte_table.h"

namespace kmp {

// Chip codes 13 and 19 share their fixed bytes up to 85.
constexpr ByteTableBuilder MaskHead13And19() {
    ByteTableBuilder b;
    b.Bytes(4, {0x00, 0x01})
        .Bytes(9, {0x01})
        .Bytes(11, {0x00})
        .Bytes(13, {0x03})
        .Bytes(47, {0x30})
        .Bytes(49, {0x03})
        .Bytes(81, {0x00, 0x7B, 0x02})
        .Bytes(85, {0x03});
    return b;
}

inline constexpr EEPROMByteTable kMaskTable13 =
    MaskHead13And19()
        .Bytes(117, {0x00, 0xFF, 0x41, 0xFF, 0xFF, 0x00, 0x01, 0x31, 0xB0})
        .Bytes(126, {kGuardPair[0], kGuardPair[1]})
        .Done();

inline constexpr EEPROMByteTable kMaskTable19 = MaskHead13And19().Fill(117, 127, 0x00).Done();

inline constexpr EEPROMByteTable kMaskTable20 =
    ByteTableBuilder()
        .Bytes(9, {0x01})
        .Bytes(11, {0x00})
        .Bytes(13, {0x03})
        .Fill(45, 47, 0x00)
        .Bytes(49, {0x03})
        .Fill(81, 83, 0x00)
        .Bytes(85, {0x03})
        .Fill(117, 127, 0x00)
        .Done();

// Chip codes 25 to 29 share these fixed bytes.
inline constexpr EEPROMByteTable kMaskTable25To29 =
    ByteTableBuilder()
        .Bytes(9, {0x01})
        .Bytes(11, {0x00})
        .Bytes(13, {0x03})
        .Bytes(49, {0x03})
        .Bytes(85, {0x03})
        .Fill(117, 127, 0x00)
        .Done();

struct EEPROMMaskRow {
    std::uint8_t chipCode;
    const EEPROMByteTable* table;
    std::uint32_t sourceArea;   // offset of the configuration area in the firmware file
    std::uint32_t guardOffset;  // where the guard bytes sit inside that area
    bool hasConfigBlock;        // the chip keeps the 256-byte block
};

inline constexpr std::array<EEPROMMaskRow, 8> kEEPROMMaskRows = {{
    {13, &kMaskTable13, 0x00000, 126, false},
    {19, &kMaskTable19, 0x0C000, 254, true},
    {20, &kMaskTable20, 0x0C000, 254, true},
    {25, &kMaskTable25To29, 0x0C400, 254, true},
    {26, &kMaskTable25To29, 0x0C400, 254, true},
    {27, &kMaskTable25To29, 0x10400, 254, true},
    {28, &kMaskTable25To29, 0x10400, 254, true},
    {29, &kMaskTable25To29, 0x10400, 254, true},
}};

// Index of the chip's row in kEEPROMMaskRows, or -1 for a chip code without a table.
constexpr int EEPROMMaskRowIndex(std::uint8_t chipCode) {
    for (std::size_t i = 0; i < kEEPROMMaskRows.size(); ++i) {
        if (kEEPROMMaskRows[i].chipCode == chipCode) return static_cast<int>(i);
    }
    return -1;
}

// The chip's row, or null for a chip code without a table.
constexpr const EEPROMMaskRow* EEPROMMaskRowFor(std::uint8_t chipCode) {
    const int i = EEPROMMaskRowIndex(chipCode);
    return i < 0 ? nullptr : &kEEPROMMaskRows[static_cast<std::size_t>(i)];
}

// `EEPROMMaskTable`: the chip's fixed bytes, or null for a chip code without a table.
constexpr const EEPROMByteTable* EEPROMMaskTable(std::uint8_t chipCode) {
    const int i = EEPROMMaskRowIndex(chipCode);
    return i < 0 ? nullptr : kEEPROMMaskRows[static_cast<std::size_t>(i)].table;
}

// The chip codes whose configuration is the 256-byte block: 19, 20 and 25-29.
constexpr bool HasConfigBlock(std::uint8_t chipCode) {
    const int i = EEPROMMaskRowIndex(chipCode);
    return i >= 0 && kEEPROMMaskRows[static_cast<std::size_t>(i)].hasConfigBlock;
}

namespace detail {
constexpr bool ConfigBlockRowsAgree() {
    for (unsigned code = 0; code < kChipCodeCount; ++code) {
        if (HasConfigBlock(static_cast<std::uint8_t>(code)) != IsConfigBlockChip(code)) return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::ConfigBlockRowsAgree(), "the mask rows name the block chips");

}  // namespace kmp

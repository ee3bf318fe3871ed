#pragma once
// Where each field of the image sits, per layout, and how the layout is chosen.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "device/eeprom_templates.h"

namespace kmp {

// Twelve offsets and maxima in this order, as the settings record keeps them. A descriptor
// offset of 0 means the layout has no such descriptor; an option offset of 0 means no option byte.
struct EEPROMLayout {
    std::int32_t VidOffset = 0;
    std::int32_t PidOffset = 0;
    std::int32_t IndexAPosition = 0;
    std::int32_t IndexBPosition = 0;
    std::int32_t IndexSNPosition = 0;
    std::int32_t OptionOffset = 0;
    std::int32_t StringAOffset = 0;
    std::int32_t StringAMax = 0;
    std::int32_t StringBOffset = 0;
    std::int32_t StringBMax = 0;
    std::int32_t SNOffset = 0;
    std::int32_t SNMax = 0;

    friend constexpr bool operator==(const EEPROMLayout&, const EEPROMLayout&) = default;
};

enum class EEPROMLayoutKind { Type1, Type2, Type3, Chip745Normal, Chip745Type3 };

// How a layout's text is stored: `StringEncoding` 0 (UTF-16LE for Type 1, one byte per
// character for 745 Normal), 2 (UTF-16LE) or 3 (one byte per character).
struct EEPROMLayoutRow {
    EEPROMLayoutKind kind;
    std::string_view name;
    std::int32_t family;     // `EEPROMFamily`: 1 normal, 2 chip-745 ports only
    std::int32_t tableType;  // `TableType`: type-list index + 1 within the family
    std::int32_t stringEncoding;
    bool oneBytePerCharacter;
    EEPROMTemplateKind templateKind;
    EEPROMLayout layout;
};

inline constexpr std::array<EEPROMLayoutRow, 5> kEEPROMLayouts = {{
    {EEPROMLayoutKind::Type1, "Type 1", 1, 1, 0, false, EEPROMTemplateKind::Type1,
     {8, 10, 14, 15, 16, 0, 20, 21, 64, 21, 0, 0}},
    {EEPROMLayoutKind::Type2, "Type 2", 1, 2, 2, false, EEPROMTemplateKind::Type2,
     {0, 2, 6, 7, 8, 0, 12, 18, 52, 21, 96, 13}},
    {EEPROMLayoutKind::Type3, "Type 3", 1, 3, 3, true, EEPROMTemplateKind::Type3,
     {0, 2, 6, 7, 8, 10, 12, 30, 48, 30, 84, 30}},
    {EEPROMLayoutKind::Chip745Normal, "745 Normal", 2, 1, 0, true, EEPROMTemplateKind::Chip745Normal,
     {8, 10, 14, 15, 16, 0, 24, 22, 56, 22, 88, 22}},
    {EEPROMLayoutKind::Chip745Type3, "745 Type 3", 2, 2, 3, true, EEPROMTemplateKind::Type3,
     {0, 2, 6, 7, 8, 10, 12, 31, 48, 31, 84, 31}},
}};

constexpr const EEPROMLayoutRow& EEPROMLayoutFor(EEPROMLayoutKind kind) {
    switch (kind) {
        case EEPROMLayoutKind::Type1: return kEEPROMLayouts[0];
        case EEPROMLayoutKind::Type2: return kEEPROMLayouts[1];
        case EEPROMLayoutKind::Type3: return kEEPROMLayouts[2];
        case EEPROMLayoutKind::Chip745Normal: return kEEPROMLayouts[3];
        case EEPROMLayoutKind::Chip745Type3: return kEEPROMLayouts[4];
    }
    return kEEPROMLayouts[2];  // not reached: every kind is named above
}

// The layout of an EEPROM family and table type; none for family 0 (mixed) or an unknown type.
std::optional<EEPROMLayoutKind> SelectEEPROMLayout(std::int32_t family, std::int32_t tableType);

// Bytes of text per character in a descriptor of this layout.
constexpr int BytesPerCharacter(const EEPROMLayoutRow& row) { return row.oneBytePerCharacter ? 1 : 2; }

}  // namespace kmp

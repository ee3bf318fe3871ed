#pragma once
// Byte helpers the builder and the window reactions share; every write stays inside the image.
#include <cstdint>
#include <optional>
#include <string_view>

#include "device/eeprom_image.h"
#include "device/eeprom_layout.h"
#include "device/hex_text.h"

namespace kmp::eeprom_bytes {

inline void Put(EEPROMImage& image, std::int32_t offset, std::uint8_t value) {
    if (offset >= 0 && static_cast<std::size_t>(offset) < image.size()) image[static_cast<std::size_t>(offset)] = value;
}

inline void PutLittleEndian(EEPROMImage& image, std::int32_t offset, std::uint16_t value) {
    Put(image, offset, static_cast<std::uint8_t>(value & 0xFF));
    Put(image, offset + 1, static_cast<std::uint8_t>(value >> 8));
}

// Up to the first four characters as hexadecimal; an empty text is 0.
inline std::optional<std::uint16_t> HexValue(std::string_view text) { return HexDigitsValue(text.substr(0, 4)); }

// The window's image has a layout only once a family and one of its types are chosen; until
// then the reactions change controls and texts only.
inline bool LayoutChosen(std::int32_t family, std::int32_t tableType) {
    return SelectEEPROMLayout(family, tableType).has_value();
}

}  // namespace kmp::eeprom_bytes

/*
 * Writes one USB string descriptor into a byte area: length, type, then text as single bytes or
 * zero-extended pairs. The field and area ends bound both clearing and writing.
 */
#include "device/eeprom_string_descriptor.h"

#include <algorithm>
#include <cstddef>

#include "device/eeprom_image.h"

namespace kmp {

void WriteStringDescriptor(std::string_view text, std::int32_t maxLength, std::span<std::uint8_t> area,
                           std::int32_t offset, std::int32_t clearLength, bool eightBit,
                           std::int32_t tableType) {
    // Offset 0 marks a layout without this descriptor, so nothing is touched.
    if (offset <= 0) return;
    const std::size_t at = static_cast<std::size_t>(offset);
    if (at + 2 > area.size()) return;

    const bool oneByte = eightBit || tableType == 3;
    const std::size_t width = oneByte ? 1 : 2;
    const std::size_t maxChars = maxLength > 0 ? static_cast<std::size_t>(maxLength) : 0;
    const std::size_t n = std::min(text.size(), maxChars);

    // The descriptor's field: its text area, cut where the area ends.
    const std::size_t textStart = at + 2;
    const std::size_t fieldEnd = std::min(area.size(), textStart + maxChars * width);

    const std::size_t clear = clearLength > 0 ? static_cast<std::size_t>(clearLength) : 0;
    // `clearLength` counts bytes, not characters, and is cut at the field's end.
    std::fill(area.begin() + static_cast<std::ptrdiff_t>(textStart),
              area.begin() + static_cast<std::ptrdiff_t>(std::min(fieldEnd, textStart + clear)), std::uint8_t{0});

    // The length counts two bytes per character even for one-byte storage: "ABC" gives 8 either
    // way, empty text 0.
    area[at] = n == 0 ? 0 : static_cast<std::uint8_t>((2 * n + 2) % 256);
    area[at + 1] = kStringDescriptorType;

    std::size_t pos = textStart;
    // Stops before a character that would not fit whole.
    for (std::size_t i = 0; i < n && pos + width <= fieldEnd; ++i) {
        area[pos++] = static_cast<std::uint8_t>(text[i]);
        if (!oneByte) area[pos++] = 0x00;
    }
}

}  // namespace kmp

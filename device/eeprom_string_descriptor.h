#pragma once
// One USB string descriptor written into an image or block.
#include <cstdint>
#include <span>
#include <string_view>

namespace kmp {

// Writes `text` as a string descriptor at `offset` of `area`: bLength, 03h, then the text, one
// byte per character when `eightBit` is set or `tableType` is 3, else as UTF-16LE (the byte,
// then 00h). At most `maxLength` characters are written; `clearLength` bytes from offset + 2 are
// zeroed first. bLength is 2n + 2 (modulo 256) for n characters, 0 for an empty text.
// Offset 0 (or one outside the area) writes nothing. No write leaves the descriptor's field
// (maxLength characters from offset + 2) or the area, whatever the clear length asks for.
void WriteStringDescriptor(std::string_view text, std::int32_t maxLength, std::span<std::uint8_t> area,
                           std::int32_t offset, std::int32_t clearLength, bool eightBit,
                           std::int32_t tableType);

}  // namespace kmp

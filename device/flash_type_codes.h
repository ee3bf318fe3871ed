#pragma once
// The one-byte kind of flash behind a bridge and its vendor texts for display.
#include <cstdint>
#include <string_view>

namespace kmp {

using FlashTypeCode = std::uint8_t;

inline constexpr FlashTypeCode kFlashTypeUnknown = 0xFF;
inline constexpr FlashTypeCode kFlashTypeSst = 4;
inline constexpr FlashTypeCode kFlashTypeMxic = 7;

// Display text of a flash type; "Unknown" for 255 and every code without a text.
[[nodiscard]] std::string_view FlashVendorText(FlashTypeCode code);

}  // namespace kmp

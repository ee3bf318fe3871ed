#pragma once
// Hexadecimal text as the settings and the device records carry it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kmp {

// 0-15 for a hexadecimal digit of either case, -1 for anything else.
[[nodiscard]] constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Up to four hexadecimal digits as one value ("" is 0); nullopt for a longer text or one with
// any other character.
[[nodiscard]] constexpr std::optional<std::uint16_t> HexDigitsValue(std::string_view text) {
    if (text.size() > 4) return std::nullopt;
    std::uint16_t value = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) return std::nullopt;
        value = static_cast<std::uint16_t>(value << 4 | digit);
    }
    return value;
}

}  // namespace kmp

#pragma once
// The one-byte chip code that names a bridge model and revision (0 = not of the family), its
// model-digit texts and the chip-code sets that several paths key on.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kmp {

using ChipCode = std::uint8_t;

inline constexpr ChipCode kNoChip = 0;
inline constexpr std::size_t kChipCodeCount = 36;  // codes 0-35

// Indexed by chip code; shown after "DV60" in the device information.
inline constexpr std::array<std::string_view, kChipCodeCount> ModelDigitsTable = {
    "No",  "712", "712", "712", "768", "768", "768", "768", "784", "823", "829", "846",
    "871", "143", "790", "790", "790", "904", "917", "186", "318", "228", "247", "261",
    "275", "403", "340", "466", "479", "688", "745", "790", "751", "768", "712", "745",
};

// The model text of a code; "No" for codes outside the table.
[[nodiscard]] constexpr std::string_view ModelDigits(unsigned code) {
    return code < kChipCodeCount ? ModelDigitsTable[code] : ModelDigitsTable[0];
}

// Chips whose configuration is the 256-byte block: 19, 20, 25-29.
[[nodiscard]] constexpr bool IsConfigBlockChip(unsigned c) { return c == 19 || c == 20 || (c >= 25 && c <= 29); }
// Chips whose disk is identified through SAT: 19-22, 25-29.
[[nodiscard]] constexpr bool UsesSatIdentify(unsigned c) { return (c >= 19 && c <= 22) || (c >= 25 && c <= 29); }
// The chip-745 family with its parallel flash: 30, 35.
[[nodiscard]] constexpr bool IsChip745Family(unsigned c) { return c == 30 || c == 35; }
// Codes known only from the chip ID register: 31-34.
[[nodiscard]] constexpr bool IsRegisterDerivedChip(unsigned c) { return c >= 31 && c <= 34; }

}  // namespace kmp

#pragma once
// The one-byte chip code that names a bridge model and revision (0 = not of the family), its
// model-digit texts and the chip-code sets that several paths key on.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

// The prefix the model digits of the older family members (712, 745, 790, 751, 768) share; a
// firmware file whose model text begins with it is made for one of them.
inline constexpr std::string_view kFamilyPrefix = "7";

namespace detail {
constexpr bool IsCommonPrefix(std::string_view prefix, std::initializer_list<unsigned> codes) {
    for (unsigned code : codes) {
        if (!ModelDigits(code).starts_with(prefix)) return false;
    }
    return true;
}
}  // namespace detail
// Codes 1 (712), 30 (745), 15 (790), 32 (751) and 4 (768).
static_assert(detail::IsCommonPrefix(kFamilyPrefix, {1, 30, 15, 32, 4}) &&
                  !detail::IsCommonPrefix(ModelDigits(1).substr(0, kFamilyPrefix.size() + 1), {1, 30, 15, 32, 4}),
              "the family prefix is the longest prefix common to the older models' digits");

// Bytes 4 and 5 of the firmware file header of codes 25-29: the model digits as hexadecimal
// nibbles ("403" as 40h 03h). Firmware files of these models carry no model text.
using FirmwareHeaderBytes = std::array<std::uint8_t, 2>;
inline constexpr unsigned kFirstHeaderBytesChip = 25;
inline constexpr std::array<FirmwareHeaderBytes, 5> FirmwareHeaderBytesTable = {{
    {0x40, 0x03},  // 25: 403
    {0x34, 0x00},  // 26: 340, revision 1
    {0x46, 0x06},  // 27: 466
    {0x47, 0x09},  // 28: 479
    {0x68, 0x08},  // 29: 688
}};
// Code 26, revision 2: the digits of 340 followed by 2.
inline constexpr FirmwareHeaderBytes kChip26Rev2HeaderBytes = {0x34, 0x02};

// Chips whose configuration is the 256-byte block: 19, 20, 25-29.
[[nodiscard]] constexpr bool IsConfigBlockChip(unsigned c) { return c == 19 || c == 20 || (c >= 25 && c <= 29); }
// Chips whose disk is identified through SAT: 19-22, 25-29.
[[nodiscard]] constexpr bool UsesSatIdentify(unsigned c) { return (c >= 19 && c <= 22) || (c >= 25 && c <= 29); }
// The chip-745 family with its parallel flash: 30, 35.
[[nodiscard]] constexpr bool IsChip745Family(unsigned c) { return c == 30 || c == 35; }
// Codes known only from the chip ID register: 31-34.
[[nodiscard]] constexpr bool IsRegisterDerivedChip(unsigned c) { return c >= 31 && c <= 34; }

}  // namespace kmp

#pragma once
// The 72-byte identity record written to the bridge with C3 30.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/system.h"

namespace kmp {

inline constexpr std::size_t kIdentityRecordSize = 72;
inline constexpr std::size_t kIdentitySerialOffset = 52;
inline constexpr std::size_t kIdentitySerialSize = 20;

using IdentityRecord = std::array<std::uint8_t, kIdentityRecordSize>;

// Pure: "B" 0 0 0 "P" digits(6) r "P" digits(6) r+1 zeros serial(20, blank-padded, cut at 20).
// The digits are weekday (1), second (2) and millisecond (3) of `time`. r is used as given.
[[nodiscard]] IdentityRecord BuildIdentityRecord(const platform::LocalTime& time, std::uint8_t r,
                                                 std::string_view serial);

// r = (next value of a generator seeded with `seed`) mod 255 + 1, so 1..255.
[[nodiscard]] std::uint8_t IdentityRandomValue(std::uint64_t seed);

// Takes the local time and the seed (seconds) from the installed system.
[[nodiscard]] IdentityRecord BuildIdentityRecordNow(std::string_view serial);

}  // namespace kmp

#pragma once
// The 4096-byte IUP0 block that carries the standby settings to a bridge of chip codes 21-24
// together with a sealed image.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kmp {

inline constexpr std::size_t kIup0BlockSize = 4096;
using Iup0Block = std::array<std::uint8_t, kIup0BlockSize>;

// Standby minutes as every standby command takes them: negative is 0, and the largest is the
// last whose 100 ms count (minutes x 600) fits a signed 32-bit number.
inline constexpr std::int32_t kMaxStandbyMinutes = 3'579'139;
[[nodiscard]] constexpr std::uint32_t ClampStandbyMinutes(std::int64_t minutes) {
    if (minutes <= 0) return 0;
    return minutes > kMaxStandbyMinutes ? static_cast<std::uint32_t>(kMaxStandbyMinutes)
                                        : static_cast<std::uint32_t>(minutes);
}

// Polynomial 100Bh from FFFFh, bytes fed from bit 0, the register reversed at the end, no
// final XOR; 0 for no data.
[[nodiscard]] std::uint16_t Iup0Crc16(std::span<const std::uint8_t> data);

// Fills the first 24 bytes of `block` (the rest is left as it is): "IUP0", 0Ch, the two CRCs,
// the standby flag (set only when `standbyOption` is on and the time is above 0) and the time
// in 100 ms units; a time of 0 becomes one minute. Minutes are clamped first.
void BuildIup0Block(std::span<std::uint8_t, kIup0BlockSize> block, std::int64_t minutes, bool standbyOption);

}  // namespace kmp

#pragma once
// Whether a chip-9 firmware file carries its own 4 KB head: the head mark 55 AA AA 55 at
// 1000h followed by the model digits "823". A file whose head mark is at 0 is a plain
// firmware image that the update places after the head kept in the flash.
#include <cstdint>
#include <span>

namespace kmp {

inline constexpr std::size_t kChip9HeadSize = 0x1000;

[[nodiscard]] int FirmwareHasHead(std::span<const std::uint8_t> image);

}  // namespace kmp

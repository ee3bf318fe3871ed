/*
 * Tells the two chip-9 file forms apart. A mark at 0 settles the answer as 0, whatever stands at
 * 1000h. Lengths are tested before bytes are read, so a short file gives 0.
 */
#include "device/firmware_check_head.h"

#include <algorithm>
#include <array>

namespace kmp {
namespace {

constexpr std::array<std::uint8_t, 4> kHeadMark{0x55, 0xAA, 0xAA, 0x55};

bool MarkAt(std::span<const std::uint8_t> image, std::size_t at) {
    return image.size() >= at + kHeadMark.size() && std::equal(kHeadMark.begin(), kHeadMark.end(), image.begin() + at);
}

}  // namespace

int FirmwareHasHead(std::span<const std::uint8_t> image) {
    if (MarkAt(image, 0)) return 0;
    constexpr std::size_t at = kChip9HeadSize;
    if (!MarkAt(image, at) || image.size() < at + 7) return 0;
    return image[at + 4] == '8' && image[at + 5] == '2' && image[at + 6] == '3' ? 1 : 0;
}

}  // namespace kmp

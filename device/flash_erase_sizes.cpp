/*
 * Gives the erase geometry of a flash type and, from it, decides which written pieces carry an
 * erase and where they must end.
 */
#include "device/flash_erase_sizes.h"

namespace kmp {
namespace {
constexpr std::uint32_t kKb = 1024;
}

EraseSizes EraseSizesFor(FlashTypeCode type) {
    if (type <= 4) return {32 * kKb, 4 * kKb};
    if (type == 5 || type == 6 || type == 10) return {64 * kKb, 32 * kKb};
    return {64 * kKb, 4 * kKb};
}

std::uint8_t ChooseEraseType(std::uint32_t address, std::uint32_t& piece, std::uint8_t eraseType,
                             std::uint32_t& counter, FlashTypeCode flashType) {
    switch (eraseType) {
        case 3:
        case 6:
        // Chip erases leave `piece` and `counter` untouched.
        case 7: return address == 0 ? eraseType : 0;
        case 1:
        case 2:
        case 4:
        case 5: break;
        default: return 0;
    }
    const EraseSizes sizes = EraseSizesFor(flashType);
    const std::uint64_t unit = (eraseType == 2 || eraseType == 5) ? sizes.block : sizes.sector;
    std::uint8_t chosen = 0;
    // `counter` is the number of units already begun. With 64 KB units, a write starting at 11000h
    // sets it to 2, making 20000h the boundary.
    if (unit * counter <= address) {
        counter = static_cast<std::uint32_t>(address / unit + 1);
        chosen = eraseType;
    }
    const std::uint64_t boundary = unit * counter;
    // The 64-bit sum cannot wrap. A 2000h piece at F000h is cut to 1000h.
    if (address + static_cast<std::uint64_t>(piece) > boundary) piece = static_cast<std::uint32_t>(boundary - address);
    return chosen;
}

}  // namespace kmp

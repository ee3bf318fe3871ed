#pragma once
// Erase geometry by flash type, and the choice of the erase that each written piece carries.
#include <cstddef>
#include <cstdint>

#include "device/flash_type_codes.h"

namespace kmp {

struct EraseSizes {
    std::uint32_t block = 0;
    std::uint32_t sector = 0;
};

// Types 0-4: 32 KB / 4 KB; 5, 6, 10: 64 KB / 32 KB; 7-9, 11-18: 64 KB / 4 KB. Any other
// type: 64 KB blocks (the D8h block of the later parts) and 4 KB sectors.
[[nodiscard]] EraseSizes EraseSizesFor(FlashTypeCode type);

// The erase for the piece of `piece` bytes at `address`, shortening the piece so that it
// ends at the next erase boundary. `counter` is 0 at the start of each write; each erase unit
// is erased once, by the first piece that starts in it (also for writes that do not start at
// address 0). Chip erases (3, 6, 7) go only with the piece at address 0.
[[nodiscard]] std::uint8_t ChooseEraseType(std::uint32_t address, std::uint32_t& piece, std::uint8_t eraseType,
                                           std::uint32_t& counter, FlashTypeCode flashType);

}  // namespace kmp

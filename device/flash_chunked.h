#pragma once
// Chunked flash transfers in 8 KB pieces through bounce buffers of their own, and the
// three-attempt program and verify. The caller's buffer receives exactly its own length.
#include <cstdint>
#include <span>
#include <string>

#include "device/flash_type_codes.h"

namespace kmp {

// DF FAh reads (length raised to a multiple of 512 on the wire), WaitSpiReady before each.
int ReadFlashChunked(const std::string& path, std::uint32_t address, std::span<std::uint8_t> buffer);
// FF 04 10 reads of whole 8 KB pieces; a failed first ready wait ends it.
int SpiReadChunked(const std::string& path, std::uint32_t address, std::span<std::uint8_t> buffer);
// DF FBh writes: length raised to a multiple of 512 (00h beyond the data), a piece at
// address 0 at most 4 KB, each piece's erase from ChooseEraseType (80h added at address 0
// of an MXIC flash).
int WriteFlashChunked(const std::string& path, std::uint32_t address, std::span<const std::uint8_t> data,
                      std::uint8_t eraseType, FlashTypeCode flashType);
// Writes `data` from flash address 0 with erase types 2, 3, 1 until a read-back is equal.
// `probe`: identify the flash by its ID when the type word reports 0.
int ProgramFlashVerified(const std::string& path, std::span<const std::uint8_t> data, bool probe);

}  // namespace kmp

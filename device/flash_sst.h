#pragma once
// Auto-address-increment programming of an SST serial flash (JEDEC BFh 25h): two bytes per
// command, the address sent only at 16 KB boundaries.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kmp {

inline constexpr std::size_t kSstChunkSize = 512;

// EWSR, WRSR 00h, write enable (10 ms after each of the last two). 1 when all succeeded.
int SstUnprotectAndEnable(const std::string& path);
// WRDI, then 10 ms.
int SstWriteDisable(const std::string& path);
// One AAI run per 512-byte chunk of `data` from `address`; 0 at the first failed command.
// An odd last byte is sent with FFh beside it (programming FFh changes nothing).
int SstAaiProgram(const std::string& path, std::uint32_t address, std::span<const std::uint8_t> data);
// 8 KB pieces; 0 when any piece fails (the write disable is still sent), else the write
// disable's result. Empty data: 0.
int SstAaiWriteChunked(const std::string& path, std::uint32_t address, std::span<const std::uint8_t> data);

}  // namespace kmp

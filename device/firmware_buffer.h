#pragma once
// The process-wide firmware image: one 256 KB buffer, zero beyond the loaded length, and the
// loaded length (0 until a run loads a file). The run loads it on the window thread before
// the workers start; the update engines only read it.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kmp {

inline constexpr std::size_t kFirmwareBufferSize = 256 * 1024;

// The whole buffer (always 256 KB; bytes past the length are 0).
[[nodiscard]] std::span<const std::uint8_t, kFirmwareBufferSize> FirmwareImage();
[[nodiscard]] std::size_t FirmwareLength();
// The loaded bytes only.
[[nodiscard]] std::span<const std::uint8_t> LoadedFirmware();

// Copies `data` in and zeroes the rest. 0 (and the buffer left as it was) when it is longer
// than the buffer.
int LoadFirmwareImage(std::span<const std::uint8_t> data);
// Zeroes the buffer; the length becomes 0.
void ClearFirmwareImage();

}  // namespace kmp

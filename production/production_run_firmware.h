#pragma once
// The run's firmware loading: the firmware file into the process-wide buffer, and the test
// that tells a clone-product image from another.
#include <cstddef>
#include <cstdint>
#include <span>
#include <filesystem>
#include <string>

#include "device/firmware_buffer.h"

namespace kmp {

inline constexpr std::size_t kCloneMarkA = 0x1FFFC;
inline constexpr std::size_t kCloneMarkB = 0x3FFFC;

// A clone-product image: the big-endian 32-bit words at 1FFFCh and 3FFFCh of the buffer differ.
[[nodiscard]] bool IsCloneImage(std::span<const std::uint8_t, kFirmwareBufferSize> buffer);

enum class FirmwareLoadResult {
    Loaded,
    CannotOpen,   // the file cannot be opened, or nothing could be read from it
    NotClone,     // a clone-product run, and the image is not one
    UnexpectedClone,  // not a clone-product run, and the image is one
};

// Reads at most 256 KB of `file` into the firmware buffer (zero beyond) and runs the
// clone test. Anything but Loaded leaves the buffer empty.
FirmwareLoadResult LoadRunFirmware(const std::filesystem::path& file, bool cloneProduct);

inline constexpr const char* kFirmwareErrorCaption = "Firmware Error";
inline constexpr const char* kNotCloneText =
    "Error: The selected firmware file doesn't appear to be CLONE product firmware. Please check the firmware file.";
inline constexpr const char* kUnexpectedCloneText =
    "Error: The selected firmware file appears to be CLONE product firmware. Please check the firmware file.";

}  // namespace kmp

#pragma once
// What the run shows when the firmware file's clone test disagrees with the clone box (the
// loading itself is LoadFirmwareFile, device/firmware_file.h).

namespace kmp {

inline constexpr const char* kFirmwareErrorCaption = "Firmware Error";
inline constexpr const char* kNotCloneText =
    "Error: The selected firmware file doesn't appear to be CLONE product firmware. Please check the firmware file.";
inline constexpr const char* kUnexpectedCloneText =
    "Error: The selected firmware file appears to be CLONE product firmware. Please check the firmware file.";

}  // namespace kmp

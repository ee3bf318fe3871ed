#pragma once
// What the runner puts on the bench before a pass: the demo settings file, the read/write test
// pattern and a small software tree on the bench's C: drive.
#include <filesystem>
#include <string>

namespace kmp::runner {

// Names as the program writes them, on the bench's C: drive.
inline constexpr const char* kPatternFileName = "C:\\kmp\\pattern.txt";
inline constexpr const char* kSoftwareFolder = "C:\\kmp\\software";
inline constexpr const char* kFirmwareFileName = "C:\\kmp\\firmware.bin";

// The settings of the demo pass: partition, FAT32 format, read/write test, software copy and
// folder compare, every other step off.
[[nodiscard]] std::string DemoSettingsText();
// The demo pass with the firmware and EEPROM update on as well, from the generated firmware
// file of the bench's bridges.
[[nodiscard]] std::string DemoFirmwareSettingsText();

// The pattern file, the firmware file and the software tree below `driveC` (the host folder of C:).
void WriteBenchFiles(const std::filesystem::path& driveC);

}  // namespace kmp::runner

#pragma once
// What the runner puts on the bench before a pass: the demo settings file, the read/write test
// pattern and a small software tree on the bench's C: drive.
#include <filesystem>
#include <string>

namespace kmp::runner {

// Names as the program writes them, on the bench's C: drive.
inline constexpr const char* kPatternFileName = "C:\\kmp\\pattern.txt";
inline constexpr const char* kSoftwareFolder = "C:\\kmp\\software";

// The settings of the demo pass: partition, FAT32 format, read/write test, software copy and
// folder compare, every other step off.
[[nodiscard]] std::string DemoSettingsText();

// The pattern file and the software tree below `driveC` (the host folder of C:).
void WriteBenchFiles(const std::filesystem::path& driveC);

}  // namespace kmp::runner

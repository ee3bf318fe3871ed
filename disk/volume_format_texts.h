#pragma once
// The texts volume formatting hands to the system's tools: the file-system names, the label
// rule, the format batch line and the diskpart quick-format script.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kmp {

// Index of the format-type list.
inline constexpr int kFormatNtfs = 0;
inline constexpr int kFormatFat32 = 1;
inline constexpr int kFormatExfat = 2;

// "NTFS", "FAT32", "exFAT"; nullopt for any other index.
[[nodiscard]] std::optional<std::string> FileSystemName(int formatTypeIndex);

// A label goes into a command line and a script: one holding a double quote, "&", "|", "<",
// ">", "^", "%" or any control character is refused, and so is one beginning with "/", which
// the label command would take for a switch.
[[nodiscard]] bool FormatLabelAccepted(std::string_view label);

// What a FAT volume label can hold: no control character, no byte of 80h and above (its code
// page is unknown here), none of " * + , . / : ; < = > ? [ \ ] |, and no leading blank.
[[nodiscard]] bool Fat32LabelAccepted(std::string_view label);

// "/a:" text of a cluster size: "512", "4096", "8192", "16K", "32K", "64K"; nullopt otherwise.
[[nodiscard]] std::optional<std::string> ClusterSizeText(std::uint32_t clusterBytes);

// "echo y | format.com E: /q /fs:NTFS /x[ /a:4096] && echo. |label E: USB Disk"
[[nodiscard]] std::string FormatBatchLine(char driveLetter, const std::string& fileSystemName,
                                          std::uint32_t clusterBytes, const std::string& label);

// The quick-format script for a disk; partition 2 holds the volume on the GPT layout this
// program makes (partition 1 is the reserved one there), partition 1 on MBR.
[[nodiscard]] std::string QuickFormatScript(std::uint32_t diskNumber, const std::string& fileSystemName,
                                            const std::string& label, std::uint32_t clusterBytes, bool gptLayout);

}  // namespace kmp

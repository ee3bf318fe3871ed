#pragma once
// The format step: FAT32 by the program's own writer; NTFS and exFAT by the system's format
// batch, or by the format library where format.com is missing; then the label, and the volume
// queries that decide whether the new file system answers. A failing batch on a volume that
// still answers gives -7, after which the caller may fall back to a diskpart quick format.
#include <cstdint>
#include <string>

#include "platform/system_tools.h"

namespace kmp {

inline constexpr int kFormatOk = 0;
inline constexpr int kFormatFailed = -1;
inline constexpr int kFormatLabelTooLong = -2;
inline constexpr int kFormatLabelRefused = -3;
inline constexpr int kFormatNoVolumeInformation = -4;
inline constexpr int kFormatNoFreeSpace = -5;
inline constexpr int kFormatNoSecondInformation = -6;
inline constexpr int kFormatBatchFailed = -7;

// root: "X:\" of the drive; quick: the worker passes 1; label: the setting; formatTypeIndex:
// 0 NTFS, 1 FAT32, 2 exFAT; clusterBytes: 0 for the file system's default. One of the codes.
// devicePath: the disk's own path; once it no longer opens, the retries of the writer, of the
// format library and of the label end at once with -1 (a device still there keeps them all).
int FormatVolume(const std::string& root, int quick, const std::string& label, int formatTypeIndex,
                 std::uint32_t clusterBytes, const std::string& devicePath = {});

// The fallback after -7: a diskpart script that selects the disk of the device path and its
// volume's partition (2 on the GPT layout of this run, else 1) and quick-formats it. Never on
// disk 0. 1 when diskpart exited with 0, else 0. Takes no lock.
int DiskpartQuickFormat(const std::string& devicePath, const std::string& fileSystemName, const std::string& label,
                        std::uint32_t clusterBytes, bool gptLayout);

// True when the format library and both of its entries are there (asked of the platform, which
// keeps the library loaded once it has it).
bool LoadFormatLibrary();

// The library's progress callback: percentages and texts to standard output; a "done" without
// success sets the process-wide format-failed flag. Always true.
bool FormatProgressCallback(std::uint32_t command, std::uint32_t subAction, const platform::FormatArgument& argument);
// The process-wide format-failed flag (used only under RelinkLock).
bool FormatExFailed();
void ClearFormatExFailed();

// "text: message\n" on standard output, with the system's message for the code.
void ReportSystemError(const std::string& text, std::uint32_t errorCode);

}  // namespace kmp

#pragma once
// The real Linux format tools run on a partition's bytes of a bench disk image: mkfs.fat,
// mkfs.exfat and mkntfs write a scratch sparse file the size of the partition, which is then
// laid into the image (data extents only, the rest of the partition reading as zeros). Tools
// run as argument vectors, never through a shell; their output is discarded.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kmp::sim {

class AtaDrive;

// The program's exit code; nullopt when it cannot be started or ends by a signal.
std::optional<int> RunProgram(const std::vector<std::string>& argv);

struct FormatJob {
    std::string fileSystem;  // "NTFS", "FAT32", "exFAT" (any case)
    std::string label;
    std::uint32_t clusterBytes = 0;  // 0: the tool's default
    std::uint32_t hiddenSectors = 0;
    std::uint32_t heads = 255;
    std::uint32_t sectorsPerTrack = 63;
};

// The tool's exit code (0 formatted); nullopt when the tool or its scratch file could not be
// made, or the file system is none of the three.
std::optional<int> FormatPartition(AtaDrive& disk, std::uint64_t offset, std::uint64_t length, const FormatJob& job,
                                   const std::filesystem::path& scratchFolder);

// ntfslabel on the partition's bytes; true when it exited with 0.
bool SetNtfsLabel(AtaDrive& disk, std::uint64_t offset, std::uint64_t length, const std::string& label,
                  const std::filesystem::path& scratchFolder);

}  // namespace kmp::sim

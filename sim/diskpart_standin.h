#pragma once
// The bench's diskpart: interprets a script's text against the bench's disks and answers with
// diskpart's exit code. It knows rescan, select disk, clean, convert gpt, create partition
// primary, select partition, assign and format (fs=, label=, quick, unit=), case-insensitive,
// one command a line. The first command that fails ends the script: 2 for a selection of no
// disk or partition, 4 for a request the disk service refuses (clean on the system disk,
// converting a disk that holds partitions, no room, a format tool that fails), 5 for a line it
// does not know.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kmp::sim {

class Bench;

inline constexpr std::uint32_t kDiskpartBadArguments = 2;
inline constexpr std::uint32_t kDiskpartServiceFailed = 4;
inline constexpr std::uint32_t kDiskpartSyntaxError = 5;

std::uint32_t RunDiskpartText(Bench& bench, std::string_view script);

// Reserved partition of a GPT made by convert gpt: 128 MiB on disks of 16 GiB and more, 32 MiB
// below; data partitions start on 1 MiB boundaries.
std::uint64_t ReservedPartitionBytes(std::uint64_t diskBytes);

}  // namespace kmp::sim

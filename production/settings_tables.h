#pragma once
// The value tables behind the capacity list and the cluster-size list, and their look-ups.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kmp {

// GB per entry of the capacity list: "Don't Care", "User Def.", "80 GB" ... "2T".
inline constexpr std::array<std::int32_t, 14> CapacityTable = {0,   1,   80,  120, 160,  250,  320,
                                                              400, 500, 640, 750, 1000, 1500, 2000};
// Bytes per entry of the cluster-size list: "Default", "512", "4096", "32768".
inline constexpr std::array<std::int32_t, 4> ClusterSizeTable = {0, 512, 4096, 32768};

inline constexpr std::int8_t kDiskFormatFat32 = 1;

// Position of the first entry that equals the value, or -1.
constexpr std::int32_t IndexOfValue(std::span<const std::int32_t> table, std::int32_t value) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i] == value) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// The cluster size when it is 512, 4096 or 32768 and the file system is not FAT32; else 0.
constexpr std::int32_t ValidFmtSecPerClus(std::int32_t diskFormat, std::int32_t clusterSize) {
    if (diskFormat == kDiskFormatFat32) return 0;
    return (clusterSize == 512 || clusterSize == 4096 || clusterSize == 32768) ? clusterSize : 0;
}

static_assert(IndexOfValue(CapacityTable, 250) == 5 && IndexOfValue(CapacityTable, 300) == -1);
static_assert(ValidFmtSecPerClus(0, 4096) == 4096 && ValidFmtSecPerClus(1, 4096) == 0);

}  // namespace kmp

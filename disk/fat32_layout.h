#pragma once
// The layout the FAT32 writer gives a partition: sectors per cluster, FAT size, cluster count
// and the checks that refuse a partition. Pure arithmetic on what the system reports about the
// volume; every value is in sectors of the volume's own sector size.
#include <cstdint>
#include <optional>

namespace kmp {

inline constexpr std::uint32_t kFat32ReservedSectors = 32;
inline constexpr std::uint32_t kFat32NumberOfFats = 2;
inline constexpr std::uint32_t kFat32RootCluster = 2;
inline constexpr std::uint32_t kFat32FsInfoSector = 1;
inline constexpr std::uint32_t kFat32BackupBootSector = 6;
// Below this many clusters other systems take the volume for FAT16 whatever its boot sector says.
inline constexpr std::uint32_t kFat32MinimumClusters = 65525;

// n KiB in sectors of bytesPerSector (0 when a sector is larger than n KiB).
[[nodiscard]] std::uint32_t get_spc(std::uint32_t kib, std::uint32_t bytesPerSector);

// Sectors per cluster by partition size: up to 512 MiB one sector, then 4, 8, 16 and 32 KiB
// above 512, 8192, 16384 and 32768 MiB.
[[nodiscard]] std::uint32_t DefaultSectorsPerCluster(std::uint64_t partitionBytes, std::uint32_t bytesPerSector);

// 4 x (total - reserved) / (spc x bps + 4 x fats) + 1, in 64 bits; the result is cut to the
// 32-bit boot-sector field, so callers check it against the sectors it must hold.
[[nodiscard]] std::uint32_t get_fat_size_sectors(std::uint64_t totalSectors, std::uint32_t reservedSectors,
                                                 std::uint32_t sectorsPerCluster, std::uint32_t numberOfFats,
                                                 std::uint32_t bytesPerSector);

// What the system reports about the volume.
struct Fat32Input {
    std::uint32_t bytesPerSector = 512;
    std::uint32_t sectorsPerTrack = 63;
    std::uint32_t tracksPerCylinder = 255;
    std::uint64_t partitionBytes = 0;
    std::uint32_t partitionStartSector = 0;  // hidden sectors (MBR) or start / bps (GPT)
    std::uint32_t clusterBytes = 0;          // 0: by partition size
};

enum class Fat32LayoutError {
    None,
    BadSectorSize,     // a sector size the boot sector cannot describe (not 512-4096, not a power of 2)
    BadClusterSize,    // more than 128 sectors per cluster asked for
    TooSmall,          // fewer than 65536 sectors (or no sector size)
    TooBig,            // 0FFFFFFFFh sectors or more
    TooManyClusters,   // more than 0FFFFFFFh clusters
    TooFewClusters,    // fewer than 65525 clusters even at one sector per cluster
};

struct Fat32Layout {
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerTrack = 0;
    std::uint32_t tracksPerCylinder = 0;
    std::uint32_t partitionStartSector = 0;
    std::uint64_t partitionBytes = 0;
    std::uint64_t totalSectors = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t fatSize = 0;
    std::uint64_t dataSectors = 0;
    std::uint64_t clusterCount = 0;
    std::uint64_t fatSectorsNeeded = 0;
    Fat32LayoutError error = Fat32LayoutError::None;

    // Reserved area, both FATs and the root directory's cluster.
    [[nodiscard]] std::uint64_t SystemAreaSectors() const {
        return std::uint64_t{kFat32ReservedSectors} + std::uint64_t{kFat32NumberOfFats} * fatSize + sectorsPerCluster;
    }
    // The first sector of cluster 2, as a sector of the whole disk.
    [[nodiscard]] std::uint64_t RootClusterDiskLba() const {
        return std::uint64_t{partitionStartSector} + kFat32ReservedSectors +
               std::uint64_t{kFat32NumberOfFats} * fatSize;
    }
};

// The layout, with error set to the first check the partition fails. The FAT holds the two
// reserved entries and one per cluster: where the size estimate falls short of that, the FAT
// grows by whole sectors. Where the chosen cluster size leaves fewer than 65525 clusters, the
// largest smaller power of two that gives enough is taken. Sizes are computed as far as the
// checks allow (a size refused before the clusters are counted leaves the later fields 0).
[[nodiscard]] Fat32Layout ComputeFat32Layout(const Fat32Input& input);

}  // namespace kmp

#include "disk/fat32_layout.h"

namespace kmp {

namespace {

constexpr std::uint64_t kMiB = 1048576;

bool DescribableSectorSize(std::uint32_t bytesPerSector) {
    // A power of two has a single bit set, so ANDing it with itself minus one gives 0; 512, 1024,
    // 2048 and 4096 pass.
    return bytesPerSector >= 512 && bytesPerSector <= 4096 && (bytesPerSector & (bytesPerSector - 1)) == 0;
}

std::uint32_t LargestPowerOfTwoBelow(std::uint32_t value) {
    std::uint32_t power = 1;
    while (power * 2 < value) power *= 2;
    return power < value ? power : 0;
}

// FAT size, data sectors and cluster count at `spc` sectors per cluster. The estimate can
// leave the FAT one sector short of the two reserved entries plus one per cluster (large
// clusters on small volumes); a cluster the FAT cannot map corrupts the volume, so the FAT
// grows until it maps them all.
void SizeClusters(Fat32Layout& layout, std::uint32_t spc) {
    const std::uint32_t bps = layout.bytesPerSector;
    layout.sectorsPerCluster = spc;
    layout.fatSize = get_fat_size_sectors(layout.totalSectors, kFat32ReservedSectors, spc, kFat32NumberOfFats, bps);
    for (;;) {
        layout.dataSectors =
            layout.totalSectors - kFat32ReservedSectors - std::uint64_t{kFat32NumberOfFats} * layout.fatSize;
        layout.clusterCount = layout.dataSectors / spc;
        layout.fatSectorsNeeded = ((layout.clusterCount + 2) * 4 + bps - 1) / bps;
        if (layout.fatSectorsNeeded <= layout.fatSize || layout.clusterCount > 0x0FFFFFFFull) break;
        ++layout.fatSize;
    }
}

}  // namespace

std::uint32_t get_spc(std::uint32_t kib, std::uint32_t bytesPerSector) {
    if (bytesPerSector == 0) return 0;
    // Widened first so that kib * 1024 cannot overflow. 4 KiB in 512-byte sectors gives 8.
    return static_cast<std::uint32_t>(std::uint64_t{kib} * 1024 / bytesPerSector);
}

std::uint32_t DefaultSectorsPerCluster(std::uint64_t partitionBytes, std::uint32_t bytesPerSector) {
    // The fraction of a MiB is dropped, so 512.5 MiB still counts as 512 and gets one sector per
    // cluster.
    const std::uint64_t mib = partitionBytes / kMiB;
    if (mib > 32768) return get_spc(32, bytesPerSector);
    if (mib > 16384) return get_spc(16, bytesPerSector);
    if (mib > 8192) return get_spc(8, bytesPerSector);
    if (mib > 512) return get_spc(4, bytesPerSector);
    return 1;
}

std::uint32_t get_fat_size_sectors(std::uint64_t totalSectors, std::uint32_t reservedSectors,
                                   std::uint32_t sectorsPerCluster, std::uint32_t numberOfFats,
                                   std::uint32_t bytesPerSector) {
    // A cluster takes its data bytes plus 4 bytes in each FAT, hence the divisor. For 1 GiB with
    // 512-byte sectors and 8 per cluster: 4 * 2097120 / 4104 is 2043, plus 1 gives 2044.
    const std::uint64_t numerator = 4 * (totalSectors - reservedSectors);
    const std::uint64_t denominator =
        std::uint64_t{sectorsPerCluster} * bytesPerSector + 4 * std::uint64_t{numberOfFats};
    return static_cast<std::uint32_t>(numerator / denominator + 1);
}

Fat32Layout ComputeFat32Layout(const Fat32Input& input) {
    Fat32Layout layout;
    layout.bytesPerSector = input.bytesPerSector;
    layout.sectorsPerTrack = input.sectorsPerTrack;
    layout.tracksPerCylinder = input.tracksPerCylinder;
    layout.partitionStartSector = input.partitionStartSector;
    layout.partitionBytes = input.partitionBytes;

    const std::uint32_t bps = input.bytesPerSector;
    if (bps == 0) {
        layout.error = Fat32LayoutError::TooSmall;
        return layout;
    }
    if (!DescribableSectorSize(bps)) {
        layout.error = Fat32LayoutError::BadSectorSize;
        return layout;
    }
    layout.totalSectors = input.partitionBytes / bps;
    if (layout.totalSectors < 65536) {
        layout.error = Fat32LayoutError::TooSmall;
        return layout;
    }
    if (layout.totalSectors >= 0xFFFFFFFFull) {
        layout.error = Fat32LayoutError::TooBig;
        return layout;
    }

    std::uint32_t spc = 0;
    if (input.clusterBytes != 0) {
        spc = input.clusterBytes / bps;
        if (spc == 0) spc = 1;
    } else {
        spc = DefaultSectorsPerCluster(input.partitionBytes, bps);
    }
    if (bps == 4096) spc = 128;
    if (spc == 0) spc = 1;
    if (spc > 128) {
        layout.error = Fat32LayoutError::BadClusterSize;
        return layout;
    }
    SizeClusters(layout, spc);
    // Too few clusters and every reader takes the volume for FAT12/16: smaller clusters, by
    // powers of two, until there are enough.
    for (std::uint32_t smaller = LargestPowerOfTwoBelow(spc);
         layout.clusterCount < kFat32MinimumClusters && smaller != 0; smaller /= 2) {
        SizeClusters(layout, smaller);
    }
    if (layout.clusterCount < kFat32MinimumClusters) {
        layout.error = Fat32LayoutError::TooFewClusters;
        return layout;
    }
    if (layout.clusterCount > 0x0FFFFFFFull) layout.error = Fat32LayoutError::TooManyClusters;
    return layout;
}

}  // namespace kmp

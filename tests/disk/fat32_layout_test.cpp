#include "disk/fat32_layout.h"

#include <gtest/gtest.h>

namespace kmp {
namespace {

constexpr std::uint64_t kMiB = 1048576;

// One table row. A clusterBytes of 0 lets the layout choose the size itself; the error is compared
// in every row.
struct LayoutCase {
    const char* name;
    std::uint32_t bytesPerSector;
    std::uint64_t partitionBytes;
    std::uint32_t clusterBytes;
    Fat32LayoutError error;
    std::uint32_t sectorsPerCluster;  // 0: not checked
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of its raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class Fat32LayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Fat32LayoutTable, ChoosesClusterSizeAndRefusesWhatDoesNotFit) {
    const auto& c = GetParam();
    Fat32Input input;
    input.bytesPerSector = c.bytesPerSector;
    input.partitionBytes = c.partitionBytes;
    input.clusterBytes = c.clusterBytes;
    const Fat32Layout layout = ComputeFat32Layout(input);
    EXPECT_EQ(layout.error, c.error);
    if (c.sectorsPerCluster != 0) {
        EXPECT_EQ(layout.sectorsPerCluster, c.sectorsPerCluster);
    }
    if (layout.error == Fat32LayoutError::None) {
        EXPECT_GE(layout.clusterCount, kFat32MinimumClusters);
        // The FAT maps the two reserved entries and every cluster, and the areas add up to no
        // more than the partition.
        EXPECT_LE((layout.clusterCount + 2) * 4, std::uint64_t{layout.fatSize} * c.bytesPerSector);
        EXPECT_LE(layout.SystemAreaSectors() - layout.sectorsPerCluster + layout.clusterCount * layout.sectorsPerCluster,
                  layout.totalSectors);
        EXPECT_LE(layout.clusterCount, 0x0FFFFFFFu);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Fat32LayoutTable,
    ::testing::Values(
        LayoutCase{"exactly512MiB", 512, 512 * kMiB, 0, Fat32LayoutError::None, 1},
        LayoutCase{"of513MiB", 512, 513 * kMiB, 0, Fat32LayoutError::None, 8},
        LayoutCase{"of8192MiB", 512, 8192 * kMiB, 0, Fat32LayoutError::None, 8},
        LayoutCase{"of8193MiB", 512, 8193 * kMiB, 0, Fat32LayoutError::None, 16},
        LayoutCase{"of16385MiB", 512, 16385 * kMiB, 0, Fat32LayoutError::None, 32},
        LayoutCase{"of32768MiB", 512, 32768 * kMiB, 0, Fat32LayoutError::None, 32},
        LayoutCase{"of32769MiB", 512, 32769 * kMiB, 0, Fat32LayoutError::None, 64},
        LayoutCase{"cluster256OnSmallSectors", 512, 600 * kMiB, 256, Fat32LayoutError::None, 1},
        // A given cluster size that leaves too few clusters gives way to the largest smaller
        // power of two that leaves enough.
        LayoutCase{"cluster32KGivenTooLargeFor600MiB", 512, 600 * kMiB, 32768, Fat32LayoutError::None, 16},
        LayoutCase{"cluster32KGivenKeptOn8GiB", 512, 8192 * kMiB, 32768, Fat32LayoutError::None, 64},
        LayoutCase{"cluster5SectorsFallsToFour", 512, 160 * kMiB, 5 * 512, Fat32LayoutError::None, 4},
        // Big sectors get 128 per cluster wherever that leaves enough clusters.
        LayoutCase{"bigSectors128KeptOn64GiB", 4096, 65536 * kMiB, 0, Fat32LayoutError::None, 128},
        LayoutCase{"bigSectors128KeptAt32GiBAndABit", 4096, 8388640ull * 4096, 0, Fat32LayoutError::None, 128},
        LayoutCase{"bigSectors2GiBGet4", 4096, 2048 * kMiB, 0, Fat32LayoutError::None, 4},
        LayoutCase{"bigSectors3GiBGet8", 4096, 3072 * kMiB, 0, Fat32LayoutError::None, 8},
        LayoutCase{"bigSectors4GiBGet16", 4096, 4096 * kMiB, 0, Fat32LayoutError::None, 16},
        LayoutCase{"bigSectorsIgnoreGivenCluster", 4096, 65536 * kMiB, 4096, Fat32LayoutError::None, 128},
        LayoutCase{"bigSectors256MiBTooFewClusters", 4096, 256 * kMiB, 0, Fat32LayoutError::TooFewClusters, 0},
        LayoutCase{"sectors65535TooSmall", 512, 65535ull * 512, 0, Fat32LayoutError::TooSmall, 0},
        // 65,536 sectors pass the size check but hold 64,496 one-sector clusters: FAT16 to
        // every reader. 66,581 sectors are the fewest that hold 65,525.
        LayoutCase{"sectors65536TooFewClusters", 512, 65536ull * 512, 0, Fat32LayoutError::TooFewClusters, 0},
        LayoutCase{"sectors66580TooFewClusters", 512, 66580ull * 512, 0, Fat32LayoutError::TooFewClusters, 0},
        LayoutCase{"sectors66581Smallest", 512, 66581ull * 512, 0, Fat32LayoutError::None, 1},
        LayoutCase{"sectors65536TooFewClustersBig", 4096, 65536ull * 4096, 0, Fat32LayoutError::TooFewClusters, 0},
        LayoutCase{"sectors65684TooFewClustersBig", 4096, 65684ull * 4096, 0, Fat32LayoutError::TooFewClusters, 0},
        LayoutCase{"sectors65685SmallestBig", 4096, 65685ull * 4096, 0, Fat32LayoutError::None, 1},
        LayoutCase{"largestAccepted", 512, 0xFFFFFFFEull * 512, 0, Fat32LayoutError::None, 64},
        LayoutCase{"allOnesTooBig", 512, 0xFFFFFFFFull * 512, 0, Fat32LayoutError::TooBig, 0},
        LayoutCase{"noSectorSize", 0, 600 * kMiB, 0, Fat32LayoutError::TooSmall, 0},
        LayoutCase{"oddSectorSize", 520, 600 * kMiB, 0, Fat32LayoutError::BadSectorSize, 0},
        LayoutCase{"tinySectorSize", 256, 600 * kMiB, 0, Fat32LayoutError::BadSectorSize, 0},
        LayoutCase{"clusterTooLargeForByte", 512, 600 * kMiB, 131072, Fat32LayoutError::BadClusterSize, 0},
        LayoutCase{"tooManyClusters", 512, 0xFFFFFFFEull * 512, 512, Fat32LayoutError::TooManyClusters, 1}),
    [](const ::testing::TestParamInfo<LayoutCase>& param) { return std::string(param.param.name); });

// The FAT estimate is 4 x (976773105 - 32) / (64 x 512 + 8) + 1 = 119206 sectors, and two copies
// take 238412. The data area is 976773105 - 32 - 238412 = 976534661 sectors, or 15258354 whole
// clusters with 5 sectors left over. The root cluster's disk address adds the partition start: 63
// + 32 + 238412 = 238507.
TEST(Fat32Layout, LargeMbrPartitionMatchesItsWorkedNumbers) {
    Fat32Input input;
    input.partitionBytes = 976773105ull * 512;
    input.partitionStartSector = 63;
    const Fat32Layout layout = ComputeFat32Layout(input);
    ASSERT_EQ(layout.error, Fat32LayoutError::None);
    EXPECT_EQ(layout.totalSectors, 976773105u);
    EXPECT_EQ(layout.sectorsPerCluster, 64u);
    EXPECT_EQ(layout.fatSize, 119206u);
    EXPECT_EQ(layout.dataSectors, 976534661u);
    EXPECT_EQ(layout.clusterCount, 15258354u);
    EXPECT_EQ(layout.fatSectorsNeeded, 119206u);
    EXPECT_EQ(layout.RootClusterDiskLba(), 238507u);
    EXPECT_EQ(layout.SystemAreaSectors(), 32u + 238412u + 64u);
}

TEST(Fat32Layout, FatGrowsWhereTheEstimateLeavesTheLastClusterUnmapped) {
    // 8,388,640 sectors of 4 KiB at 128 per cluster: the estimate gives 64 FAT sectors (65,536
    // entries) for 65,535 clusters plus the two reserved entries; one more sector maps them all.
    Fat32Input input;
    input.bytesPerSector = 4096;
    input.partitionBytes = 8388640ull * 4096;
    const Fat32Layout layout = ComputeFat32Layout(input);
    ASSERT_EQ(layout.error, Fat32LayoutError::None);
    EXPECT_EQ(get_fat_size_sectors(8388640, 32, 128, 2, 4096), 64u);
    EXPECT_EQ(layout.sectorsPerCluster, 128u);
    EXPECT_EQ(layout.fatSize, 65u);
    EXPECT_EQ(layout.clusterCount, (8388640u - 32 - 130) / 128);
}

TEST(Fat32Layout, FatSizeAndClusterHelpers) {
    EXPECT_EQ(get_spc(32, 512), 64u);
    EXPECT_EQ(get_spc(4, 4096), 1u);
    // A 4 KiB cluster is smaller than an 8 KiB sector, so the whole-number division gives 0.
    EXPECT_EQ(get_spc(4, 8192), 0u);
    // 4 x (65536 - 32) / (512 + 8) + 1
    EXPECT_EQ(get_fat_size_sectors(65536, 32, 1, 2, 512), 504u);
    // One byte more would make 513 whole MiB, where the table expects 8.
    EXPECT_EQ(DefaultSectorsPerCluster(512 * kMiB + kMiB - 1, 512), 1u);  // still 512 MiB by whole MiB
}

}  // namespace
}  // namespace kmp

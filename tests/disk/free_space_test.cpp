/*
 * Pins down two checks: FreeSpaceInRange, which compares a free byte count with target plus or
 * minus range, both ends included, and CheckFreeSpace, which takes a path and an on/off switch and
 * answers 1 or 0.
 */
#include "disk/free_space.h"

#include <gtest/gtest.h>

#include <limits>

namespace kmp {
namespace {

TEST(FreeSpaceCheck, BoundsAreIncluded) {
    const std::int64_t target = 1000000000;
    const std::int64_t range = 10000000;
    EXPECT_TRUE(FreeSpaceInRange(990000000, target, range));
    EXPECT_TRUE(FreeSpaceInRange(1010000000, target, range));
    EXPECT_FALSE(FreeSpaceInRange(989999999, target, range));
    EXPECT_FALSE(FreeSpaceInRange(1010000001, target, range));
    EXPECT_TRUE(FreeSpaceInRange(1000000000, target, 0));
    EXPECT_FALSE(FreeSpaceInRange(1000000000, target, -1));  // a negative range holds nothing
}

TEST(FreeSpaceCheck, ExtremeSettingsDoNotOverflow) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_TRUE(FreeSpaceInRange(5, kMax, kMax));
    // A free count above the signed maximum must pass as a very large value, not wrap to -1, which
    // lies below the low end kMax - 1.
    EXPECT_TRUE(FreeSpaceInRange(std::numeric_limits<std::uint64_t>::max(), kMax, 1));
    EXPECT_FALSE(FreeSpaceInRange(0, kMin, 1));
    EXPECT_TRUE(FreeSpaceInRange(0, kMin + 5, kMax));  // low end held at the minimum, high end 4
}

TEST(FreeSpaceCheck, OffPassesWhateverTheFreeSpace) {
    // No volume answers for this path: free space 0.
    EXPECT_EQ(CheckFreeSpace("\\\\?\\nothing", 1000000000, 10000000, false), 1);
    EXPECT_EQ(CheckFreeSpace("\\\\?\\nothing", 1000000000, 10000000, true), 0);
    // Free space 0 lies within 0 plus or minus 0, so this passes even with the check on.
    EXPECT_EQ(CheckFreeSpace("\\\\?\\nothing", 0, 0, true), 1);
}

}  // namespace
}  // namespace kmp

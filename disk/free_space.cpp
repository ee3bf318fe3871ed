/*
 * Decides whether a device's free space lies close enough to a target, with the bounds held inside
 * the signed range.
 */
#include "disk/free_space.h"

#include <limits>

#include "device/disk_queries.h"

namespace kmp {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// a + b, held at the ends of the signed range instead of overflowing.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    // Compares against the limit less b, so the overflowing sum is never formed.
    if (b > 0 && a > kMax - b) return kMax;
    if (b < 0 && a < kMin - b) return kMin;
    return a + b;
}

std::int64_t SaturatingSubtract(std::int64_t a, std::int64_t b) {
    if (b < 0 && a > kMax + b) return kMax;
    if (b > 0 && a < kMin + b) return kMin;
    return a - b;
}

}  // namespace

bool FreeSpaceInRange(std::uint64_t freeBytes, std::int64_t targetBytes, std::int64_t rangeBytes) {
    // A direct cast of 2^63 or more would turn negative.
    const std::int64_t value = freeBytes > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(freeBytes);
    // Target 100 with range 10 accepts 90 to 110.
    return value >= SaturatingSubtract(targetBytes, rangeBytes) && value <= SaturatingAdd(targetBytes, rangeBytes);
}

int CheckFreeSpace(const std::string& devicePath, std::int64_t targetBytes, std::int64_t rangeBytes, bool enabled) {
    // A disabled check does not query the device.
    if (!enabled) return 1;
    return FreeSpaceInRange(GetFreeSpace(devicePath), targetBytes, rangeBytes) ? 1 : 0;
}

}  // namespace kmp

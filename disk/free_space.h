#pragma once
// The free-space check after a format or a read/write test.
#include <cstdint>
#include <string>

namespace kmp {

// 1 when the check is off (enabled false: the process-wide copy of the setting, which the
// caller holds), or when the free bytes summed over the device's drive letters lie within
// target - range .. target + range, both ends included; else 0. The free space is read afresh.
int CheckFreeSpace(const std::string& devicePath, std::int64_t targetBytes, std::int64_t rangeBytes, bool enabled);

// The comparison alone, in signed 64 bits without overflow.
[[nodiscard]] bool FreeSpaceInRange(std::uint64_t freeBytes, std::int64_t targetBytes, std::int64_t rangeBytes);

}  // namespace kmp

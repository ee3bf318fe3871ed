#pragma once
// Counts of the software image taken at START, and the content-compare switch. The compare
// recounts into its own copy.
#include <cstdint>

namespace kmp {

struct FolderCounters {
    std::int64_t DirectoryCount = 0;
    std::int64_t FileCount = 0;
    std::uint8_t bAdvenceCompare = 0;  // compare file contents too

    friend bool operator==(const FolderCounters&, const FolderCounters&) = default;
};

}  // namespace kmp

#pragma once
// The read/write speed test: a test file of the requested size written to the root of a drive
// without the system's file cache, read back, compared, deleted; the two speeds in MiB/s.
#include <cstdint>
#include <string>

namespace kmp {

inline constexpr std::int32_t kRWTestMaxMiB = 2016;  // rounds to 2016 MiB; more would not fit 32 bits
inline constexpr std::uint32_t kRWChunkBytes = 32u * 1024 * 1024;

// "X:\targetTestFile.mas"
[[nodiscard]] std::string RWTestFilePath(char driveLetter);

// The size moved for a request: MiB rounded up to a multiple of 32, in bytes; 0 for a request
// below 1 or above 2016 MiB.
[[nodiscard]] std::uint32_t RWTestBytes(std::int32_t sizeMiB);

// 1 when the whole test passed. Both speeds are 0 unless the test reached its end. Every
// transfer must move its whole chunk, every chunk read back must equal the one written, and a
// pass that took no measurable time fails.
int RWTest(char driveLetter, float& readMBps, float& writeMBps, std::int32_t sizeMiB);

// The measured pass: RWTest while holding SpeedTestLock (waited for as a blocking scope), so
// that one port measures at a time.
int MeasuredRWTest(char driveLetter, float& readMBps, float& writeMBps, std::int32_t sizeMiB);

}  // namespace kmp

#pragma once
// The generated two-bank firmware file of tests/support/firmware_files.h, for tests whose
// other headers cannot sit beside the two-bank image's.
#include <cstdint>
#include <vector>

namespace kmp::test {

[[nodiscard]] std::vector<std::uint8_t> TwoBankFileBytes(std::uint32_t seed, bool cloneImage);

}  // namespace kmp::test

/*
 * Forwards to the inline generator, whose headers stay inside this source file.
 */
#include "support/two_bank_files.h"

#include "support/firmware_files.h"

namespace kmp::test {

std::vector<std::uint8_t> TwoBankFileBytes(std::uint32_t seed, bool cloneImage) {
    return MakeTwoBankFile(seed, cloneImage);
}

}  // namespace kmp::test

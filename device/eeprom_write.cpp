/*
 * Writes the image to the EEPROM and proves the result by reading it back. A write that reports
 * success is not enough for either entry point: EEPROMWriteVerify compares the whole image, and
 * TestEEPROMBuffer compares two test bytes.
 */
#include "device/eeprom_write.h"

#include <algorithm>

#include "device/eeprom_options.h"
#include "device/vendor_commands.h"

namespace kmp {
namespace {

inline constexpr std::size_t kTestOffset = 120;

bool ReadImage(const std::string& path, EEPROMImage& image) { return ReadEEPROMBuffer(path, image) == 1; }

// Writes the image with the pattern at 120-121 and checks that the pattern reads back.
bool PatternReadsBack(const std::string& path, EEPROMImage image, std::uint8_t first, std::uint8_t second) {
    // The image is a by-value copy, so the caller's saved bytes stay intact for the final restore.
    image[kTestOffset] = first;
    image[kTestOffset + 1] = second;
    if (WriteEEPROMBuffer(path, image) != 1) return false;
    EEPROMImage back{};
    if (!ReadImage(path, back)) return false;
    return back[kTestOffset] == first && back[kTestOffset + 1] == second;
}

}  // namespace

int EEPROMWriteVerify(const std::string& path, const EEPROMImage& image, std::int32_t tries) {
    const std::int32_t n = EEPROMWriteTries(tries);
    int result = 0;
    for (std::int32_t i = 0; i < n && result == 0; ++i) result = WriteEEPROMBuffer(path, image);
    if (result != 1) return result;
    EEPROMImage back{};
    if (!ReadImage(path, back)) return 0;
    return std::equal(image.begin(), image.end(), back.begin()) ? 1 : 0;
}

int TestEEPROMBuffer(const std::string& path) {
    EEPROMImage saved{};
    if (!ReadImage(path, saved)) return 0;
    // The second pattern is the complement of the first, so both bytes must change between the
    // tests and a constant answer cannot pass.
    if (!PatternReadsBack(path, saved, 0xAA, 0x55)) return 0;
    if (!PatternReadsBack(path, saved, 0x55, 0xAA)) return 0;
    WriteEEPROMBuffer(path, saved);
    return 1;
}

}  // namespace kmp

#pragma once
// Generated firmware files for the WRITE BUFFER bridges: a two-bank image with its signature
// and valid CRCs in both banks (as the maker's files carry them), and a plain 1K-family file.
#include <vector>

#include "device/two_bank_image.h"
#include "support/flash_fixture.h"

namespace kmp::test {

inline std::vector<std::uint8_t> MakeTwoBankFile(std::uint32_t seed, bool cloneImage = false) {
    std::vector<std::uint8_t> image = PatternBytes(kTwoBankSize, seed);
    for (std::size_t base : {std::size_t{0}, kBankSize}) {
        const std::span<std::uint8_t> bank(image.data() + base, kBankSize);
        const std::uint8_t signature[] = {0x5A, 0xC3, 0x69, 0xE1, 0, 0, 0, 0};
        std::copy(std::begin(signature), std::end(signature), bank.begin() + 0x200);
        std::fill(bank.begin() + 0x430, bank.begin() + 0x440, std::uint8_t{0});
        if (cloneImage && base == kBankSize) {
            const char marker[] = "CLONE";
            std::copy(marker, marker + 5, bank.begin() + 0x430);
        }
        WriteBe32(bank, kConfigCrcAt, TwoBankCrc32(bank.subspan(0x400, 0x3FC)));
        WriteBe32(bank, kBankCrcAt, TwoBankCrc32(bank.first(kBankCrcAt)));
    }
    return image;
}

}  // namespace kmp::test

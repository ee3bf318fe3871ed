#pragma once
// The read/write test pattern: a text file of hexadecimal digits decoded into two process-wide
// 64 KB banks (zero at program start), loaded once per program run.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kmp {

inline constexpr std::size_t kPatternBankSize = 64 * 1024;

// Decodes the file into the buffer and returns the number of bytes stored for the bank. Every
// ASCII letter or digit is a digit (a digit counts c - 30h, an upper-cased letter c - 37h, so
// letters past F count past 15); every other byte is skipped; two digits in a row make one
// byte, high digit first (an odd last digit is dropped). Bank 0 takes the first 64 KB of bytes;
// bank 1 decodes those through the buffer too and then starts again at its beginning, so it
// holds the second 64 KB. Positions the file does not reach keep what they held. A file that
// cannot be opened (missing, a folder) gives 0 and leaves the buffer as it was.
int LoadHexFile(const std::string& fileName, std::span<std::uint8_t, kPatternBankSize> buffer, int bank);

// Bank 0 or 1 of the process.
[[nodiscard]] std::span<const std::uint8_t, kPatternBankSize> PatternBank(int bank);

// The first call in a program run loads both banks from the file and returns true, whatever
// the loads gave; every later call does nothing and returns false. Window thread only, before
// the workers that read the banks start.
bool LoadPatternBanksOnce(const std::string& fileName);

}  // namespace kmp

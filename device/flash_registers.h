#pragma once
// Bridge-register steps of the chip-13 USB 3 check.
#include <string>

namespace kmp {

// Sets bit 4 of the first byte at 5000h and then at 5008h (4-byte read-modify-write each);
// 1 only when all four commands succeed.
int SetReg5000Bit4(const std::string& path);
// Reads the 4 bytes at 5008h; 1 when the read succeeds.
int ReadReg5008(const std::string& path);

}  // namespace kmp

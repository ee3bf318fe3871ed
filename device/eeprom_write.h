#pragma once
// Writing the 128-byte image to the bridge's EEPROM and checking that an EEPROM answers.
#include <cstdint>
#include <string>

#include "device/eeprom_image.h"

namespace kmp {

// Writes the image up to `tries` times (below 1 counts as 1, no pause) until a write succeeds,
// reads it back and compares all 128 bytes. 1 written and equal; 0 when every write failed, the
// read-back failed or a byte differs.
int EEPROMWriteVerify(const std::string& path, const EEPROMImage& image, std::int32_t tries);

// 1 when an EEPROM answers: the image is read and saved, AA 55 and then 55 AA written at
// 120-121 and read back, then the saved image is written back (that write's result is not
// looked at). 0 on any failure or a pattern that does not read back; the saved bytes are then
// not written back, so a failure after the first test write leaves the pattern in 120-121.
int TestEEPROMBuffer(const std::string& path);

}  // namespace kmp

#pragma once
// Clearing the serial flash's block protection, and the per-chip protection step that runs
// before the firmware and EEPROM step.
#include <string>

#include "device/chip_codes.h"

namespace kmp {

// Write enable, wait for it, write status register 00h, wait for bits 1-2 to clear. 0 when
// either wait failed, else the AND of the two commands' results.
int ClearSpiStatusProtection(const std::string& path);

// Hands the identified flash to the bridge and clears protection where the flash needs it.
// 1 when the port's flash takes the configuration together with the firmware, else 0.
// Reads the loaded firmware length.
int ClearFlashProtection(ChipCode chipCode, const std::string& path);

}  // namespace kmp

#pragma once
// The per-port EEPROM patch from a worker's settings copy (the worker's preamble and the
// stage's second patch both use it).
#include <string>

#include "device/chip_codes.h"
#include "device/eeprom_image.h"
#include "device/eeprom_options.h"
#include "production/mp_setting.h"

namespace kmp {

// Patches the image and block for the port; the disk's serial number that the patch may take
// for String B goes back into the settings copy. Result as `PatchEEPROMImage`'s.
int PatchPortEEPROM(const std::string& path, ChipCode chip, MPSetting& settings, const EEPROMOptions& options,
                    EEPROMImage& image, ConfigBlock& block);

}  // namespace kmp

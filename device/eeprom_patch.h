#pragma once
// The per-port patch: option bits that depend on the disk, the bridge's registers and the
// EEPROM options, added to the port's copy of the image and block.
#include <cstdint>
#include <optional>
#include <string>

#include "device/chip_codes.h"
#include "device/eeprom_image.h"
#include "device/eeprom_options.h"

namespace kmp {

// What the patch learns from the device before it changes any byte.
struct EEPROMPatchFacts {
    std::optional<std::string> diskSerial;  // with StrBFromHDSN, when IDENTIFY succeeded
    int chipRevision = 0;                   // chip 8
    bool largeSectorDisk = false;           // chip 8
    std::uint8_t reg703BMode = 0;           // chips 17 and 18 with DVN904KWA
    int reg70C8Bit3 = 0;                    // chip 17
};

// Sends what the chip code needs, in the order the patch uses it: IDENTIFY (with
// StrBFromHDSN), chip revision and sector size (chip 8), register 703Bh (17 and 18 with
// DVN904KWA), register 70C8h (17).
EEPROMPatchFacts ProbeEEPROMPatchFacts(const std::string& path, ChipCode chipCode,
                                       const EEPROMPortSettings& settings, const EEPROMOptions& options);

// The byte work of the patch, from facts already read. Block steps (chips 19, 20, 25-29)
// change the block's copy of the image, not the image. With a disk serial in the facts,
// `settings.StringB` becomes it.
void ApplyEEPROMPatch(ChipCode chipCode, const EEPROMPatchFacts& facts, EEPROMPortSettings& settings,
                      const EEPROMOptions& options, EEPROMImage& image, ConfigBlock& block);

// `PatchEEPROMImage`: probe, then patch. The options are the caller's snapshot of the
// process-wide flags; nothing process-wide is written here. Result 0, as callers expect.
int PatchEEPROMImage(const std::string& path, ChipCode chipCode, EEPROMPortSettings& settings,
                     const EEPROMOptions& options, EEPROMImage& image, ConfigBlock& block);

}  // namespace kmp

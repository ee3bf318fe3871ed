/*
 * Reads from the device what the patch depends on, then hands it to the byte work. Probing is kept
 * apart so that `ApplyEEPROMPatch` needs no device access.
 */
#include <array>

#include "device/chip_identification.h"
#include "device/eeprom_patch.h"
#include "device/eeprom_registers.h"
#include "device/standard_commands.h"

namespace kmp {

EEPROMPatchFacts ProbeEEPROMPatchFacts(const std::string& path, ChipCode chipCode,
                                       const EEPROMPortSettings& settings, const EEPROMOptions& options) {
    EEPROMPatchFacts facts;
    if (settings.StrBFromHDSN) {
        std::array<std::uint8_t, kIdentifySize> identify{};
        // On failure `diskSerial` stays empty, which tells the patch to keep the configured String
        // B.
        if (IdentifyDevice(path, identify, UsesSatIdentify(chipCode)) == 1) {
            // The ATA serial number fills words 10-19, which are bytes 20-39.
            facts.diskSerial = CopyIdentifyString(identify, 20, 20);
        }
    }
    if (chipCode == 8) {
        facts.chipRevision = GetChipRevision(path);
        facts.largeSectorDisk = IsLargeSectorDisk(path, false) == 1;
    }
    // This condition must match the patch's own test; otherwise it would write the default 0 into
    // byte 117.
    if ((chipCode == 17 || chipCode == 18) && options.DVN904KWA != 0) facts.reg703BMode = GetReg703BMode(path);
    if (chipCode == 17) facts.reg70C8Bit3 = GetReg70C8Bit3(path);
    return facts;
}

int PatchEEPROMImage(const std::string& path, ChipCode chipCode, EEPROMPortSettings& settings,
                     const EEPROMOptions& options, EEPROMImage& image, ConfigBlock& block) {
    const EEPROMPatchFacts facts = ProbeEEPROMPatchFacts(path, chipCode, settings, options);
    ApplyEEPROMPatch(chipCode, facts, settings, options, image, block);
    return 0;
}

}  // namespace kmp

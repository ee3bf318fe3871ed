/*
 * Turns chip codes into the flags that decide which settings are offered. A refresh takes
 * GatingStartValues, lets ApplyGatingRow change the flags port by port, and then derives the
 * EEPROM type list and its key from the result.
 */
#include "production/refresh_gating.h"

namespace kmp {

namespace {

void Apply(std::int32_t& flag, Gate gate, std::uint16_t firstChipCodeRev, bool eepromOnly) {
    switch (gate) {
        case Gate::Keep: return;
        case Gate::Off: flag = 0; return;
        case Gate::On: flag = 1; return;
        case Gate::OnFromRevision8:
            // The high byte is read as signed: 0x0812 gives 8 and turns the flag on, 0x0712 gives
            // 7 and 0x8000 gives -128, and both turn it off.
            flag = static_cast<std::int8_t>(firstChipCodeRev >> 8) >= 8 ? 1 : 0;
            return;
        case Gate::OffWithEEPROMOnly:
            if (eepromOnly) flag = 0;
            return;
    }
}

}  // namespace

void ApplyGatingRow(GatingFlags& flags, ChipCode chipCode, std::uint16_t firstChipCodeRev, bool eepromOnly) {
    // Keeps the table index in range; an unknown code leaves the flags untouched.
    if (chipCode == kNoChip || chipCode >= kChipCodeCount) return;
    const GatingRow& row = kGatingTable[chipCode];
    Apply(flags.Type3Offered, row.type3Offered, firstChipCodeRev, eepromOnly);
    Apply(flags.LegacyTypeChip, row.legacyTypeChip, firstChipCodeRev, eepromOnly);
    Apply(flags.FirmwareGroupShown, row.firmwareGroupShown, firstChipCodeRev, eepromOnly);
    Apply(flags.StandbyTimerShown, row.standbyTimerShown, firstChipCodeRev, eepromOnly);
    Apply(flags.Usb3Chip, row.usb3Chip, firstChipCodeRev, eepromOnly);
    Apply(flags.OddSizeChip, row.oddSizeChip, firstChipCodeRev, eepromOnly);
    Apply(flags.HddStringChip, row.hddStringChip, firstChipCodeRev, eepromOnly);
    Apply(flags.SourceCtrlChip, row.sourceCtrlChip, firstChipCodeRev, eepromOnly);
}

GatingFlags GatingStartValues() {
    GatingFlags flags;
    flags.Type3Offered = 1;
    flags.LegacyTypeChip = 1;
    flags.FirmwareGroupShown = 1;
    flags.StandbyTimerShown = 1;
    return flags;
}

// The family is part of the key, so that a change of family rebuilds the list; family 0 with
// its Type3Offered never gives 0, the key before the first build.
std::int32_t EEPROMTypeListKey(std::int32_t family, const GatingFlags& flags) {
    // With flags of 0 or 1 each combination has its own key: family 2 with 1 and 0 gives 10.
    // LegacyTypeChip does not alter the entries, but its change still forces a rebuild.
    return 4 * family + 2 * flags.Type3Offered + flags.LegacyTypeChip;
}

std::vector<std::string> EEPROMTypeEntries(std::int32_t family, const GatingFlags& flags) {
    if (family == 2) return {"Normal", "Type 3"};
    std::vector<std::string> entries = {"Type 1", "Type 2"};
    if (flags.Type3Offered != 0) entries.emplace_back("Type 3");
    return entries;
}

}  // namespace kmp

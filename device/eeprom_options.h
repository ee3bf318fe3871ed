#pragma once
// What the EEPROM operations take from the settings, as plain snapshots that production/ fills:
// the process-wide EEPROM option flags and the fields of a worker's settings copy.
#include <cstdint>
#include <string>

#include "device/eeprom_layout.h"

namespace kmp {

// The EEPROM option flags of section "DVEEPROM" that live outside the workers' settings copies.
// A flag counts as set when it is not 0; `EnMultiSec` also tells 1 and 2 apart for some chips.
struct EEPROMOptions {
    std::int32_t EnMultiSec = 0;
    std::int32_t EnOver2TBMulLun = 0;
    std::int32_t DV186PWMode = 0;
    std::int32_t DVN904KWA = 0;
    std::int32_t DVN904VLHDD = 0;
};

// The chip-19 rule: with both `EnMultiSec` and `EnOver2TBMulLun` set, both are switched off.
// The production run applies it once to the process-wide flags on the window thread, before any
// worker starts, when a chip-19 port takes part in an EEPROM update; workers only read a snapshot.
// Returns true when it switched them off.
bool ApplyChip19OptionRule(EEPROMOptions& options);

// The fields of a worker's settings copy that the per-port patch reads. `StringB` is also an
// output: with `StrBFromHDSN` the patch replaces it by the disk's serial number, and the caller
// copies it back into its settings copy.
struct EEPROMPortSettings {
    bool StrBFromHDSN = false;
    std::string StringA;
    std::string StringB;
    std::string StringC;
    std::int32_t StandbyTimer = 0;  // minutes; negative leaves the block's standby bytes alone
    std::int32_t ODDSize = 0;       // optical-drive size in 2048-byte sectors
    std::int32_t TableType = 3;
    EEPROMLayout Layout = EEPROMLayoutFor(EEPROMLayoutKind::Type3).layout;
};

// Tries of the EEPROM write: `EEPROMRetry` below 1 counts as 1, so a write is always tried.
constexpr std::int32_t EEPROMWriteTries(std::int32_t eepromRetry) { return eepromRetry < 1 ? 1 : eepromRetry; }

}  // namespace kmp

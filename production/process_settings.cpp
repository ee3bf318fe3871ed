/*
 * Moves the five EEPROM option flags between their process-wide atomics and a plain struct, and
 * zeroes a set of process-wide flags at start-up.
 */
#include "production/process_settings.h"

namespace kmp {

EEPROMOptions CurrentEEPROMOptions() {
    EEPROMOptions options;
    options.EnMultiSec = EnMultiSec.load();
    options.EnOver2TBMulLun = EnOver2TBMulLun.load();
    options.DV186PWMode = DV186PWMode.load();
    options.DVN904KWA = DVN904KWA.load();
    options.DVN904VLHDD = DVN904VLHDD.load();
    return options;
}

// Each flag is stored on its own, so a reader running meanwhile could see a mix of old and new
// values; store before workers start.
void StoreEEPROMOptions(const EEPROMOptions& options) {
    EnMultiSec = options.EnMultiSec;
    EnOver2TBMulLun = options.EnOver2TBMulLun;
    DV186PWMode = options.DV186PWMode;
    DVN904KWA = options.DVN904KWA;
    DVN904VLHDD = options.DVN904VLHDD;
}

void ClearProcessSettingsForStartUp() {
    EnOver2TBMulLun = 0;
    EnMultiSec = 0;
    DV186PWMode = 0;
    MPSafeRemove = 0;
    MPPassLabel = 0;
    MPEEPROMToLog = 0;
    MPEEPROMAtHDD = 0;
    MPSnAToZ = 0;
    MPBrevikCustomer = 0;
}

}  // namespace kmp

#pragma once
// Settings kept for the whole program outside the settings record (they are not in the workers'
// copies), and the main-window values that the settings file carries. `SCSITimeout` and
// `EnDVR228StandbyTime` live with device access (device/process_values.h).
#include <atomic>
#include <cstdint>
#include <string>

#include "device/eeprom_options.h"

namespace kmp {

// Written on the window thread before workers start; read by workers.
inline std::atomic<std::int32_t> EEPROMOnly{0};
inline std::atomic<std::int32_t> MPSafeRemove{0};
inline std::atomic<std::int32_t> MPEEPROMToLog{0};
inline std::atomic<std::int32_t> MPPassLabel{0};  // 0 result window, above 0 status label, below 0 none
inline std::atomic<std::int32_t> MPSnAToZ{0};
inline std::atomic<std::int32_t> MPEEPROMAtHDD{0};
inline std::atomic<std::int32_t> MPBrevikCustomer{0};
inline constexpr std::uint8_t kNoFlashType = 255;
inline std::atomic<std::uint8_t> FlashType{kNoFlashType};  // index of the DV60745 flash-type list
inline std::atomic<std::int32_t> DVN904VLHDD{0};
inline std::atomic<std::int32_t> DVN904KWA{0};
inline std::atomic<std::int32_t> EnOver2TBMulLun{0};
inline std::atomic<std::int32_t> EnMultiSec{0};
inline std::atomic<std::int32_t> DV186PWMode{0};
inline std::atomic<std::uint8_t> FreeSpaceCheckOn{0};   // copy of EnFreeSpaceCheck made by the reader
inline std::atomic<std::int32_t> FixtureWalkFlag{0};    // the port scan looks for the Type-C fixture

// The EEPROM option flags as one snapshot, and back.
[[nodiscard]] EEPROMOptions CurrentEEPROMOptions();
void StoreEEPROMOptions(const EEPROMOptions& options);

// Clears the values that start-up clears before the settings are read, so that a missing
// settings file leaves them 0.
void ClearProcessSettingsForStartUp();

// Values of the main window that the settings file carries, and the settings file in use.
struct MainWindowSettings {
    std::int32_t MPAutorun = 0;   // start a run when a refresh finds the devices ready
    std::int32_t SupportODD = 0;  // also scan USB optical drives
    std::int32_t CheckMaxSn = 0;  // check String3 against StringMaxSn before each device
    std::int32_t MPDevCount = 0;  // devices a run expects, 0 = any
    std::int32_t ShowRWPerf = 0;  // the port list's copy
    std::string SettingsFilePath;
};

}  // namespace kmp

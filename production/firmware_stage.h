#pragma once
// The firmware and EEPROM stage of the port worker: which chip-family routine writes the new
// firmware and configuration (together in one flash image, or the firmware first and the
// configuration image after it), with what, and how its result becomes the port's
// `FirmwareStatus` and `EEPROMStatus`.
#include <cstdint>
#include <functional>

#include "production/port_worker.h"

namespace kmp {

// The routines the stage hands work to, named for its dispatch.
enum class StageRoutine {
    FirmwareCopy,         // the worker's 256 KB copy of the firmware buffer
    SpiKeepHead,          // chip code 9
    Firmware186,          // 19
    FirmwareDf,           // 11-13 by the DF engine
    FirmwareSpi,          // 11-13 over the SPI commands
    Firmware318,          // 20
    TwoBank,              // 21-24: the whole procedure
    Firmware403,          // 25
    Firmware340,          // 26 with its second firmware area
    Firmware466,          // 27
    Firmware479,          // 28, 29
    Spi48K,               // the others whose flash keeps the configuration
    ParFlashImage,        // 30, 35
    UpdateFirmware,       // the generic firmware update
    TestEEPROM,           // does an EEPROM answer
    WriteParameterSector, // chip codes 7 and 8 without an EEPROM, and the customer sector
    WriteDiskFirmware,    // chip code 8 after the customer sector
    EEPROMWriteVerify,
};

// Each call goes through here: `real` runs the routine. A test may answer instead; for
// `TwoBank` an answer of 2 ends the worker's device work.
using StageCall = std::function<int(StageRoutine routine, const std::function<int()>& real)>;

// The stage with its routines called as they are (`call` empty) or through `call`.
[[nodiscard]] FirmwareEEPROMStage MakeFirmwareEEPROMStage(StageCall call = {});

// The stage as the run installs it.
void FirmwareAndEEPROMStage(StageContext& context);

}  // namespace kmp

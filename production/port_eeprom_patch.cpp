/*
 * Adapts a worker's settings to the device layer's image patch: the needed fields are copied out,
 * the patch runs on that copy, and String B is copied back.
 */
#include "production/port_eeprom_patch.h"

#include "device/eeprom_patch.h"

namespace kmp {
namespace {

EEPROMPortSettings PortSettingsFrom(const MPSetting& s) {
    EEPROMPortSettings p;
    p.StrBFromHDSN = s.StrBFromHDSN != 0;
    p.StringA = s.StringA.Str();
    p.StringB = s.StringB.Str();
    p.StringC = s.StringC.Str();
    p.StandbyTimer = s.StandbyTimer;
    p.ODDSize = s.ODDSize;
    p.TableType = s.TableType;
    p.Layout = s.Layout;
    return p;
}

}  // namespace

int PatchPortEEPROM(const std::string& path, ChipCode chip, MPSetting& settings, const EEPROMOptions& options,
                    EEPROMImage& image, ConfigBlock& block) {
    EEPROMPortSettings portSettings = PortSettingsFrom(settings);
    const int result = PatchEEPROMImage(path, chip, portSettings, options, image, block);
    // The patch changes only the local copy, so without this line its String B would be lost. It
    // is stored whatever the result.
    settings.StringB = portSettings.StringB;
    return result;
}

}  // namespace kmp

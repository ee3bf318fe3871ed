#pragma once
// The EEPROM image builder: the layout and template of the chosen type, the image completed
// from the settings at START, the three string descriptors each port worker writes, and the
// window reactions of the EEPROM controls that keep the window's image in step.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/chip_codes.h"
#include "device/eeprom_image.h"
#include "production/mp_setting.h"
#include "production/port_data.h"
#include "production/settings_view.h"

namespace kmp {

inline constexpr std::string_view kUnsetTextMarker = "<<<< NULL >>>>";
inline constexpr std::string_view kDefaultStringC = "Dorvane";
inline constexpr std::string_view kDefaultStringB = "USB to ATA/ATAPI Bridge";
inline constexpr std::string_view kSerialContentError = "Error Serial Number content (0-9 a-f A-F)!";
inline constexpr std::size_t kSerialFillLength = 12;

// Facts of the last refresh and the window that the completion reads beside the settings.
struct EEPROMBuildFacts {
    std::int32_t family = 1;              // EEPROMFamily
    bool mapToSerial = false;             // "Map to S/N" checked and shown
    std::uint16_t firstChipCodeRev = 0;   // FirstChipCodeRev
    bool chip17Or18Present = false;
    bool standbyTimerShown = false;
};

enum class EEPROMBuildOutcome { Built, BadVendorId, BadProductId };

// The layout, `TableType` and `StringEncoding` of a family and a type-list entry, with the
// template applied to `setting.Image`. False, with nothing changed, for family 0 or an entry
// the family does not have.
bool SelectLayoutAndTemplate(MPSetting& setting, std::int32_t family, std::int32_t entryIndex);

// Completes the image at START from the settings: VID and PID, index and option bytes, the
// default second manufacturer text, the serial zero fill (in the settings) and the standby
// byte. The layout must already be chosen. A VID or PID text that is not hexadecimal leaves
// the image without its IDs and says which one failed; the caller then stops START.
EEPROMBuildOutcome CompleteEEPROMImage(MPSetting& setting, const EEPROMBuildFacts& facts);

// The whole image of START on the window's settings: 128 zero bytes, `EEPROMTypeChange`, then
// the completion. 1; 0 after an error box when a VID or PID text cannot be converted.
int BuildEEPROMImageAtStart(MainForm& form, MainWindowView& view);

// The per-port strings, in a worker, on its own copies: String A, String B and S/N written as
// descriptors of the settings' layout (chip codes 14-18 take the default product text when
// String B is unset; chip codes 30 and 35 write one byte per character).
void WritePortStringDescriptors(EEPROMImage& image, MPSetting& setting, ChipCode chipCode,
                                const RunControls& controls);

// Empty or the marker text.
[[nodiscard]] bool IsTextUnset(std::string_view text);

// Window reactions.
void EEPROMTypeChange(MainForm& form, MainWindowView& view);
void StrA2SNChkClick(MainForm& form, MainWindowView& view);
void StrA2DiskStrChkClick(MainForm& form, MainWindowView& view);
void InquirySosctlchkClick(MainForm& form, MainWindowView& view);
void ManuProdSosctlchkClick(MainForm& form, MainWindowView& view);
// Text change of StringAEdit, StringBEdit, String3Edit, VendorStrEdit or ProdStrEdit.
void StringAEditChange(MainForm& form, MainWindowView& view, SettingsControl edit);
// Text change of VendorIDEdit or ProductIDEdit.
void VenderIDEditChange(MainForm& form, MainWindowView& view, SettingsControl edit);
void StrBFromDiskSNChkClick(MainForm& form, MainWindowView& view);
void StringCEditChange(MainForm& form, MainWindowView& view);

// A key typed into the serial-number edit. In barcode mode the scanner's Enter starts the run
// once the devices are ready and the text has the set length; keys are dropped while a run
// goes on or the EEPROM update is off, and clear the edit while the devices are not ready (Enter
// also says why, caption "Warning"). Then the hexadecimal key filter.
struct SerialKeyOutcome {
    std::optional<char> key;  // what reaches the edit; nullopt: dropped
    bool startRun = false;
};
[[nodiscard]] SerialKeyOutcome String3EditKeyPress(const MainForm& form, MainWindowView& view, bool runActive,
                                                   char key);

inline constexpr std::string_view kDeviceNotReadyText = "Device is not Ready ! or Device is not connected !";
inline constexpr std::string_view kChipsDifferentText = "Chips are Different model !";
inline constexpr std::string_view kBarcodeLengthText = "BarCode Length Don't match INI setting";

// The hexadecimal key filter: control characters, 0-9 and A-F (A-Z with `aToZ`) pass, a-f
// (a-z) are raised to upper case, every other key is dropped (nullopt).
[[nodiscard]] std::optional<char> FilterHexKey(char key, bool aToZ);

}  // namespace kmp

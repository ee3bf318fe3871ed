/*
 * Holds the settings file's layout as data fixed at compile time, so that section names, key
 * names, forms and defaults have one home. Each row of the table joins a section and a key name to
 * a form, and the form decides which of the row's two default fields counts. Code that needs one
 * row asks for it by section and key and gets a reference into the table, while code that handles
 * the whole file walks the table from top to bottom. The maker's IDs are turned into text before
 * the table because four of its rows use them as defaults. A count at the end checks the table
 * against a fixed number of written keys.
 */
#pragma once
// Every key of the settings file: its section, how the writer writes it and its default. The
// writer writes the keys in this order; read-only keys are never written.
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/build_settings.h"

namespace kmp {

// The form settles both the text a value takes in the file and where its default lies: Text rows
// use the text field, the other forms use the number field. Integer comes first and so has the
// value zero, which makes it the form of a value-initialized row.
enum class KeyForm {
    Integer,   // decimal
    Flag,      // "1" or "0"
    Text,
    Int64,     // decimal
    // Fifteen digits are what a double can carry from decimal and back unchanged, so 0.1 is
    // written as 0.1 and not as 0.10000000000000001.
    Float,     // general format, 15 significant digits
    // A byte with the top bit set comes out negative: 0xFF is written as -1 and 200 as -56.
    Byte,      // the 8 bits as a signed decimal
    ReadOnly,  // read as an integer, never written
};

// The string views own nothing, so a row must point at text that lasts as long as the program,
// such as a literal or the ID arrays below.
struct SettingKey {
    std::string_view section;
    std::string_view key;
    KeyForm form;
    // Signed and 64 bits wide so that one field serves every number form, including the -1 of
    // FmtSecPerClus. It holds whole numbers only, so a Float row cannot have a fractional default
    // here.
    std::int64_t number;    // default of the number forms
    std::string_view text;  // default of the text form
};

// These names are part of the file format. After a change to one, values in existing files stay
// under the old name and are no longer found by the new one.
inline constexpr std::string_view kSectionSetting = "setting";
inline constexpr std::string_view kSectionExecute = "DVEXECUTE";
inline constexpr std::string_view kSectionEEPROM = "DVEEPROM";
inline constexpr std::string_view kSectionVerify = "DVEEPROMVERIFY";
// This section and the next have only read-only rows, so the writer puts nothing in them.
inline constexpr std::string_view kSectionPDSwitch = "340PDswitch";
inline constexpr std::string_view kSectionLoopDebug = "LoopDebug";

namespace detail {
// Four upper-case hexadecimal digits and a zero byte.
constexpr std::array<char, 5> HexId(std::uint16_t value) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    // Each shift brings one group of four bits to the bottom, highest first, and the mask keeps it
    // as an index from 0 to 15. For 0x0A3F the indexes are 0, 10, 3 and 15, giving "0A3F"; leading
    // zeros stay, so the length is always four.
    return {kDigits[(value >> 12) & 0xF], kDigits[(value >> 8) & 0xF], kDigits[(value >> 4) & 0xF],
            kDigits[value & 0xF], '\0'};
}
// The digits need named arrays because the views below point into them; a view of the function's
// temporary result would dangle.
inline constexpr std::array<char, 5> kVendorIdText = HexId(build::kMakerVendorId);
inline constexpr std::array<char, 5> kProductIdText = HexId(build::kMakerDefaultProductId);
}  // namespace detail

// The maker's vendor ID and default product ID as the settings file holds them.
inline constexpr std::string_view kMakerVendorIdText{detail::kVendorIdText.data(), 4};
// The length of 4 leaves the zero byte out of the view, so comparisons and copies see just the
// digits.
inline constexpr std::string_view kMakerProductIdText{detail::kProductIdText.data(), 4};

inline constexpr std::string_view kDefaultProductModel = "DV";
// The PerfShift row states its default separately as the whole number 1, so a change here has to
// be made there too.
inline constexpr double kDefaultPerfShift = 1.0;

// clang-format off
inline constexpr std::array<SettingKey, 94> kSettingKeys = {{
    {kSectionSetting, "USBWritePerformance", KeyForm::Integer, 0, {}},
    {kSectionSetting, "USBReadPerformance", KeyForm::Integer, 0, {}},
    {kSectionSetting, "ShowRWPerf", KeyForm::Integer, 0, {}},
    {kSectionSetting, "WriteFileName", KeyForm::Text, 0, ""},
    {kSectionSetting, "ProductModel", KeyForm::Text, 0, kDefaultProductModel},
    {kSectionSetting, "WRLoop", KeyForm::Integer, 7, {}},
    {kSectionSetting, "RWDataSize", KeyForm::Integer, 2, {}},
    {kSectionSetting, "EEPROMOnly", KeyForm::Integer, 0, {}},
    {kSectionSetting, "SupportODD", KeyForm::Integer, 0, {}},
    {kSectionSetting, "CheckMaxSn", KeyForm::Integer, 0, {}},
    {kSectionSetting, "MPVersion", KeyForm::Integer, 0, {}},
    {kSectionSetting, "MPSafeRemove", KeyForm::Integer, 0, {}},
    {kSectionSetting, "MPEEPROMToLog", KeyForm::Integer, 0, {}},
    {kSectionSetting, "PerfShift", KeyForm::Float, 1, {}},
    {kSectionSetting, "MPPassLabel", KeyForm::Integer, 0, {}},
    {kSectionSetting, "MPAutorun", KeyForm::Integer, 0, {}},
    {kSectionSetting, "MPResetWait", KeyForm::Integer, 30, {}},
    {kSectionSetting, "MPSnAToZ", KeyForm::Integer, 0, {}},
    {kSectionSetting, "MPPortReset", KeyForm::Integer, 0, {}},
    {kSectionSetting, "EnBarcodeMode", KeyForm::Integer, 0, {}},
    {kSectionSetting, "EnKey0SafeRemove", KeyForm::Integer, 0, {}},
    {kSectionSetting, "SCSITimeout", KeyForm::Integer, 10, {}},
    {kSectionSetting, "EnEPPTypeC", KeyForm::Integer, 0, {}},
    {kSectionSetting, "EPPPowerGPIODelay", KeyForm::ReadOnly, 0, {}},
    {kSectionSetting, "EPPPowerOnDelay", KeyForm::ReadOnly, 0, {}},
    {kSectionSetting, "EPPPowerOffDelay", KeyForm::ReadOnly, 0, {}},
    {kSectionSetting, "MPDevCount", KeyForm::ReadOnly, 0, {}},
    {kSectionSetting, "MPEEPROMAtHDD", KeyForm::ReadOnly, 0, {}},
    {kSectionSetting, "MPBrevikCustomer", KeyForm::ReadOnly, 0, {}},

    {kSectionExecute, "CapacityCustomize", KeyForm::Integer, 0, {}},
    {kSectionExecute, "Capacity", KeyForm::Integer, 0, {}},
    {kSectionExecute, "FreeSpace", KeyForm::Int64, 0, {}},
    {kSectionExecute, "FreeSpaceRange", KeyForm::Int64, 0, {}},
    {kSectionExecute, "EnFreeSpaceCheck", KeyForm::Flag, 0, {}},
    {kSectionExecute, "EnPartition", KeyForm::Flag, 0, {}},
    {kSectionExecute, "nPartitionTblFmt", KeyForm::Flag, 0, {}},
    {kSectionExecute, "EnFormat", KeyForm::Flag, 0, {}},
    {kSectionExecute, "EnRWTest", KeyForm::Flag, 0, {}},
    {kSectionExecute, "EnEEPROMUpdate", KeyForm::Flag, 0, {}},
    {kSectionExecute, "EnFWUpdate", KeyForm::Flag, 0, {}},
    {kSectionExecute, "DiskFormat", KeyForm::Byte, 0, {}},
    {kSectionExecute, "DiskLabel", KeyForm::Text, 0, "USB Disk"},
    {kSectionExecute, "FwFileName", KeyForm::Text, 0, ""},
    {kSectionExecute, "FmtSecPerClus", KeyForm::Integer, -1, {}},
    {kSectionExecute, "EnVenderCheck", KeyForm::Flag, 0, {}},
    {kSectionExecute, "EnUSB30Check", KeyForm::Flag, 0, {}},
    {kSectionExecute, "EnUSB31Gen2Check", KeyForm::Flag, 0, {}},
    {kSectionExecute, "EnSWCopy", KeyForm::Flag, 0, {}},
    {kSectionExecute, "SwImgPath", KeyForm::Text, 0, ""},
    {kSectionExecute, "SwDstFolder", KeyForm::Text, 0, ""},
    {kSectionExecute, "EnFWCheck", KeyForm::Flag, 0, {}},
    {kSectionExecute, "EnFolderCompare", KeyForm::Flag, 0, {}},
    {kSectionExecute, "bAdvenceCompare", KeyForm::Flag, 0, {}},
    {kSectionExecute, "EnCloneProduct", KeyForm::Flag, 0, {}},

    {kSectionEEPROM, "TableType", KeyForm::Integer, 3, {}},
    {kSectionEEPROM, "MapToHDName", KeyForm::Flag, 0, {}},
    {kSectionEEPROM, "EnSNfromHDDSN", KeyForm::Integer, 0, {}},
    {kSectionEEPROM, "StrBFromHDSN", KeyForm::Integer, 0, {}},
    {kSectionEEPROM, "VenderID", KeyForm::Text, 0, kMakerVendorIdText},
    {kSectionEEPROM, "ProductID", KeyForm::Text, 0, kMakerProductIdText},
    {kSectionEEPROM, "StringA", KeyForm::Text, 0, "Dorvane"},
    {kSectionEEPROM, "StringB", KeyForm::Text, 0, "USB"},
    {kSectionEEPROM, "StringC", KeyForm::Text, 0, "Dorvane"},
    {kSectionEEPROM, "String3", KeyForm::Text, 0, "012345"},
    {kSectionEEPROM, "StringAInc", KeyForm::Flag, 0, {}},
    {kSectionEEPROM, "StringBInc", KeyForm::Flag, 0, {}},
    {kSectionEEPROM, "String3Inc", KeyForm::Flag, 0, {}},
    {kSectionEEPROM, "FlashType", KeyForm::Byte, 0, {}},
    {kSectionEEPROM, "StringMaxSn", KeyForm::Text, 0, "0"},
    {kSectionEEPROM, "EEPROMRetry", KeyForm::Integer, 1, {}},
    {kSectionEEPROM, "DVN904KWA", KeyForm::Integer, 0, {}},
    {kSectionEEPROM, "DVN904VLHDD", KeyForm::Integer, 0, {}},
    {kSectionEEPROM, "StandbyTimer", KeyForm::Integer, 0, {}},
    {kSectionEEPROM, "DV186PWMode", KeyForm::Integer, 0, {}},
    {kSectionEEPROM, "ProductRevsion", KeyForm::Text, 0, "0000"},
    {kSectionEEPROM, "ODDSize", KeyForm::Integer, 0, {}},
    {kSectionEEPROM, "EnMultiSec", KeyForm::Integer, 0, {}},
    {kSectionEEPROM, "EnOver2TBMulLun", KeyForm::Integer, 0, {}},
    {kSectionEEPROM, "EnManuProdStrSourceCtl", KeyForm::Integer, 0, {}},
    {kSectionEEPROM, "EnInquiryStrSourceCtl", KeyForm::Integer, 0, {}},
    {kSectionEEPROM, "EnDVR228StandbyTime", KeyForm::Integer, 1, {}},
    {kSectionEEPROM, "BarcodeLength", KeyForm::Integer, 16, {}},

    {kSectionVerify, "VenderID", KeyForm::Text, 0, kMakerVendorIdText},
    {kSectionVerify, "ProductID", KeyForm::Text, 0, kMakerProductIdText},
    {kSectionVerify, "StringA", KeyForm::Text, 0, "Dorvane"},
    {kSectionVerify, "StringB", KeyForm::Text, 0, "USB"},
    {kSectionVerify, "DiskName", KeyForm::Text, 0, ""},
    {kSectionVerify, "EnCheckDiskName", KeyForm::Integer, 0, {}},
    {kSectionVerify, "VolumeLabel", KeyForm::Text, 0, ""},
    {kSectionVerify, "EnCheckVolLabel", KeyForm::Integer, 0, {}},
    {kSectionVerify, "HDDFwRev", KeyForm::Text, 0, ""},
    {kSectionVerify, "EnCheckHDDFwRev", KeyForm::Integer, 0, {}},

    {kSectionPDSwitch, "EnPD", KeyForm::ReadOnly, 0, {}},
    {kSectionLoopDebug, "EnLoopDebug", KeyForm::ReadOnly, 0, {}},
}};
// clang-format on

// The row of a key, looked up at compile time: a name missing from the table does not compile.
consteval const SettingKey& Key(std::string_view section, std::string_view key) {
    for (const SettingKey& row : kSettingKeys) {
        // Both names must match exactly, case included. The key alone is not enough: VenderID,
        // ProductID, StringA and StringB each occur under DVEEPROM and again under DVEEPROMVERIFY.
        // The returned reference points into the table itself and stays valid for the whole run.
        if (row.section == section && row.key == key) return row;
    }
    throw "unknown settings key";  // a compile error: only reached for a name not in the table
}

// The number of keys the writer writes.
constexpr std::size_t WrittenKeyCount() {
    std::size_t count = 0;
    for (const SettingKey& row : kSettingKeys) count += row.form == KeyForm::ReadOnly ? 0 : 1;
    return count;
}
// The table has 94 rows and 8 of them are read-only, which leaves 86. Adding or removing a written
// key, or changing a row to or from ReadOnly, means updating this number; the array's length must
// follow the row count as well, since a shorter list is filled up with blank Integer rows that
// count as written.
static_assert(WrittenKeyCount() == 86);

}  // namespace kmp

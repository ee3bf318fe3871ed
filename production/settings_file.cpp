#include "production/settings_file.h"

#include <cfloat>
#include <cmath>
#include <string_view>

#include "device/process_values.h"
#include "platform/host_file_names.h"
#include "platform/services.h"
#include "production/profile_file.h"
#include "production/settings_keys.h"
#include "production/settings_tables.h"
#include "production/yield_file.h"
#include "production/operator_messages.h"

namespace kmp {

namespace {

using C = SettingsControl;

// The folder part of a name ends at its last "/", "\" or ":".
bool HasFolderPart(std::string_view name) { return name.find_last_of("/\\:") != std::string_view::npos; }

std::string InProgramFolder(std::string_view name) {
    std::string folder = platform::GetSystem().ProgramFolder().string();
    const auto separator = static_cast<char>(std::filesystem::path::preferred_separator);  // the host's own
    if (folder.empty() || (folder.back() != '/' && folder.back() != separator)) folder += separator;
    return folder + std::string(name);
}

// Reads keys by their table rows, so that each default is written down once.
class KeyReader {
public:
    explicit KeyReader(const std::filesystem::path& file) : reader_(file) {}

    std::int32_t Int(const SettingKey& key) const {
        // The number in the key's row is the default handed to the reader, narrowed here to 32
        // bits.
        return reader_.Int(key.section, key.key, static_cast<std::int32_t>(key.number));
    }
    // Flags of 8 bits keep only on or off, so that a value such as 256 does not read as off.
    std::uint8_t Flag8(const SettingKey& key) const { return Int(key) != 0 ? 1 : 0; }
    std::int64_t Int64(const SettingKey& key) const { return reader_.Int64(key.section, key.key, key.number); }
    // Keeps the value modulo 256: 258 gives 2 and -1 gives 255. KeyWriter::Byte writes the same
    // bits as a signed number, and this masking brings the original byte back on the next load.
    std::uint8_t LowByte(const SettingKey& key) const {
        return static_cast<std::uint8_t>(static_cast<std::uint32_t>(Int(key)) & 0xFFu);
    }
    float Float(const SettingKey& key) const {
        // Read as a double, so that a value too large for a float is noticed before it is
        // narrowed. The test below is a negated comparison because comparing with NaN is false;
        // written this way, NaN takes the default as well.
        const double value = reader_.Number(key.section, key.key, static_cast<double>(key.number));
        // A number beyond the float range cannot be stored; it counts as no number.
        if (!(std::fabs(value) <= static_cast<double>(FLT_MAX))) return static_cast<float>(key.number);
        return static_cast<float>(value);
    }
    template <std::size_t N>
    void Text(const SettingKey& key, FixedText<N>& field) const {
        field.Assign(reader_.String(key.section, key.key, key.text));
    }
    std::string Text(const SettingKey& key) const { return reader_.String(key.section, key.key, key.text); }

private:
    ProfileReader reader_;
};

void ReadSettingSection(const KeyReader& r, MPSetting& s, MainWindowSettings& window, SettingsView& view) {
    s.USBWritePerformance = r.Int(Key(kSectionSetting, "USBWritePerformance"));
    s.USBReadPerformance = r.Int(Key(kSectionSetting, "USBReadPerformance"));
    s.ShowRWPerf = r.Int(Key(kSectionSetting, "ShowRWPerf"));
    window.ShowRWPerf = s.ShowRWPerf;

    const std::string writeFile = r.Text(Key(kSectionSetting, "WriteFileName"));
    if (writeFile.empty()) ShowErrorMessage("Please set write file name in the INI file");
    s.WriteFileName.Assign(HasFolderPart(writeFile) ? writeFile : InProgramFolder(writeFile));
    const std::string pattern = s.WriteFileName.Str();
    // The same name rule as the run's read of the file: a file the run finds is never missing.
    const auto patternPath = platform::HostFileName(pattern);
    if (!patternPath || !ProfileFileExists(*patternPath)) ShowErrorMessage("Unable to find the test file : " + pattern);

    r.Text(Key(kSectionSetting, "ProductModel"), s.ProductModel);
    if (s.ProductModel.View() != kDefaultProductModel) {
        view.SetCaption(C::ProdModalPanel, s.ProductModel.View());
        view.SetVisible(C::ProdModalPanel, true);
    } else {
        view.SetVisible(C::ProdModalPanel, false);
    }

    s.WRLoop = r.Int(Key(kSectionSetting, "WRLoop"));
    s.RWDataSize = r.Int(Key(kSectionSetting, "RWDataSize"));
    if (s.RWDataSize == 0) s.RWDataSize = 2;
    EEPROMOnly = r.Int(Key(kSectionSetting, "EEPROMOnly"));
    window.SupportODD = r.Int(Key(kSectionSetting, "SupportODD"));
    window.CheckMaxSn = r.Int(Key(kSectionSetting, "CheckMaxSn"));
    if (s.MPVersion == 0) s.MPVersion = r.Int(Key(kSectionSetting, "MPVersion"));
    view.SetVisible(C::RDCheck, s.MPVersion != 0);
    MPSafeRemove = r.Int(Key(kSectionSetting, "MPSafeRemove"));
    MPEEPROMToLog = r.Int(Key(kSectionSetting, "MPEEPROMToLog"));
    s.PerfShift = r.Float(Key(kSectionSetting, "PerfShift"));
    MPPassLabel = r.Int(Key(kSectionSetting, "MPPassLabel"));
    window.MPAutorun = r.Int(Key(kSectionSetting, "MPAutorun"));
    if (window.MPAutorun < 0) window.MPAutorun = 0;
    s.EnKey0SafeRemove = r.Int(Key(kSectionSetting, "EnKey0SafeRemove"));
    s.EnBarcodeMode = r.Int(Key(kSectionSetting, "EnBarcodeMode"));
    if (s.EnBarcodeMode != 0) {
        window.MPAutorun = 0;
        view.SetEnabled(C::Str3AutoInc, false);
        view.SetCaption(C::ExecuteBtn, "BarCode");
    } else {
        view.SetCaption(C::ExecuteBtn, window.MPAutorun != 0 ? "AUTO" : "START");
    }

    s.MPResetWait = r.Int(Key(kSectionSetting, "MPResetWait"));
    MPSnAToZ = r.Int(Key(kSectionSetting, "MPSnAToZ"));
    s.MPPortReset = r.Int(Key(kSectionSetting, "MPPortReset"));
    s.EnEPPTypeC = r.Int(Key(kSectionSetting, "EnEPPTypeC"));
    s.EPPPowerGPIODelay = r.Int(Key(kSectionSetting, "EPPPowerGPIODelay"));
    s.EPPPowerOnDelay = r.Int(Key(kSectionSetting, "EPPPowerOnDelay"));
    s.EPPPowerOffDelay = r.Int(Key(kSectionSetting, "EPPPowerOffDelay"));
    if (s.EnEPPTypeC == 0) {
        view.StopFixtureTimer();
    } else {
        FixtureWalkFlag = 1;
    }
    window.MPDevCount = r.Int(Key(kSectionSetting, "MPDevCount"));
    if (window.MPDevCount < 0) window.MPDevCount = 0;
    MPEEPROMAtHDD = r.Int(Key(kSectionSetting, "MPEEPROMAtHDD"));
    MPBrevikCustomer = r.Int(Key(kSectionSetting, "MPBrevikCustomer"));
    SCSITimeout = r.Int(Key(kSectionSetting, "SCSITimeout"));
}

// Reads the whole section into the record first and fills the controls afterwards, because some
// controls depend on more than one key. The cluster size, for example, can only be checked once
// the disk format is known.
void ReadExecuteSection(const KeyReader& r, MPSetting& s, SettingsView& view) {
    s.CapacityCustomize = r.Int(Key(kSectionExecute, "CapacityCustomize"));
    s.Capacity = r.Int(Key(kSectionExecute, "Capacity"));
    s.EnFreeSpaceCheck = r.Int(Key(kSectionExecute, "EnFreeSpaceCheck"));
    s.FreeSpace = r.Int64(Key(kSectionExecute, "FreeSpace"));
    s.FreeSpaceRange = r.Int64(Key(kSectionExecute, "FreeSpaceRange"));
    s.EnPartition = r.Int(Key(kSectionExecute, "EnPartition"));
    s.nPartitionTblFmt = r.Flag8(Key(kSectionExecute, "nPartitionTblFmt"));
    s.EnCloneProduct = r.Int(Key(kSectionExecute, "EnCloneProduct"));
    s.EnFormat = r.Int(Key(kSectionExecute, "EnFormat"));
    s.EnRWTest = r.Int(Key(kSectionExecute, "EnRWTest"));
    s.EnEEPROMUpdate = r.Int(Key(kSectionExecute, "EnEEPROMUpdate"));
    s.EnFWUpdate = r.Int(Key(kSectionExecute, "EnFWUpdate"));
    s.EnSWCopy = r.Int(Key(kSectionExecute, "EnSWCopy"));
    s.EnVenderCheck = r.Int(Key(kSectionExecute, "EnVenderCheck"));
    s.EnUSB30Check = r.Int(Key(kSectionExecute, "EnUSB30Check"));
    s.EnUSB31Gen2Check = r.Int(Key(kSectionExecute, "EnUSB31Gen2Check"));
    s.EnFWCheck = r.Int(Key(kSectionExecute, "EnFWCheck"));
    s.EnFolderCompare = r.Int(Key(kSectionExecute, "EnFolderCompare"));
    s.Folders.bAdvenceCompare = r.Flag8(Key(kSectionExecute, "bAdvenceCompare"));
    r.Text(Key(kSectionExecute, "DiskLabel"), s.DiskLabel);
    // The low byte is taken as signed, so 255 and -1 in the file both become -1. It is used
    // further down directly as the index of the format list, where -1 selects no entry.
    s.DiskFormat = static_cast<std::int8_t>(r.LowByte(Key(kSectionExecute, "DiskFormat")));
    s.FmtSecPerClus = r.Int(Key(kSectionExecute, "FmtSecPerClus"));
    r.Text(Key(kSectionExecute, "FwFileName"), s.FwFileName);
    r.Text(Key(kSectionExecute, "SwImgPath"), s.SwImgPath);
    r.Text(Key(kSectionExecute, "SwDstFolder"), s.SwDstFolder);

    view.SetText(C::CapacityUserDefEdit, std::to_string(s.CapacityCustomize));
    // The custom capacity is shown whatever the choice, but it can be edited only while Capacity
    // is 1.
    view.SetEnabled(C::CapacityUserDefEdit, s.Capacity == 1);
    view.SetItemIndex(C::CapChkCmbx, IndexOfValue(CapacityTable, s.Capacity));

    FreeSpaceCheckOn = s.EnFreeSpaceCheck != 0 ? 1 : 0;
    // A free space of 0 shows as "Don't Care" even with the check on; with the check on and 500 in
    // the file the edit shows "500". The record keeps the number from the file in either case, so
    // switching the check off does not lose it.
    view.SetText(C::FreeSpaceEdit,
                 s.EnFreeSpaceCheck == 0 || s.FreeSpace == 0 ? std::string("Don't Care") : std::to_string(s.FreeSpace));

    view.SetChecked(C::PartitionCheckBox, s.EnPartition != 0);
    view.SetChecked(C::cbCloneProduct, s.EnCloneProduct != 0);

    // A negative size in the file means that the operator gets no choice of cluster size. The
    // record splits this into a switch and a size of 0, and WriteAll joins them again as -1, so
    // the setting survives a save. Other negative values come back as -1 too: -5 is saved as -1.
    if (s.FmtSecPerClus < 0) {
        s.ClusterSizeSelectable = 0;
        s.FmtSecPerClus = 0;
        view.SetVisible(C::FmtSecPerClusCbox, false);
    } else {
        s.ClusterSizeSelectable = 1;
        view.SetVisible(C::FmtSecPerClusCbox, true);
        // The size is checked against the disk format read above and may be replaced, so the list
        // index has to be looked up afterwards, from the resulting value.
        s.FmtSecPerClus = ValidFmtSecPerClus(s.DiskFormat, s.FmtSecPerClus);
        view.SetItemIndex(C::FmtSecPerClusCbox, IndexOfValue(ClusterSizeTable, s.FmtSecPerClus));
    }

    view.SetChecked(C::FormatCheckBox, s.EnFormat != 0);
    // The state is read back from the check box and not from the record, so the volume label and
    // the format list agree with what the box holds. The EEPROM groups below follow their own box
    // in the same way.
    const bool formatChecked = view.IsChecked(C::FormatCheckBox);
    view.SetEnabled(C::VolumeLabeledEdit, formatChecked);
    view.SetEnabled(C::FmtTypeComboBox, formatChecked);
    view.SetItemIndex(C::FmtTypeComboBox, s.DiskFormat);
    view.SetText(C::VolumeLabeledEdit, s.DiskLabel.View());
    view.SetText(C::FwFileNameEdit, s.FwFileName.View());

    view.SetChecked(C::RWTestCheckBox, s.EnRWTest != 0);
    view.SetChecked(C::EEPROMCheckBox, s.EnEEPROMUpdate != 0);
    const bool eepromChecked = view.IsChecked(C::EEPROMCheckBox);
    view.SetVisible(C::EEPROMSettingGroup, eepromChecked);
    view.SetVisible(C::SerialPanel, eepromChecked);

    view.SetChecked(C::FWUpdateCheckBox, s.EnFWUpdate != 0);
    view.SetChecked(C::SWCopyChkBox, s.EnSWCopy != 0);
    view.SetText(C::SwImgPathEdit, s.SwImgPath.View());
    view.SetText(C::DstISOEdit, s.SwDstFolder.View());
    view.SetChecked(C::FWCheckBox, s.EnFWCheck != 0);
    view.SetChecked(C::enFolderCPChk, s.EnFolderCompare != 0);
    view.SetChecked(C::bAdvCompareChk, s.Folders.bAdvenceCompare != 0);
    view.SetChecked(C::GPTCheckBox, s.nPartitionTblFmt != 0);
}

// Relies on the Setting section having been read. The handlers called in between run only after
// the boxes or lists they belong to have been filled, so keep each call behind the lines that set
// its control.
void ReadEEPROMSection(const KeyReader& r, MPSetting& s, const MainWindowSettings& window, SettingsView& view) {
    r.Text(Key(kSectionEEPROM, "VenderID"), s.VenderID);
    r.Text(Key(kSectionEEPROM, "ProductID"), s.ProductID);
    r.Text(Key(kSectionEEPROM, "StringA"), s.StringA);
    r.Text(Key(kSectionEEPROM, "StringB"), s.StringB);
    r.Text(Key(kSectionEEPROM, "String3"), s.String3);
    r.Text(Key(kSectionEEPROM, "StringC"), s.StringC);
    s.StringAInc = r.Flag8(Key(kSectionEEPROM, "StringAInc"));
    s.StringBInc = r.Flag8(Key(kSectionEEPROM, "StringBInc"));
    s.String3Inc = r.Flag8(Key(kSectionEEPROM, "String3Inc"));
    s.StandbyTimer = r.Int(Key(kSectionEEPROM, "StandbyTimer"));
    r.Text(Key(kSectionEEPROM, "ProductRevsion"), s.ProductRevsion);
    s.ODDSize = r.Int(Key(kSectionEEPROM, "ODDSize"));
    FlashType = r.LowByte(Key(kSectionEEPROM, "FlashType"));
    s.EEPROMRetry = r.Int(Key(kSectionEEPROM, "EEPROMRetry"));

    // The table type is fixed and not read from the file: the record gets 3, the list shows its
    // third entry (index 2), and the operator cannot change it. WriteAll still writes the value.
    s.TableType = 3;
    view.SetItemIndex(C::EEPROMType, 2);
    view.SetEnabled(C::EEPROMType, false);
    // One copy is taken of the process-wide value, so that the range test and the index agree even
    // if it changes in between.
    const std::uint8_t flashType = FlashType;
    // The list holds three flash types; any other value selects none.
    view.SetItemIndex(C::D745FlashComboBox, flashType < 3 ? flashType : -1);

    s.MapToHDName = r.Flag8(Key(kSectionEEPROM, "MapToHDName"));
    view.SetChecked(C::StrA2DiskStrChk, s.MapToHDName != 0);
    s.StrBFromHDSN = r.Flag8(Key(kSectionEEPROM, "StrBFromHDSN"));
    // The box is hidden while the option is off, so it shows up only when the file has turned the
    // option on.
    view.SetVisible(C::StrBFromDiskSNChk, s.StrBFromHDSN != 0);
    view.SetChecked(C::StrBFromDiskSNChk, s.StrBFromHDSN != 0);
    r.Text(Key(kSectionEEPROM, "StringMaxSn"), s.StringMaxSn);
    view.SetText(C::maxSNEdit, s.StringMaxSn.View());
    // The maximum itself is loaded and shown in the edit either way; the switch decides only
    // whether the edit is visible.
    view.SetVisible(C::maxSNEdit, window.CheckMaxSn != 0);
    DVN904VLHDD = r.Int(Key(kSectionEEPROM, "DVN904VLHDD"));
    EnOver2TBMulLun = r.Int(Key(kSectionEEPROM, "EnOver2TBMulLun"));
    EnMultiSec = r.Int(Key(kSectionEEPROM, "EnMultiSec"));
    DV186PWMode = r.Int(Key(kSectionEEPROM, "DV186PWMode"));
    DVN904KWA = r.Int(Key(kSectionEEPROM, "DVN904KWA"));
    s.EnManuProdStrSourceCtl = r.Int(Key(kSectionEEPROM, "EnManuProdStrSourceCtl"));
    view.SetChecked(C::ManuProdSosctlchk, s.EnManuProdStrSourceCtl != 0);
    // Called directly once the box has its loaded state, so the handler works with the value from
    // the file. The inquiry box below is treated the same way.
    view.ManuProdSosctlchkClick();
    s.EnInquiryStrSourceCtl = r.Int(Key(kSectionEEPROM, "EnInquiryStrSourceCtl"));
    view.SetChecked(C::InquirySosctlchk, s.EnInquiryStrSourceCtl != 0);
    view.InquirySosctlchkClick();
    EnDVR228StandbyTime = r.Int(Key(kSectionEEPROM, "EnDVR228StandbyTime"));
    s.EnSNfromHDDSN = r.Flag8(Key(kSectionEEPROM, "EnSNfromHDDSN"));
    view.EEPROMTypeChange();
    s.BarcodeLength = r.Int(Key(kSectionEEPROM, "BarcodeLength"));
    // The length limit applies to scanned serials only; outside barcode mode the edit keeps the
    // limit it had.
    if (s.EnBarcodeMode != 0) view.SetMaxLength(C::String3Edit, s.BarcodeLength);
}

// Several keys have the same names as in the EEPROM section, but the section keeps them apart:
// these are the values to compare with, stored in the Verify fields, while the EEPROM ones are the
// values to write. Passing the wrong section constant would silently mix the two.
void ReadVerifySection(const KeyReader& r, MPSetting& s) {
    r.Text(Key(kSectionVerify, "VenderID"), s.VerifyVenderID);
    r.Text(Key(kSectionVerify, "ProductID"), s.VerifyProductID);
    r.Text(Key(kSectionVerify, "StringA"), s.VerifyStringA);
    r.Text(Key(kSectionVerify, "StringB"), s.VerifyStringB);
    r.Text(Key(kSectionVerify, "DiskName"), s.DiskName);
    r.Text(Key(kSectionVerify, "VolumeLabel"), s.VolumeLabel);
    r.Text(Key(kSectionVerify, "HDDFwRev"), s.HDDFwRev);
    s.EnCheckDiskName = r.Int(Key(kSectionVerify, "EnCheckDiskName"));
    s.EnCheckVolLabel = r.Int(Key(kSectionVerify, "EnCheckVolLabel"));
    s.EnCheckHDDFwRev = r.Int(Key(kSectionVerify, "EnCheckHDDFwRev"));
}

// Fills the controls that the section readers left alone. It runs last because the record must be
// complete and the StringA box must already be checked or not.
void ShowRemainingValues(const MPSetting& s, SettingsView& view) {
    view.SetText(C::VendorIDEdit, s.VenderID.View());
    view.SetText(C::ProductIDEdit, s.ProductID.View());
    view.SetText(C::TimerEdit, std::to_string(s.StandbyTimer));
    view.SetText(C::RevisionEdit, s.ProductRevsion.View());
    view.SetText(C::OddSizeEdit, std::to_string(s.ODDSize));
    // With the box checked, StringA is shown in two parts: its first 8 characters as the vendor
    // and up to 16 more as the product. "ABCDEFGHDisk One" gives "ABCDEFGH" and "Disk One".
    if (view.IsChecked(C::StrA2DiskStrChk)) {
        const std::string_view stringA = s.StringA.View();
        view.SetText(C::VendorStrEdit, stringA.substr(0, 8));
        // The length test is needed because substr throws when the start lies beyond the end; a
        // StringA of 5 characters leaves the product edit empty.
        view.SetText(C::ProdStrEdit, stringA.size() > 8 ? stringA.substr(8, 16) : std::string_view{});
    } else {
        view.SetText(C::StringAEdit, s.StringA.View());
    }
    view.SetText(C::StringBEdit, s.StringB.View());
    view.SetText(C::String3Edit, s.String3.View());
    view.SetText(C::StringCEdit, s.StringC.View());
    // Shows the stored switch even in barcode mode, where the box was disabled earlier and
    // AdvanceAfterStart does not advance this string.
    view.SetChecked(C::Str3AutoInc, s.String3Inc != 0);
    view.SetVisible(C::EnableUSBFirst, false);
    view.SetChecked(C::EEPROMVerifyBox, s.EnVenderCheck != 0);
    view.SetVisible(C::EEVerifyGroup, s.EnVenderCheck != 0);
    view.SetText(C::vfVIDEdit, s.VerifyVenderID.View());
    view.SetText(C::vfPIDEdit, s.VerifyProductID.View());
    view.SetText(C::vfStringAEdit, s.VerifyStringA.View());
    view.SetText(C::vfStringBEdit, s.VerifyStringB.View());
    view.SetText(C::vfDiskNameEdit, s.DiskName.View());
    view.SetText(C::vfVolumnLabelEdit, s.VolumeLabel.View());
    view.SetText(C::vfHDDFWRevEdit, s.HDDFwRev.View());
    view.SetChecked(C::vfDiskNameChk, s.EnCheckDiskName != 0);
    view.SetChecked(C::vfVolLabelChk, s.EnCheckVolLabel != 0);
    view.SetChecked(C::vfHDDFWRevChk, s.EnCheckHDDFwRev != 0);
    view.SetChecked(C::enU3CheckBox, s.EnUSB30Check != 0);
    view.SetChecked(C::enU31Gen2CheckBox, s.EnUSB31Gen2Check != 0);
}

// Writes keys by their table rows, in the form each row names.
class KeyWriter {
public:
    KeyWriter(std::filesystem::path file) : file_(std::move(file)) {}

    // Takes 64 bits so that the free-space values pass through whole; the 32-bit settings widen
    // without loss.
    void Int(const SettingKey& key, std::int64_t value) const { Put(key, std::to_string(value)); }
    // Any nonzero value is written as "1", so a 5 read from the file comes back as 1 after a save.
    void Flag(const SettingKey& key, std::int64_t value) const { Put(key, value != 0 ? "1" : "0"); }
    // Writes the byte as a signed number: 200 becomes "-56", which LowByte turns back into 200
    // (-56 + 256).
    void Byte(const SettingKey& key, std::uint8_t value) const {
        Put(key, std::to_string(static_cast<int>(static_cast<std::int8_t>(value))));
    }
    void Float(const SettingKey& key, float value) const { Put(key, FormatProfileFloat(value)); }
    template <std::size_t N>
    void Text(const SettingKey& key, const FixedText<N>& value) const {
        Put(key, value.View());
    }

private:
    void Put(const SettingKey& key, std::string_view value) const {
        WriteProfileString(file_, key.section, key.key, value);
    }
    std::filesystem::path file_;
};

// Mirrors the section readers, but not key for key: EnPD, EnLoopDebug, MPDevCount and the three
// EPPPower delays, among others, are read on load and have no line here. A new setting needs its
// line in the reader and, if it is to be saved, another one here with the matching form: Int keeps
// the number, while Flag reduces it to 0 or 1.
void WriteAll(const KeyWriter& w, const MPSetting& s, const MainWindowSettings& window) {
    w.Int(Key(kSectionSetting, "USBWritePerformance"), s.USBWritePerformance);
    w.Int(Key(kSectionSetting, "USBReadPerformance"), s.USBReadPerformance);
    w.Int(Key(kSectionSetting, "ShowRWPerf"), s.ShowRWPerf);
    w.Text(Key(kSectionSetting, "WriteFileName"), s.WriteFileName);
    w.Text(Key(kSectionSetting, "ProductModel"), s.ProductModel);
    w.Int(Key(kSectionSetting, "WRLoop"), s.WRLoop);
    w.Int(Key(kSectionSetting, "RWDataSize"), s.RWDataSize);
    w.Int(Key(kSectionSetting, "EEPROMOnly"), EEPROMOnly);
    w.Int(Key(kSectionSetting, "SupportODD"), window.SupportODD);
    w.Int(Key(kSectionSetting, "CheckMaxSn"), window.CheckMaxSn);
    w.Int(Key(kSectionSetting, "MPVersion"), s.MPVersion);
    w.Int(Key(kSectionSetting, "MPSafeRemove"), MPSafeRemove);
    w.Int(Key(kSectionSetting, "MPEEPROMToLog"), MPEEPROMToLog);
    w.Float(Key(kSectionSetting, "PerfShift"), s.PerfShift);
    w.Int(Key(kSectionSetting, "MPPassLabel"), MPPassLabel);
    w.Int(Key(kSectionSetting, "MPAutorun"), window.MPAutorun);
    w.Int(Key(kSectionSetting, "MPResetWait"), s.MPResetWait);
    w.Int(Key(kSectionSetting, "MPSnAToZ"), MPSnAToZ);
    w.Int(Key(kSectionSetting, "MPPortReset"), s.MPPortReset);
    w.Int(Key(kSectionSetting, "EnBarcodeMode"), s.EnBarcodeMode);
    w.Int(Key(kSectionSetting, "EnKey0SafeRemove"), s.EnKey0SafeRemove);
    w.Int(Key(kSectionSetting, "SCSITimeout"), SCSITimeout);
    w.Int(Key(kSectionSetting, "EnEPPTypeC"), s.EnEPPTypeC);

    w.Int(Key(kSectionExecute, "CapacityCustomize"), s.CapacityCustomize);
    w.Int(Key(kSectionExecute, "Capacity"), s.Capacity);
    w.Int(Key(kSectionExecute, "FreeSpace"), s.FreeSpace);
    w.Int(Key(kSectionExecute, "FreeSpaceRange"), s.FreeSpaceRange);
    w.Flag(Key(kSectionExecute, "EnFreeSpaceCheck"), s.EnFreeSpaceCheck);
    w.Flag(Key(kSectionExecute, "EnPartition"), s.EnPartition);
    w.Flag(Key(kSectionExecute, "nPartitionTblFmt"), s.nPartitionTblFmt);
    w.Flag(Key(kSectionExecute, "EnFormat"), s.EnFormat);
    w.Flag(Key(kSectionExecute, "EnRWTest"), s.EnRWTest);
    w.Flag(Key(kSectionExecute, "EnEEPROMUpdate"), s.EnEEPROMUpdate);
    w.Flag(Key(kSectionExecute, "EnFWUpdate"), s.EnFWUpdate);
    w.Byte(Key(kSectionExecute, "DiskFormat"), static_cast<std::uint8_t>(s.DiskFormat));
    w.Text(Key(kSectionExecute, "DiskLabel"), s.DiskLabel);
    w.Text(Key(kSectionExecute, "FwFileName"), s.FwFileName);
    // Turns the hidden cluster-size choice back into the negative value that the load recognises;
    // writing the stored 0 would make the list visible again next time.
    w.Int(Key(kSectionExecute, "FmtSecPerClus"), s.ClusterSizeSelectable == 0 ? -1 : s.FmtSecPerClus);
    w.Flag(Key(kSectionExecute, "EnVenderCheck"), s.EnVenderCheck);
    w.Flag(Key(kSectionExecute, "EnUSB30Check"), s.EnUSB30Check);
    w.Flag(Key(kSectionExecute, "EnUSB31Gen2Check"), s.EnUSB31Gen2Check);
    w.Flag(Key(kSectionExecute, "EnSWCopy"), s.EnSWCopy);
    w.Text(Key(kSectionExecute, "SwImgPath"), s.SwImgPath);
    w.Text(Key(kSectionExecute, "SwDstFolder"), s.SwDstFolder);
    w.Flag(Key(kSectionExecute, "EnFWCheck"), s.EnFWCheck);
    w.Flag(Key(kSectionExecute, "EnFolderCompare"), s.EnFolderCompare);
    w.Flag(Key(kSectionExecute, "bAdvenceCompare"), s.Folders.bAdvenceCompare);
    w.Flag(Key(kSectionExecute, "EnCloneProduct"), s.EnCloneProduct);

    w.Int(Key(kSectionEEPROM, "TableType"), s.TableType);
    w.Flag(Key(kSectionEEPROM, "MapToHDName"), s.MapToHDName);
    w.Flag(Key(kSectionEEPROM, "EnSNfromHDDSN"), s.EnSNfromHDDSN);
    w.Flag(Key(kSectionEEPROM, "StrBFromHDSN"), s.StrBFromHDSN);
    w.Text(Key(kSectionEEPROM, "VenderID"), s.VenderID);
    w.Text(Key(kSectionEEPROM, "ProductID"), s.ProductID);
    w.Text(Key(kSectionEEPROM, "StringA"), s.StringA);
    w.Text(Key(kSectionEEPROM, "StringB"), s.StringB);
    w.Text(Key(kSectionEEPROM, "StringC"), s.StringC);
    w.Text(Key(kSectionEEPROM, "String3"), s.String3);
    w.Flag(Key(kSectionEEPROM, "StringAInc"), s.StringAInc);
    w.Flag(Key(kSectionEEPROM, "StringBInc"), s.StringBInc);
    w.Flag(Key(kSectionEEPROM, "String3Inc"), s.String3Inc);
    w.Byte(Key(kSectionEEPROM, "FlashType"), FlashType);
    w.Text(Key(kSectionEEPROM, "StringMaxSn"), s.StringMaxSn);
    w.Int(Key(kSectionEEPROM, "EEPROMRetry"), s.EEPROMRetry);
    w.Int(Key(kSectionEEPROM, "DVN904KWA"), DVN904KWA);
    w.Int(Key(kSectionEEPROM, "DVN904VLHDD"), DVN904VLHDD);
    w.Int(Key(kSectionEEPROM, "StandbyTimer"), s.StandbyTimer);
    w.Int(Key(kSectionEEPROM, "DV186PWMode"), DV186PWMode);
    w.Text(Key(kSectionEEPROM, "ProductRevsion"), s.ProductRevsion);
    w.Int(Key(kSectionEEPROM, "ODDSize"), s.ODDSize);
    w.Int(Key(kSectionEEPROM, "EnMultiSec"), EnMultiSec);
    w.Int(Key(kSectionEEPROM, "EnOver2TBMulLun"), EnOver2TBMulLun);
    w.Int(Key(kSectionEEPROM, "EnManuProdStrSourceCtl"), s.EnManuProdStrSourceCtl);
    w.Int(Key(kSectionEEPROM, "EnInquiryStrSourceCtl"), s.EnInquiryStrSourceCtl);
    w.Int(Key(kSectionEEPROM, "EnDVR228StandbyTime"), EnDVR228StandbyTime.load());
    w.Int(Key(kSectionEEPROM, "BarcodeLength"), s.BarcodeLength);

    w.Text(Key(kSectionVerify, "VenderID"), s.VerifyVenderID);
    w.Text(Key(kSectionVerify, "ProductID"), s.VerifyProductID);
    w.Text(Key(kSectionVerify, "StringA"), s.VerifyStringA);
    w.Text(Key(kSectionVerify, "StringB"), s.VerifyStringB);
    w.Text(Key(kSectionVerify, "DiskName"), s.DiskName);
    w.Int(Key(kSectionVerify, "EnCheckDiskName"), s.EnCheckDiskName);
    w.Text(Key(kSectionVerify, "VolumeLabel"), s.VolumeLabel);
    w.Int(Key(kSectionVerify, "EnCheckVolLabel"), s.EnCheckVolLabel);
    w.Text(Key(kSectionVerify, "HDDFwRev"), s.HDDFwRev);
    w.Int(Key(kSectionVerify, "EnCheckHDDFwRev"), s.EnCheckHDDFwRev);
}

}  // namespace

std::string DefaultSettingsFilePath() { return InProgramFolder(kSettingsFileName); }

// The log folder comes first, and failing to create it throws before the record is touched. The
// yield counters follow and do not depend on the settings file, so they are loaded and shown even
// when that file is missing.
void LoadINISettings(const std::string& fileName, MPSetting& setting, MainWindowSettings& window,
                     SettingsView& view) {
    if (!EnsureLogFolder()) throw SettingsLoadError("Cannot create log directory.");
    LoadYieldCounters(setting);
    UpdateYieldEdit(view, setting);

    const auto file = ResolveProfileName(fileName);
    if (!file || !ProfileFileExists(*file)) {
        // A missing file is reported and not thrown: the caller gets a normal return, with the
        // record and the window settings as they were apart from the yield counters.
        ShowErrorMessage("Please make sure the file " + fileName + " exist!\n");
        return;
    }
    const KeyReader reader(*file);
    ReadSettingSection(reader, setting, window, view);
    ReadExecuteSection(reader, setting, view);
    ReadEEPROMSection(reader, setting, window, view);
    setting.EnPD = reader.Int(Key(kSectionPDSwitch, "EnPD"));
    setting.EnLoopDebug = reader.Int(Key(kSectionLoopDebug, "EnLoopDebug"));
    ReadVerifySection(reader, setting);
    ShowRemainingValues(setting, view);
}

void WriteINISettings(const std::string& fileName, MPSetting setting, const MainWindowSettings& window) {
    const auto file = ResolveProfileName(fileName);
    // A name that cannot be resolved throws before any key is written, so callers have to expect
    // ProfileWriteError.
    if (!file) throw ProfileWriteError(fileName);
    WriteAll(KeyWriter(*file), setting, window);
}

void SaveSettingsAtShutDown(MPSetting& setting, const MainWindowSettings& window,
                            const std::function<void(MPSetting&)>& gatherSettings) {
    // Comes before the writes and changes the caller's record in place, so that all of them save
    // the values gathered here. An empty function is allowed and leaves the record as it is.
    if (gatherSettings) gatherSettings(setting);
    // Shows a write error as a message and lets the next write go ahead. Other exception types are
    // not caught and would end the saving at that point.
    auto attempt = [](const auto& write) {
        try {
            write();
        } catch (const ProfileWriteError& error) {
            ShowErrorMessage(error.what());
        }
    };
    const auto inUse = ResolveProfileName(window.SettingsFilePath);
    // A file in use that is missing or read-only is skipped without a message; it is not created
    // here.
    if (inUse && ProfileFileExists(*inUse) && !ProfileFileReadOnly(*inUse)) {
        attempt([&] { WriteINISettings(window.SettingsFilePath, setting, window); });
    }
    // The default file also gets the settings when another file is in use, for example
    // "D:/line2/other.ini". A path that contains the default file name anywhere counts as the
    // default file and is not written a second time.
    if (window.SettingsFilePath.find(kSettingsFileName) == std::string::npos) {
        attempt([&] { WriteINISettings(std::string(kSettingsFileName), setting, window); });
    }
    // The counters go through their own write, so they are saved even when both settings files
    // were skipped or failed with a write error.
    attempt([&] { WriteYieldCounters(setting); });
}

}  // namespace kmp

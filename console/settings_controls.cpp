/*
 * Couples the settings controls to the form's settings, in both directions.
 * InstallSettingsReactions gives the model handlers that keep dependent controls consistent and
 * write some choices into the settings at once. GatherSettings then reads the controls into
 * form.Setting in one pass and reports a bad ID as text, while CaptureRunControls copies check,
 * visibility and enabled states into a plain struct. The handlers share the model, the form and
 * the global FlashType, which holds the flash list's index or kNoFlashType. A change to the
 * firmware boxes can also rerun the caller's refresh, which is handed in at installation.
 */
#include "console/settings_controls.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "production/operator_messages.h"
#include "device/firmware_file.h"
#include "production/process_settings.h"
#include "production/refresh.h"
#include "production/settings_tables.h"

namespace kmp::console {
namespace {

using C = SettingsControl;

// Positions in the file system list. GatherSettings stores that same index as DiskFormat and
// compares it with kDiskFormatFat32, so reordering the list means changing all of these together.
constexpr std::int32_t kFat32Index = 1;
constexpr std::int32_t kNtfsIndex = 0;
constexpr std::size_t kFat32LabelLength = 11;
// Compared with the value taken from CapacityTable, not with the index of the list.
constexpr std::int32_t kUserDefinedCapacity = 1;

// Checked and shown by its own flags (a hidden group does not hide it).
bool VisibleAndChecked(const ConsoleModel& m, C c) { return m.IsVisible(c) && m.IsChecked(c); }
// A disabled box can still carry its check mark; here it counts as off.
bool EnabledAndChecked(const ConsoleModel& m, C c) { return m.IsEnabled(c) && m.IsChecked(c); }
std::int32_t Flag(bool on) { return on ? 1 : 0; }

// Text longer than N is cut, and text of N or more characters leaves no terminating zero, so a
// reader has to bound itself by the field size. With N = 8, "ABC" becomes three letters and five
// zeros.
template <std::size_t N>
void ZeroFilledCopy(std::array<char, N>& field, std::string_view text) {
    // Clearing first removes the tail of a longer earlier value.
    field.fill('\0');
    std::copy_n(text.begin(), std::min(text.size(), N), field.begin());
}

// The whole text as a hexadecimal number of at most eight digits; 0 when empty.
std::optional<std::uint32_t> HexValue(std::string_view text) {
    if (text.empty()) return 0U;
    // Eight hexadecimal digits fill 32 bits; longer text is refused even if the extra digits are
    // leading zeros.
    if (text.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // from_chars stops at the first character that is no digit, so the end has to be checked too:
    // "12G4" would otherwise pass as 0x12. A "0x" prefix is refused the same way, because parsing
    // stops at the x.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The flash type from its list; a list with no entry selected keeps the flash type.
void TakeFlashTypeFromList(const ConsoleModel& m) {
    const std::int32_t index = m.ItemIndex(C::D745FlashComboBox);
    if (index >= 0 && index < static_cast<std::int32_t>(m.Items(C::D745FlashComboBox).size())) {
        FlashType.store(static_cast<std::uint8_t>(index));
    }
}

// Ties the group to the presence of the chip. Without it FlashType is reset, so a choice made for
// an earlier device does not linger.
void ShowFlashTypeGroup(ConsoleModel& m, const MainForm& form) {
    if (form.Chip745Present != 0) {
        m.SetVisible(C::FlashTypeGroup, true);
        TakeFlashTypeFromList(m);
    } else {
        m.SetVisible(C::FlashTypeGroup, false);
        FlashType.store(kNoFlashType);
    }
}

// Only the enabled state follows the partition box; the GPT mark itself is kept.
void PartitionCheckBoxClick(ConsoleModel& m) { m.SetEnabled(C::GPTCheckBox, m.IsChecked(C::PartitionCheckBox)); }

// Partitioning follows formatting both ways: clearing the format box clears the partition box as
// well.
void FormatChecked(ConsoleModel& m) {
    const bool on = m.IsChecked(C::FormatCheckBox);
    m.SetEnabled(C::VolumeLabeledEdit, on);
    m.SetEnabled(C::FmtTypeComboBox, on);
    m.SetChecked(C::PartitionCheckBox, on);
    PartitionCheckBoxClick(m);  // the box may already have had the state
}

// Serves both the file system list and the label edit, since either change can make the label too
// long. With FAT32 selected, "PRODUCTDISK01" (13 characters) is cut to "PRODUCTDISK" (11). The
// shortened text passes the length test, so a repeated call neither cuts nor warns again.
void FFsFmtChange(ConsoleModel& m, const MainForm& form) {
    const std::int32_t fs = m.ItemIndex(C::FmtTypeComboBox);
    const std::string label = m.Text(C::VolumeLabeledEdit);
    if (fs == kFat32Index && label.size() > kFat32LabelLength) {
        m.SetText(C::VolumeLabeledEdit, label.substr(0, kFat32LabelLength));
        ShowSystemMessage("Message", kFat32LabelText);
    }
    // With no file system selected the index is negative, which hides the cluster size list too.
    m.SetVisible(C::FmtSecPerClusCbox, fs == kNtfsIndex && form.Setting.ClusterSizeSelectable != 0);
}

// Three cases decide the flash type group: an EEPROM update defers to the chip's presence, a
// firmware update alone on a 745 chip keeps the group visible, and anything else hides it and
// resets FlashType.
void EEPROMUpdateChecked(ConsoleModel& m, MainForm& form) {
    if (m.IsChecked(C::EEPROMCheckBox)) {
        m.SetVisible(C::EEPROMSettingGroup, true);
        m.SetVisible(C::SerialPanel, true);
        if (form.Setting.EnBarcodeMode != 0) m.FocusSNEdit(true);
        ShowFlashTypeGroup(m, form);
        // Update and verify exclude each other; EEPROMVerifyBoxClick does the reverse. Each clears
        // the other only while its own box is checked, so the two cannot keep toggling one
        // another.
        m.SetChecked(C::EEPROMVerifyBox, false);
    } else if (form.Chip745Present != 0 && m.IsChecked(C::FWUpdateCheckBox)) {
        m.SetVisible(C::EEPROMSettingGroup, false);
        m.SetVisible(C::SerialPanel, false);
        m.SetVisible(C::FlashTypeGroup, true);
    } else {
        m.SetVisible(C::EEPROMSettingGroup, false);
        m.SetVisible(C::SerialPanel, false);
        m.SetVisible(C::FlashTypeGroup, false);
        FlashType.store(kNoFlashType);
    }
    m.SetVisible(C::EnableUSBFirst, false);
}

void EEPROMVerifyBoxClick(ConsoleModel& m) {
    if (m.IsChecked(C::EEPROMVerifyBox)) {
        m.SetChecked(C::EEPROMCheckBox, false);
        m.SetVisible(C::EEVerifyGroup, true);
    } else {
        m.SetVisible(C::EEVerifyGroup, false);
    }
}

// The box just clicked wins: the caller passes the opposite one as other, and it is cleared only
// if both are checked. Both may be off.
void SpeedBoxClick(ConsoleModel& m, C other) {
    if (m.IsChecked(C::enU3CheckBox) && m.IsChecked(C::enU31Gen2CheckBox)) m.SetChecked(other, false);
}

// Handles both firmware boxes, which exclude each other. With neither checked, the file controls
// are disabled and START depends on the remaining conditions; with one checked, the file has to
// pass the firmware rule.
void FWUpdateCheckBoxClick(ConsoleModel& m, MainForm& form, C clicked, const std::function<void()>& refresh) {
    const C other = clicked == C::FWUpdateCheckBox ? C::FWCheckBox : C::FWUpdateCheckBox;
    if (!m.IsChecked(C::FWUpdateCheckBox) && !m.IsChecked(C::FWCheckBox)) {
        m.SetEnabled(C::LoadFWButton, false);
        m.SetEnabled(C::FwFileNameEdit, false);
        // An EEPROM update on this chip still uses the flash type, so the group stays and START is
        // left as it was.
        if (form.Chip745Present != 0 && m.IsChecked(C::EEPROMCheckBox)) {
            m.SetVisible(C::FlashTypeGroup, true);
            return;
        }
        m.SetVisible(C::FlashTypeGroup, false);
        if (form.Window.MPAutorun != 0 || form.Setting.EnBarcodeMode != 0) {
            m.SetEnabled(C::ExecuteBtn, false);
        } else if (form.LastRefresh.AllButFirmware()) {
            // Without the firmware steps, the refresh's other checks decide alone.
            m.SetEnabled(C::ExecuteBtn, true);
        }
        return;  // no firmware step: the file cannot stop START
    }
    m.SetEnabled(C::LoadFWButton, true);
    m.SetEnabled(C::FwFileNameEdit, true);
    // Unchecking the clicked box must not clear the other, which in this branch is then the one
    // still checked.
    if (m.IsChecked(clicked)) m.SetChecked(other, false);
    ShowFlashTypeGroup(m, form);
    // Runs last because it may disable START or trigger a refresh, and both should see the final
    // state of the boxes.
    CheckFirmwareFileRule(m, form, refresh);
}

}  // namespace

// Parses a non-negative decimal after trimming spaces and tabs. " 25 " gives 25 and blank text
// gives 0, while "12a", "-3" and "99999999999" give nullopt, on which the callers in this file
// keep the previous setting.
std::optional<std::int32_t> EditNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return 0;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// With no active port or no file name there is nothing to judge, and FirmwareFileFits keeps its
// last value. The name comes from the setting, not from the edit control.
void CheckFirmwareFileRule(ConsoleModel& m, MainForm& form, const std::function<void()>& refresh) {
    if (form.ActivePortCount.load() == 0 || form.Setting.FwFileName.Empty()) return;
    form.FirmwareFileFits = CheckFirmwareFile(form.Setting.FwFileName.Str(), form.FirstChipCodeRev,
                                              form.Ports != nullptr ? Chip26DecidingPath(*form.Ports) : std::nullopt);
    if (form.FirmwareFileFits != 0) {
        // A fitting file does not enable START directly; the refresh runs instead, if one was
        // supplied.
        if (refresh) refresh();
    } else {
        m.SetEnabled(C::ExecuteBtn, false);
        ShowPlainMessage(kFirmwareNotForAllText);
    }
}

// The handlers keep raw pointers to the model and the form, so both must outlive the installed
// reactions.
void InstallSettingsReactions(ConsoleModel& model, MainForm& form, std::function<void()> refresh) {
    ConsoleModel* m = &model;
    MainForm* f = &form;
    model.SetClickReaction(C::PartitionCheckBox, [m] { PartitionCheckBoxClick(*m); });
    model.SetClickReaction(C::GPTCheckBox, [m] { PartitionCheckBoxClick(*m); });
    model.SetClickReaction(C::FormatCheckBox, [m] { FormatChecked(*m); });
    model.SetChangeReaction(C::FmtTypeComboBox, [m, f] { FFsFmtChange(*m, *f); });
    model.SetChangeReaction(C::VolumeLabeledEdit, [m, f] { FFsFmtChange(*m, *f); });
    model.SetClickReaction(C::EEPROMCheckBox, [m, f] { EEPROMUpdateChecked(*m, *f); });
    model.SetClickReaction(C::EEPROMVerifyBox, [m] { EEPROMVerifyBoxClick(*m); });
    model.SetClickReaction(C::enU3CheckBox, [m] { SpeedBoxClick(*m, C::enU31Gen2CheckBox); });
    model.SetClickReaction(C::enU31Gen2CheckBox, [m] { SpeedBoxClick(*m, C::enU3CheckBox); });
    // Both firmware reactions, and copies of them, share one refresh function. It may be empty,
    // which CheckFirmwareFileRule tests before calling.
    auto shared = std::make_shared<std::function<void()>>(std::move(refresh));
    model.SetClickReaction(C::FWUpdateCheckBox,
                           [m, f, shared] { FWUpdateCheckBoxClick(*m, *f, C::FWUpdateCheckBox, *shared); });
    model.SetClickReaction(C::FWCheckBox, [m, f, shared] { FWUpdateCheckBoxClick(*m, *f, C::FWCheckBox, *shared); });
    // An empty reaction: the box changes no other control, and GatherSettings reads its state.
    model.SetClickReaction(C::cbCloneProduct, {});
    model.SetChangeReaction(C::CapChkCmbx, [m, f] {
        const std::int32_t index = m->ItemIndex(C::CapChkCmbx);
        if (index < 0 || index >= static_cast<std::int32_t>(CapacityTable.size())) return;  // keeps the setting
        f->Setting.Capacity = CapacityTable[static_cast<std::size_t>(index)];
        m->SetEnabled(C::CapacityUserDefEdit, f->Setting.Capacity == kUserDefinedCapacity);
    });
    model.SetChangeReaction(C::CapacityUserDefEdit, [m, f] {
        // Text that is not a number leaves the last valid value in place while the operator types;
        // an emptied edit stores 0.
        if (const auto n = EditNumber(m->Text(C::CapacityUserDefEdit))) f->Setting.CapacityCustomize = *n;
    });
    model.SetChangeReaction(C::TimerEdit, [m, f] {
        if (const auto n = EditNumber(m->Text(C::TimerEdit))) f->Setting.StandbyTimer = *n;
    });
    model.SetChangeReaction(C::FmtSecPerClusCbox, [m, f] {
        const std::int32_t index = m->ItemIndex(C::FmtSecPerClusCbox);
        if (index < 0 || index >= static_cast<std::int32_t>(ClusterSizeTable.size())) return;
        f->Setting.FmtSecPerClus = ClusterSizeTable[static_cast<std::size_t>(index)];
    });
    model.SetChangeReaction(C::D745FlashComboBox, [m] { TakeFlashTypeFromList(*m); });
}

// Returns nullopt on success or a message for the operator. On a failure the settings assigned
// before that point stay changed, so this is not all-or-nothing.
std::optional<std::string> GatherSettings(const ConsoleModel& m, MainForm& form) {
    MPSetting& s = form.Setting;
    // 1. Every run's settings. A list with no selection keeps the setting it had.
    const std::int32_t capacityIndex = m.ItemIndex(C::CapChkCmbx);
    if (capacityIndex >= 0 && capacityIndex < static_cast<std::int32_t>(CapacityTable.size())) {
        s.Capacity = CapacityTable[static_cast<std::size_t>(capacityIndex)];
    }
    s.EnPartition = Flag(m.IsChecked(C::PartitionCheckBox));
    s.EnCloneProduct = Flag(m.IsChecked(C::cbCloneProduct));
    s.EnFormat = Flag(m.IsChecked(C::FormatCheckBox));
    s.EnRWTest = Flag(m.IsChecked(C::RWTestCheckBox));
    s.EnEEPROMUpdate = Flag(m.IsChecked(C::EEPROMCheckBox));
    s.EnFWUpdate = Flag(m.IsChecked(C::FWUpdateCheckBox));
    const std::int32_t formatIndex = m.ItemIndex(C::FmtTypeComboBox);
    if (formatIndex >= 0 && formatIndex < static_cast<std::int32_t>(m.Items(C::FmtTypeComboBox).size())) {
        s.DiskFormat = static_cast<std::int8_t>(formatIndex);
    }
    s.EnSWCopy = Flag(EnabledAndChecked(m, C::SWCopyChkBox));
    s.EnFWCheck = Flag(VisibleAndChecked(m, C::FWCheckBox));
    s.DiskLabel = m.Text(C::VolumeLabeledEdit);
    s.FwFileName = m.Text(C::FwFileNameEdit);
    s.SwImgPath = m.Text(C::SwImgPathEdit);
    s.SwDstFolder = m.Text(C::DstISOEdit);
    s.EnFolderCompare = Flag(EnabledAndChecked(m, C::enFolderCPChk));
    s.Folders.bAdvenceCompare = m.IsChecked(C::bAdvCompareChk) ? 1 : 0;
    s.MapToHDName = m.IsChecked(C::StrA2DiskStrChk) ? 1 : 0;
    s.EnManuProdStrSourceCtl = Flag(m.IsChecked(C::ManuProdSosctlchk));
    s.EnInquiryStrSourceCtl = Flag(m.IsChecked(C::InquirySosctlchk));
    s.nPartitionTblFmt = m.IsChecked(C::GPTCheckBox) ? 1 : 0;
    s.EnVenderCheck = Flag(m.IsChecked(C::EEPROMVerifyBox));
    s.EnUSB30Check = Flag(VisibleAndChecked(m, C::enU3CheckBox));
    s.EnUSB31Gen2Check = Flag(VisibleAndChecked(m, C::enU31Gen2CheckBox));
    // FAT32 always stores 0 here; for other formats the list decides, and no selection keeps the
    // earlier size.
    if (s.DiskFormat == kDiskFormatFat32) {
        s.FmtSecPerClus = 0;
    } else {
        const std::int32_t clusterIndex = m.ItemIndex(C::FmtSecPerClusCbox);
        if (clusterIndex >= 0 && clusterIndex < static_cast<std::int32_t>(ClusterSizeTable.size())) {
            s.FmtSecPerClus = ClusterSizeTable[static_cast<std::size_t>(clusterIndex)];
        }
    }

    // 2. The EEPROM image's texts and IDs.
    if (s.EnEEPROMUpdate != 0) {
        const std::string vendor = m.Text(C::VendorStrEdit);
        const std::string product = m.Text(C::ProdStrEdit);
        if (m.IsChecked(C::StrA2DiskStrChk)) {
            // Pads the vendor to exactly 8 characters so that the product always starts at offset
            // 8, as in SCSI inquiry data. "ABC" and "Disk" give "ABC", five spaces, then "Disk".
            std::string a = vendor.substr(0, 8);
            a.resize(8, ' ');
            s.StringA = a + product.substr(0, 16);
        } else {
            s.StringA = m.Text(C::StringAEdit);
        }
        ZeroFilledCopy(s.InquiryVendor, vendor);
        ZeroFilledCopy(s.InquiryProduct, product);
        ZeroFilledCopy(s.StringC32, m.Text(C::StringCEdit));
        ZeroFilledCopy(s.StringB32, m.Text(C::StringBEdit));
        const std::string serial = m.Text(C::String3Edit);
        s.String3 = serial;
        ZeroFilledCopy(s.SerialText, serial);
        // Limited to the field's capacity to match what ZeroFilledCopy actually kept, since a full
        // field has no terminator to measure by.
        s.SerialLength = static_cast<std::int32_t>(std::min(serial.size(), s.SerialText.size()));
        s.StringB = m.Text(C::StringBEdit);
        s.StringC = m.Text(C::StringCEdit);
        s.StringAInc = m.IsChecked(C::StrAAutoInc) ? 1 : 0;
        s.String3Inc = m.IsChecked(C::Str3AutoInc) ? 1 : 0;
        s.StrBFromHDSN = m.IsChecked(C::StrBFromDiskSNChk) ? 1 : 0;
        // With mixed chips the list is not consulted and FlashType stays as it is.
        if (form.Chip745Present != 0 && form.Chip745Mixed == 0) TakeFlashTypeFromList(m);
        const std::string vid = m.Text(C::VendorIDEdit);
        const std::string pid = m.Text(C::ProductIDEdit);
        const auto vidValue = HexValue(vid);
        // Both IDs are parsed before either is stored, so a bad PID leaves the previous VID in
        // place too. A blank ID counts as 0.
        if (!vidValue) return "The VID \"" + vid + "\" is not a hexadecimal number!";
        const auto pidValue = HexValue(pid);
        if (!pidValue) return "The PID \"" + pid + "\" is not a hexadecimal number!";
        s.VenderID = vid;
        s.VidValue = static_cast<std::uint16_t>(*vidValue & 0xFFFFU);
        s.ProductID = pid;
        s.PidValue = static_cast<std::uint16_t>(*pidValue & 0xFFFFU);
        s.ProductRevsion = m.Text(C::RevisionEdit);
        if (const auto odd = EditNumber(m.Text(C::OddSizeEdit))) s.ODDSize = *odd;
    }

    // 3. The verification values.
    if (s.EnVenderCheck != 0) {
        // Read only while verification is on; otherwise the earlier comparison values remain.
        s.VerifyVenderID = m.Text(C::vfVIDEdit);
        s.VerifyProductID = m.Text(C::vfPIDEdit);
        s.VerifyStringA = m.Text(C::vfStringAEdit);
        s.VerifyStringB = m.Text(C::vfStringBEdit);
        s.DiskName = m.Text(C::vfDiskNameEdit);
        s.VolumeLabel = m.Text(C::vfVolumnLabelEdit);
        s.HDDFwRev = m.Text(C::vfHDDFWRevEdit);
        s.EnCheckDiskName = Flag(m.IsChecked(C::vfDiskNameChk));
        s.EnCheckVolLabel = Flag(m.IsChecked(C::vfVolLabelChk));
        s.EnCheckHDDFwRev = Flag(m.IsChecked(C::vfHDDFWRevChk));
    }
    // 4. The highest serial number.
    if (form.Window.CheckMaxSn != 0) s.StringMaxSn = m.Text(C::maxSNEdit);
    return std::nullopt;
}

RunControls CaptureRunControls(const ConsoleModel& m) {
    // Tests whether the operator could use the control, not whether it is checked.
    auto shown = [&m](C c) { return m.IsVisible(c) && m.IsEnabled(c); };
    RunControls c;
    c.EraseFlash = m.IsChecked(C::cbEraseFlash);
    c.DiskStringChecked = m.IsChecked(C::StrA2DiskStrChk);
    // Visibility alone counts here, so a disabled but visible box is still reported as shown.
    c.DiskStringShown = m.IsVisible(C::StrA2DiskStrChk);
    c.VolLabelCheckShown = shown(C::vfVolLabelChk);
    c.HddFwRevCheckShown = shown(C::vfHDDFWRevChk);
    c.PartitionShown = shown(C::PartitionCheckBox);
    c.FormatShown = shown(C::FormatCheckBox);
    c.RWTestShown = shown(C::RWTestCheckBox);
    c.SWCopyShown = shown(C::SWCopyChkBox);
    c.FolderCompareShown = shown(C::enFolderCPChk);
    // No selection (-1) becomes 0, the first entry, whereas GatherSettings keeps the earlier
    // DiskFormat in that case.
    c.FormatTypeIndex = std::max(0, m.ItemIndex(C::FmtTypeComboBox));
    return c;
}

}  // namespace kmp::console

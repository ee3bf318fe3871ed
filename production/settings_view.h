#pragma once
// What the settings reader does to the main window's controls. The console implements it; the
// reader never reads a setting back from it. Setting a check box to a state it does not already
// have runs the box's click reaction, as an operator's click does (the console's job).
#include <cstdint>
#include <string_view>

namespace kmp {

enum class SettingsControl {
    ProdModalPanel,        // product-model panel
    RDCheck,               // "RD Version"
    Str3AutoInc,           // "Auto Increase" of the serial number
    ExecuteBtn,            // START
    CapacityUserDefEdit,
    CapChkCmbx,
    FreeSpaceEdit,
    PartitionCheckBox,
    cbCloneProduct,
    FmtSecPerClusCbox,
    FormatCheckBox,
    VolumeLabeledEdit,
    FmtTypeComboBox,
    FwFileNameEdit,
    RWTestCheckBox,
    EEPROMCheckBox,
    EEPROMSettingGroup,    // "EEPROM Setting"
    SerialPanel,           // the panel of the serial-number edit
    FWUpdateCheckBox,
    SWCopyChkBox,
    SwImgPathEdit,
    DstISOEdit,
    FWCheckBox,
    enFolderCPChk,
    bAdvCompareChk,
    GPTCheckBox,
    EEPROMType,
    D745FlashComboBox,
    StrA2DiskStrChk,       // "Map to HDD String"
    StrBFromDiskSNChk,     // "From HDD SN"
    maxSNEdit,
    ManuProdSosctlchk,
    InquirySosctlchk,
    String3Edit,
    VendorIDEdit,
    ProductIDEdit,
    TimerEdit,
    RevisionEdit,
    OddSizeEdit,
    VendorStrEdit,
    ProdStrEdit,
    StringAEdit,
    StringBEdit,
    StringCEdit,
    EnableUSBFirst,
    EEPROMVerifyBox,
    EEVerifyGroup,
    vfVIDEdit,
    vfPIDEdit,
    vfStringAEdit,
    vfStringBEdit,
    vfDiskNameEdit,
    vfVolumnLabelEdit,
    vfHDDFWRevEdit,
    vfDiskNameChk,
    vfVolLabelChk,
    vfHDDFWRevChk,
    enU3CheckBox,
    enU31Gen2CheckBox,
    YieldEdit,
};

// The control's component name (for logs and test records).
[[nodiscard]] std::string_view ControlName(SettingsControl control);

class SettingsView {
public:
    virtual ~SettingsView() = default;

    virtual void SetText(SettingsControl control, std::string_view text) = 0;
    virtual void SetCaption(SettingsControl control, std::string_view caption) = 0;
    virtual void SetChecked(SettingsControl control, bool checked) = 0;
    [[nodiscard]] virtual bool IsChecked(SettingsControl control) const = 0;
    virtual void SetEnabled(SettingsControl control, bool enabled) = 0;
    virtual void SetVisible(SettingsControl control, bool visible) = 0;
    // -1 selects no entry.
    virtual void SetItemIndex(SettingsControl control, std::int32_t index) = 0;
    virtual void SetMaxLength(SettingsControl control, std::int32_t length) = 0;

    // The named reactions the reader runs.
    virtual void StopFixtureTimer() = 0;
    virtual void ManuProdSosctlchkClick() = 0;
    virtual void InquirySosctlchkClick() = 0;
    virtual void EEPROMTypeChange() = 0;
};

}  // namespace kmp

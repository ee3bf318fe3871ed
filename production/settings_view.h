#pragma once
// What the settings reader does to the main window's controls. The console implements it; the
// reader never reads a setting back from it. Setting a check box to a state it does not already
// have runs the box's click reaction, as an operator's click does (the console's job).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    // Controls the device refresh and the EEPROM builder reach as well.
    ProgressBar1,
    CCLabel,               // Type-C side
    StatusLabel,           // large result text
    SafeRmBtn,             // "Safe Remove"
    USB3Panel,             // link-speed banner
    FirmwareGroup,         // GroupBox3 "F/W Update"
    FlashTypeGroup,        // GroupBox4 "DV60745 Flash Type"
    LoadFWButton,
    StrA2SNChk,            // "Map to S/N"
    StrAAutoInc,           // "S/N Auto Increase" of String A
    StrALabel,
    SerialOptionsPanel,    // the panel of Str3AutoInc, EnableUSBFirst and maxSNEdit
    // The rest of the main window.
    RefreshBtn,
    CloseBtn,
    INILoadBtn,
    INISaveBtn,
    Panel1,  // top: file and check settings
    Panel2,  // middle: port tree and list
    Panel3,  // bottom: buttons and result
    ExecutionGroup,  // GroupBox1 "Execution Setting"
    CopyGroup,  // GroupBox5, software copy
    DebugPanel,  // loop-debug panel
    cbStopOnFailure,  // "StopOnFail"
    lbTestLoopCnt,  // "Loop Count"
    btnStartTest2,  // "Start Test"
    BtnStopTest,  // "Stop Test"
    cbEraseFlash,  // "Erase Flash"
    WaitPanel,  // the busy animation's panel
    ResetYieldBtn,
    StatusBarText,  // first status-bar panel
    StatusBarPercent,  // third status-bar panel, "0%"
    TreeView1,
    ListView1,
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

// Colours as the window system writes them: 00BBGGRRh.
inline constexpr std::uint32_t kColorRed = 0x0000FF;
inline constexpr std::uint32_t kColorBlue = 0xFF0000;
inline constexpr std::uint32_t kColorGreen = 0x008000;
inline constexpr std::uint32_t kColorWindowText = 0x80000008;  // the system's window-text colour

inline constexpr std::size_t kTreeNodeCount = 16;

// The whole main window as the refresh and the EEPROM builder see it: each control's own state
// (a hidden group does not make its boxes hidden), read back as well as set. A change of a text
// runs the edit's change reaction when the text differs, as an operator's typing does.
class MainWindowView : public SettingsView {
public:
    [[nodiscard]] virtual std::string Text(SettingsControl control) const = 0;
    [[nodiscard]] virtual bool IsVisible(SettingsControl control) const = 0;
    [[nodiscard]] virtual bool IsEnabled(SettingsControl control) const = 0;
    [[nodiscard]] virtual std::int32_t ItemIndex(SettingsControl control) const = 0;
    // Replaces the entries of a list; the selection becomes -1.
    virtual void SetItems(SettingsControl control, std::vector<std::string> items) = 0;
    [[nodiscard]] virtual std::vector<std::string> Items(SettingsControl control) const = 0;
    virtual void SetFontColor(SettingsControl control, std::uint32_t color) = 0;
    [[nodiscard]] virtual std::uint32_t FontColor(SettingsControl control) const = 0;
    virtual void SetTop(SettingsControl control, std::int32_t top) = 0;
    [[nodiscard]] virtual std::int32_t Top(SettingsControl control) const = 0;
    virtual void SetPosition(SettingsControl control, std::int32_t position) = 0;  // progress bars
    // The hexadecimal key filter of an edit, on or off.
    virtual void SetHexKeyFilter(SettingsControl control, bool on) = 0;
    // Image of a node of the port tree (0-15): 0 not in use, 1 in use.
    virtual void SetTreeImage(std::size_t node, std::int32_t image) = 0;

    // Puts the cursor in the serial-number edit (emptied first when `clear`), in barcode mode.
    virtual void FocusSNEdit(bool clear) = 0;
};

}  // namespace kmp

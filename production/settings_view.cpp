/*
 * Turns a control identifier of the main window into the text that logs and test records show for
 * it. One switch does the whole job: a value goes in, a string literal comes out, and nothing is
 * stored, looked up in the window or dependent on an earlier call. Most identifiers give back
 * their own spelling, while several group boxes and one panel give a numbered component name
 * instead. The view interfaces in the header take the same identifiers, so a record made with this
 * text can be matched to the control that a call addressed.
 */
#include "production/settings_view.h"

namespace kmp {

// The returned view points at a string literal, which lives as long as the program, so a caller
// may keep it without copying. The function reads no shared state, so it can be called at any
// point, even before a window exists. There is no reverse lookup here: code that needs the
// identifier again has to keep the enum value beside the text.
std::string_view ControlName(SettingsControl control) {
    // The switch has no default label on purpose of coverage: compilers that check enum switches
    // can then report an enumerator without a case. A new control therefore needs an entry in the
    // enum and one here. The cases follow the enum's order, which makes the two lists easy to
    // compare but has no effect on the result.
    switch (control) {
        case SettingsControl::ProdModalPanel:
            return "ProdModalPanel";
        case SettingsControl::RDCheck:
            return "RDCheck";
        case SettingsControl::Str3AutoInc:
            return "Str3AutoInc";
        case SettingsControl::ExecuteBtn:
            return "ExecuteBtn";
        case SettingsControl::CapacityUserDefEdit:
            return "CapacityUserDefEdit";
        case SettingsControl::CapChkCmbx:
            return "CapChkCmbx";
        case SettingsControl::FreeSpaceEdit:
            return "FreeSpaceEdit";
        case SettingsControl::PartitionCheckBox:
            return "PartitionCheckBox";
        // Spelling and case are kept exactly as in the enumerator, with prefixes such as cb, en or
        // vf in lower case, so a comparison against logged names must be case-sensitive.
        case SettingsControl::cbCloneProduct:
            return "cbCloneProduct";
        case SettingsControl::FmtSecPerClusCbox:
            return "FmtSecPerClusCbox";
        case SettingsControl::FormatCheckBox:
            return "FormatCheckBox";
        case SettingsControl::VolumeLabeledEdit:
            return "VolumeLabeledEdit";
        case SettingsControl::FmtTypeComboBox:
            return "FmtTypeComboBox";
        case SettingsControl::FwFileNameEdit:
            return "FwFileNameEdit";
        case SettingsControl::RWTestCheckBox:
            return "RWTestCheckBox";
        case SettingsControl::EEPROMCheckBox:
            return "EEPROMCheckBox";
        // The first case whose text differs from its enumerator. A log line about this group reads
        // "GroupBox2", so searching the records for "EEPROMSettingGroup" finds nothing.
        case SettingsControl::EEPROMSettingGroup:
            return "GroupBox2";
        // Logged as "Panel5", although the enum also holds Panel1 to Panel3 under their own names.
        // Somebody tracing "Panel5" from a record has to come here to find SerialPanel.
        case SettingsControl::SerialPanel:
            return "Panel5";
        case SettingsControl::FWUpdateCheckBox:
            return "FWUpdateCheckBox";
        case SettingsControl::SWCopyChkBox:
            return "SWCopyChkBox";
        case SettingsControl::SwImgPathEdit:
            return "SwImgPathEdit";
        case SettingsControl::DstISOEdit:
            return "DstISOEdit";
        case SettingsControl::FWCheckBox:
            return "FWCheckBox";
        case SettingsControl::enFolderCPChk:
            return "enFolderCPChk";
        case SettingsControl::bAdvCompareChk:
            return "bAdvCompareChk";
        case SettingsControl::GPTCheckBox:
            return "GPTCheckBox";
        case SettingsControl::EEPROMType:
            return "EEPROMType";
        case SettingsControl::D745FlashComboBox:
            return "D745FlashComboBox";
        case SettingsControl::StrA2DiskStrChk:
            return "StrA2DiskStrChk";
        case SettingsControl::StrBFromDiskSNChk:
            return "StrBFromDiskSNChk";
        case SettingsControl::maxSNEdit:
            return "maxSNEdit";
        case SettingsControl::ManuProdSosctlchk:
            return "ManuProdSosctlchk";
        case SettingsControl::InquirySosctlchk:
            return "InquirySosctlchk";
        case SettingsControl::String3Edit:
            return "String3Edit";
        case SettingsControl::VendorIDEdit:
            return "VendorIDEdit";
        case SettingsControl::ProductIDEdit:
            return "ProductIDEdit";
        case SettingsControl::TimerEdit:
            return "TimerEdit";
        case SettingsControl::RevisionEdit:
            return "RevisionEdit";
        case SettingsControl::OddSizeEdit:
            return "OddSizeEdit";
        case SettingsControl::VendorStrEdit:
            return "VendorStrEdit";
        case SettingsControl::ProdStrEdit:
            return "ProdStrEdit";
        case SettingsControl::StringAEdit:
            return "StringAEdit";
        case SettingsControl::StringBEdit:
            return "StringBEdit";
        case SettingsControl::StringCEdit:
            return "StringCEdit";
        case SettingsControl::EnableUSBFirst:
            return "EnableUSBFirst";
        case SettingsControl::EEPROMVerifyBox:
            return "EEPROMVerifyBox";
        case SettingsControl::EEVerifyGroup:
            return "EEVerifyGroup";
        case SettingsControl::vfVIDEdit:
            return "vfVIDEdit";
        case SettingsControl::vfPIDEdit:
            return "vfPIDEdit";
        case SettingsControl::vfStringAEdit:
            return "vfStringAEdit";
        case SettingsControl::vfStringBEdit:
            return "vfStringBEdit";
        case SettingsControl::vfDiskNameEdit:
            return "vfDiskNameEdit";
        // The spelling "Volumn" matches the enumerator, and the related check box uses "VolLabel"
        // instead. Neither name can be built from the other, so both need their own case.
        case SettingsControl::vfVolumnLabelEdit:
            return "vfVolumnLabelEdit";
        case SettingsControl::vfHDDFWRevEdit:
            return "vfHDDFWRevEdit";
        case SettingsControl::vfDiskNameChk:
            return "vfDiskNameChk";
        case SettingsControl::vfVolLabelChk:
            return "vfVolLabelChk";
        case SettingsControl::vfHDDFWRevChk:
            return "vfHDDFWRevChk";
        case SettingsControl::enU3CheckBox:
            return "enU3CheckBox";
        case SettingsControl::enU31Gen2CheckBox:
            return "enU31Gen2CheckBox";
        case SettingsControl::YieldEdit:
            return "YieldEdit";
        case SettingsControl::ProgressBar1: return "ProgressBar1";
        case SettingsControl::CCLabel: return "CCLabel";
        case SettingsControl::StatusLabel: return "StatusLabel";
        case SettingsControl::SafeRmBtn: return "SafeRmBtn";
        case SettingsControl::USB3Panel: return "USB3Panel";
        // This case and the next again give numbered names: FirmwareGroup becomes "GroupBox3" and
        // FlashTypeGroup "GroupBox4".
        case SettingsControl::FirmwareGroup: return "GroupBox3";
        case SettingsControl::FlashTypeGroup: return "GroupBox4";
        case SettingsControl::LoadFWButton: return "LoadFWButton";
        case SettingsControl::StrA2SNChk: return "StrA2SNChk";
        case SettingsControl::StrAAutoInc: return "StrAAutoInc";
        case SettingsControl::StrALabel: return "StrALabel";
        // Not to be mixed up with SerialPanel, which is reported as "Panel5"; this panel keeps its
        // own name in the records.
        case SettingsControl::SerialOptionsPanel: return "SerialOptionsPanel";
        case SettingsControl::RefreshBtn: return "RefreshBtn";
        case SettingsControl::CloseBtn: return "CloseBtn";
        case SettingsControl::INILoadBtn: return "INILoadBtn";
        case SettingsControl::INISaveBtn: return "INISaveBtn";
        case SettingsControl::Panel1: return "Panel1";
        case SettingsControl::Panel2: return "Panel2";
        case SettingsControl::Panel3: return "Panel3";
        // The numbers do not follow the enum order: "GroupBox1" comes after 2, 3 and 4, and
        // CopyGroup then takes "GroupBox5". Keep each number with its enumerator when moving
        // cases.
        case SettingsControl::ExecutionGroup: return "GroupBox1";
        case SettingsControl::CopyGroup: return "GroupBox5";
        case SettingsControl::DebugPanel: return "DebugPanel";
        case SettingsControl::cbStopOnFailure: return "cbStopOnFailure";
        case SettingsControl::lbTestLoopCnt: return "lbTestLoopCnt";
        case SettingsControl::btnStartTest2: return "btnStartTest2";
        case SettingsControl::BtnStopTest: return "BtnStopTest";
        case SettingsControl::cbEraseFlash: return "cbEraseFlash";
        case SettingsControl::WaitPanel: return "WaitPanel";
        case SettingsControl::ResetYieldBtn: return "ResetYieldBtn";
        case SettingsControl::StatusBarText: return "StatusBarText";
        case SettingsControl::StatusBarPercent: return "StatusBarPercent";
        case SettingsControl::TreeView1: return "TreeView1";
        case SettingsControl::ListView1: return "ListView1";
    }
    // Reached only by a value that matches no enumerator, for example one cast from the integer
    // -1. Without this return the function would run off its end, which is undefined behaviour;
    // with it, a log line shows a question mark.
    return "?";
}

}  // namespace kmp

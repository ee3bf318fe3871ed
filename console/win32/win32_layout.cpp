#include "console/win32/win32_layout.h"

#include <array>

namespace kmp::console::win32 {
namespace {

using C = SettingsControl;
using K = ControlKind;

constexpr Placement P(C c, K k, std::string_view caption, std::int32_t x, std::int32_t y, std::int32_t w,
                      std::int32_t h, std::int32_t labelX = 0, std::int32_t labelW = 0) {
    return Placement{c, k, caption, Rect{x, y, w, h}, labelX, labelW};
}

// Rows of 20-24 pixels: edits 20 high, boxes 17, buttons 24-30.
constexpr auto kLayout = std::to_array<Placement>({
    // Panel1: the file buttons and the capacity check.
    P(C::Panel1, K::Panel, "", 0, 0, 1081, 274),
    P(C::INILoadBtn, K::Button, "Load INI", 6, 8, 68, 24),
    P(C::INISaveBtn, K::Button, "Save INI", 78, 8, 68, 24),
    P(C::CapChkCmbx, K::Combo, "Capacity Check", 6, 56, 140, 200, 6, 140),
    P(C::CapacityUserDefEdit, K::Edit, "User Def. (GB)", 6, 102, 140, 20, 6, 140),
    P(C::FreeSpaceEdit, K::ReadOnlyEdit, "FreeSpaceCheck", 6, 148, 140, 20, 6, 140),
    P(C::RDCheck, K::Check, "RD Version", 6, 178, 140, 17),
    P(C::ProdModalPanel, K::Label, "", 6, 204, 140, 40),

    P(C::ExecutionGroup, K::Group, "Execution Setting", 152, 2, 180, 270),
    P(C::PartitionCheckBox, K::Check, "Partition", 160, 22, 164, 17),
    P(C::GPTCheckBox, K::Check, "Partition to GPT", 160, 42, 164, 17),
    P(C::FormatCheckBox, K::Check, "Format", 160, 64, 70, 17),
    P(C::FmtTypeComboBox, K::Combo, "", 234, 62, 90, 120),
    P(C::FmtSecPerClusCbox, K::Combo, "", 234, 88, 90, 120),
    P(C::VolumeLabeledEdit, K::Edit, "Volume Label ", 238, 114, 86, 20, 160, 76),
    P(C::RWTestCheckBox, K::Check, "R/WTest", 160, 142, 164, 17),
    P(C::EEPROMCheckBox, K::Check, "EEPROM Update", 160, 164, 164, 17),
    P(C::EEPROMVerifyBox, K::Check, "EEPROM Verify", 160, 186, 164, 17),
    P(C::enU3CheckBox, K::Check, "USB 3.1 Gen1 Check", 160, 208, 164, 17),
    P(C::enU31Gen2CheckBox, K::Check, "USB 3.1 Gen2 Check", 160, 230, 164, 17),

    // "EEPROM Setting" and "EEPROM Verify Setting" share one place.
    P(C::EEPROMSettingGroup, K::Group, "EEPROM Setting", 338, 2, 380, 270),
    P(C::EEPROMType, K::Combo, "", 346, 20, 86, 120),
    P(C::VendorIDEdit, K::Edit, "VID", 468, 20, 56, 20, 440, 26),
    P(C::ProductIDEdit, K::Edit, "PID", 562, 20, 56, 20, 534, 26),
    P(C::StrALabel, K::Label, "Manuf.String", 346, 47, 96, 15),
    P(C::StringAEdit, K::Edit, "", 446, 44, 264, 20),
    P(C::StringBEdit, K::Edit, "USB Prod.String ", 446, 68, 264, 20, 346, 96),
    P(C::StringCEdit, K::Edit, "Manuf.String ", 446, 92, 264, 20, 346, 96),
    P(C::VendorStrEdit, K::Edit, "", 446, 116, 76, 20),
    P(C::ProdStrEdit, K::Edit, "", 526, 116, 184, 20),
    P(C::StrA2SNChk, K::Check, "Map to S/N", 346, 142, 104, 17),
    P(C::StrA2DiskStrChk, K::Check, "Map to HDD String", 454, 142, 132, 17),
    P(C::StrBFromDiskSNChk, K::Check, "From HDD SN", 590, 142, 120, 17),
    P(C::StrAAutoInc, K::Check, "S/N Auto Increase", 346, 163, 130, 17),
    P(C::ManuProdSosctlchk, K::Check, "Manu_Prod String Source Ctrl", 480, 163, 230, 17),
    P(C::InquirySosctlchk, K::Check, "Inquiry String Source Ctrl", 480, 184, 230, 17),
    P(C::TimerEdit, K::Edit, "Standby Timer(Min.)", 466, 206, 64, 20, 346, 118),
    P(C::RevisionEdit, K::Edit, "Product Revision", 646, 206, 64, 20, 538, 106),
    P(C::OddSizeEdit, K::Edit, "ODD Size(MB)", 448, 230, 52, 20, 346, 100),
    P(C::SerialOptionsPanel, K::Panel, "", 346, 226, 366, 44),
    P(C::EnableUSBFirst, K::Check, "Enable USB before Detect Device ", 506, 232, 206, 17),
    P(C::Str3AutoInc, K::Check, "Auto Increase", 346, 252, 110, 17),
    P(C::maxSNEdit, K::Edit, "MAX S/N", 538, 250, 172, 20, 466, 68),

    P(C::EEVerifyGroup, K::Group, "EEPROM Verify Setting", 338, 2, 380, 270),
    P(C::vfVIDEdit, K::Edit, "VID", 376, 22, 60, 20, 346, 28),
    P(C::vfPIDEdit, K::Edit, "PID", 476, 22, 60, 20, 446, 28),
    P(C::vfStringAEdit, K::Edit, "Manuf. String ", 452, 48, 258, 20, 346, 104),
    P(C::vfStringBEdit, K::Edit, "USB Prod.String ", 452, 74, 258, 20, 346, 104),
    P(C::vfDiskNameEdit, K::Edit, "Disk Name", 452, 100, 130, 20, 346, 104),
    P(C::vfDiskNameChk, K::Check, "Disk Name Check", 588, 102, 122, 17),
    P(C::vfVolumnLabelEdit, K::Edit, "Volume Label", 452, 126, 130, 20, 346, 104),
    P(C::vfVolLabelChk, K::Check, "Vol. Label Check", 588, 128, 122, 17),
    P(C::vfHDDFWRevEdit, K::Edit, "HDD FW Revision", 452, 152, 130, 20, 346, 104),
    P(C::vfHDDFWRevChk, K::Check, "HDD FWRev Chk", 588, 154, 122, 17),

    // The serial number, the firmware, the flash type and the software copy.
    P(C::SerialPanel, K::Panel, "", 724, 4, 351, 26),
    P(C::String3Edit, K::Edit, "S/N String ", 800, 8, 275, 20, 724, 74),
    P(C::FirmwareGroup, K::Group, "F/W Update", 724, 32, 351, 88),
    P(C::FWUpdateCheckBox, K::Check, "Firmware Update", 732, 50, 140, 17),
    P(C::FWCheckBox, K::Check, "Firmware Check", 880, 50, 140, 17),
    P(C::cbCloneProduct, K::Check, "For Clone Firmware Update", 732, 70, 190, 17),
    P(C::cbEraseFlash, K::Check, "Erase Flash", 960, 70, 108, 17),
    P(C::LoadFWButton, K::Button, "Load F/W File", 732, 91, 100, 24),
    P(C::FwFileNameEdit, K::Edit, "", 836, 93, 232, 20),
    P(C::FlashTypeGroup, K::Group, "DV60745 Flash Type", 724, 122, 351, 46),
    P(C::D745FlashComboBox, K::Combo, "", 732, 140, 200, 120),
    P(C::CopyGroup, K::Group, "", 724, 168, 351, 104),
    P(C::SWCopyChkBox, K::Check, "SW Copy", 732, 184, 120, 17),
    P(C::enFolderCPChk, K::Check, "Folder Compare", 880, 184, 140, 17),
    P(C::bAdvCompareChk, K::Check, "Advance Compare", 880, 204, 140, 17),
    P(C::SwImgPathEdit, K::Edit, "Src. Dir.", 800, 224, 268, 20, 732, 66),
    P(C::DstISOEdit, K::Edit, "Dest. Dir. ", 800, 248, 268, 20, 732, 66),

    // Panel2: the port tree beside the port list, tall enough for 16 rows.
    P(C::Panel2, K::Panel, "", 0, 276, 1081, 298),
    P(C::TreeView1, K::Tree, "", 6, 276, 110, 298),
    P(C::ListView1, K::List, "", 120, 276, 955, 298),

    // Panel3: the buttons and the result.
    P(C::Panel3, K::Panel, "", 0, 576, 834, 44),
    P(C::RefreshBtn, K::Button, "Refresh", 6, 582, 64, 30),
    P(C::ExecuteBtn, K::Button, "START", 74, 582, 70, 30),
    P(C::SafeRmBtn, K::OwnerDrawnButton, "Safe Remove", 148, 582, 82, 30),
    P(C::CloseBtn, K::Button, "Close", 234, 582, 56, 30),
    P(C::USB3Panel, K::Label, "", 294, 590, 84, 17),
    P(C::StatusLabel, K::BigLabel, "", 380, 578, 78, 38),
    P(C::WaitPanel, K::WaitPanel, "", 460, 588, 149, 21),
    P(C::CCLabel, K::Label, "", 612, 590, 38, 17),
    P(C::YieldEdit, K::ReadOnlyEdit, "Pass/Total", 710, 587, 70, 20, 652, 56),
    P(C::ResetYieldBtn, K::Button, "Reset", 784, 584, 48, 26),
    P(C::DebugPanel, K::Group, "", 836, 574, 239, 46),
    P(C::cbStopOnFailure, K::Check, "StopOnFail", 842, 582, 90, 17),
    P(C::lbTestLoopCnt, K::Edit, "Loop Count", 906, 599, 34, 18, 842, 62),
    P(C::btnStartTest2, K::Button, "Start Test", 942, 582, 64, 34),
    P(C::BtnStopTest, K::Button, "Stop Test", 1008, 582, 64, 34),
});

}  // namespace

std::span<const Placement> MainWindowLayout() { return kLayout; }

Rect Scale(const Rect& rect, std::int32_t dpi) {
    return Rect{Scale(rect.x, dpi), Scale(rect.y, dpi), Scale(rect.w, dpi), Scale(rect.h, dpi)};
}

Rect LabelRect(const Placement& placement) {
    // A label that starts where its control starts sits above it.
    if (placement.labelX == placement.rect.x) return Rect{placement.labelX, placement.rect.y - 17, placement.labelW, 15};
    return Rect{placement.labelX, placement.rect.y + 3, placement.labelW, 15};
}

}  // namespace kmp::console::win32

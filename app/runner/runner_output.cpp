#include "app/runner/runner_output.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kmp::runner {
namespace {

std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Chip codes 13 and 19-24 report their link; a failed query is no USB 3 link.
std::string ConnectionCell(const PortData& p) {
    const unsigned chip = p.ChipCode;
    if (chip != 13 && (chip < 19 || chip > 24)) return "YES";
    return p.UsbSpeed == kUsbSpeedSuper || p.UsbSpeed == kUsbSpeedSuperPlus ? "3.0" : "2.0";
}

std::string Status(StepStatus s) { return std::string(StepStatusListText(s)); }

std::string RWTestCell(const PortData& p, bool showRWPerf) {
    if (!showRWPerf || (p.RWTestStatus != StepStatus::Pass && p.RWTestStatus != StepStatus::Fail)) {
        return Status(p.RWTestStatus);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s (%.1f %.1f)", p.RWTestStatus == StepStatus::Pass ? "Pass" : "Fail",
                  static_cast<double>(p.ReadMBps), static_cast<double>(p.WriteMBps));
    return text;
}

bool Shown(const MainWindowView& view, SettingsControl control) {
    return view.IsVisible(control) && view.IsEnabled(control);
}

}  // namespace

std::vector<std::string> PortListCells(const PortData& p, const MPSetting& settings, bool showRWPerf,
                                       bool freeSpaceCheckOn) {
    char capacity[40];
    if (freeSpaceCheckOn) {
        std::snprintf(capacity, sizeof capacity, "%lld Bytes", static_cast<long long>(p.FreeBytes));
    } else {
        std::snprintf(capacity, sizeof capacity, "%d MB", static_cast<int>(p.CapacityMB));
    }
    return {
        std::to_string(p.HubPort),
        ConnectionCell(p),
        Upper(Hex4(p.VendorId) + " / " + Hex4(p.ProductId) + " / " + p.SerialNumber.Str()),
        capacity,
        p.HasFirmware != 0 ? p.FirmwareVersion.Str() : "InCode",
        Status(p.VendorCheckStatus),
        Status(p.Usb3Status),
        Status(settings.EnFWCheck != 0 ? p.FWCheckStatus : p.FirmwareStatus),
        Status(p.EEPROMStatus),
        Status(p.PartitionStatus),
        Status(p.FormatStatus),
        RWTestCell(p, showRWPerf),
        Status(p.SWCopyStatus),
        Status(p.FolderCompareStatus),
    };
}

std::string PortLine(const PortData& port, const MPSetting& settings, bool showRWPerf, bool freeSpaceCheckOn) {
    std::string line;
    for (const std::string& cell : PortListCells(port, settings, showRWPerf, freeSpaceCheckOn)) line += cell + "\t";
    line += port.Result == 1 ? "Pass" : port.Result == -1 ? "Fail" : "----";
    return line;
}

RunControls CaptureRunControls(const MainWindowView& view) {
    RunControls c;
    c.DiskStringChecked = view.IsChecked(SettingsControl::StrA2DiskStrChk);
    c.DiskStringShown = view.IsVisible(SettingsControl::StrA2DiskStrChk);
    c.VolLabelCheckShown = Shown(view, SettingsControl::vfVolLabelChk);
    c.HddFwRevCheckShown = Shown(view, SettingsControl::vfHDDFWRevChk);
    c.PartitionShown = Shown(view, SettingsControl::PartitionCheckBox);
    c.FormatShown = Shown(view, SettingsControl::FormatCheckBox);
    c.RWTestShown = Shown(view, SettingsControl::RWTestCheckBox);
    c.SWCopyShown = Shown(view, SettingsControl::SWCopyChkBox);
    c.FolderCompareShown = Shown(view, SettingsControl::enFolderCPChk);
    c.FormatTypeIndex = std::max(0, view.ItemIndex(SettingsControl::FmtTypeComboBox));
    return c;
}

}  // namespace kmp::runner

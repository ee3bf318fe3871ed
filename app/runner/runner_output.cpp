/*
 * Turns a port record into a line of TAB-separated cells, and copies the window's control states
 * into a RunControls value. Both only read their arguments. The cells come from the console's port
 * list code, so columns are added or changed there.
 */
#include "app/runner/runner_output.h"

#include <algorithm>

#include "console/port_list.h"

namespace kmp::runner {
namespace {

// ConsoleModel answers both questions from the control's own flags, without regard to the panel
// that holds it.
bool Shown(const MainWindowView& view, SettingsControl control) {
    return view.IsVisible(control) && view.IsEnabled(control);
}

}  // namespace

std::string PortLine(const PortData& port, const MPSetting& settings, bool showRWPerf, bool freeSpaceCheckOn) {
    std::string line;
    const console::PortListOptions options{
        .firmwareCheck = settings.EnFWCheck != 0, .showRWPerf = showRWPerf, .freeSpaceCheckOn = freeSpaceCheckOn};
    // The last cell is followed by a TAB as well, which puts the result in a column of its own.
    for (const std::string& cell : console::PortListCells(port, options)) line += cell + "\t";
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
    // A list without a choice reports -1, which becomes 0, the model's "NTFS" entry.
    c.FormatTypeIndex = std::max(0, view.ItemIndex(SettingsControl::FmtTypeComboBox));
    return c;
}

}  // namespace kmp::runner

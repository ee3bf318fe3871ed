#pragma once
// What the runner prints and what it takes from the window: a port's cells in the port list's
// column order, and the control states START captures for the run.
#include <string>

#include "production/mp_setting.h"
#include "production/port_data.h"
#include "production/settings_view.h"

namespace kmp::runner {

// The port list's 14 cells of a port in use ("Port" to "F/C") joined by TABs, then the port's
// result ("Pass", "Fail" or "----").
[[nodiscard]] std::string PortLine(const PortData& port, const MPSetting& settings, bool showRWPerf,
                                   bool freeSpaceCheckOn);

// The step boxes and lists as START reads them: a box that is ticked but hidden or disabled
// does not run its step.
[[nodiscard]] RunControls CaptureRunControls(const MainWindowView& view);

}  // namespace kmp::runner

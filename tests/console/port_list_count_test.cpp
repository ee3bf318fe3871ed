// The window's port-list update counts the pending results of the selected ports only.
#include <gtest/gtest.h>

#include "console/main_window.h"
#include "platform/services.h"
#include "sim/sim_dialogs.h"

namespace kmp::console {
namespace {

class NoTimers : public WindowTimers {
public:
    void SetTimer(std::int32_t, std::int32_t) override {}
    void KillTimer(std::int32_t) override {}
};

TEST(WindowPortListCount, OnlySelectedPortsAreCounted) {
    sim::SimDialogs dialogs;
    const platform::ScopedServices services(platform::Services{.dialogs = &dialogs});
    PortTable table;
    MainForm form;
    form.Ports = &table;
    ConsoleModel model{form};
    RunState state;
    NoTimers timers;
    MainWindow window{form, model, state, timers};
    struct Slot {
        std::int32_t selected;
        std::int32_t pending;
        std::int32_t pendingAfter;
    };
    const Slot slots[] = {{1, 1, 0}, {0, -1, -1}, {1, -1, 0}, {0, 1, 1}};
    for (std::size_t i = 0; i < std::size(slots); ++i) {
        table.Slot(i).Update([&](PortData& r) {
            r.Selected = slots[i].selected;
            r.PendingResult = slots[i].pending;
        });
    }
    form.Setting.TotalTestCount = 10;
    form.Setting.NumberOfPass = 5;
    window.WMRefreshPortList();
    EXPECT_EQ(form.Setting.TotalTestCount, 12);
    EXPECT_EQ(form.Setting.NumberOfPass, 6);
    for (std::size_t i = 0; i < std::size(slots); ++i) {
        EXPECT_EQ(table.Slot(i).Snapshot().PendingResult, slots[i].pendingAfter) << i;
    }
}

}  // namespace
}  // namespace kmp::console

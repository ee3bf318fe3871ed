// Safe Remove on the main window: the button, the key '0' and the end of a run eject the ports
// in use on the bench, and the window stays busy (no START, refresh, device event or timer
// refresh in between) until the closing refresh has seen the result.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/main_window.h"
#include "production/safe_remove.h"
#include "support/bench_fixture.h"

namespace kmp::console {
namespace {

using C = SettingsControl;
using sim::SimDeviceTree;

class RecordingTimers : public WindowTimers {
public:
    void SetTimer(std::int32_t, std::int32_t ms) override { armed = ms; }
    void KillTimer(std::int32_t) override { armed.reset(); }
    std::optional<std::int32_t> armed;
};

class WindowSafeRemoveTest : public test::BenchFixture {
protected:
    WindowSafeRemoveTest() {
        form.Ports = &table;
        // The refresh as far as Safe Remove sees it: the ports still there.
        window.SetRefresher([this] {
            ++refreshes;
            std::int32_t left = 0;
            for (sim::SimBridge* b : bridges) left += b->Present() ? 1 : 0;
            form.ActivePortCount = left;
        });
        window.SetPassRunner([this](const RunControls&) {
            ++passes;
            if (duringPass) duringPass();
        });
        model.SetChecked(C::RWTestCheckBox, true);  // START's checks pass
    }

    // `count` bridges in use on slots 0, 2, 4, ...
    void AddPortsInUse(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            sim::SimBridge& b = AddDiskBridge("P" + std::to_string(bridges.size()));
            bridges.push_back(&b);
            table.Slot(2 * i).Update([&b](PortData& d) {
                d.Present = 1;
                d.Selected = 1;
                d.ParentDevInst = SimDeviceTree::UsbNodeOf(b);
            });
        }
        form.ActivePortCount = static_cast<std::int32_t>(bridges.size());
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& m : bench().Dialogs().Messages()) texts.push_back(m.text);
        return texts;
    }

    PortTable table;
    MainForm form;
    ConsoleModel model{form};
    RunState state;
    RecordingTimers timers;
    MainWindow window{form, model, state, timers};
    std::vector<sim::SimBridge*> bridges;
    int refreshes = 0;
    int passes = 0;
    std::function<void()> duringPass;
};

TEST_F(WindowSafeRemoveTest, TheButtonEjectsEveryPortAndWarnsOnceForTheHeldOne) {
    AddPortsInUse(3);
    bench().DeviceTree().HoldDevice(SimDeviceTree::UsbNodeOf(*bridges[1]), "Explorer");
    timers.armed = kArrivalDelayMs;  // an arrival just before: its refresh is dropped
    int dispatches = 0;
    int closes = 0;
    window.closeWindow = [&closes] { ++closes; };
    model.onDispatch = [&] {
        if (dispatches++ != 0) return;
        // Everything the operator, the system or the timer can start while Safe Remove waits.
        EXPECT_TRUE(window.SafeRemoveActive());
        for (const C c : {C::ExecuteBtn, C::btnStartTest2, C::RefreshBtn, C::SafeRmBtn}) {
            EXPECT_FALSE(model.EffectivelyEnabled(c)) << ControlName(c);
            EXPECT_TRUE(model.IsEnabled(c)) << ControlName(c);  // their own flags stay the refresh's
        }
        EXPECT_EQ(model.FontColor(C::SafeRmBtn), kColorRed);
        EXPECT_FALSE(timers.armed);
        window.WMDeviceChange(DeviceEvent::RemoveComplete, DeviceNoticeKind::DeviceInterface);
        EXPECT_FALSE(timers.armed);
        window.WMTimer(kDeviceChangeTimerId);
        window.RefreshBtnClick();
        window.ExecuteBtnClick();
        window.SafeRmBtnClick();
        window.FormKeyPress('0');
        EXPECT_FALSE(window.FormCloseQuery());  // the window closes once Safe Remove returns
        EXPECT_EQ(closes, 0);
    };
    window.SafeRmBtnClick();

    EXPECT_GT(dispatches, 1);
    EXPECT_EQ(refreshes, 1);  // only the closing one
    EXPECT_EQ(passes, 0);
    EXPECT_FALSE(bridges[0]->Present());
    EXPECT_TRUE(bridges[1]->Present());
    EXPECT_FALSE(bridges[2]->Present());
    EXPECT_EQ(form.ActivePortCount.load(), 1);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to remove all device!"});
    EXPECT_FALSE(window.SafeRemoveActive());
    for (const C c : {C::ExecuteBtn, C::btnStartTest2, C::RefreshBtn, C::SafeRmBtn}) {
        EXPECT_TRUE(model.EffectivelyEnabled(c)) << ControlName(c);
    }
    EXPECT_EQ(closes, 1);
}

TEST_F(WindowSafeRemoveTest, TheRemovalNoticesOfTheEjectedPortsCloseThePassWindow) {
    AddPortsInUse(2);
    // The notices come on the eject threads; the window takes them on its own thread.
    std::mutex postedMutex;
    std::vector<std::function<void()>> posted;
    window.postToWindow = [&](std::function<void()> task) {
        const std::lock_guard lock(postedMutex);
        posted.push_back(std::move(task));
    };
    int notices = 0;
    const auto drain = [&] {
        std::vector<std::function<void()>> tasks;
        {
            const std::lock_guard lock(postedMutex);
            tasks.swap(posted);
        }
        for (auto& task : tasks) {
            ++notices;
            task();
        }
    };
    model.onDispatch = drain;
    window.FormCreate();  // registers for the bench's notices
    model.Result().ShowResult(true);
    window.SafeRmBtnClick();
    drain();
    EXPECT_FALSE(bridges[0]->Present());
    EXPECT_FALSE(bridges[1]->Present());
    EXPECT_EQ(notices, 2);  // one per disk: these bridges have no volumes
    EXPECT_FALSE(model.Result().Visible());
    EXPECT_EQ(refreshes, 1);  // the notices arm no refresh of their own while Safe Remove holds
}

TEST_F(WindowSafeRemoveTest, NothingInUseDoesNothing) {
    window.SafeRmBtnClick();
    EXPECT_EQ(refreshes, 0);
    EXPECT_NE(model.FontColor(C::SafeRmBtn), kColorRed);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(WindowSafeRemoveTest, KeyZeroEjectsOnlyInProductionModeOutsideARun) {
    struct Case {
        const char* name;
        char key;
        bool key0Setting;
        bool loopDebug;
        bool rdChecked;
        bool buttonEnabled;
        bool ejects;
    };
    const Case cases[] = {
        {"production mode", '0', true, false, false, true, true},
        {"another key", '1', true, false, false, true, false},
        {"setting off", '0', false, false, false, true, false},
        {"loop debug", '0', true, true, false, true, false},
        {"engineering mode", '0', true, false, true, true, false},
        {"button disabled", '0', true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bridges.clear();
        AddPortsInUse(1);
        form.Setting.EnKey0SafeRemove = c.key0Setting ? 1 : 0;
        form.Setting.EnLoopDebug = c.loopDebug ? 1 : 0;
        model.SetChecked(C::RDCheck, c.rdChecked);
        model.SetEnabled(C::SafeRmBtn, c.buttonEnabled);
        window.FormKeyPress(c.key);
        EXPECT_EQ(bridges[0]->Present(), !c.ejects);
    }
}

// A run with MPSafeRemove ends in Safe Remove while the run still holds the window: the key
// does nothing then, and the run's own call ejects.
TEST_F(WindowSafeRemoveTest, TheRunsEndEjectsWhileTheRunHoldsTheWindow) {
    AddPortsInUse(2);
    form.Setting.EnKey0SafeRemove = 1;
    duringPass = [this] {
        window.FormKeyPress('0');
        EXPECT_TRUE(bridges[0]->Present());
        model.SafeRemove();  // the run's last step
        EXPECT_TRUE(window.RunActive());
    };
    window.ExecuteBtnClick();
    EXPECT_EQ(passes, 1);
    EXPECT_FALSE(bridges[0]->Present());
    EXPECT_FALSE(bridges[1]->Present());
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace kmp::console

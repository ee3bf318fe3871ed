// The main window's handlers: the device-change timer, the focus rule, START's checks, its
// pass loop and its unlock on every path.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "console/main_window.h"
#include "console/settings_controls.h"
#include "platform/services.h"
#include "production/count_port_result.h"
#include "sim/sim_dialogs.h"

namespace kmp::console {
namespace {

using C = SettingsControl;

// One-shot timers in milliseconds of a test's own time.
class FakeTimers : public WindowTimers {
public:
    // Holds one deadline per timer id, so arming again replaces the earlier one: armed at 0 for
    // 1500 ms and again at 100 for 200 ms, it falls due at 300 only.
    void SetTimer(std::int32_t id, std::int32_t ms) override {
        if (id == kFixtureTimerId) {
            fixtureInterval = ms;
            return;
        }
        ASSERT_EQ(id, kDeviceChangeTimerId);
        due = now + ms;
    }
    void KillTimer(std::int32_t id) override {
        if (id == kFixtureTimerId) {
            fixtureInterval.reset();
            return;
        }
        due.reset();
    }
    std::int64_t now = 0;
    // Empty means not armed; the tests read it to see whether a notice armed the timer or START
    // killed it.
    std::optional<std::int64_t> due;
    std::optional<std::int32_t> fixtureInterval;  // the presence timer, when running
};

// A window over an empty port table, whose passes and refreshes are recorded.
struct Rig {
    // The body runs once all members exist, so the callbacks may use onPass and captured although
    // these are declared further down. They hold this, so a Rig must stay where it was built.
    Rig() {
        form.Ports = &table;
        window.SetRefresher([this] { refreshes.push_back(timers.now); });
        window.SetPassRunner([this](const RunControls& c) {
            captured = c;
            // Looked up at each run, so a test can swap onPass between two starts. The number
            // passed in already counts the pass under way and is not reset by a new start.
            if (onPass) onPass(window.PassesRun());
        });
        // A state in which every check passes.
        model.SetChecked(SettingsControl::RWTestCheckBox, true);
    }
    PortTable table;
    MainForm form;
    ConsoleModel model{form};
    RunState state;
    FakeTimers timers;
    // Takes references to the form, model, state and timers, so it has to be declared after them.
    MainWindow window{form, model, state, timers};
    std::vector<std::int64_t> refreshes;
    std::function<void(std::int32_t)> onPass;
    RunControls captured;
};

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() : services_(platform::Services{.dialogs = &dialogs}) {}

    // Fires the timer when it falls due before `until`.
    void AdvanceTo(std::int64_t until) {
        // The clock is moved to the deadline before the handler runs, so a refresh records the
        // time it was due and not `until`. A deadline equal to `until` fires too. The handler has
        // to kill or re-arm the timer, or this loop would not end.
        while (timers.due && *timers.due <= until) {
            timers.now = *timers.due;
            window.WMTimer(kDeviceChangeTimerId);
        }
        timers.now = until;
    }
    // ExecuteBtn is left out on purpose: after a fixture pass it stays disabled although the run's
    // lock is gone.
    void ExpectUnlocked() {
        EXPECT_FALSE(window.RunActive());
        for (const C panel : {C::Panel1, C::Panel2, C::Panel3, C::SerialPanel}) EXPECT_TRUE(model.IsEnabled(panel));
        EXPECT_TRUE(model.IsEnabled(C::btnStartTest2));
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& m : dialogs.Messages()) texts.push_back(m.text);
        return texts;
    }

    sim::SimDialogs dialogs;
    // Declared after dialogs, whose address it is given, and before rig, so the window is built
    // and destroyed while the simulated dialogs are in place.
    platform::ScopedServices services_;
    Rig rig;
    // These aliases bind to members of rig and must stay declared after it.
    PortTable& table = rig.table;
    MainForm& form = rig.form;
    ConsoleModel& model = rig.model;
    RunState& state = rig.state;
    FakeTimers& timers = rig.timers;
    MainWindow& window = rig.window;
    std::vector<std::int64_t>& refreshes = rig.refreshes;
    std::function<void(std::int32_t)>& onPass = rig.onPass;
};

struct Notice {
    std::int64_t at;
    DeviceEvent event;
    DeviceNoticeKind kind = DeviceNoticeKind::DeviceInterface;
};

TEST_F(MainWindowTest, DeviceNoticesEndInOneRefreshAfterTheLastDelay) {
    using E = DeviceEvent;
    using K = DeviceNoticeKind;
    // An arrival waits 1500 ms and a removal 200 ms, and the latest notice decides. Arrivals at 0,
    // 300 and 600 give 600 + 1500 = 2100; an arrival at 0 followed by a removal at 100 gives 100 +
    // 200 = 300, earlier than the arrival alone would have.
    struct Case {
        const char* name;
        std::vector<Notice> notices;
        std::vector<std::int64_t> refreshes;
    } cases[] = {
        {"three arrivals 300 ms apart", {{0, E::Arrival}, {300, E::Arrival}, {600, E::Arrival}}, {2100}},
        {"arrival then removal", {{0, E::Arrival}, {100, E::RemoveComplete}}, {300}},
        {"a volume counts", {{0, E::RemoveComplete, K::Volume}}, {200}},
        {"a port notice arms nothing", {{0, E::Arrival, K::Other}}, {}},
        {"other events are ignored", {{0, E::Other}}, {}},
        {"two bursts", {{0, E::Arrival}, {5000, E::RemoveComplete}}, {1500, 5200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        refreshes.clear();
        // Assigned in place, so the window's reference stays valid while the clock returns to 0
        // and any leftover deadline is dropped.
        timers = FakeTimers{};
        for (const Notice& n : c.notices) {
            AdvanceTo(n.at);
            window.WMDeviceChange(n.event, n.kind);
        }
        // Far beyond each deadline in the table, so an unwanted second refresh would show up in
        // the list too.
        AdvanceTo(100000);
        EXPECT_EQ(refreshes, c.refreshes);
    }
}

TEST_F(MainWindowTest, DeviceNoticesHideTheResultWindowAsTheSettingSays) {
    model.Result().ShowResult(true);
    window.WMDeviceChange(DeviceEvent::Arrival, DeviceNoticeKind::Other);  // even a port notice
    EXPECT_FALSE(model.Result().Visible());
    // With the setting at 1 a removal leaves the result window up; back at 0 the same notice hides
    // it. The value is global and outlives the test, so it must end at 0.
    MPSafeRemove.store(1);
    model.Result().ShowResult(true);
    window.WMDeviceChange(DeviceEvent::RemoveComplete, DeviceNoticeKind::DeviceInterface);
    EXPECT_TRUE(model.Result().Visible());
    MPSafeRemove.store(0);
    window.WMDeviceChange(DeviceEvent::RemoveComplete, DeviceNoticeKind::DeviceInterface);
    EXPECT_FALSE(model.Result().Visible());
}

TEST_F(MainWindowTest, DuringARunNoticesArmNothingAndAnArmedTimerIsDropped) {
    window.WMDeviceChange(DeviceEvent::Arrival, DeviceNoticeKind::DeviceInterface);
    ASSERT_TRUE(timers.due);
    // The first notice armed the timer before START. Inside the pass it must be gone, a new notice
    // must not arm it again, and a timer message that still gets through must not refresh.
    onPass = [this](std::int32_t) {
        EXPECT_FALSE(timers.due);  // START killed it
        window.WMDeviceChange(DeviceEvent::Arrival, DeviceNoticeKind::DeviceInterface);
        EXPECT_FALSE(timers.due);
        window.WMTimer(kDeviceChangeTimerId);  // fired anyway: dropped
    };
    window.ExecuteBtnClick();
    EXPECT_EQ(window.PassesRun(), 1);
    EXPECT_TRUE(refreshes.empty());  // no refresh follows a normal run either
}

TEST_F(MainWindowTest, AutomaticStartFollowsAReadyRefreshOnly) {
    form.Window.MPAutorun = 1;
    // Stands in for a refresh that found the ports ready; the window looks at AutoStartReady after
    // the refresh, so the value set here decides whether a pass follows.
    window.SetRefresher([this] { form.AutoStartReady = 1; });
    window.WMDeviceChange(DeviceEvent::Arrival, DeviceNoticeKind::DeviceInterface);
    AdvanceTo(1500);
    EXPECT_EQ(window.PassesRun(), 1);
    window.SetRefresher([this] { form.AutoStartReady = 0; });
    window.WMDeviceChange(DeviceEvent::Arrival, DeviceNoticeKind::DeviceInterface);
    // The clock stands at 1500, so the second arrival falls due at 1500 + 1500 = 3000, just
    // reached here. The count staying at 1 shows that the refresh ran without starting a pass.
    AdvanceTo(3000);
    EXPECT_EQ(window.PassesRun(), 1);
}

TEST_F(MainWindowTest, FocusRule) {
    struct Case {
        bool resultShown, startVisible, startEnabled, panelEnabled;
        std::optional<C> focused;
    } cases[] = {
        {false, true, true, true, C::ExecuteBtn},
        {false, true, false, true, C::RefreshBtn},
        {false, false, true, true, C::RefreshBtn},
        {true, true, true, true, std::nullopt},
        {false, true, true, false, std::nullopt},  // the whole bottom panel is locked
    };
    for (const Case& c : cases) {
        // A new model for each row, so that no focus from the row before can satisfy the check; an
        // empty optional means nothing was focused.
        ConsoleModel m{form};
        m.SetVisible(C::ExecuteBtn, c.startVisible);
        m.SetEnabled(C::ExecuteBtn, c.startEnabled);
        m.SetEnabled(C::Panel3, c.panelEnabled);
        if (c.resultShown) m.Result().ShowResult(false);
        m.ApplyDefaultFocusRule();
        EXPECT_EQ(m.Focused(), c.focused);
    }
}

TEST_F(MainWindowTest, FocusSNEditEmptiesTheEditAndFocusesItOnlyWhenAScanCanStart) {
    form.Setting.EnBarcodeMode = 1;
    model.SetText(C::String3Edit, "123");
    model.SetChecked(C::EEPROMCheckBox, true);
    form.ActivePortCount = 1;
    // The edit is emptied whether or not a scan can start; the focus needs AutoStartReady and a
    // hidden result window as well. The steps below add these one at a time.
    form.AutoStartReady = 0;
    model.FocusSNEdit(true);
    EXPECT_EQ(model.Text(C::String3Edit), "");
    EXPECT_NE(model.Focused(), C::String3Edit);
    form.AutoStartReady = 1;
    model.Result().ShowResult(true);
    model.FocusSNEdit(true);
    EXPECT_NE(model.Focused(), C::String3Edit);  // the result window shows: only emptied
    model.Result().Hide();
    model.FocusSNEdit(false);
    EXPECT_EQ(model.Focused(), C::String3Edit);
}

TEST_F(MainWindowTest, StartChecksStopBeforeAnyPassAndUnlock) {
    using Arrange = std::function<void(Rig&)>;
    // Each row spoils one condition in a window that would otherwise start, so the message shown
    // belongs to that check. "No step chosen" is the one that stops without a message.
    struct Case {
        const char* name;
        Arrange arrange;
        const char* message;  // empty: none
    } cases[] = {
        {"no step chosen", [](Rig& r) { r.model.SetChecked(C::RWTestCheckBox, false); }, ""},
        {"fixture not found", [](Rig& r) { r.form.Setting.EnEPPTypeC = 1; }, "No control EPP power device!!"},
        {"chip 27 without firmware",
         [](Rig& r) {
             PortData p;
             p.Selected = 1;
             p.ChipCode = 27;
             r.table.ReplaceSlot(2, p);
             r.model.SetChecked(C::FWUpdateCheckBox, true);
             r.model.SetText(C::FwFileNameEdit, "C:\\fw.bin");
         },
         "Flash is NULL, must be update EEPROM and Firmware together!"},
        {"blank serial", [](Rig& r) { r.model.SetChecked(C::EEPROMCheckBox, true); },
         "S/N String field can not be blank."},
        {"software folder missing",
         [](Rig& r) {
             r.model.SetChecked(C::SWCopyChkBox, true);
             r.model.SetText(C::SwImgPathEdit, "C:\\nowhere\\setup.exe");
         },
         "Please make sure the software image path valid!"},
        {"firmware name missing", [](Rig& r) { r.model.SetChecked(C::FWCheckBox, true); },
         "Please make sure the correct firmware filename!"},
        {"vid not a number",
         [](Rig& r) {
             r.model.SetChecked(C::EEPROMCheckBox, true);
             // A serial is filled in because a blank one would stop START first, as in the blank
             // serial row, and the VID would not be reached. The G in "12G4" is what makes the VID
             // invalid.
             r.model.SetText(C::String3Edit, "0001");
             r.model.SetText(C::VendorIDEdit, "12G4");
         },
         "The VID \"12G4\" is not a hexadecimal number!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window per row keeps one row's settings out of the next. The dialogs belong to
        // the fixture and are shared, so they are cleared separately.
        Rig r;
        dialogs.Clear();
        c.arrange(r);
        r.window.ExecuteBtnClick();
        EXPECT_EQ(r.window.PassesRun(), 0);
        EXPECT_FALSE(r.window.RunActive());
        EXPECT_TRUE(r.model.IsEnabled(C::Panel1));
        EXPECT_TRUE(r.model.IsEnabled(C::Panel3));
        if (*c.message == '\0') {
            EXPECT_TRUE(Texts().empty());
        } else {
            // Exactly one message: START must stop at the first failed check and not go on to
            // report others.
            ASSERT_EQ(Texts().size(), 1U);
            EXPECT_EQ(Texts()[0], c.message);
        }
    }
    // The same window with every check passing runs its pass.
    window.ExecuteBtnClick();
    EXPECT_EQ(window.PassesRun(), 1);
}

TEST(PassLimit, Table) {
    // Empty, zero and negative texts fall back to 1000, and blanks around a number are ignored. A
    // number too large is held at INT32_MAX, while text with anything but a number in it, such as
    // "3x", gives no limit at all.
    struct Row {
        const char* text;
        std::optional<std::int32_t> limit;
    } rows[] = {{"", 1000}, {"0", 1000}, {"-5", 1000}, {"3", 3}, {"abc", std::nullopt}, {"3x", std::nullopt},
                {" 7 ", 7}, {"99999999999", INT32_MAX}};
    for (const Row& r : rows) EXPECT_EQ(PassLimit(r.text), r.limit) << '"' << r.text << '"';
}

TEST_F(MainWindowTest, LoopDebugRunsTheLimitAndTheTextIsReadBeforeEveryPass) {
    form.Setting.EnLoopDebug = 1;
    model.SetText(C::lbTestLoopCnt, "3");
    window.ExecuteBtnClick();
    EXPECT_EQ(window.PassesRun(), 3);

    // The text turns bad during the first pass of this start, so that pass still finishes and the
    // next reading ends the loop. The count goes from 3 to 4, with one message.
    onPass = [this](std::int32_t) { model.SetText(C::lbTestLoopCnt, "abc"); };
    window.ExecuteBtnClick();
    EXPECT_EQ(window.PassesRun(), 4);
    EXPECT_EQ(Texts(), std::vector<std::string>{std::string(kLoopCountText)});
    ExpectUnlocked();
}

TEST_F(MainWindowTest, WithoutLoopDebugOnePassAndTheCountReadsOne) {
    // With loop debug off the 5 is not used as a limit, and the text is overwritten with the one
    // pass that is run.
    model.SetText(C::lbTestLoopCnt, "5");
    window.ExecuteBtnClick();
    EXPECT_EQ(window.PassesRun(), 1);
    EXPECT_EQ(model.Text(C::lbTestLoopCnt), "1");
}

TEST_F(MainWindowTest, StopTestAndStopOnFailEndTheLoopBetweenPasses) {
    form.Setting.EnLoopDebug = 1;
    model.SetText(C::lbTestLoopCnt, "10");
    // Stop is pressed inside pass 2, which still completes; the limit of 10 is never reached.
    onPass = [this](std::int32_t pass) {
        if (pass == 2) window.BtnStopTestClick();
    };
    window.ExecuteBtnClick();
    EXPECT_EQ(window.PassesRun(), 2);

    // This start runs passes 3 and 4, so the stop from the first start no longer holds. The test
    // relies on cbStopOnFailure being on without setting it.
    onPass = [this](std::int32_t pass) {
        if (pass == 4) state.RunFailed.store(1);
    };
    window.ExecuteBtnClick();
    EXPECT_EQ(window.PassesRun(), 4);  // the loop ended after the failed pass
    model.SetChecked(C::cbStopOnFailure, false);
    // The count carries on from the earlier starts, so the difference is compared: 4 before and 14
    // after make 10.
    const std::int32_t before = window.PassesRun();
    window.ExecuteBtnClick();
    EXPECT_EQ(window.PassesRun() - before, 10);
}

TEST_F(MainWindowTest, StartInsideARunDoesNothingAndTheStartTestButtonIsOff) {
    form.Setting.EnLoopDebug = 1;
    model.SetText(C::lbTestLoopCnt, "2");
    // The click inside the pass must neither nest a run nor unlock the window: the second pass
    // finds the panels still locked, and the total stays at the limit of 2.
    onPass = [this](std::int32_t) {
        EXPECT_TRUE(window.RunActive());
        EXPECT_FALSE(model.IsEnabled(C::btnStartTest2));
        EXPECT_TRUE(model.IsEnabled(C::BtnStopTest));
        EXPECT_FALSE(model.IsEnabled(C::Panel1));
        window.ExecuteBtnClick();  // "Start Test" or the scanner inside a pass
    };
    window.ExecuteBtnClick();
    EXPECT_EQ(window.PassesRun(), 2);
    ExpectUnlocked();
}

TEST_F(MainWindowTest, AnExceptionInAPassUnlocksAndIsShown) {
    // The exception must not leave START, or the window would stay locked. Its text is shown to
    // the operator, and the focus returns to the start button.
    onPass = [](std::int32_t) { throw std::runtime_error("engine broke"); };
    window.ExecuteBtnClick();
    ExpectUnlocked();
    EXPECT_EQ(Texts(), std::vector<std::string>{"engine broke"});
    EXPECT_EQ(model.Focused(), C::ExecuteBtn);
}

TEST_F(MainWindowTest, ClosingDuringARunStopsTheLoopAndClosesWhenStartReturns) {
    form.Setting.EnLoopDebug = 1;
    model.SetText(C::lbTestLoopCnt, "5");
    int closes = 0;
    window.closeWindow = [&closes] { ++closes; };
    // The close is refused while the pass runs and turned into a stop request. The window
    // remembers it and calls closeWindow once START has ended the loop, after 1 pass of 5.
    onPass = [this, &closes](std::int32_t) {
        EXPECT_FALSE(window.FormCloseQuery());
        EXPECT_TRUE(state.StopRequested.load());
        EXPECT_EQ(closes, 0);
    };
    window.ExecuteBtnClick();
    EXPECT_EQ(window.PassesRun(), 1);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(window.FormCloseQuery());
}

TEST_F(MainWindowTest, ClosingSwitchesTheFixtureOffWhenOneWasFound) {
    int powerOffs = 0;
    window.fixturePowerOff = [&powerOffs] { ++powerOffs; };
    EXPECT_TRUE(window.FormCloseQuery());
    // The power-off needs both the setting and a found fixture; the setting alone, as here, closes
    // without it.
    form.Setting.EnEPPTypeC = 1;
    EXPECT_TRUE(window.FormCloseQuery());
    EXPECT_EQ(powerOffs, 0);  // no fixture found
    state.fixture.EppDeviceFound = true;
    EXPECT_TRUE(window.FormCloseQuery());
    EXPECT_EQ(powerOffs, 1);
}

TEST_F(MainWindowTest, ClosingDuringAFixturePassSwitchesThePowerOffOnlyOnceTheRunHasEnded) {
    form.Setting.EnEPPTypeC = 1;
    form.Setting.EPPPowerOnDelay = 3000;
    state.fixture.EppDeviceFound = true;
    int powerOffs = 0;
    window.fixturePowerOff = [&powerOffs] { ++powerOffs; };
    std::vector<std::int32_t> phases;
    onPass = [this, &phases, &powerOffs](std::int32_t) {
        phases.push_back(EppPhase.load());
        // Reports a device for this run; a fixture run with none counts as a failure and could end
        // the pass for another reason than the stop.
        form.DeviceCount = 1;
        EXPECT_FALSE(window.FormCloseQuery());  // the workers are still at their steps
        EXPECT_EQ(powerOffs, 0);
    };
    window.ExecuteBtnClick();
    EXPECT_EQ(phases, std::vector<std::int32_t>{0});  // the stop ends the pass after the run under way
    // Still 0 after START has returned: the power is switched off by the next close query that is
    // allowed, which this test sends itself because it sets no closeWindow.
    EXPECT_EQ(powerOffs, 0);
    EXPECT_TRUE(window.FormCloseQuery());
    EXPECT_EQ(powerOffs, 1);
    // EppPhase is global, so it is put back for the tests that follow.
    EppPhase.store(0);
}

TEST_F(MainWindowTest, AFixturePassRunsEachPhaseAndLeavesStartDisabled) {
    form.Setting.EnEPPTypeC = 1;
    form.Setting.EPPPowerOnDelay = 2000;
    state.fixture.EppDeviceFound = true;
    // A leftover value, so that the 0 seen in each phase proves the progress was reset before the
    // run.
    model.SetEppProgress(70);
    std::vector<std::int32_t> phases;
    onPass = [this, &phases](std::int32_t) {
        phases.push_back(EppPhase.load());
        EXPECT_EQ(model.EppProgress(), 0);
        form.DeviceCount = 1;
        state.RunFailed.store(0);
    };
    window.ExecuteBtnClick();
    // The pass runner is called once per phase, 0 to 2, but the three calls together count as a
    // single pass.
    EXPECT_EQ(phases, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(window.PassesRun(), 1);
    EXPECT_FALSE(model.IsEnabled(C::ExecuteBtn));  // until the next refresh
    ExpectUnlocked();

    // With the fixture gone, START must stop at its check before any phase. The click handler is
    // called directly, so the disabled button does not hold it back.
    state.fixture.EppDeviceFound = false;
    phases.clear();
    window.ExecuteBtnClick();
    EXPECT_TRUE(phases.empty());
    EXPECT_EQ(Texts(), std::vector<std::string>{"No control EPP power device!!"});
    EppPhase.store(0);
}

TEST_F(MainWindowTest, AFixturePassWithoutItsDeviceStopsALoopThatStopsOnFailure) {
    form.Setting.EnEPPTypeC = 1;
    form.Setting.EnLoopDebug = 1;
    form.Setting.EPPPowerOnDelay = 1000;
    state.fixture.EppDeviceFound = true;
    model.SetText(C::lbTestLoopCnt, "3");
    model.SetChecked(C::cbStopOnFailure, true);
    // RunFailed stays 0, so the loop can end after 1 of 3 passes only if a device count of 0 is
    // itself taken as a failure.
    onPass = [this](std::int32_t) {
        form.DeviceCount = 0;  // the run found nothing and so failed nothing
        state.RunFailed.store(0);
    };
    window.ExecuteBtnClick();
    EXPECT_EQ(window.PassesRun(), 1);
    EppPhase.store(0);
}

TEST_F(MainWindowTest, ThePresenceTimerRemindsEveryTenSecondsWhileNoFixtureIsFound) {
    window.FormCreate();
    ASSERT_EQ(timers.fixtureInterval, kFixtureTimerMs);
    window.WMTimer(kFixtureTimerId);  // fixture mode off: nothing
    EXPECT_TRUE(Texts().empty());
    form.Setting.EnEPPTypeC = 1;
    state.fixture.EppDeviceFound = true;
    window.WMTimer(kFixtureTimerId);
    EXPECT_TRUE(Texts().empty());
    state.fixture.EppDeviceFound = false;
    // The box is open while the timer is looked at.
    struct WatchingDialogs final : platform::OperatorDialogs {
        explicit WatchingDialogs(FakeTimers& t) : timers(t) {}
        platform::MessageAnswer ShowMessage(const platform::MessageRequest& request) override {
            shown.push_back(request);
            armedDuringBox.push_back(timers.fixtureInterval);
            return platform::MessageAnswer::Ok;
        }
        std::optional<std::string> InputBox(const std::string&, const std::string&, const std::string&) override {
            return std::nullopt;
        }
        FakeTimers& timers;
        std::vector<platform::MessageRequest> shown;
        std::vector<std::optional<std::int32_t>> armedDuringBox;
    } watching(timers);
    {
        // Replaces the fixture's dialogs for this block only; afterwards messages go to the
        // fixture's list again, which the last check relies on.
        const platform::ScopedServices boxes(platform::Services{.dialogs = &watching});
        window.WMTimer(kFixtureTimerId);
    }
    ASSERT_EQ(watching.shown.size(), 1u);
    EXPECT_EQ(watching.shown[0].style, platform::MessageStyle::System);
    EXPECT_EQ(watching.shown[0].caption, "Error");
    EXPECT_EQ(watching.shown[0].text, kFixtureMissingText);
    EXPECT_EQ(watching.armedDuringBox[0], std::nullopt);  // stopped while the box is open
    EXPECT_EQ(timers.fixtureInterval, kFixtureTimerMs);  // and started again after it

    // A settings file with the mode off stops it for good.
    model.StopFixtureTimer();
    EXPECT_EQ(timers.fixtureInterval, std::nullopt);
    window.WMTimer(kFixtureTimerId);
    window.FormCreate();
    EXPECT_EQ(timers.fixtureInterval, std::nullopt);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(MainWindowTest, ResultWindowCloseFocusesStartElseRefresh) {
    model.Result().ShowResult(true);
    model.SetEnabled(C::ExecuteBtn, false);
    // Called with START disabled and then enabled, so the focus has to be worked out anew at each
    // close.
    window.PassFormClose();
    EXPECT_EQ(model.Focused(), C::RefreshBtn);
    model.SetEnabled(C::ExecuteBtn, true);
    window.PassFormClose();
    EXPECT_EQ(model.Focused(), C::ExecuteBtn);
}

TEST_F(MainWindowTest, DoubleClickWithoutANodeAsksForOneInEngineeringModeOnly) {
    // SelectedPort is global and counts from 1, with 0 for no choice: clicking slot 4 stores 5. It
    // is set to 0 at both ends so that no choice passes between tests.
    SelectedPort.store(0);
    form.ActivePortCount = 2;
    window.DblClickBtnClick();
    EXPECT_TRUE(Texts().empty());
    model.SetChecked(C::RDCheck, true);
    window.DblClickBtnClick();
    EXPECT_EQ(Texts(), std::vector<std::string>{std::string(kSelectPortText)});
    int shown = 0;
    window.showDeviceInformation = [&shown] { ++shown; };
    // The click on an empty slot is still remembered as the choice, so the double click no longer
    // asks for a port, but there is no device to show.
    window.TreeView1Click(4);  // slot 4 empty: nothing
    window.DblClickBtnClick();
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(SelectedPort.load(), 5);
    SelectedPort.store(0);
}

TEST(BusyAnimation, MovesTwoPixelsAFrameAndStartsOverPastZero) {
    BusyAnimation busy;
    busy.Tick();
    EXPECT_EQ(busy.Frames(), 0);  // not started
    busy.Start();
    // Each tick draws and then moves 2 to the right. From -240, tick 121 draws at -240 + 2 * 120 =
    // 0; the next step would pass zero, so X returns to -240 and tick 122 draws there.
    for (int i = 0; i < 121; ++i) busy.Tick();
    EXPECT_EQ(busy.LastDrawnX(), 0);
    EXPECT_EQ(busy.X(), -240);
    busy.Tick();
    EXPECT_EQ(busy.LastDrawnX(), -240);
    busy.Stop();
    busy.Tick();
    // Ticks before Start and after Stop are not counted, which leaves 121 + 1 = 122.
    EXPECT_EQ(busy.Frames(), 122);
}

}  // namespace
}  // namespace kmp::console

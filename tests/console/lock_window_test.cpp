// The engineering lock on the main window: "RD Version" and its pass-phrase box give the enabled
// set of the locked controls, and nothing the engine sets afterwards (a load, a refresh, a
// handler) lifts the lock.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "console/lock_state.h"
#include "console/main_window.h"
#include "production/process_settings.h"
#include "support/usb_bench_fixture.h"

namespace kmp::console {
namespace {

namespace fs = std::filesystem;
using C = SettingsControl;
using LC = LockedControl;

// Puts the lock on a MainWindow with its form, model and port table, and checks what the operator
// can use, not just what the lock returns. A test sets the settings, calls RDCheckClick once as
// the start-up does, then queues an answer and clicks the box. The model keeps a control's own
// enabled flag apart from the lock's hold on it, so handlers may set flags freely while a locked
// control stays closed. Customer mode and the selected port are globals shared with other tests
// and have to be put back.
const std::string kEngPhrase = "Shop-Floor 7";
const std::string kCustomerPhrase = "brevik line";

// The window needs a timer interface; with this one nothing ever fires during a test.
struct NoTimers : WindowTimers {
    void SetTimer(std::int32_t, std::int32_t) override {}
    void KillTimer(std::int32_t) override {}
};

using Enabled = std::array<bool, kLockedControlCount>;

// The array starts without defined values, so the fill must come before the exceptions.
Enabled AllBut(std::initializer_list<LC> off) {
    Enabled e;
    e.fill(true);
    for (const LC c : off) e[static_cast<std::size_t>(c)] = false;
    return e;
}

// The braces make every flag false first; Only({}) therefore means that nothing is usable.
Enabled Only(std::initializer_list<LC> on) {
    Enabled e{};
    for (const LC c : on) e[static_cast<std::size_t>(c)] = true;
    return e;
}

class LockWindowTest : public test::UsbBenchFixture {
protected:
    LockWindowTest() {
        form.Ports = &table;
        // Replaces the device refresh by a counter, so a handler that asks for one does not scan
        // the bench and change the form.
        window.SetRefresher([this] { ++refreshes; });
        // The low iteration count keeps the many phrase checks quick.
        window.SetPassPhraseHashes({*MakePassHash(kEngPhrase, "salt-of-eng-0001", 1000),
                                    *MakePassHash(kCustomerPhrase, "salt-of-cust-001", 1000)});
        // Cleared here and in the destructor, since the flag is global and would otherwise carry
        // customer mode from one test to another.
        MPBrevikCustomer.store(0);
    }
    ~LockWindowTest() override { MPBrevikCustomer.store(0); }

    // What the operator can use of each locked control.
    Enabled ForInput() const {
        Enabled e{};
        // Relies on the enumerators running from 0 without gaps and on ControlOf knowing each of
        // them. EnabledForInput takes in the lock as well as the control's own flag.
        for (std::size_t i = 0; i < kLockedControlCount; ++i) e[i] = model.EnabledForInput(ControlOf(static_cast<LC>(i)));
        return e;
    }
    // Sets the controls' own flags and leaves the lock alone, as a handler or a load would.
    void EnableAllLockedControls() {
        for (std::size_t i = 0; i < kLockedControlCount; ++i) model.SetEnabled(ControlOf(static_cast<LC>(i)), true);
    }
    // Marks the port as present and selected; the lock's rule for chips 21-24 looks at the ports
    // in use.
    void SelectChip(std::size_t slot, ChipCode code) {
        table.Slot(slot).Update([code](PortData& p) {
            p.Present = 1;
            p.Selected = 1;
            p.ChipCode = code;
        });
    }

    PortTable table;
    MainForm form;
    ConsoleModel model{form};
    RunState state;
    NoTimers timers;
    // Built on the members above it, so it has to stay below them.
    MainWindow window{form, model, state, timers};
    int refreshes = 0;
};

TEST_F(LockWindowTest, TheBoxAndItsPhraseGiveTheEnabledSet) {
    struct Case {
        const char* name;
        std::int32_t mpVersion;
        bool customer;
        bool barcode;
        bool chip22;
        std::int32_t capacity;
        std::optional<std::optional<std::string>> entry;  // nullopt: no click; inner nullopt: cancelled
        bool checked;
        Enabled enabled;
    };
    const Enabled none = Only({});
    // A row without an entry checks the state straight after start-up; the others also click the
    // box once.
    const Case cases[] = {
        {"no lock", 0, false, false, false, 1, std::nullopt, true, AllBut({})},
        {"locked at start-up", 1, false, false, false, 1, std::nullopt, false, none},
        {"right phrase", 1, false, false, false, 1, kEngPhrase, true, AllBut({})},
        {"wrong case", 1, false, false, false, 1, std::string("shop-floor 7"), false, none},
        {"empty", 1, false, false, false, 1, std::string(), false, none},
        {"cancelled", 1, false, false, false, 1, std::optional<std::string>(), false, none},
        {"customer phrase without customer mode", 1, false, false, false, 1, kCustomerPhrase, false, none},
        {"customer mode, customer phrase", 1, true, false, false, 1, kCustomerPhrase, true, AllBut({LC::GroupBox3})},
        {"customer mode, standard phrase", 1, true, false, false, 1, kEngPhrase, false, none},
        {"chip 22 in use", 1, false, false, true, 1, kEngPhrase, true, AllBut({LC::CapChkCmbx, LC::CapacityUserDefEdit})},
        {"capacity not user defined", 1, false, false, false, 0, kEngPhrase, true, AllBut({LC::CapacityUserDefEdit})},
        {"barcode mode keeps the S/N edit", 1, false, true, false, 1, std::string("nope"), false, Only({LC::Panel5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is shared by the rows, and the chip-22 row would otherwise leave its port
        // selected for those after it.
        for (std::size_t i = 0; i < kPortSlotCount; ++i) table.ReplaceSlot(i, PortData{});
        // The first row ends with the box ticked and no lock, so the locked setting comes first,
        // then the box and the flags; the row's own values follow further down.
        form.Setting.MPVersion = 1;
        model.SetChecked(C::RDCheck, false);  // the box as the window starts
        EnableAllLockedControls();
        // Drops the boxes and messages of the row before, so the counts below belong to this row.
        bench().Dialogs().Clear();
        form.Setting.MPVersion = c.mpVersion;
        form.Setting.EnBarcodeMode = c.barcode ? 1 : 0;
        form.Setting.Capacity = c.capacity;
        MPBrevikCustomer.store(c.customer ? 1 : 0);
        // Has to be in place before the handler runs, because the capacity controls are set by the
        // ports it finds then.
        if (c.chip22) SelectChip(3, 22);

        window.RDCheckClick();  // the start-up's call
        EXPECT_TRUE(bench().Dialogs().InputBoxes().empty());
        if (c.entry) {
            // The outer optional was tested above; the inner one goes into the queue as it is, and
            // an empty one plays a cancelled box.
            bench().Dialogs().QueueInput(*c.entry);
            model.Click(C::RDCheck);
            const auto boxes = bench().Dialogs().InputBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(boxes[0].masked);
            EXPECT_EQ(boxes[0].caption, "Please Input the Password");
        }
        EXPECT_EQ(model.IsChecked(C::RDCheck), c.checked);
        EXPECT_EQ(ForInput(), c.enabled);
        EXPECT_TRUE(bench().Dialogs().Messages().empty());  // a mismatch is silent

        // Whatever a handler sets afterwards, the lock holds.
        EnableAllLockedControls();
        // Tells lasting holds from one-time changes. The capacity controls closed for chip 22 or
        // capacity 0 just had their own flag cleared, so enabling them opens them again. GroupBox3
        // after the customer phrase, and everything but Panel5 in locked barcode mode, stay
        // closed.
        const Enabled held = c.checked ? (c.customer ? AllBut({LC::GroupBox3}) : AllBut({}))
                                       : (c.barcode ? Only({LC::Panel5}) : none);
        EXPECT_EQ(ForInput(), held);
        // A locked group locks its boxes for input; their own flags stay.
        EXPECT_EQ(model.EffectivelyEnabled(C::PartitionCheckBox), held[static_cast<std::size_t>(LC::GroupBox1)]);
        EXPECT_TRUE(model.IsEnabled(C::PartitionCheckBox));
    }
}

TEST_F(LockWindowTest, UncheckingLocksAtOnceWithoutAsking) {
    form.Setting.MPVersion = 1;
    form.Setting.Capacity = 1;
    window.RDCheckClick();
    bench().Dialogs().QueueInput(kEngPhrase);
    model.Click(C::RDCheck);
    ASSERT_EQ(ForInput(), AllBut({}));
    // No answer is queued for this click, since closing the lock must not ask.
    model.Click(C::RDCheck);
    EXPECT_FALSE(model.IsChecked(C::RDCheck));
    EXPECT_EQ(ForInput(), Only({}));
    // The one box is from the first click.
    EXPECT_EQ(bench().Dialogs().InputBoxes().size(), 1u);
}

// Whatever the operator types, only the whole phrase opens the lock, and nothing is shown.
TEST_F(LockWindowTest, AnyOtherTextInTheBoxKeepsTheLockSilently) {
    form.Setting.MPVersion = 1;
    window.RDCheckClick();
    // The stored hash text is tried as an entry too: someone who can read the settings file must
    // not get in with it.
    const std::string stored = *MakePassHash(kEngPhrase, "salt-of-eng-0001", 1000);
    // The values with a zero byte are built with an explicit length, because a plain literal would
    // end at that byte and lose the case.
    const std::string entries[] = {
        std::string(100000, 'x'),
        kEngPhrase + std::string(1, '\0'),
        kEngPhrase + " ",
        " " + kEngPhrase,
        kEngPhrase.substr(0, kEngPhrase.size() - 1),
        "Sh\xC3\xB6p-Floor 7",
        stored,
        "$$$",
        std::string("\xFF\xFE\x00\x01", 4),
    };
    for (const std::string& entry : entries) {
        // Traced by size because some entries are very long or not printable.
        SCOPED_TRACE(entry.size());
        bench().Dialogs().QueueInput(entry);
        model.Click(C::RDCheck);
        EXPECT_FALSE(model.IsChecked(C::RDCheck));
        EXPECT_EQ(ForInput(), Only({}));
    }
    // Each wrong entry was asked for once, with no repeated question and no lock-out.
    EXPECT_EQ(bench().Dialogs().InputBoxes().size(), std::size(entries));
    EXPECT_FALSE(MakePassHash(kEngPhrase + std::string(1, '\0'), "salt-of-eng-0001", 1000));  // could never match
    EXPECT_TRUE(bench().Dialogs().Messages().empty());
    // After all the failures the right phrase still opens the lock.
    bench().Dialogs().QueueInput(kEngPhrase);
    model.Click(C::RDCheck);
    EXPECT_TRUE(model.IsChecked(C::RDCheck));
}

// Load INI works while locked: the settings load, no locked control opens, and a phrase hash in
// the loaded file changes nothing.
TEST_F(LockWindowTest, LoadINIInTheLockedStateKeepsEveryLockedControlDisabled) {
    form.Setting.MPVersion = 1;
    window.RDCheckClick();
    ASSERT_EQ(ForInput(), Only({}));
    // A valid hash of a foreign phrase, so a refusal below cannot be put down to a malformed
    // value.
    const std::string intruder = *MakePassHash("let me in", "salt-of-intr-001", 1000);
    const fs::path file = platform::GetSystem().ProgramFolder() / "line.ini";
    fs::create_directories(file.parent_path());
    // Capacity=1 makes the load enable the size edit, which is the flag most likely to break
    // through the lock.
    std::ofstream(file, std::ios::binary) << "[setting]\r\nMPVersion=1\r\nEnBarcodeMode=0\r\nEngPassHash=" << intruder
                                          << "\r\nCustomerPassHash=" << intruder
                                          << "\r\n[DVEXECUTE]\r\nCapacity=1\r\nCapacityCustomize=500\r\nEnRWTest=1\r\n";
    window.INILoadBtnClick(file.string());

    EXPECT_EQ(form.Setting.Capacity, 1);
    EXPECT_EQ(form.Setting.CapacityCustomize, 500);
    EXPECT_EQ(model.Text(C::CapacityUserDefEdit), "500");
    EXPECT_TRUE(model.IsEnabled(C::CapacityUserDefEdit));  // the load set its own flag
    EXPECT_EQ(ForInput(), Only({}));
    // Focus goes by what the operator can use, not by the control's own flag, so the cursor cannot
    // get in either.
    EXPECT_FALSE(model.TryFocus(C::CapacityUserDefEdit));
    EXPECT_GE(refreshes, 1);

    // The hashes given to the window stay in force; those in the loaded file are not taken over.
    bench().Dialogs().QueueInput(std::string("let me in"));
    model.Click(C::RDCheck);
    EXPECT_FALSE(model.IsChecked(C::RDCheck));
    EXPECT_EQ(ForInput(), Only({}));
    bench().Dialogs().QueueInput(kEngPhrase);
    model.Click(C::RDCheck);
    EXPECT_TRUE(model.IsChecked(C::RDCheck));
    EXPECT_EQ(ForInput(), AllBut({}));
}

// Engineering mode is what opens the Device Information window and keeps '0' from ejecting.
TEST_F(LockWindowTest, OnlyEngineeringModeOpensDeviceInformation) {
    form.Setting.MPVersion = 1;
    window.RDCheckClick();
    SelectChip(0, 19);
    form.ActivePortCount = 1;
    // Counts from 1, so this selects the port in slot 0.
    SelectedPort.store(1);
    // The same click is made before and after the phrase, so the opened lock is the one thing that
    // differs.
    window.DblClickBtnClick();
    EXPECT_FALSE(model.DeviceInfo().Visible());
    bench().Dialogs().QueueInput(kEngPhrase);
    model.Click(C::RDCheck);
    window.DblClickBtnClick();
    EXPECT_TRUE(model.DeviceInfo().Visible());
    EXPECT_EQ(model.DeviceInfo().Fields().chipId, "DVR186B Series");
    // The selection is global and would reach later tests.
    SelectedPort.store(0);
}

// The start-up's one call: a settings file with MPVersion starts locked; MPVersion 0 (also a
// missing file) starts in engineering mode with nothing locked and no question.
TEST_F(LockWindowTest, StartUpLocksByTheSettingsFile) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        bool boxShown;
        bool locked;
    };
    const Case cases[] = {
        {"MPVersion 2", "[setting]\r\nMPVersion=2\r\n[DVEXECUTE]\r\nCapacity=1\r\n", true, true},
        {"MPVersion 0", "[setting]\r\nMPVersion=0\r\n[DVEXECUTE]\r\nCapacity=1\r\n", false, false},
        // The load stops at the missing file, before it would hide the box.
        {"no file", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = platform::GetSystem().ProgramFolder() / "DVMassProd.ini";
        fs::create_directories(file.parent_path());
        // Removes the file of the row before, so the last row really starts without one.
        fs::remove(file);
        if (c.file) std::ofstream(file, std::ios::binary) << *c.file;
        bench().Dialogs().Clear();
        // Start-up belongs to a new window, so each row gets its own form, model and handlers; the
        // port table and run state are the fixture's.
        MainForm started;
        started.Ports = &table;
        ConsoleModel view(started);
        MainWindow handlers(started, view, state, timers);
        handlers.SetRefresher([] {});
        EngineStartUp startUp;
        startUp.view = &view;
        startUp.state = &state;
        // Captures the handlers by reference, which holds because StartUp is called while they are
        // in scope.
        startUp.rdCheckClick = [&handlers] { handlers.RDCheckClick(); };
        started.StartUp(startUp);
        EXPECT_EQ(view.IsVisible(C::RDCheck), c.boxShown);
        // Without a file MPVersion stays 0, so the box is ticked and nothing is locked, the same
        // as with an explicit 0.
        EXPECT_EQ(view.IsChecked(C::RDCheck), !c.locked);
        for (std::size_t i = 0; i < kLockedControlCount; ++i) {
            EXPECT_EQ(view.EnabledForInput(ControlOf(static_cast<LC>(i))), !c.locked) << i;
        }
        EXPECT_TRUE(bench().Dialogs().InputBoxes().empty());
    }
}

}  // namespace
}  // namespace kmp::console

// The copy of the controls at START, the control states the workers obey, the settings
// reactions, and START on a bench with the settings groups locked.
#include <gtest/gtest.h>

#include "console/main_window.h"
#include "console/settings_controls.h"
#include "platform/services.h"
#include "production/production_run_fixture.h"
#include "sim/sim_dialogs.h"

namespace kmp::console {
namespace {

using C = SettingsControl;

// Drives the settings controls through the console model and checks what reaches the settings and
// the workers. The fixture installs the settings reactions, so Click, Choose and Type can change
// other controls and write some settings at once. GatherSettings then copies the controls into
// form.Setting and returns an error text if one cannot be read, while CaptureRunControls takes the
// control states a run obeys. The last tests press START on a production bench to show that locked
// groups do not keep ticked steps from running.
class SettingsControlsTest : public ::testing::Test {
protected:
    SettingsControlsTest() : services_(platform::Services{.dialogs = &dialogs}) {
        InstallSettingsReactions(model, form, [this] { ++refreshes; });
    }
    // Declared before services_, which is given its address, so the dialogs outlive the scope that
    // points to them.
    sim::SimDialogs dialogs;
    platform::ScopedServices services_;
    MainForm form;
    ConsoleModel model{form};
    // Counts the calls of the callback given to the reactions, so a test can tell whether a click
    // asked for a refresh.
    int refreshes = 0;
};

TEST_F(SettingsControlsTest, OwnFlagsDecideTheCopyNotTheGroups) {
    for (const C box : {C::FWCheckBox, C::enU3CheckBox, C::SWCopyChkBox, C::enFolderCPChk, C::PartitionCheckBox}) {
        model.SetChecked(box, true);
    }
    // The engineering lock and START disable the groups and panels; a hidden group hides
    // nothing of its own.
    for (const C group : {C::ExecutionGroup, C::CopyGroup, C::EEVerifyGroup, C::Panel1, C::Panel3}) {
        model.SetEnabled(group, false);
    }
    model.SetVisible(C::FirmwareGroup, false);
    // No value means success; otherwise the result holds the message for the operator.
    ASSERT_FALSE(GatherSettings(model, form));
    EXPECT_EQ(form.Setting.EnFWCheck, 1);
    EXPECT_EQ(form.Setting.EnUSB30Check, 1);
    EXPECT_EQ(form.Setting.EnSWCopy, 1);
    EXPECT_EQ(form.Setting.EnFolderCompare, 1);
    EXPECT_EQ(form.Setting.EnPartition, 1);
    const RunControls c = CaptureRunControls(model);
    EXPECT_TRUE(c.PartitionShown);
    EXPECT_TRUE(c.SWCopyShown);
    EXPECT_TRUE(c.FolderCompareShown);
    // EffectivelyEnabled takes the disabled group into account, while the copy above looked at the
    // box's own flag. Using the effective state for the copy would drop ticked steps whenever the
    // groups are locked.
    EXPECT_FALSE(model.EffectivelyEnabled(C::SWCopyChkBox));  // input still locked

    // Only the box's own flag, as the refresh sets it, stops its step.
    model.SetVisible(C::FWCheckBox, false);
    // The firmware and USB 3 check boxes are switched off by hiding them, the other three by
    // disabling them, and the copy has to honour both ways.
    model.SetVisible(C::enU3CheckBox, false);
    model.SetEnabled(C::SWCopyChkBox, false);
    model.SetEnabled(C::enFolderCPChk, false);
    model.SetEnabled(C::PartitionCheckBox, false);
    ASSERT_FALSE(GatherSettings(model, form));
    EXPECT_EQ(form.Setting.EnFWCheck, 0);
    EXPECT_EQ(form.Setting.EnUSB30Check, 0);
    EXPECT_EQ(form.Setting.EnSWCopy, 0);
    EXPECT_EQ(form.Setting.EnFolderCompare, 0);
    EXPECT_EQ(form.Setting.EnPartition, 1);  // copied as checked; the workers see it off
    EXPECT_FALSE(CaptureRunControls(model).PartitionShown);
}

TEST_F(SettingsControlsTest, ListsWithoutSelectionKeepTheSettingAndFat32HasNoClusterSize) {
    form.Setting.Capacity = 750;
    form.Setting.FmtSecPerClus = 4096;
    // An index of -1 means nothing is selected. Both settings then keep what they held, 750 and
    // 4096, instead of being overwritten with a default.
    model.SetItemIndex(C::CapChkCmbx, -1);
    model.SetItemIndex(C::FmtSecPerClusCbox, -1);
    ASSERT_FALSE(GatherSettings(model, form));
    EXPECT_EQ(form.Setting.Capacity, 750);
    EXPECT_EQ(form.Setting.FmtSecPerClus, 4096);
    // Item 12 stands for 1500. The reaction writes it without waiting for GatherSettings and
    // closes the edit for a custom capacity, which item 1 opens again.
    model.Choose(C::CapChkCmbx, 12);
    EXPECT_EQ(form.Setting.Capacity, 1500);  // written at once
    EXPECT_FALSE(model.IsEnabled(C::CapacityUserDefEdit));
    model.Choose(C::CapChkCmbx, 1);
    EXPECT_TRUE(model.IsEnabled(C::CapacityUserDefEdit));
    model.Choose(C::FmtTypeComboBox, 1);
    ASSERT_FALSE(GatherSettings(model, form));
    // The cluster list still has no selection, which earlier kept 4096. The FAT32 rule comes first
    // and sets 0.
    EXPECT_EQ(form.Setting.FmtSecPerClus, 0);
}

TEST_F(SettingsControlsTest, EEPROMTextsAreBoundedCopies) {
    model.SetChecked(C::EEPROMCheckBox, true);
    // Forty characters are twice what the setting holds: the copy stops at 20 and SerialLength
    // reports 20, not the length typed.
    const std::string serial(40, '7');
    model.SetText(C::String3Edit, serial);
    model.SetText(C::VendorStrEdit, "ABC");
    model.SetText(C::ProdStrEdit, "XYZ123");
    model.SetText(C::VendorIDEdit, "5e3");
    model.SetChecked(C::StrA2DiskStrChk, true);
    ASSERT_FALSE(GatherSettings(model, form));
    EXPECT_EQ(form.Setting.SerialLength, 20);
    EXPECT_EQ(std::string(form.Setting.SerialText.data(), 20), serial.substr(0, 20));
    // String A is the vendor text padded with spaces to 8 characters and then the product text:
    // "ABC", five spaces, "XYZ123". The padding stays out of InquiryVendor, where a zero follows
    // the "C".
    EXPECT_EQ(form.Setting.StringA.View(), "ABC     XYZ123");
    EXPECT_EQ(form.Setting.VidValue, 0x5E3);
    EXPECT_EQ(form.Setting.PidValue, 0);  // empty
    EXPECT_EQ(form.Setting.InquiryVendor[3], '\0');

    model.SetText(C::ProductIDEdit, "G1");
    // A value the empty edit could not have produced, so the check below shows that a rejected
    // text leaves the setting alone instead of clearing it.
    form.Setting.PidValue = 0x77;
    const auto error = GatherSettings(model, form);
    ASSERT_TRUE(error);
    // The message quotes the text as typed, because "G" is no hexadecimal digit.
    EXPECT_EQ(*error, "The PID \"G1\" is not a hexadecimal number!");
    EXPECT_EQ(form.Setting.PidValue, 0x77);
}

TEST_F(SettingsControlsTest, VerificationAndMaximumSerialOnlyWhenOn) {
    model.SetText(C::vfVIDEdit, "ABCD");
    model.SetText(C::maxSNEdit, "FFFF");
    ASSERT_FALSE(GatherSettings(model, form));
    // The edits hold text, but with their features off the settings are left empty, so a run
    // cannot compare against values nobody asked for.
    EXPECT_TRUE(form.Setting.VerifyVenderID.Empty());
    EXPECT_TRUE(form.Setting.StringMaxSn.Empty());
    model.SetChecked(C::EEPROMVerifyBox, true);
    // The maximum serial number is switched by this flag on the form, not by a check box as the
    // verification is.
    form.Window.CheckMaxSn = 1;
    ASSERT_FALSE(GatherSettings(model, form));
    EXPECT_EQ(form.Setting.VerifyVenderID.View(), "ABCD");
    EXPECT_EQ(form.Setting.StringMaxSn.View(), "FFFF");
}

TEST_F(SettingsControlsTest, FormatPartitionAndTheLabelRule) {
    // Click toggles the box and runs its reaction. Ticking Format brings Partition along and opens
    // the GPT box; unticking takes both back.
    model.Click(C::FormatCheckBox);
    EXPECT_TRUE(model.IsChecked(C::PartitionCheckBox));
    EXPECT_TRUE(model.IsEnabled(C::GPTCheckBox));
    model.Click(C::FormatCheckBox);
    EXPECT_FALSE(model.IsChecked(C::PartitionCheckBox));
    EXPECT_FALSE(model.IsEnabled(C::GPTCheckBox));

    model.SetText(C::VolumeLabeledEdit, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(model.Text(C::VolumeLabeledEdit).size(), 15U);  // NTFS keeps it
    model.Choose(C::FmtTypeComboBox, 1);
    // Changing to FAT32 cuts a label already typed to the 11 characters that file system allows,
    // here from 15, and tells the operator once.
    EXPECT_EQ(model.Text(C::VolumeLabeledEdit), "ABCDEFGHIJK");
    ASSERT_EQ(dialogs.Messages().size(), 1U);
    EXPECT_EQ(dialogs.Messages()[0].text, kFat32LabelText);
    EXPECT_EQ(dialogs.Messages()[0].caption, "Message");
}

TEST_F(SettingsControlsTest, EEPROMUpdateAndVerifyExcludeEachOther) {
    model.Click(C::EEPROMVerifyBox);
    EXPECT_TRUE(model.IsVisible(C::EEVerifyGroup));
    // Ticking the update unticks the verification and swaps the two groups, so one click has to
    // leave five states consistent.
    model.Click(C::EEPROMCheckBox);
    EXPECT_FALSE(model.IsChecked(C::EEPROMVerifyBox));
    EXPECT_FALSE(model.IsVisible(C::EEVerifyGroup));
    EXPECT_TRUE(model.IsVisible(C::EEPROMSettingGroup));
    EXPECT_EQ(FlashType.load(), kNoFlashType);
}

TEST_F(SettingsControlsTest, FirmwareBoxesUncheckingBothEnablesStartOnlyPastTheOtherChecks) {
    model.Click(C::FWUpdateCheckBox);
    EXPECT_TRUE(model.IsEnabled(C::LoadFWButton));
    model.Click(C::FWCheckBox);  // the clicked box wins
    EXPECT_FALSE(model.IsChecked(C::FWUpdateCheckBox));
    EXPECT_TRUE(model.IsEnabled(C::LoadFWButton));

    // START is disabled by hand, so that if it comes back below, the click's reaction did it.
    model.SetEnabled(C::ExecuteBtn, false);
    // The reaction judges START by these stored results of the last refresh. One failed check is
    // enough to keep the button off.
    form.LastRefresh = {.devicesFound = true, .countOk = true, .capacityOk = false, .oneModelOk = true};
    model.Click(C::FWCheckBox);
    EXPECT_FALSE(model.IsEnabled(C::LoadFWButton));
    EXPECT_FALSE(model.IsEnabled(C::ExecuteBtn));  // the capacity check failed
    form.LastRefresh.capacityOk = true;
    // The first click ticks the box again and the second unticks it, so the reaction to both boxes
    // being off runs once more, now with the capacity check passed.
    model.Click(C::FWCheckBox);
    model.Click(C::FWCheckBox);
    EXPECT_TRUE(model.IsEnabled(C::ExecuteBtn));
    // The stored results were enough: no click asked for a new refresh.
    EXPECT_EQ(refreshes, 0);
}

TEST_F(SettingsControlsTest, NumberEditsDropKeysOutsideTheirFilter) {
    struct Row {
        C edit;
        char key;
        // The character that arrives in the edit, or empty if the filter drops the key. It can
        // differ from the key: the verification VID turns 'a' into 'A'.
        std::optional<char> reaches;
    };
    const Row rows[] = {
        {C::CapacityUserDefEdit, '7', '7'},  {C::CapacityUserDefEdit, '\b', '\b'},
        {C::CapacityUserDefEdit, '\r', {}}, {C::CapacityUserDefEdit, 'a', {}},
        {C::CapacityUserDefEdit, '-', {}},   {C::TimerEdit, '3', '3'},
        {C::TimerEdit, '\r', '\r'},          {C::TimerEdit, '\b', '\b'},
        {C::TimerEdit, ' ', {}},             {C::TimerEdit, 'x', {}},
        {C::OddSizeEdit, '\t', '\t'},        {C::OddSizeEdit, '.', {}},
        {C::RevisionEdit, 'A', {}},          {C::RevisionEdit, '0', '0'},
        {C::VolumeLabeledEdit, 'x', 'x'},    {C::vfVIDEdit, 'a', 'A'},
    };
    for (const Row& row : rows) {
        // The key is printed as a number because backspace, tab and return would not be readable
        // in the trace.
        SCOPED_TRACE(std::string(ControlName(row.edit)) + " key " + std::to_string(static_cast<int>(row.key)));
        // The filters differ in the control keys too: the capacity edit lets backspace through but
        // drops return, while the timer edit passes both.
        EXPECT_EQ(model.KeyPress(row.edit, row.key), row.reaches);
    }
}

TEST_F(SettingsControlsTest, TypingStopsAtEachEditsLengthButTextsFromCodeStayWhole) {
    const std::pair<C, std::size_t> limits[] = {
        {C::CapacityUserDefEdit, 6}, {C::TimerEdit, 8},      {C::RevisionEdit, 4},   {C::OddSizeEdit, 4},
        {C::vfVIDEdit, 4},           {C::vfPIDEdit, 4},      {C::vfStringAEdit, 31}, {C::vfStringBEdit, 31},
        {C::vfHDDFWRevEdit, 8},
    };
    const std::string typed(40, '1');
    for (const auto& [edit, limit] : limits) {
        SCOPED_TRACE(std::string(ControlName(edit)));
        // Type follows the operator's path and cuts at the limit. SetText keeps all 41 characters,
        // so a loaded text is not shortened unnoticed.
        model.Type(edit, typed);
        EXPECT_EQ(model.Text(edit).size(), limit);
        model.SetText(edit, typed + "2");  // a settings file's text
        EXPECT_EQ(model.Text(edit).size(), typed.size() + 1);
    }
    // A fresh model is used because the loop has already overwritten the revision in this one.
    EXPECT_EQ(ConsoleModel(form).Text(C::RevisionEdit), "0000");
    model.Type(C::CapacityUserDefEdit, "1234567");
    EXPECT_EQ(form.Setting.CapacityCustomize, 123456);  // written at once, as far as it was typed
    model.Type(C::CapacityUserDefEdit, "12a");            // pasted: not a number, the setting stays
    EXPECT_EQ(form.Setting.CapacityCustomize, 123456);
    // Empty counts as 0, unlike a text that is not a number, which leaves the last good value.
    model.Type(C::CapacityUserDefEdit, "");
    EXPECT_EQ(form.Setting.CapacityCustomize, 0);
}

// START with the engineering lock's groups disabled still runs every step that is ticked.
class LockedStartTest : public test::ProductionRunFixture {
protected:
    // One file at the top and one in a subfolder, so that the copy and the compare have to
    // descend. The path set in the tests, C:\img, is this folder.
    LockedStartTest() {
        WriteHostFile(OnDriveC("img/setup.exe"), 3000);
        WriteHostFile(OnDriveC("img/data/a.bin"), 7000, 'a');
    }
};

TEST_F(LockedStartTest, EveryTickedStepRuns) {
    AddPorts(2);
    AddLetters();
    ConsoleModel model(form);
    // The window needs a timer interface, but these do nothing, so no delayed refresh can come
    // between the steps.
    struct NoTimers : WindowTimers {
        void SetTimer(std::int32_t, std::int32_t) override {}
        void KillTimer(std::int32_t) override {}
    } timers;
    MainWindow mainWindow(form, model, state, timers);
    mainWindow.SetUpdateQueue(&updates);
    model.SetChecked(C::SWCopyChkBox, true);
    model.SetChecked(C::enFolderCPChk, true);
    model.SetText(C::SwImgPathEdit, "C:\\img");
    model.SetText(C::DstISOEdit, "img");
    for (const C group : {C::ExecutionGroup, C::CopyGroup, C::EEVerifyGroup, C::FirmwareGroup}) {
        model.SetEnabled(group, false);
    }
    // The call returns when the run has ended, so the results can be checked straight away.
    mainWindow.ExecuteBtnClick();
    EXPECT_FALSE(mainWindow.RunActive());
    EXPECT_EQ(state.RunFailed.load(), 0);
    for (std::uint32_t p = 1; p <= 2; ++p) {
        SCOPED_TRACE(p);
        const PortData r = PortRecord(p);
        EXPECT_EQ(r.SWCopyStatus, StepStatus::Pass);
        EXPECT_EQ(r.FolderCompareStatus, StepStatus::Pass);
        EXPECT_EQ(r.Result, 1);
        EXPECT_EQ(model.PortList().rows[0].cells[12], "Pass");
    }
    EXPECT_TRUE(model.Result().PassShown());
    EXPECT_FALSE(model.IsVisible(C::WaitPanel));
    // A finished run also has to give the window back: the wait panel is hidden and the busy
    // display has stopped.
    EXPECT_FALSE(model.Busy().Running());
}

}  // namespace
}  // namespace kmp::console

namespace kmp::console {
namespace {

// The same with the engineering lock itself on: it holds the groups, yet every ticked step runs.
TEST_F(LockedStartTest, TheEngineeringLockLeavesEveryTickedStepToRun) {
    AddPorts(2);
    AddLetters();
    ConsoleModel model(form);
    struct NoTimers : WindowTimers {
        void SetTimer(std::int32_t, std::int32_t) override {}
        void KillTimer(std::int32_t) override {}
    } timers;
    MainWindow mainWindow(form, model, state, timers);
    mainWindow.SetUpdateQueue(&updates);
    model.SetChecked(C::SWCopyChkBox, true);
    model.SetChecked(C::enFolderCPChk, true);
    model.SetText(C::SwImgPathEdit, "C:\\img");
    model.SetText(C::DstISOEdit, "img");
    form.Setting.MPVersion = 1;
    // Here the lock comes from the window's own handler and not from disabling groups one by one
    // as in the test before.
    mainWindow.RDCheckClick();
    ASSERT_FALSE(model.IsChecked(C::RDCheck));
    for (const C group : {C::ExecutionGroup, C::CopyGroup, C::EEVerifyGroup, C::FirmwareGroup}) {
        model.SetEnabled(group, true);  // a handler cannot lift the lock
        // The lock is kept apart from the group's own flag: setting that flag to true does not
        // open the group for input.
        EXPECT_FALSE(model.EnabledForInput(group));
    }
    mainWindow.ExecuteBtnClick();
    EXPECT_EQ(state.RunFailed.load(), 0);
    for (std::uint32_t p = 1; p <= 2; ++p) {
        SCOPED_TRACE(p);
        const PortData r = PortRecord(p);
        EXPECT_EQ(r.SWCopyStatus, StepStatus::Pass);
        EXPECT_EQ(r.FolderCompareStatus, StepStatus::Pass);
        EXPECT_EQ(r.Result, 1);
    }
    EXPECT_FALSE(model.EffectivelyEnabled(C::SWCopyChkBox));  // still locked after START
}

}  // namespace
}  // namespace kmp::console

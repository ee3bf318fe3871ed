// The engine's start-up and shut-down on a bench: the settings file in, the first refresh,
// the log choice and the engineering lock in that order, and the settings and yield out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console_model.h"
#include "console/settings_controls.h"
#include "platform/services.h"
#include "production/process_settings.h"
#include "production/production_log.h"
#include "production/production_run_state.h"
#include "production/settings_file.h"
#include "sim/sim_system.h"
#include "support/usb_bench_fixture.h"

namespace kmp::console {
namespace {

namespace fs = std::filesystem;
using C = SettingsControl;

// The callbacks built here point back into the fixture and the model, so log, state and order must
// outlive the form, and formPtr must be set before the shut-down can call the gather step.
class MainFormLifecycleTest : public test::UsbBenchFixture {
protected:
    fs::path Program() { return platform::GetSystem().ProgramFolder(); }
    std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // `gather`: the shut-down copies the controls (the model must then outlive the shut-down).
    EngineStartUp StartUpFor(ConsoleModel& model, bool gather = true) {
        EngineStartUp s;
        s.view = &model;
        s.log = &log;
        s.state = &state;
        // One call leaves two entries. An empty CurrentFile at this moment would mean the lock ran
        // before the log was chosen, and the bar's visibility is noted at the same point of the
        // start-up.
        s.rdCheckClick = [this, &model] {
            order.push_back(log.CurrentFile().empty() ? "lock before log" : "lock");
            order.push_back(model.IsVisible(C::ProgressBar1) ? "bar shown" : "bar hidden");
        };
        // formPtr is followed when the callback runs, not when it is made, so it must still point
        // at the live form at shut-down.
        if (gather) s.gatherSettings = [&model, this](MPSetting&) { (void)GatherSettings(model, *formPtr); };
        return s;
    }
    ProductionLog log;
    RunState state;
    std::vector<std::string> order;
    MainForm* formPtr = nullptr;
};

TEST_F(MainFormLifecycleTest, StartUpReadsTheFileAndShutDownWritesTheControlsBack) {
    fs::create_directories(Program());
    std::ofstream(Program() / "DVMassProd.ini", std::ios::binary) << "[setting]\r\nMPAutorun=1\r\n[DVEXECUTE]\r\nEnRWTest=0\r\n";
    {
        MainForm form;
        formPtr = &form;
        ConsoleModel model(form);
        form.StartUp(StartUpFor(model));
        EXPECT_TRUE(form.Started());
        EXPECT_EQ(form.Window.MPAutorun, 1);
        EXPECT_EQ(form.EEPROMFamily, 1);  // no device: the first refresh changed nothing
        EXPECT_EQ(order, (std::vector<std::string>{"lock", "bar hidden"}));
        EXPECT_FALSE(log.CurrentFile().empty());
        EXPECT_TRUE(fs::is_directory(Program() / "log"));
        model.SetChecked(C::RWTestCheckBox, true);
        form.Setting.TotalTestCount = 7;
        form.ShutDown();
        EXPECT_FALSE(form.Started());
        form.ShutDown();  // once only
    }
    const std::string text = Read(Program() / "DVMassProd.ini");
    EXPECT_NE(text.find("EnRWTest=1"), std::string::npos) << text;
    EXPECT_NE(Read(Program() / "log" / "Kestrin.log").find("TotalTestCount=7"), std::string::npos);
}

TEST_F(MainFormLifecycleTest, WithoutASettingsFileNoneIsCreatedAtShutDown) {
    {
        MainForm form;
        formPtr = &form;
        ConsoleModel model(form);
        // The values kept outside the record are cleared before the (missing) file is read.
        MPSafeRemove.store(1);
        MPPassLabel.store(-1);
        MPEEPROMToLog.store(1);
        MPEEPROMAtHDD.store(1);
        MPSnAToZ.store(1);
        MPBrevikCustomer.store(1);
        EnOver2TBMulLun.store(1);
        EnMultiSec.store(1);
        DV186PWMode.store(1);
        // Gathering is off because here the form's destructor does the shut-down, after model has
        // been destroyed.
        form.StartUp(StartUpFor(model, false));
        EXPECT_EQ(form.Setting, MPSetting{});
        for (const auto* value : {&MPSafeRemove, &MPPassLabel, &MPEEPROMToLog, &MPEEPROMAtHDD, &MPSnAToZ,
                                  &MPBrevikCustomer, &EnOver2TBMulLun, &EnMultiSec, &DV186PWMode}) {
            EXPECT_EQ(value->load(), 0);
        }
        model.SetChecked(C::RWTestCheckBox, true);
    }  // the destructor shuts down
    EXPECT_FALSE(fs::exists(Program() / "DVMassProd.ini"));
    EXPECT_TRUE(fs::exists(Program() / "log" / "Kestrin.log"));
}

TEST_F(MainFormLifecycleTest, TheSystemVersionDecidesExFatAndTheOldPartitionCall) {
    using platform::VersionRecord;
    struct Case {
        const char* name;
        VersionRecord version;
        bool exFat;
        int win2000;
    };
    // The third number matters as well as the first two: 6.0 with 0 gives no exFAT and with 1
    // gives it, while 5.1 with 3 still gives none. The old-call flag is 1 for 5.0 alone.
    const Case cases[] = {
        {"5.0", {5, 0, 4}, false, 1},     {"5.1", {5, 1, 3}, false, 0},  {"6.0", {6, 0, 0}, false, 0},
        {"6.0 SP1", {6, 0, 1}, true, 0}, {"6.1", {6, 1, 1}, true, 0},  {"10.0", {10, 0, 0}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench().System().SetVersion(c.version, VersionRecord{c.version.major, c.version.minor, 0});
        MainForm form;
        formPtr = &form;
        ConsoleModel model(form);
        // Read before the start-up, since the list may gain exFAT there and the choice must still
        // be the same afterwards.
        const std::int32_t chosen = model.ItemIndex(C::FmtTypeComboBox);
        form.StartUp(StartUpFor(model, false));
        const std::vector<std::string> expected =
            c.exFat ? std::vector<std::string>{"NTFS", "FAT32", "exFAT"} : std::vector<std::string>{"NTFS", "FAT32"};
        EXPECT_EQ(model.Items(C::FmtTypeComboBox), expected);
        EXPECT_EQ(model.ItemIndex(C::FmtTypeComboBox), chosen);
        EXPECT_EQ(form.Win2000Flag, c.win2000);
        // The flag is kept twice, as a number in the form and as a bool in the run state, and both
        // must agree.
        EXPECT_EQ(state.Win2000Flag, c.win2000 != 0);
        form.ShutDown();
    }
}

}  // namespace
}  // namespace kmp::console

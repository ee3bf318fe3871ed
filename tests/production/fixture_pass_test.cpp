// Whole Type-C fixture passes on the bench: the fixture in slot 16 powers the device under test
// on CC1 (hub port 1) or CC2 (hub port 2); the runs, the workers' power switches, the yield and
// the verdict block in the production log, for a passing device and for each way one fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console_model.h"
#include "production/fixture_mode.h"
#include "production/fixture_pass.h"
#include "production/production_log_rows.h"
#include "production/refresh.h"
#include "production_run_fixture.h"
#include "sim/typec_fixture.h"

namespace kmp {
namespace {

using S = StepStatus;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kCc1 = 1;
constexpr std::uint32_t kCc2 = 2;
constexpr std::uint32_t kFixturePort = 8;
// Zero-based index of slot 16.
constexpr std::size_t kFixtureSlot = 15;
constexpr const char* kSerial = "0009";  // String3 of the passing settings

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    // Only text closed by CR LF becomes a line; a tail without it is dropped, so "a\r\nb" gives
    // just "a". The line counts checked below thus also require the last log line to be
    // terminated.
    std::size_t start = 0;
    for (auto end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The length test has to come first: the sizes are unsigned, and the subtraction would wrap
    // for a text shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A test calls Start, which builds the simulated fixture and does the first refresh, and then
// Pass, which runs the phases and writes the verdict block. What happened is read back from the
// phases recorded in runs and stagePhases, the power bytes sent since Start, the console calls and
// the log.
class FixturePassTest : public test::ProductionRunFixture {
protected:
    FixturePassTest() {
        FixtureWalkFlag = 1;
        form.Fixture = &mode;
        settings.EnEPPTypeC = 1;
        // A phase that never gets its one device is run once a second for this long, which gives
        // the 5 runs that the failing tests count.
        settings.EPPPowerOnDelay = 5000;
        settings.EPPPowerOffDelay = 500;
        // Unequal, non-zero starting totals make it visible which counter moved and by how much: a
        // pass leads to 11 and 8, a failure to 11 and 7.
        settings.TotalTestCount = 10;
        settings.NumberOfPass = 7;
        fixtureBridge = &bench().AddBridge(sim::TypeCFixtureBridgeConfig());
        usb().AttachBridge(root, kFixturePort, *fixtureBridge);
        sim::BridgeConfig dut;
        dut.model = "d186";
        dut.usb.serial = kSerial;
        dut.master->sectors = 131072;
        // Not attached to the hub here; the simulated fixture puts it on the bus once its side has
        // power.
        device = &bench().AddBridge(std::move(dut));
        // The firmware and EEPROM stage, as far as these passes care: when it ran.
        stage = [this](StageContext& c) {
            // Records the phase in which the stage ran, so a test can show that it took place in
            // phase 0 and in no other.
            stagePhases.push_back(EppPhase.load());
            if (failStage) {
                c.failed = true;
                c.slot.Update([](PortData& r) { r.EEPROMStatus = S::Fail; });
            } else {
                c.slot.Update([](PortData& r) { r.EEPROMStatus = S::Pass; });
            }
        };
        std::filesystem::create_directories(bench().Services().system->ProgramFolder() / "log");
        productionLog.ChooseFile();
        log = &productionLog;
    }
    ~FixturePassTest() override {
        // The simulated fixture holds on to the bus and both bridges, so it goes first; the flag
        // and the phase are then put back to 0 for whichever test comes next.
        power.reset();
        FixtureWalkFlag = 0;
        EppPhase.store(0);
    }

    // The fixture powers the device on CC1 at the first refresh; it is on the bus a second later.
    void Start(sim::TypeCFixtureConfig config = {}) {
        // The hub and the two ports are overwritten whatever the caller passed, so a test sets
        // only the misbehaviour it wants.
        config.hub = root;
        config.cc1Port = kCc1;
        config.cc2Port = kCc2;
        // Has to exist before the refresh, because the refresh sends the power-on that brings the
        // device up.
        power = std::make_unique<sim::TypeCFixture>(usb(), *fixtureBridge, *device, config);
        AddLetters();
        RefreshDevices(form, model);
        // A failed ASSERT returns from Start only; the calling test goes on.
        ASSERT_TRUE(state.fixture.EppDeviceFound);
        ASSERT_EQ(table.Slot(kFixtureSlot).Snapshot().SerialNumber, sim::FixtureSerial());
        // Taken after the refresh, so the set-up writes do not count as power switches of the
        // pass.
        firstPassWrite = fixtureBridge->MemoryWrites().size();
    }

    FixturePassResult Pass() {
        const FixturePassResult result = RunFixturePass(form, state, console, log, [this] {
            // The phase is noted before the run, so the entry belongs to the phase the run began
            // in.
            runs.push_back(EppPhase.load());
            Run();
            // Tested first because calling an empty std::function throws.
            if (afterRun) afterRun();
        });
        // Written after the pass because it needs the result; the tests look at the totals and the
        // log once both steps are done.
        WriteFixtureSummary(productionLog, settings, result, state);
        return result;
    }

    // The power bytes written to 7059h since the refresh.
    std::vector<std::uint8_t> PowerWrites() const {
        std::vector<std::uint8_t> bytes;
        const auto writes = fixtureBridge->MemoryWrites();
        for (std::size_t i = firstPassWrite; i < writes.size(); ++i) {
            // The size test leaves only single-byte switches, so a word that happened to start at
            // 7059h would not be mistaken for one.
            if (writes[i].address == 0x7059 && writes[i].bytes.size() == 1) bytes.push_back(writes[i].bytes[0]);
        }
        return bytes;
    }
    // The log after its header.
    std::vector<std::string> LogLines() const {
        // Binary mode keeps the CR LF pairs that Lines splits on; a text-mode read on Windows
        // would turn them into plain LF.
        std::ifstream in(productionLog.CurrentFile(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<std::string> lines = Lines(text.str());
        // The first line is the column header. An empty log has none, and erasing from an empty
        // vector is undefined.
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& m : bench().Dialogs().Messages()) texts.push_back(m.text);
        return texts;
    }
    std::int32_t RunsIn(std::int32_t phase) const {
        return static_cast<std::int32_t>(std::count(runs.begin(), runs.end(), phase));
    }

    console::ConsoleModel model{form};
    FixtureMode mode{form.Setting, state.fixture};
    ProductionLog productionLog;
    sim::SimBridge* fixtureBridge = nullptr;
    sim::SimBridge* device = nullptr;
    std::unique_ptr<sim::TypeCFixture> power;
    std::size_t firstPassWrite = 0;
    std::vector<std::int32_t> stagePhases;
    std::vector<std::int32_t> runs;  // EppPhase of each run
    bool failStage = false;
    std::function<void()> afterRun;
};

TEST_F(FixturePassTest, ADeviceThatPassesAllThreePhasesIsCountedOnceAndLoggedAsAPass) {
    Start();
    const FixturePassResult result = Pass();
    EXPECT_TRUE(result.passed);
    EXPECT_EQ(state.RunFailed.load(), 0);
    EXPECT_TRUE(Messages().empty());

    // Each phase found the device once it had come up on its side.
    // It is back 1.5 s after each power-on (enumeration and driver bind): a run at 0 s and 1 s
    // finds nothing, the one at 2 s finds it.
    EXPECT_EQ(RunsIn(0), 3);
    EXPECT_EQ(RunsIn(1), 3);
    EXPECT_EQ(RunsIn(2), 3);
    EXPECT_EQ(stagePhases, std::vector<std::int32_t>{0});
    EXPECT_EQ(state.fixture.Cc1PortNumber.load(), static_cast<std::int32_t>(kCc1));
    const PortData last = table.Slot(0).Snapshot();
    EXPECT_EQ(last.HubPort, static_cast<std::int32_t>(kCc2));
    EXPECT_EQ(last.ReLinkStatus, S::Pass);
    EXPECT_EQ(last.VendorCheckStatus, S::Pass);
    EXPECT_EQ(last.EEPROMStatus, S::Off);  // no update in the test phases

    // Off, CC1 again after the firmware phase; off, CC2 after the CC1 test; nothing after CC2.
    EXPECT_EQ(PowerWrites(), (Bytes{0x00, 0x08, 0x00, 0x10}));
    EXPECT_EQ(power->Side(), sim::FixtureSide::Cc2);

    EXPECT_EQ(settings.TotalTestCount, 11);
    EXPECT_EQ(settings.NumberOfPass, 8);

    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "---EPP Pass------------");
    // The firmware phase: the stage's EEPROM pass, and nothing after the stage (no re-link).
    EXPECT_TRUE(EndsWith(lines[1], "\t----\t----\tPass\t----\t----\t----\t----\t----\t--/--\t----\t----\tPass\tCC1-FwUp"))
        << lines[1];
    EXPECT_TRUE(EndsWith(lines[2], "\tPass\tCC1-Test")) << lines[2];
    EXPECT_TRUE(EndsWith(lines[3], "\tPass\tCC2-Test")) << lines[3];
    // One device, one number, in all three phases.
    for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(lines[i].substr(0, 7), "000011\t") << lines[i];
    EXPECT_NE(lines[1].find(std::string(" / ") + kSerial + "\t"), std::string::npos);

    const auto calls = console.Calls();
    const std::vector<std::string> labels = {"ShowCcLabel CC1 FF0000", "ShowCcLabel CC1 FF0000", "ShowCcLabel CC2 000000",
                                             "ShowCcLabel Pass 000000", "ShowStatusLabel Pass FF0000"};
    std::vector<std::string> shown;
    for (const auto& call : calls) {
        if (call.rfind("ShowCcLabel", 0) == 0 || call.rfind("ShowStatusLabel", 0) == 0) shown.push_back(call);
    }
    EXPECT_EQ(shown, labels);
}

const std::string kBypassCc1 = "---CC1 Test : Because the previous test item failed, bypassing following test items. ------";
const std::string kBypassCc2 = "---CC2 Test : Because the previous test item failed, bypassing following test items. ------";

enum class Fault { None, KeepsPower, NewSerial, SamePort };

// The cases below use designated initialisers, which must follow this field order; a field they
// leave out takes its default, such as Fault::None.
struct FailCase {
    const char* name;
    bool stageFails = false;
    Fault fault = Fault::None;
    // The phase in which the pass is expected to stop: 0 is the firmware update, 1 the CC1 test, 2
    // the CC2 test.
    std::int32_t lastPhase = 0;
    Bytes powerWrites;
    std::vector<std::string> messages;
    std::vector<std::string> logEnds;  // how each line after "---EPP Fail" ends
};

// GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class FixturePassFailTest : public FixturePassTest, public testing::WithParamInterface<FailCase> {};

TEST_P(FixturePassFailTest, ThePassEndsInThePhaseThatFailedAndTheVerdictSaysSo) {
    const FailCase& c = GetParam();
    failStage = c.stageFails;
    sim::TypeCFixtureConfig config;
    config.keepsPower = c.fault == Fault::KeepsPower;
    config.cc2OnCc1Port = c.fault == Fault::SamePort;
    // Differs from kSerial, so the device that returns after the power cycle is not the one that
    // was updated.
    if (c.fault == Fault::NewSerial) config.serialAfterFirstPowerOn = "0010";
    Start(config);
    const std::uint64_t start = NowMs();
    const FixturePassResult result = Pass();
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.lastPhase, c.lastPhase);
    EXPECT_EQ(state.RunFailed.load(), 1);
    // The following phase must not have started. For a stop in phase 2 this holds trivially, as
    // there is no phase 3.
    EXPECT_EQ(RunsIn(c.lastPhase + 1), 0);
    // The bytes alone do not identify the failure: kept power and a changed serial both give 00h,
    // 08h, and only lastPhase (0 or 1) separates them.
    EXPECT_EQ(PowerWrites(), c.powerWrites);
    EXPECT_EQ(Messages(), c.messages);
    if (c.fault == Fault::KeepsPower) {
        EXPECT_GE(NowMs() - start, 2u * 500u);  // asked twice, 500 ms apart
    }

    // Counted once in the total, never among the passes.
    EXPECT_EQ(settings.TotalTestCount, 11);
    EXPECT_EQ(settings.NumberOfPass, 7);

    const auto calls = console.Calls();
    // Guards the back() below, which is undefined on an empty vector.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.back(), "ShowStatusLabel Fail 0000FF");

    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "---EPP Fail------------");
    for (std::size_t i = 0; i < c.logEnds.size(); ++i) {
        EXPECT_TRUE(EndsWith(lines[i + 1], c.logEnds[i])) << lines[i + 1];
    }
}

// The expected endings follow one pattern: phases before the failure end in Pass, the failing one
// in Fail, and the ones after it in the bypass text.
INSTANTIATE_TEST_SUITE_P(
    EachPhase, FixturePassFailTest,
    testing::Values(
        FailCase{.name = "the firmware phase fails",
                 .stageFails = true,
                 .lastPhase = 0,
                 .powerWrites = {},
                 .messages = {},
                 .logEnds = {"\tFail\tCC1-FwUp", kBypassCc1, kBypassCc2}},
        FailCase{.name = "the device keeps its power when switched off",
                 .fault = Fault::KeepsPower,
                 .lastPhase = 0,
                 .powerWrites = {0x00, 0x08},
                 .messages = {},
                 .logEnds = {"\tFail\tCC1-FwUp", kBypassCc1, kBypassCc2}},
        FailCase{.name = "another serial after the firmware phase",
                 .fault = Fault::NewSerial,
                 .lastPhase = 1,
                 .powerWrites = {0x00, 0x08},
                 .messages = {},
                 .logEnds = {"\tPass\tCC1-FwUp", "\tFail\tCC1-Test", kBypassCc2}},
        FailCase{.name = "CC2 comes up on the CC1 port",
                 .fault = Fault::SamePort,
                 .lastPhase = 2,
                 .powerWrites = {0x00, 0x08, 0x00, 0x10},
                 .messages = {"Error: CC1 port number is same as CC2"},
                 .logEnds = {"\tPass\tCC1-FwUp", "\tPass\tCC1-Test", "\tFail\tCC2-Test"}}),
    [](const testing::TestParamInfo<FailCase>& param) {
        std::string name;
        for (const char* p = param.param.name; *p != 0; ++p) {
            // Test names may not contain spaces, so only letters and digits stay: "CC2 comes up on
            // the CC1 port" becomes "CC2comesupontheCC1port". Two case names must not become equal
            // this way. The cast is needed because isalnum is undefined for negative values.
            if (std::isalnum(static_cast<unsigned char>(*p)) != 0) name += *p;
        }
        return name;
    });

TEST_F(FixturePassTest, ADevicePulledAfterTheFirmwarePhaseFailsCc1AfterThePowerOnDelay) {
    Start();
    afterRun = [this] {
        // The early runs of phase 0 find nothing and are let through; the device is pulled after
        // the run that found it, so the firmware phase itself still passes.
        if (EppPhase.load() != 0 || form.DeviceCount != 1) return;
        usb().Detach(root, kCc1);
        device->Unplug();
    };
    const FixturePassResult result = Pass();
    EXPECT_EQ(result.lastPhase, 1);
    EXPECT_EQ(RunsIn(1), 5);  // every second of the 5 s
    EXPECT_EQ(RunsIn(2), 0);
    // No device in the last run is what makes the CC1 line say "Device not found" and not end in a
    // plain Fail.
    EXPECT_EQ(result.deviceCount, 0);
    const auto calls = console.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "ShowCcLabel CC1 0000FF");
    EXPECT_EQ(calls.back(), "ShowStatusLabel Fail 0000FF");
    // The count comes from the firmware phase; the five empty runs of phase 1 add nothing.
    EXPECT_EQ(settings.TotalTestCount, 11);
    EXPECT_EQ(settings.NumberOfPass, 7);

    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "---EPP Fail------------");
    EXPECT_TRUE(EndsWith(lines[1], "\tPass\tCC1-FwUp"));
    EXPECT_TRUE(EndsWith(lines[2], "\t---CC1 Test : Device not found. ------")) << lines[2];
    EXPECT_TRUE(EndsWith(lines[3], kBypassCc2)) << lines[3];
    EXPECT_EQ(state.RunFailed.load(), 1);
}

TEST_F(FixturePassTest, WithoutAPowerOnDelayNoRunTakesPlaceAndNoPhasePasses) {
    Start();
    // Longer than the 1.5 s the device needs to come back, so the refresh below is sure to find
    // it.
    bench().Clock().SleepMs(2000);
    RefreshDevices(form, model);
    ASSERT_EQ(form.DeviceCount, 1);  // the device is there, yet nothing may pass untouched
    // Set only after the refresh, so that the device is already listed when the pass gets no time
    // for a run.
    settings.EPPPowerOnDelay = 0;
    // The day's log as an earlier START left it.
    std::ofstream(productionLog.CurrentFile(), std::ios::binary) << kLogHeader;
    const FixturePassResult result = Pass();
    EXPECT_FALSE(result.passed);
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(PowerWrites().empty());
    // Nothing was run, so nothing is counted, unlike the other failures, which raise the total.
    EXPECT_EQ(settings.TotalTestCount, 10);
    EXPECT_EQ(console.Calls(), (std::vector<std::string>{"ShowCcLabel CC1 0000FF", "ShowStatusLabel Fail 0000FF"}));
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "---EPP Fail------------");
    EXPECT_TRUE(EndsWith(lines[1], "\t---CC1 Firmware Update : Device not found. ------")) << lines[1];
    EXPECT_TRUE(EndsWith(lines[2], kBypassCc1));
    EXPECT_TRUE(EndsWith(lines[3], kBypassCc2));
}

TEST_F(FixturePassTest, TwoDevicesUnderTestFailThePhaseWithoutAnyPowerSwitch) {
    sim::BridgeConfig second;
    second.model = "d186";
    second.usb.serial = kSerial;
    // Port 3 is neither CC port, so this device is on the bus whatever the fixture powers.
    usb().AttachBridge(root, 3, bench().AddBridge(std::move(second)));
    Start();
    // Without the wait the first run could meet the second device alone and treat it as the single
    // device under test.
    bench().Clock().SleepMs(2000);  // both on the bus before the first run
    const FixturePassResult result = Pass();
    EXPECT_EQ(result.lastPhase, 0);
    EXPECT_EQ(result.deviceCount, 2);
    // Two devices do not end the phase at once: it is run every second until the 5 s are over.
    EXPECT_EQ(RunsIn(0), 5);
    EXPECT_EQ(RunsIn(1), 0);
    // Nobody cut the power under the other device's update.
    EXPECT_TRUE(PowerWrites().empty());
    EXPECT_EQ(power->Side(), sim::FixtureSide::Cc1);
    for (std::size_t i = 0; i < 2; ++i) {
        // Both slots are left at -1, so neither device is given a passing result of its own.
        EXPECT_EQ(table.Slot(i).Snapshot().Result, -1) << i;
    }
    // Five runs with two devices each add 10, which makes 20, whereas a lone device is counted
    // once for the whole pass.
    EXPECT_EQ(settings.TotalTestCount, 10 + 2 * 5);  // each run of the phase counts anew
    EXPECT_EQ(settings.NumberOfPass, 7);
    const auto calls = console.Calls();
    EXPECT_EQ(calls.back(), "ShowStatusLabel Fail 0000FF");
    EXPECT_EQ(LogLines().at(0), "---EPP Fail------------");
}

}  // namespace
}  // namespace kmp

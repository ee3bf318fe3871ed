// The fixture mode's phase loop over scripted runs: how often each phase runs, when the pass
// ends, and what it shows when a phase does not get its one device.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "production/count_port_result.h"
#include "production/fixture_pass.h"
#include "production/run_console_headless.h"
#include "support/usb_bench_fixture.h"

namespace kmp {
namespace {

struct ScriptedRun {
    std::int32_t deviceCount;
    std::int32_t runFailed;
};

struct Case {
    const char* name;
    std::int32_t onDelayMs;
    std::vector<ScriptedRun> script;
    std::vector<std::int32_t> phasesRun;  // EppPhase at each run
    std::int32_t lastPhase;
    bool passed;
    std::int32_t runFailed;               // after the pass: a phase without its device is no failed run
    std::vector<std::string> calls;       // what the loop itself showed
};

class FixturePhaseLoopTest : public test::UsbBenchFixture {};

TEST_F(FixturePhaseLoopTest, EachPhaseRepeatsUntilOneDeviceAndAMissingOneEndsThePass) {
    const std::vector<std::string> cc1Fail = {"ShowCcLabel CC1 0000FF", "ShowStatusLabel Fail 0000FF"};
    const Case cases[] = {
        {"one device in every phase", 3000, {{1, 0}, {1, 0}, {1, 0}}, {0, 1, 2}, 2, true, 0, {}},
        {"no power-on delay: no run, so no phase passes", 0, {}, {}, 0, false, 0, cc1Fail},
        {"the device comes up at the third try",
         5000,
         {{0, 1}, {0, 1}, {1, 0}, {1, 0}, {1, 0}},
         {0, 0, 0, 1, 2},
         2,
         true,
         0,
         {}},
        {"two devices all through phase 1: ceil(2500/1000) runs",
         2500,
         {{1, 0}, {2, 0}, {2, 0}, {2, 0}},
         {0, 1, 1, 1},
         1,
         false,
         0,
         cc1Fail},
        {"a failed run ends the pass without a label of its own", 3000, {{1, 0}, {1, 1}}, {0, 1}, 1, false, 1, {}},
        {"no device on CC2", 1000, {{1, 0}, {1, 0}, {0, 1}}, {0, 1, 2}, 2, false, 0,
         {"ShowCcLabel CC2 0000FF", "ShowStatusLabel Fail 0000FF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainForm form;
        form.Setting.EPPPowerOnDelay = c.onDelayMs;
        form.DeviceCount = 1;  // as a refresh with the device on CC1 leaves it
        RunState state;
        state.RunFailed.store(1);  // from an earlier START
        HeadlessRunConsole console;
        std::vector<std::int32_t> phases;
        std::size_t next = 0;
        const auto run = [&] {
            phases.push_back(EppPhase.load());
            ASSERT_LT(next, c.script.size());
            form.DeviceCount = c.script[next].deviceCount;
            state.RunFailed.store(c.script[next].runFailed);
            ++next;
        };
        const std::uint64_t start = NowMs();
        const FixturePassResult result = RunFixturePass(form, state, console, nullptr, run);
        EXPECT_EQ(phases, c.phasesRun);
        EXPECT_EQ(result.lastPhase, c.lastPhase);
        EXPECT_EQ(EppPhase.load(), c.lastPhase);
        EXPECT_EQ(result.passed, c.passed);
        EXPECT_EQ(state.RunFailed.load(), c.runFailed);
        EXPECT_EQ(console.Calls(), c.calls);
        // Every run that did not find its one device waited a second.
        std::uint64_t misses = 0;
        for (std::size_t i = 0; i < next; ++i) misses += c.script[i].deviceCount == 1 ? 0 : 1;
        EXPECT_EQ(NowMs() - start, misses * kFixtureRetryMs);
    }
    EppPhase.store(0);
}

}  // namespace
}  // namespace kmp

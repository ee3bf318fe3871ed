// Counting finished devices into the yield, in normal and in Type-C fixture mode.
#include <gtest/gtest.h>

#include "production/count_port_result.h"

namespace kmp {
namespace {

// One row: the pending result, the mode and the phase going in, then what is added to the yield
// and what is left pending.
struct CountCase {
    std::int32_t pending;
    bool fixtureMode;
    std::int32_t phase;
    YieldCount added;
    std::int32_t pendingAfter;
};

class CountPortResultTest : public ::testing::TestWithParam<CountCase> {
protected:
    // EppPhase outlives the test object, so it goes back to 0 here or the next test would start in
    // this row's phase.
    ~CountPortResultTest() override { EppPhase = 0; }
};

TEST_P(CountPortResultTest, CountsByModeAndPhaseAndClearsWhatItLookedAt) {
    const CountCase& c = GetParam();
    PortSlot slot;
    slot.Update([&](PortData& r) { r.PendingResult = c.pending; });
    MPSetting settings;
    // Starting from 10 and 7 shows a count that is overwritten where it should be added to.
    settings.TotalTestCount = 10;
    settings.NumberOfPass = 7;
    settings.EnEPPTypeC = c.fixtureMode ? 1 : 0;
    EppPhase = c.phase;

    CountPortResult(slot, settings);
    EXPECT_EQ(settings.TotalTestCount, 10 + c.added.total);
    EXPECT_EQ(settings.NumberOfPass, 7 + c.added.passed);
    EXPECT_EQ(slot.Snapshot().PendingResult, c.pendingAfter);

    // A second look finds nothing more to count.
    CountPortResult(slot, settings);
    // A counted result was cleared to 0 by the first call. A value such as 3 stays pending, yet it
    // is not counted this time either.
    EXPECT_EQ(settings.TotalTestCount, 10 + c.added.total);
    EXPECT_EQ(settings.NumberOfPass, 7 + c.added.passed);
}

// Outside fixture mode one call adds both numbers. In fixture mode phase 0 adds only to the total
// and phase 2 only to the passes, so the row {1, true, 2} goes from 10 and 7 to 10 and 8.
INSTANTIATE_TEST_SUITE_P(
    Rule, CountPortResultTest,
    ::testing::Values(CountCase{1, false, 0, {1, 1}, 0}, CountCase{-1, false, 0, {1, 0}, 0},
                      CountCase{0, false, 0, {0, 0}, 0}, CountCase{3, false, 0, {0, 0}, 3},
                      CountCase{1, false, 2, {1, 1}, 0},  // the phase means nothing outside fixture mode
                      CountCase{1, true, 0, {1, 0}, 0}, CountCase{-1, true, 0, {1, 0}, 0},
                      CountCase{1, true, 1, {0, 0}, 0}, CountCase{-1, true, 1, {0, 0}, 0},
                      CountCase{1, true, 2, {0, 1}, 0}, CountCase{-1, true, 2, {0, 0}, 0},
                      CountCase{-7, true, 2, {0, 0}, -7}));

TEST(CountPortResultRunTest, ThreeDevicesOfWhichTwoPassEndAtTwoOfThree) {
    PortTable table;
    const std::int32_t results[] = {1, -1, 1};
    for (std::size_t i = 0; i < 3; ++i) table.Slot(i).Update([&](PortData& r) { r.PendingResult = results[i]; });
    MPSetting settings;
    // The ports are visited three times, but each result is cleared on the first visit. Without
    // that the end would be 6 of 9.
    for (int message = 0; message < 3; ++message) {
        for (std::size_t i = 0; i < 3; ++i) CountPortResult(table.Slot(i), settings);
    }
    EXPECT_EQ(settings.NumberOfPass, 2);
    EXPECT_EQ(settings.TotalTestCount, 3);
}

TEST(CountPortResultRunTest, OneFixtureDeviceThroughThreePhasesCountsOnceInEach) {
    struct Case {
        std::int32_t phaseResults[3];
        YieldCount total;
    };
    // For {1, 1, 1} phase 0 adds one to the total, phase 1 nothing and phase 2 one pass. In {1,
    // -1, 0} the device fails in phase 1, so phase 2 finds no result and the total stays at 1 with
    // no pass.
    const Case cases[] = {{{1, 1, 1}, {1, 1}}, {{1, -1, 0}, {1, 0}}, {{-1, 0, 0}, {1, 0}}};
    for (const Case& c : cases) {
        PortSlot slot;
        MPSetting settings;
        settings.EnEPPTypeC = 1;
        for (std::int32_t phase = 0; phase < 3; ++phase) {
            EppPhase = phase;
            slot.Update([&](PortData& r) { r.PendingResult = c.phaseResults[phase]; });
            CountPortResult(slot, settings);
        }
        // No fixture resets the phase for this test, so it is done by hand after each case.
        EppPhase = 0;
        EXPECT_EQ((YieldCount{settings.TotalTestCount, settings.NumberOfPass}), c.total);
    }
}

}  // namespace
}  // namespace kmp

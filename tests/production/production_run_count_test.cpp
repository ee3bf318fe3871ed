// The yield count of a run: only selected ports are counted, and results posted when no worker
// could start are still counted once the workers are joined.
#include <gtest/gtest.h>

#include <system_error>

#include "production_run_fixture.h"

namespace kmp {
namespace {

class RunCountTest : public test::ProductionRunFixture {};

// A port-list update counts the pending results of the selected ports and leaves the others'.
TEST_F(RunCountTest, OnlySelectedPortsAreCounted) {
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
    settings.TotalTestCount = 10;
    settings.NumberOfPass = 5;
    RunEnvironment env(form, console, state);
    HandlePortListUpdate(env);
    EXPECT_EQ(settings.TotalTestCount, 12);
    EXPECT_EQ(settings.NumberOfPass, 6);
    for (std::size_t i = 0; i < std::size(slots); ++i) {
        EXPECT_EQ(table.Slot(i).Snapshot().PendingResult, slots[i].pendingAfter) << i;
    }
}

// No worker starts: every port fails at its start, and the updates those failures posted
// are drained after the joins, so the total counts every port.
TEST_F(RunCountTest, ResultsOfPortsWithoutAWorkerAreCountedAfterTheJoins) {
    AddPorts(3);
    AddLetters();
    settings.TotalTestCount = 0;
    settings.NumberOfPass = 0;
    int starts = 0;
    startThread = [&starts](std::function<void()>) -> std::thread {
        ++starts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(state.RunFailed.load(), 1);
    EXPECT_EQ(settings.TotalTestCount, 3);
    EXPECT_EQ(settings.NumberOfPass, 0);
    for (std::uint32_t p = 1; p <= 3; ++p) {
        EXPECT_EQ(PortRecord(p).Result, -1) << p;
        EXPECT_EQ(PortRecord(p).PendingResult, 0) << p << ": counted";
    }
}

}  // namespace
}  // namespace kmp

/*
 * Tests the simulated operating system that programs on the bench see: date and time, version,
 * file attributes, top-level windows and message boxes. Time is never the host's; it is a settable
 * base plus the bench clock, so tests advance the clock and compare exact results. The other parts
 * are scripted the same way: a test sets a version, opens a window or queues an answer first, then
 * calls the query and checks what comes back.
 */
#include "sim/sim_system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "sim/bench.h"
#include "sim/sim_dialogs.h"

namespace kmp::sim {
namespace {

// The initialisers run year, month, day, weekday, hour, minute, second, millisecond. The base
// weekday is left at 0 in every case while the expected one is real (0 is Sunday), so the weekday
// must be worked out from the date.
struct TimeCase {
    platform::LocalTime base;
    std::uint64_t elapsedMs;
    platform::LocalTime expected;
};

TEST(SimSystemTime, LocalTimeIsBasePlusBenchTime) {
    const TimeCase cases[] = {
        // Wednesday noon, 7.045 s later.
        {{2026, 12, 23, 0, 12, 0, 0, 0}, 7045, {2026, 12, 23, 3, 12, 0, 7, 45}},
        // Across midnight and a month end.
        {{2026, 1, 31, 0, 23, 59, 59, 900}, 200, {2026, 2, 1, 0, 0, 0, 0, 100}},
        // Across a leap day and a year end.
        {{2024, 2, 28, 0, 12, 0, 0, 0}, 86'400'000, {2024, 2, 29, 4, 12, 0, 0, 0}},
        {{1999, 12, 31, 0, 23, 0, 0, 0}, 3'600'000, {2000, 1, 1, 6, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // A new bench for each case, because the clock only accumulates and an earlier case's time
        // would be added to the next.
        Bench bench;
        bench.System().SetBaseTime(c.base);
        bench.Clock().AdvanceUs(c.elapsedMs * 1000);
        const auto t = bench.System().LocalNow();
        SCOPED_TRACE(std::to_string(c.expected.year) + "-" + std::to_string(c.expected.month) + "-" +
                     std::to_string(c.expected.day));
        EXPECT_EQ(t.year, c.expected.year);
        EXPECT_EQ(t.month, c.expected.month);
        EXPECT_EQ(t.day, c.expected.day);
        EXPECT_EQ(t.weekday, c.expected.weekday);
        EXPECT_EQ(t.hour, c.expected.hour);
        EXPECT_EQ(t.minute, c.expected.minute);
        EXPECT_EQ(t.second, c.expected.second);
        EXPECT_EQ(t.millisecond, c.expected.millisecond);
    }
}

TEST(SimSystemTime, UnixSecondsFollowTheSameClock) {
    Bench bench;
    // One day after the epoch is 86,400 s. The added 1.5 s make 86,401.5, and the fraction is
    // dropped. The base is taken without any time zone shift.
    bench.System().SetBaseTime({1970, 1, 2, 0, 0, 0, 0, 0});
    bench.Clock().AdvanceUs(1'500'000);
    EXPECT_EQ(bench.System().UnixTimeSeconds(), 86'401);
}

TEST(SimSystemVersion, EachFormCanFailOnItsOwn) {
    Bench bench;
    auto& sys = bench.System();
    // The argument true asks for the extended form and false for the basic one; SetVersion takes
    // them in that order, and nullopt makes that form fail.
    ASSERT_TRUE(sys.QueryVersion(true));
    EXPECT_EQ(sys.QueryVersion(true)->major, 10u);

    sys.SetVersion(std::nullopt, platform::VersionRecord{6, 0, 2});
    EXPECT_FALSE(sys.QueryVersion(true).has_value());
    ASSERT_TRUE(sys.QueryVersion(false).has_value());
    EXPECT_EQ(sys.QueryVersion(false)->minor, 0u);
    // The record was set with service pack 2, so the 0 shows that the basic form leaves the number
    // out.
    EXPECT_EQ(sys.QueryVersion(false)->servicePackMajor, 0) << "the basic form carries no service pack";

    sys.SetVersion(platform::VersionRecord{6, 0, 1}, std::nullopt);
    EXPECT_EQ(sys.QueryVersion(true)->servicePackMajor, 1);
    EXPECT_FALSE(sys.QueryVersion(false).has_value());
}

TEST(SimSystemFiles, AttributesOfFilesFoldersAndMissingPaths) {
    Bench bench;
    auto& sys = bench.System();
    const auto file = sys.SystemFolder() / "diskpart.exe";
    std::ofstream(file) << "x";
    // The fallback has all bits set, including the directory bit, so a file that is not found
    // fails this check instead of passing as a plain file.
    EXPECT_EQ(sys.FileAttributes(file.string()).value_or(0xFFFFFFFF) & platform::kFileAttributeDirectory, 0u);
    EXPECT_EQ(sys.FileAttributes(sys.SystemFolder().string()).value_or(0), platform::kFileAttributeDirectory);
    EXPECT_FALSE(sys.FileAttributes((sys.SystemFolder() / "format.com").string()).has_value());
    EXPECT_TRUE(sys.ProgramFolder().string().starts_with(bench.WorkDir().string()));
}

TEST(SimSystemWindows, CloseFindsOnlyAnExactClassAndTitle) {
    Bench bench;
    auto& sys = bench.System();
    EXPECT_FALSE(sys.CloseTopLevelWindow("#32770", "Microsoft Windows"));
    sys.OpenWindow({"#32770", "Microsoft Windows"});
    // A near match that must survive: the title begins with the wanted one but is longer.
    sys.OpenWindow({"#32770", "Microsoft Windows (2)"});
    EXPECT_FALSE(sys.CloseTopLevelWindow("#32771", "Microsoft Windows"));
    EXPECT_FALSE(sys.CloseTopLevelWindow("#32770", "Microsoft"));
    EXPECT_TRUE(sys.CloseTopLevelWindow("#32770", "Microsoft Windows"));
    // The window was removed by the first close, so the same request now finds nothing.
    EXPECT_FALSE(sys.CloseTopLevelWindow("#32770", "Microsoft Windows"));
    EXPECT_EQ(sys.OpenWindows().size(), 1u);
    // Five close calls were made, but only the one that found its window is counted.
    EXPECT_EQ(sys.CloseRequests(), 1u);
}

TEST(SimDialogs, ScriptedAnswersThenTheDefaultFromManyThreads) {
    SimDialogs dialogs;
    dialogs.QueueAnswer(platform::MessageAnswer::No);
    dialogs.SetDefaultAnswer(platform::MessageAnswer::Cancel);
    // The queued answer is used first; with the queue empty, all later calls get the default.
    EXPECT_EQ(dialogs.ShowMessage({platform::MessageStyle::System, "Warning", "first", platform::MessageIcon::Warning,
                                   platform::MessageButtons::YesNo}),
              platform::MessageAnswer::No);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        // The loop variable is captured by value, since it changes while the threads are running.
        threads.emplace_back([&dialogs, i] {
            for (int j = 0; j < 50; ++j) {
                const auto answer = dialogs.ShowMessage({platform::MessageStyle::Plain, "", std::to_string(i)});
                EXPECT_EQ(answer, platform::MessageAnswer::Cancel);
            }
        });
    }
    for (auto& t : threads) t.join();
    const auto messages = dialogs.Messages();
    // One message before the threads plus 16 x 50 from them makes 801. A lost entry under
    // concurrent calls would lower the count.
    ASSERT_EQ(messages.size(), 801u);
    EXPECT_EQ(messages[0].caption, "Warning");
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(messages[0].buttons, platform::MessageButtons::YesNo);

    // A queued nullopt stands for a cancelled input box. After "typed" the queue is empty, and the
    // box returns its initial text.
    dialogs.QueueInput(std::nullopt);
    dialogs.QueueInput("typed");
    EXPECT_FALSE(dialogs.InputBox("c", "p", "init").has_value());
    EXPECT_EQ(dialogs.InputBox("c", "p", "init"), "typed");
    EXPECT_EQ(dialogs.InputBox("c", "p", "init"), "init");
    EXPECT_EQ(dialogs.InputBoxes().size(), 3u);
}

}  // namespace
}  // namespace kmp::sim
